// Pictures that server HTML carries in data: addresses, as the HTML view decodes them.
#include "app/engagement/html_inline_image.h"
#include "fuzz/support/fuzz_support.h"

using namespace kestro;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // The first byte picks what earlier pictures of the document left of its budget.
    const qint64 pixelsLeft = engagement::kHtmlMaxDocumentInlinePixels * data[0] / 255;
    const QByteArray bytes = fuzz::inputBytes(data + 1, size - 1);
    const QUrl addresses[] = {
        QUrl(QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64())),
        QUrl(QStringLiteral("data:image/gif,") + QString::fromLatin1(bytes.toPercentEncoding())),
        QUrl(QString::fromLatin1(bytes)),
    };
    for (const QUrl& address : addresses) {
        const QImage image = engagement::decodeInlineImage(address, pixelsLeft);
        if (image.isNull()) continue;
        FUZZ_CHECK(image.width() <= engagement::kHtmlMaxInlineImageSide);
        FUZZ_CHECK(image.height() <= engagement::kHtmlMaxInlineImageSide);
        const qint64 pixels = qint64(image.width()) * image.height();
        FUZZ_CHECK(pixels <= engagement::kHtmlMaxInlineImagePixels);
        FUZZ_CHECK(pixels <= pixelsLeft);
    }
    return 0;
}
