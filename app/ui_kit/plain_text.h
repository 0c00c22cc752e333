#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace kestro::ui_kit {

// Text from outside (server answers, other devices, chat, stored user input) is shown as it
// is written: a label never guesses it to be rich text, so markup in it is shown, not run,
// and a picture tag in it loads nothing. Rich text is made only by our own code from escaped
// pieces (`escapedText`), or by the HTML view where server HTML is expected.

// A label that shows its text as plain text.
[[nodiscard]] QLabel* plainLabel(const QString& text, QWidget* parent = nullptr);
[[nodiscard]] QLabel* plainLabel(QWidget* parent = nullptr);

// `label` shows its text as plain text from now on.
void keepPlain(QLabel* label);

// A tooltip text that shows `text` as written (tooltips guess rich text as labels do).
[[nodiscard]] QString plainToolTip(const QString& text);

// `text` as a piece of rich text made by our own code: markup characters escaped, line
// breaks kept.
[[nodiscard]] QString escapedText(const QString& text);

}  // namespace kestro::ui_kit
