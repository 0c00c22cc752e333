#pragma once

#include <QString>

namespace kestro::platform {

// The directories plug-in. Empty when the platform knows none.
[[nodiscard]] QString applicationSupportDirectory();
[[nodiscard]] QString temporaryDirectory();
// The user's cache directory of this program, made when missing.
[[nodiscard]] QString cacheDirectory();
// The user's Downloads directory ("XDG_DOWNLOAD_DIR" when set, else the desktop's); empty
// when there is none or it does not exist.
[[nodiscard]] QString downloadsDirectory();

}  // namespace kestro::platform
