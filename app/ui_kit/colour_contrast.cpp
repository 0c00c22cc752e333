/*
 * Linearises each sRGB channel, weights the three into one luminance and compares two luminances
 * as a ratio. Luminance ignores alpha, so a translucent colour has to be flattened with
 * composited() first. That mixing works on the encoded channel values, not on linear light.
 */
#include "app/ui_kit/colour_contrast.h"

#include <algorithm>
#include <cmath>

namespace kestro::ui_kit {

namespace {

double channelLuminance(int value) {
    const double c = value / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& colour) {
    return 0.2126 * channelLuminance(colour.red()) + 0.7152 * channelLuminance(colour.green()) +
           0.0722 * channelLuminance(colour.blue());
}

}  // namespace

double contrastRatio(const QColor& first, const QColor& second) {
    const double a = luminance(first);
    const double b = luminance(second);
    // Taking the lighter one on top makes the argument order irrelevant; white and black give 1.05
    // / 0.05 = 21.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor composited(const QColor& colour, const QColor& below) {
    const double alpha = colour.alphaF();
    const auto mix = [alpha](int top, int bottom) {
        return int(std::lround(top * alpha + bottom * (1 - alpha)));
    };
    return QColor(mix(colour.red(), below.red()), mix(colour.green(), below.green()),
                  mix(colour.blue(), below.blue()));
}

}  // namespace kestro::ui_kit
