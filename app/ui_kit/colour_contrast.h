#pragma once

#include <QColor>

namespace kestro::ui_kit {

// The contrast ratio of two opaque colours by their relative luminance, 1 to 21.
[[nodiscard]] double contrastRatio(const QColor& first, const QColor& second);
// `colour` painted over the opaque `below`.
[[nodiscard]] QColor composited(const QColor& colour, const QColor& below);

}  // namespace kestro::ui_kit
