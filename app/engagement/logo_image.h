#pragma once

#include <QFuture>
#include <QImage>
#include <QString>

#include <optional>

namespace kestro::engagement {

// The bounds of a site logo sent as Base64 image bytes.
inline constexpr qsizetype kMaxBase64LogoChars = qsizetype(512) * 1024;
inline constexpr int kMaxLogoSide = 2048;
inline constexpr qint64 kMaxLogoPixels = qint64(1024) * 1024;

// The picture of Base64 image bytes; none when the text does not decode to an image within
// the bounds above (the picture's size is read before any pixel is).
[[nodiscard]] std::optional<QImage> decodeBase64Logo(const QString& text);

// The decoded Base64 logos: each text is decoded once, on a worker thread, and the pictures
// are kept (up to a budget of pixels) for every view that shows the same logo.
class LogoImages {
public:
    // The picture of `text`, decoding it first when no one asked for it before.
    [[nodiscard]] static QFuture<std::optional<QImage>> image(const QString& text);
    // How many texts were decoded so far (a text asked for again is not decoded again).
    [[nodiscard]] static int decodesStarted();
    // Forgets every picture (tests, a change of the look).
    static void clear();
};

}  // namespace kestro::engagement
