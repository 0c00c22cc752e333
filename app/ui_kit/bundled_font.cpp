#include "app/ui_kit/bundled_font.h"

#include <QByteArray>
#include <QFontDatabase>
#include <QResource>

namespace kestro::ui_kit {

int addBundledFont(const QString& resourcePath) {
    const QResource resource(resourcePath);
    if (!resource.isValid() || resource.data() == nullptr) return -1;
    // The data stays mapped as long as the library does, which is the whole run. Registered from
    // memory, the font is drawn from those bytes; registered by its path, it would be read into
    // memory twice.
    const QByteArray bytes =
        resource.compressionAlgorithm() == QResource::NoCompression
            ? QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()),
                                      static_cast<qsizetype>(resource.size()))
            : resource.uncompressedData();
    return QFontDatabase::addApplicationFontFromData(bytes);
}

}  // namespace kestro::ui_kit
