#pragma once

class QWidget;

namespace kestro::ui_kit {

// The info icon over the title of notices such as the no-update dialog.
QWidget* alertIcon(QWidget* parent = nullptr);
// A red ring holding a red cross.
QWidget* errorPlaceholderIcon(QWidget* parent = nullptr);
// The dark look's error image in red, or the placeholder when the brand has none.
QWidget* themedErrorImage(QWidget* parent = nullptr);

}  // namespace kestro::ui_kit
