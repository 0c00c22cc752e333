#pragma once

#include <functional>

class QWidget;

namespace kestro::core {

// Keeps a widget's texts in the current language: `apply` runs now and again each time the
// widget receives a language change, which the root view sends through every screen it
// holds whenever the Translator changes. `apply` goes with the widget.
void followLanguage(QWidget* widget, std::function<void()> apply);

}  // namespace kestro::core
