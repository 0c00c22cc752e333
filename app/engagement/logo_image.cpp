/*
 * Turns Base64 text into pictures and shares the results between callers. LogoImages::image looks
 * a text up by its hash in one store for the whole process, and on a miss starts decodeBase64Logo
 * on a worker thread and keeps the future. A mutex guards the store, and the entries requested
 * first are dropped first, however recently they were used.
 */
#include "app/engagement/logo_image.h"

#include "app/ui_kit/picture_format.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QHash>
#include <QImageReader>
#include <QMutex>
#include <QtConcurrent>

#include <list>

namespace kestro::engagement {

namespace {

// How many pictures are kept: at the pixel bound each, 256 MiB together at most.
constexpr size_t kLogoImagesKept = 64;

struct LogoStore {
    QMutex mutex;
    QHash<QByteArray, QFuture<std::optional<QImage>>> entries;
    std::list<QByteArray> order;  // oldest first
    int decodes = 0;
};

LogoStore& logoStore() {
    static LogoStore store;
    return store;
}

// A fixed 32-byte key keeps the store from holding on to the long text itself.
QByteArray logoKey(const QString& text) {
    return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256);
}

}  // namespace

std::optional<QImage> decodeBase64Logo(const QString& text) {
    if (text.isEmpty() || text.size() > kMaxBase64LogoChars) return std::nullopt;
    const auto decoded =
        QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty()) return std::nullopt;
    QBuffer buffer;
    buffer.setData(decoded.decoded);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    ui_kit::nameKnownPictureFormat(reader, decoded.decoded);
    const QSize size = reader.size();
    // The product is taken in 64 bits. 2048 x 512 is exactly 1048576 pixels and passes; 2048 x 513
    // does not.
    if (!size.isValid() || size.width() > kMaxLogoSide || size.height() > kMaxLogoSide ||
        qint64(size.width()) * size.height() > kMaxLogoPixels) {
        return std::nullopt;
    }
    QImage image = reader.read();
    if (image.isNull() ||
        qint64(image.width()) * image.height() > qint64(size.width()) * size.height()) {
        return std::nullopt;
    }
    return image;
}

QFuture<std::optional<QImage>> LogoImages::image(const QString& text) {
    const QByteArray key = logoKey(text);
    LogoStore& store = logoStore();
    QMutexLocker lock(&store.mutex);
    // Lookup and insertion share one lock, so two callers with the same text get the same future.
    // A text that failed to decode is kept as well and not tried again while its entry lasts.
    if (const auto held = store.entries.constFind(key); held != store.entries.constEnd()) {
        return *held;
    }
    ++store.decodes;
    auto image = QtConcurrent::run([text] { return decodeBase64Logo(text); });
    store.entries.insert(key, image);
    store.order.push_back(key);
    // The oldest pictures go first; a view that shows one keeps its own copy.
    while (store.order.size() > kLogoImagesKept) {
        store.entries.remove(store.order.front());
        store.order.pop_front();
    }
    return image;
}

int LogoImages::decodesStarted() {
    LogoStore& store = logoStore();
    QMutexLocker lock(&store.mutex);
    return store.decodes;
}

void LogoImages::clear() {
    LogoStore& store = logoStore();
    QMutexLocker lock(&store.mutex);
    store.entries.clear();
    store.order.clear();
}

}  // namespace kestro::engagement
