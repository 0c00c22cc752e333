/*
 * Blurs an image with a Gaussian in two one-dimensional passes, and separately paints what lies
 * under a widget into an image. The two functions do not call each other; both work in
 * premultiplied ARGB, so the picture of renderBehind can go straight into gaussianBlurred.
 */
#include "app/ui_kit/backdrop_blur.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kestro::ui_kit {

namespace {

// Weights reach three sigmas to each side, beyond which a Gaussian is close to zero. A sigma of 2
// gives radius 6 and 13 weights, with the centre at index 6. Sigma must be above zero, as it is a
// divisor; gaussianBlurred checks that.
std::vector<float> gaussianKernel(double sigma) {
    const int radius = std::max(1, static_cast<int>(std::ceil(sigma * 3)));
    std::vector<float> kernel(2 * radius + 1);
    double sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        const double weight = std::exp(-(i * i) / (2 * sigma * sigma));
        kernel[i + radius] = static_cast<float>(weight);
        sum += weight;
    }
    // Scaled to add up to 1, so that a flat area keeps its colour and brightness.
    for (float& weight : kernel) weight = static_cast<float>(weight / sum);
    return kernel;
}

// One pass along rows (`horizontal`) or columns of a premultiplied ARGB image.
QImage blurPass(const QImage& source, const std::vector<float>& kernel, bool horizontal) {
    // The kernel length is odd, so integer division gives the radius back: 13 / 2 = 6.
    const int radius = static_cast<int>(kernel.size() / 2);
    const int width = source.width();
    const int height = source.height();
    QImage target(width, height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < height; ++y) {
        auto* out = reinterpret_cast<QRgb*>(target.scanLine(y));
        for (int x = 0; x < width; ++x) {
            float channels[4] = {0, 0, 0, 0};
            for (int k = -radius; k <= radius; ++k) {
                // Past the border the edge pixel is repeated, so the weights used still add up to
                // 1 and the edges do not fade.
                const int sx = horizontal ? std::clamp(x + k, 0, width - 1) : x;
                const int sy = horizontal ? y : std::clamp(y + k, 0, height - 1);
                const QRgb pixel = reinterpret_cast<const QRgb*>(source.constScanLine(sy))[sx];
                const float weight = kernel[k + radius];
                // Premultiplied channels can be averaged directly: a fully transparent pixel adds
                // no colour of its own.
                channels[0] += weight * qAlpha(pixel);
                channels[1] += weight * qRed(pixel);
                channels[2] += weight * qGreen(pixel);
                channels[3] += weight * qBlue(pixel);
            }
            const auto clampChannel = [](float value) {
                // Adding 0.5 rounds to the nearest value (126.6 becomes 127) where a plain cast
                // would cut down.
                return std::clamp(static_cast<int>(value + 0.5f), 0, 255);
            };
            out[x] = qRgba(clampChannel(channels[1]), clampChannel(channels[2]),
                           clampChannel(channels[3]), clampChannel(channels[0]));
        }
    }
    return target;
}

}  // namespace

QImage gaussianBlurred(const QImage& image, double sigma) {
    if (image.isNull() || sigma <= 0) return image;
    // blurPass reads each pixel as a 32-bit QRgb, so other formats have to be converted first.
    const QImage source = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const auto kernel = gaussianKernel(sigma);
    // A Gaussian splits into a row and a column pass: with 13 weights that is 26 samples a pixel,
    // not 169.
    return blurPass(blurPass(source, kernel, true), kernel, false);
}

QImage renderBehind(const QWidget* widget) {
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and areas that no sibling covers must stay transparent.
    image.fill(Qt::transparent);
    const QWidget* parent = widget->parentWidget();
    if (!parent) return image;
    QPainter painter(&image);
    // The siblings that come before the widget are drawn under it.
    for (QObject* child : parent->children()) {
        // The list of children follows the stacking order, so what comes from here on lies above
        // the widget.
        if (child == widget) break;
        auto* sibling = qobject_cast<QWidget*>(child);
        if (!sibling || !sibling->isVisible() || sibling->isWindow()) continue;
        // Moves the sibling into the widget's coordinates: a sibling at (10, 20) under a widget at
        // (30, 50) is drawn at (-20, -30).
        const QPoint at = sibling->geometry().topLeft() - widget->geometry().topLeft();
        sibling->render(&painter, at, QRegion(),
                        QWidget::DrawWindowBackground | QWidget::DrawChildren);
    }
    return image;
}

}  // namespace kestro::ui_kit
