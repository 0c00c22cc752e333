#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

#include <variant>

namespace kestro::platform {

// The QR-code library, reached through its own module (libKestroQrCodes.so beside the
// application library), which is loaded the first time a code is drawn or read.
class QrCodes {
public:
    // `text` as a QR code of about `side` x `side` pixels with a margin of `margin` cells, at the
    // writer's error correction level `eccLevel` (-1: its default), black on white, as a grey
    // image; the reason when it cannot be made.
    [[nodiscard]] static std::variant<QImage, QString> encode(const QString& text, int side,
                                                              int margin, int eccLevel = -1);
    // The texts of every valid QR code in `image`; the reason when the library failed.
    [[nodiscard]] static std::variant<QStringList, QString> decode(const QImage& image);
};

}  // namespace kestro::platform
