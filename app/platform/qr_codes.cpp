/*
 * Draws and reads QR codes by calling a separately loaded module through a table of C function
 * pointers. Each call passes a local result struct as the opaque context, callbacks fill it while
 * the module function runs, and a return of 0 selects the error text instead of the result.
 * Without a table, both directions answer with the same fixed reason.
 */
#include "app/platform/qr_codes.h"

#include "app/core/base/lazy_module.h"
#include "app/platform/qr_codes_api.h"

#include <string>

namespace kestro::platform {

namespace {

const KestroQrCodesApi* api() {
    static core::LazyModule module(QStringLiteral("libKestroQrCodes.so"), kKestroQrCodesEntry,
                                   kKestroQrCodesApiVersion);
    return static_cast<const KestroQrCodesApi*>(module.face());
}

const QString kNoModule = QStringLiteral("the QR-code module is not available");

void intoError(void* context, const char* reason, int size) {
    *static_cast<QString*>(context) = QString::fromUtf8(reason, size);
}

struct Drawn {
    QImage image;
    QString error;
};

void intoImage(void* context, int width, int height, const unsigned char* cells) {
    // The cells come tightly packed, but QImage pads each scan line to a multiple of four bytes: a
    // row of 29 cells takes 32 bytes in the image. Hence the copy goes row by row.
    QImage image(width, height, QImage::Format_Grayscale8);
    for (int y = 0; y < height; ++y) {
        uchar* line = image.scanLine(y);
        const unsigned char* row = cells + static_cast<qsizetype>(y) * width;
        for (int x = 0; x < width; ++x) line[x] = row[x] ? 0 : 0xFF;
    }
    static_cast<Drawn*>(context)->image = std::move(image);
}

struct Read {
    QStringList texts;
    QString error;
};

// The text is copied by its length, without relying on a terminator, because the module's buffer
// need not outlive the callback.
void intoTexts(void* context, const wchar_t* text, int length) {
    static_cast<Read*>(context)->texts.append(
        QString::fromStdWString(std::wstring(text, static_cast<size_t>(length))));
}

void intoReadError(void* context, const char* reason, int size) {
    static_cast<Read*>(context)->error = QString::fromUtf8(reason, size);
}

}  // namespace

std::variant<QImage, QString> QrCodes::encode(const QString& text, int side, int margin,
                                              int eccLevel) {
    const auto* face = api();
    if (!face) return kNoModule;
    const std::wstring wide = text.toStdWString();
    Drawn drawn;
    if (face->encode(wide.data(), static_cast<int>(wide.size()), side, margin, eccLevel, &drawn,
                     &intoImage, [](void* context, const char* reason, int size) {
                         intoError(&static_cast<Drawn*>(context)->error, reason, size);
                     }) == 0) {
        return drawn.error;
    }
    return drawn.image;
}

std::variant<QStringList, QString> QrCodes::decode(const QImage& image) {
    const auto* face = api();
    if (!face) return kNoModule;
    // One byte per pixel is what the module reads; the row padding is passed on as the stride.
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    Read read;
    if (face->decode(gray.constBits(), gray.width(), gray.height(),
                     static_cast<int>(gray.bytesPerLine()), &read, &intoTexts,
                     &intoReadError) == 0) {
        return read.error;
    }
    return read.texts;
}

}  // namespace kestro::platform
