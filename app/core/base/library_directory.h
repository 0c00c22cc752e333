#pragma once

#include <QString>

namespace kestro::core {

// The folder of the application library: its modules and helper programs are built and
// installed beside it; empty when it cannot be told.
[[nodiscard]] QString libraryDirectory();

}  // namespace kestro::core
