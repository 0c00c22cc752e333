#include "app/ui_kit/bundled_font.h"

#include <QByteArray>
#include <QCoroFuture>
#include <QFontDatabase>
#include <QResource>
#include <QtConcurrent>

#include <algorithm>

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

QCoro::Task<> readSystemFonts() {
    // The font database takes its own lock: a thread that needs a font meanwhile waits for it.
    QFuture<void> reading = QtConcurrent::run([] { (void)QFontDatabase::families(); });
    co_await reading;
}

QStringList provideFontFamily(const QString& family, const QStringList& styles,
                              std::initializer_list<QString> resourcePaths) {
    const QStringList present = QFontDatabase::styles(family);
    const bool installed = std::all_of(styles.begin(), styles.end(), [&present](const QString& style) {
        return present.contains(style, Qt::CaseInsensitive);
    });
    QStringList missing;
    if (installed) return missing;
    for (const QString& path : resourcePaths) {
        if (addBundledFont(path) < 0) missing.append(path);
    }
    return missing;
}

}  // namespace kestro::ui_kit
