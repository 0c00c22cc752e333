#pragma once

#include <QString>

namespace kestro::platform {

// The directories plug-in. Empty when the platform knows none.
[[nodiscard]] QString applicationSupportDirectory();
[[nodiscard]] QString temporaryDirectory();
// The user's cache directory of this program, made when missing.
[[nodiscard]] QString cacheDirectory();

}  // namespace kestro::platform
