#include "app/account/widgets/qr_code_view.h"

#include "app/core/base/app_log.h"

#include <QPainter>

#include <ZXing/BarcodeFormat.h>
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

namespace kestro::account {

namespace {

const core::Logger qrCodeViewLog("QrCodeView");
// The writer's levels 0 and 1 both give the code's level L.
constexpr int kQrLowCorrection = 1;

}  // namespace

std::optional<QImage> qrCodeImage(const QString& text, int side) {
    if (text.isEmpty() || side <= 0) return std::nullopt;
    try {
        ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::QRCode);
        writer.setEccLevel(kQrLowCorrection);
        writer.setMargin(0);
        const ZXing::BitMatrix matrix = writer.encode(text.toStdWString(), side, side);
        QImage image(matrix.width(), matrix.height(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        for (int y = 0; y < matrix.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < matrix.width(); ++x) {
                if (matrix.get(x, y)) line[x] = qRgba(0, 0, 0, 0xFF);
            }
        }
        return image;
    } catch (const std::exception& error) {
        qrCodeViewLog.warning(QStringLiteral("QR code not made: %1").arg(error.what()));
        return std::nullopt;
    }
}

QrCodeView::QrCodeView(int side, QWidget* parent) : QWidget(parent), side_(side) {
    setObjectName(QStringLiteral("qrCodeView"));
    setFixedSize(side, side);
}

void QrCodeView::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    image_ = qrCodeImage(text_, side_);
    update();
}

void QrCodeView::paintEvent(QPaintEvent*) {
    if (!image_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(rect(), *image_);
}

}  // namespace kestro::account
