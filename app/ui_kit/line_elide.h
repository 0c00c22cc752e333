#pragma once

#include <QFont>
#include <QString>

namespace kestro::ui_kit {

// `text` as a word-wrapped label of `width` pixels shows it, cut with an ellipsis at the end of
// line `maxLines` when it needs more. A width or line count below 1 leaves the text whole.
QString elideToLines(const QString& text, const QFont& font, int width, int maxLines);

}  // namespace kestro::ui_kit
