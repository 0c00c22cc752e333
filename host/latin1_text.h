#pragma once

#include <QString>

namespace kestro::host {

// The host's fixed protocol texts are ASCII literals; this turns one into a QString.
[[nodiscard]] inline QString text(const char* value) { return QString::fromLatin1(value); }

}  // namespace kestro::host
