#include "app/account/verification_image.h"

#include <QPainter>

namespace kestro::account {

namespace {
constexpr QRgb kPlaceholderFill = 0xFFEEEEEE;
constexpr QRgb kPlaceholderMark = 0xFFBDBDBD;
}  // namespace

std::optional<QImage> decodeVerificationImage(const QString& base64) {
    QString text = base64.trimmed();
    // The limit counts the characters before decoding, with the prefix of a data address included.
    if (text.isEmpty() || text.size() > kVerificationImageMaxText) return std::nullopt;
    // A data address carries the Base64 part after its comma.
    if (text.startsWith(QLatin1String("data:"))) {
        const auto comma = text.indexOf(QLatin1Char(','));
        if (comma < 0) return std::nullopt;
        text = text.mid(comma + 1);
    }
    // Without the abort flag Qt skips characters outside the alphabet and would pass damaged bytes
    // on to the image reader.
    const auto decoded = QByteArray::fromBase64Encoding(
        text.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty()) return std::nullopt;
    QImage image;
    if (!image.loadFromData(decoded.decoded) || image.isNull()) return std::nullopt;
    return image;
}

QImage placeholderVerificationImage(int side) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor::fromRgba(kPlaceholderFill));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor::fromRgba(kPlaceholderMark));
    pen.setWidth(qMax(2, side / 25));
    painter.setPen(pen);
    const int inset = side / 4;
    const QRect frame(inset, inset, side - 2 * inset, side - 2 * inset);
    painter.drawRect(frame);
    painter.drawLine(frame.topLeft(), frame.bottomRight());
    painter.drawLine(frame.topRight(), frame.bottomLeft());
    return image;
}

}  // namespace kestro::account
