#pragma once

#include <QColor>
#include <QString>

#include <optional>

namespace kestro::membership {

// A poster template colour: a decimal or "0x" hexadecimal integer taken as 32-bit ARGB
// (alpha in the top byte); none when the text is not an integer.
[[nodiscard]] std::optional<QColor> parsePosterColor(const QString& text);

}  // namespace kestro::membership
