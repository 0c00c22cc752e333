#pragma once

#include <QString>

namespace kestro::ui_kit {

// Registers a font of the bundle (a resource path) with the application's font database and
// gives its id, or -1 when it is missing or not a font. An uncompressed resource is handed over
// in place, so the font's bytes are not copied onto the heap, neither here nor when the font is
// first drawn.
[[nodiscard]] int addBundledFont(const QString& resourcePath);

}  // namespace kestro::ui_kit
