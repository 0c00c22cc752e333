/*
 * Draws a text as a QR code in a fixed square widget. setText has the code made once per new text
 * and stores the picture, and paintEvent only draws what is stored.
 */
#include "app/account/widgets/qr_code_view.h"

#include "app/core/base/app_log.h"
#include "app/platform/qr_codes.h"

#include <QPainter>

namespace kestro::account {

namespace {

const core::Logger qrCodeViewLog("QrCodeView");
// The writer's levels 0 and 1 both give the code's level L.
constexpr int kQrLowCorrection = 1;

}  // namespace

std::optional<QImage> qrCodeImage(const QString& text, int side) {
    if (text.isEmpty() || side <= 0) return std::nullopt;
    auto drawn = platform::QrCodes::encode(text, side, 0, kQrLowCorrection);
    if (auto* failure = std::get_if<QString>(&drawn)) {
        // A text that cannot be encoded is logged and gives no image; the caller gets no reason.
        qrCodeViewLog.warning(QStringLiteral("QR code not made: %1").arg(*failure));
        return std::nullopt;
    }
    const QImage& cells = std::get<QImage>(drawn);
    QImage image(cells.width(), cells.height(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = 0; y < cells.height(); ++y) {
        // Reads one byte per pixel, so the encoder's image must be 8 bits deep. Only the value 0
        // becomes black; other pixels keep the transparent fill.
        const uchar* shade = cells.constScanLine(y);
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < cells.width(); ++x) {
            if (shade[x] == 0) line[x] = qRgba(0, 0, 0, 0xFF);
        }
    }
    return image;
}

QrCodeView::QrCodeView(int side, QWidget* parent) : QWidget(parent), side_(side) {
    setObjectName(QStringLiteral("qrCodeView"));
    setFixedSize(side, side);
}

void QrCodeView::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    // A failed or empty text clears image_, so the previous code does not stay on screen.
    image_ = qrCodeImage(text_, side_);
    update();
}

void QrCodeView::paintEvent(QPaintEvent*) {
    if (!image_) return;
    QPainter painter(this);
    // Smoothing would blur the module edges when the image is scaled to the widget.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(rect(), *image_);
}

}  // namespace kestro::account
