#pragma once

#include <QImage>
#include <QWidget>

namespace kestro::ui_kit {

// `image` blurred with a Gaussian of `sigma` pixels in both directions, the edges clamped.
[[nodiscard]] QImage gaussianBlurred(const QImage& image, double sigma);

// What is drawn under `widget` in its window (its siblings and their parents' backgrounds
// below it, not the widget itself nor anything above it), as an image of the widget's size.
[[nodiscard]] QImage renderBehind(const QWidget* widget);

}  // namespace kestro::ui_kit
