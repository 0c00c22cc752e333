#pragma once

#include <QImage>
#include <QUrl>

namespace kestro::engagement {

// The bounds of the pictures that server HTML carries in data: addresses.
inline constexpr qsizetype kHtmlMaxInlineImageBytes = qsizetype(4) * 1024 * 1024;
inline constexpr int kHtmlMaxInlineImageSide = 4096;
inline constexpr qint64 kHtmlMaxInlineImagePixels = qint64(4) * 1024 * 1024;
// What all inline pictures of one document may hold together; later ones show nothing.
inline constexpr qint64 kHtmlMaxDocumentInlinePixels = qint64(16) * 1024 * 1024;

// The picture of a data: address: none unless its bytes stay within the byte bound and the
// picture within the side and pixel bounds and the `pixelsLeft` that the document's earlier
// pictures left.
[[nodiscard]] QImage decodeInlineImage(const QUrl& url, qint64 pixelsLeft);

}  // namespace kestro::engagement
