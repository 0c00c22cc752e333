#pragma once

#include <QString>

namespace kestro::platform {

// The directories plug-in. Empty when the platform knows none.
[[nodiscard]] QString applicationSupportDirectory();
[[nodiscard]] QString temporaryDirectory();

}  // namespace kestro::platform
