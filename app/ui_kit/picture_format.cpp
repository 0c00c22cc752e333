/*
 * Tells an image reader which format to expect, from the leading bytes or the file suffix; if
 * neither function finds a match, the reader keeps its settings.
 */
#include "app/ui_kit/picture_format.h"

#include <QFileInfo>
#include <QImageReader>

namespace kestro::ui_kit {

namespace {

constexpr char kPngSignature[] = "\x89PNG\r\n\x1a\n";

void readAs(QImageReader& reader, const QByteArray& format) {
    reader.setFormat(format);
    // Makes the reader rely on the named format alone.
    reader.setAutoDetectImageFormat(false);
}

}  // namespace

void nameKnownPictureFormat(QImageReader& reader, const QByteArray& firstBytes) {
    // The size less one leaves out the literal's closing null byte.
    if (firstBytes.startsWith(QByteArrayView(kPngSignature, sizeof kPngSignature - 1))) {
        readAs(reader, QByteArrayLiteral("png"));
    }
}

void nameBundledPictureFormat(QImageReader& reader, const QString& fileName) {
    const QByteArray suffix = QFileInfo(fileName).suffix().toLower().toLatin1();
    if (!suffix.isEmpty()) readAs(reader, suffix);
}

}  // namespace kestro::ui_kit
