/*
 * Turns the text of a data: address into a picture by splitting it at the first comma, undoing
 * percent and base64 encoding, and reading the dimensions before any pixel is decoded; a failed
 * step or exceeded bound gives a null image.
 */
#include "app/engagement/html_inline_image.h"

#include "app/ui_kit/picture_format.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>

namespace kestro::engagement {

QImage decodeInlineImage(const QUrl& url, qint64 pixelsLeft) {
    const QString text = url.toString(QUrl::FullyEncoded);
    const qsizetype comma = text.indexOf(QLatin1Char(','));
    // Checked on the encoded text, so an oversized address is turned away before its payload is
    // copied and decoded; the exact byte bound follows below.
    if (comma < 0 || text.size() > kHtmlMaxInlineImageBytes * 2) return {};
    const QString header = text.left(comma);
    const QByteArray payload = text.mid(comma + 1).toLatin1();
    const QByteArray bytes = header.endsWith(QLatin1String(";base64"), Qt::CaseInsensitive)
                                 ? QByteArray::fromBase64(QByteArray::fromPercentEncoding(payload))
                                 : QByteArray::fromPercentEncoding(payload);
    if (bytes.size() > kHtmlMaxInlineImageBytes) return {};
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    ui_kit::nameKnownPictureFormat(reader, bytes);
    const QSize size = reader.size();
    // A 4096 by 1024 picture just meets the pixel bound, while 4096 by 1025 fails it although both
    // sides are allowed.
    if (!size.isValid() || size.width() > kHtmlMaxInlineImageSide ||
        size.height() > kHtmlMaxInlineImageSide ||
        qint64(size.width()) * size.height() > std::min(kHtmlMaxInlineImagePixels, pixelsLeft)) {
        return {};
    }
    QImage image = reader.read();
    // A reader that reported one size and decoded another is held to the same bounds.
    if (image.isNull() ||
        qint64(image.width()) * image.height() > qint64(size.width()) * size.height()) {
        return {};
    }
    return image;
}

}  // namespace kestro::engagement
