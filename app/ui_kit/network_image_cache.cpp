/*
 * Serves pictures by address from memory, then from disk, then from the network, and keeps what it
 * downloads. Each request is a NetworkImageLoad listed in running_ until it ends, so callers
 * asking for the same address meanwhile share one load. A download is checked, decoded on a worker
 * thread, stored, and only then reported. storing_ holds pictures whose files are still being
 * written, which keeps them available even if memory has dropped them. Without a usable directory
 * there is no index and the disk steps are skipped.
 */
#include "app/ui_kit/network_image_cache.h"

#include "app/core/base/app_log.h"
#include "app/core/base/async.h"
#include "app/core/base/execution_context.h"
#include "app/core/base/signal_or_gone.h"
#include "app/platform/app_directories.h"
#include "app/ui_kit/image_index.h"
#include "app/ui_kit/picture_format.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent>

namespace kestro::ui_kit {

namespace {

const core::Logger imageCacheLog("NetworkImageCache");
constexpr int kImageRedirectLimit = 5;
constexpr qint64 kImageCostUnit = 1024;  // memory costs count KiB

const core::ContextValue<std::shared_ptr<NetworkImageCache>> contextImageCache{};

QString fileNameFor(const QString& url) { return ImageIndex::fileNameFor(url); }

// Cost in KiB, at least 1 so that tiny pictures still count towards the limit: 2,000,000 bytes
// cost 1953, 500 bytes cost 1.
int memoryCost(const QImage& image) {
    return int(std::max<qint64>(1, image.sizeInBytes() / kImageCostUnit));
}

}  // namespace

// The first outcome wins and later calls do nothing. State is set before the signal, so slots can
// read the picture or the error.
void NetworkImageLoad::finish(QImage image, QString error) {
    if (finished_) return;
    finished_ = true;
    image_ = std::move(image);
    error_ = std::move(error);
    emit finished(error_.isEmpty());
}

bool isNetworkImageAddress(const QString& url) {
    const QUrl parsed(url);
    const QString scheme = parsed.scheme().toLower();
    return parsed.isValid() && !parsed.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

NetworkImageCache::NetworkImageCache(QString directory, ImageCacheLimits limits, QObject* parent)
    : QObject(parent),
      directory_(std::move(directory)),
      limits_(limits),
      network_(new QNetworkAccessManager(this)) {
    memory_.setMaxCost(int(std::max<qint64>(1, limits_.memoryBytes / kImageCostUnit)));
    // Redirects from https to http are not followed.
    network_->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    if (directory_.isEmpty() || !QDir().mkpath(directory_)) {
        imageCacheLog.warning(QStringLiteral("no cache directory: pictures stay in memory"));
        return;
    }
    index_ = std::make_unique<ImageIndex>(
        directory_,
        ImageIndex::Limits{limits_.diskBytes,
                           std::chrono::duration_cast<std::chrono::seconds>(limits_.maxAge)});
}

NetworkImageCache::~NetworkImageCache() {
    // Ends each open load with an error so that its waiters do not hang. finishLoad would not do
    // here, as it removes entries from running_ while this loop walks it.
    for (const auto& load : std::as_const(running_)) {
        if (load) load->finish({}, QStringLiteral("the cache closed"));
    }
    // What was handed to the index reaches the disk before the cache is gone.
    index_.reset();
}

NetworkImageCache& NetworkImageCache::current() {
    auto& held = contextImageCache.ref();
    if (!held) {
        const QString base = platform::cacheDirectory();
        held = std::make_shared<NetworkImageCache>(
            base.isEmpty() ? QString() : QDir(base).filePath(QStringLiteral("images")));
    }
    return *held;
}

// Do not keep a reference from current() across this call: the pointer replaced here may have been
// the picture cache's last owner.
void NetworkImageCache::setCurrent(std::shared_ptr<NetworkImageCache> cache) {
    contextImageCache.set(std::move(cache));
}

std::optional<QString> NetworkImageCache::diskFile(const QString& url) {
    if (!index_) return std::nullopt;
    const QString path = QDir(directory_).filePath(fileNameFor(url));
    const QFileInfo file(path);
    if (!file.isFile()) return std::nullopt;
    // Each store writes a new file, so its time is the row's storing time.
    const qint64 age = file.lastModified().secsTo(QDateTime::currentDateTime());
    // An age equal to the limit is still fresh, and so is a file time in the future, whose age is
    // negative. An expired file is deleted on the spot, so even contains() can change the disk.
    if (age > std::chrono::duration_cast<std::chrono::seconds>(limits_.maxAge).count()) {
        forget(url);
        return std::nullopt;
    }
    return path;
}

void NetworkImageCache::forget(const QString& url) {
    QFile::remove(QDir(directory_).filePath(fileNameFor(url)));
    if (index_) index_->forget(url);
}

bool NetworkImageCache::contains(const QString& url) {
    if (memory_.contains(url) || storing_.contains(url)) return true;
    return diskFile(url).has_value();
}

// Hands out a copy, since the memory cache may delete its own object at the next insert.
std::optional<QImage> NetworkImageCache::memoryImage(const QString& url) const {
    if (const QImage* held = memory_.object(url)) return *held;
    const auto storing = storing_.constFind(url);
    if (storing != storing_.constEnd()) return *storing;
    return std::nullopt;
}

// A disk hit is read and decoded on the calling thread. A file that cannot be opened, is over the
// size limit or no longer decodes is forgotten, so that load() goes on to download it afresh.
std::optional<QImage> NetworkImageCache::image(const QString& url) {
    if (auto held = memoryImage(url)) return held;
    const auto path = diskFile(url);
    if (!path) return std::nullopt;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > limits_.maxImageBytes) {
        forget(url);
        return std::nullopt;
    }
    QString error;
    auto decoded = decode(file.readAll(), &error);
    if (!decoded) {
        imageCacheLog.warning(QStringLiteral("a cached picture no longer reads: %1").arg(error));
        forget(url);
        return std::nullopt;
    }
    remember(url, *decoded);
    // The index exists here, because diskFile gives no path without one.
    index_->touch(url);
    return decoded;
}

void NetworkImageCache::remember(const QString& url, const QImage& image) {
    // The memory cache owns the new object and deletes it at once if its cost exceeds the whole
    // limit; such a picture is then found only in storing_ or on disk.
    memory_.insert(url, new QImage(image), memoryCost(image));
}

// The load belongs to the cache and is deleted soon after it finishes, so a caller that keeps it
// needs a QPointer.
NetworkImageLoad* NetworkImageCache::load(const QString& url) {
    if (const auto running = running_.value(url)) return running;
    auto* load = new NetworkImageLoad(url, this);
    running_.insert(url, load);
    if (auto held = image(url)) {
        // Even a picture at hand is reported from the event loop, which gives the caller time to
        // connect to `finished` first.
        QTimer::singleShot(0, load, [this, load, image = *held] { finishLoad(load, image, {}); });
        return load;
    }
    if (!isNetworkImageAddress(url)) {
        QTimer::singleShot(
            0, load, [this, load] { finishLoad(load, {}, QStringLiteral("not a web address")); });
        return load;
    }
    startDownload(load);
    return load;
}

void NetworkImageCache::precache(const QString& url) {
    if (url.isEmpty() || contains(url)) return;
    // The result can be ignored, as the load cleans up after itself.
    load(url);
}

QCoro::Task<core::Result<QImage>> NetworkImageCache::fetch(QString url) {
    // Held weakly because the load can be deleted while this coroutine is suspended.
    QPointer<NetworkImageLoad> load = this->load(url);
    if (!load) co_return core::Error{QStringLiteral("image_load"), QStringLiteral("no load")};
    if (!load->isFinished()) {
        // The download has its own time limit; this one only keeps a lost signal from hanging.
        const std::chrono::milliseconds limit = limits_.request + std::chrono::seconds(5);
        auto finished = core::signalOrGone(load.data(), &NetworkImageLoad::finished, limit);
        const auto done = co_await finished;
        if (!done || !load) {
            co_return core::Error{QStringLiteral("image_load"), QStringLiteral("no answer")};
        }
    }
    if (!load->error().isEmpty())
        co_return core::Error{QStringLiteral("image_load"), load->error()};
    co_return load->image();
}

void NetworkImageCache::startDownload(NetworkImageLoad* load) {
    ++downloadsStarted_;
    QNetworkRequest request{QUrl(load->url())};
    request.setTransferTimeout(int(limits_.request.count()));
    request.setMaximumRedirectsAllowed(kImageRedirectLimit);
    QNetworkReply* reply = network_->get(request);
    const qint64 limit = limits_.maxImageBytes;
    connect(reply, &QNetworkReply::downloadProgress, load,
            [reply, load, limit](qint64 received, qint64 total) {
                // The total is -1 when the server announces no size, so the bytes received are
                // checked too. The mark is set before the abort because onReplyFinished reads it
                // to tell this case from other failures.
                if (received > limit || total > limit) {
                    reply->setProperty("kestroTooLarge", true);
                    reply->abort();
                    return;
                }
                emit load->progress(received, total);
            });
    // Bound to the cache and not to the load, so the reply is deleted even when the load has gone.
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, load = QPointer<NetworkImageLoad>(load)] {
                reply->deleteLater();
                if (load) onReplyFinished(reply, load);
            });
}

void NetworkImageCache::onReplyFinished(QNetworkReply* reply, NetworkImageLoad* load) {
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Tested before the network error, since an aborted reply carries an error as well and its
    // text would hide the real cause.
    if (reply->property("kestroTooLarge").toBool()) {
        finishLoad(load, {}, QStringLiteral("the picture is too large"));
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        finishLoad(load, {}, reply->errorString());
        return;
    }
    // A reply without an HTTP status reads as 0 and fails here too.
    if (status < 200 || status >= 300) {
        finishLoad(load, {}, QStringLiteral("HTTP status %1").arg(status));
        return;
    }
    // Decoded on a worker: a large picture would hold the UI thread for a long moment.
    const QByteArray bytes = reply->readAll();
    const ImageCacheLimits limits = limits_;
    using Decoded = std::pair<std::optional<QImage>, QString>;
    auto* watcher = new QFutureWatcher<Decoded>(this);
    connect(watcher, &QFutureWatcherBase::finished, this,
            [this, watcher, bytes, load = QPointer<NetworkImageLoad>(load)] {
                watcher->deleteLater();
                const Decoded decoded = watcher->result();
                // If the load went away during decoding, the picture is dropped and not stored.
                if (!load) return;
                if (!decoded.first) {
                    finishLoad(load, {}, decoded.second);
                    return;
                }
                // Stored before the load leaves running_, so a request made by a slot of
                // `finished` finds the picture and starts no second download. The bytes are kept
                // as received, not encoded again.
                store(load->url(), bytes, *decoded.first);
                finishLoad(load, *decoded.first, {});
            });
    // The worker gets copies and calls a free function, so it touches no member of a cache that
    // may be destroyed meanwhile.
    watcher->setFuture(QtConcurrent::run([bytes, limits] {
        QString error;
        auto image = decodeCachedImage(bytes, limits, &error);
        return Decoded{std::move(image), std::move(error)};
    }));
}

void NetworkImageCache::finishLoad(NetworkImageLoad* load, QImage image, QString error) {
    // Removed before `finished` is emitted, so a slot asking for the same address gets a new load.
    // The comparison keeps an entry that belongs to another load.
    if (running_.value(load->url()) == load) running_.remove(load->url());
    if (!error.isEmpty()) {
        imageCacheLog.debug(QStringLiteral("picture not loaded: %1").arg(error));
    }
    load->finish(std::move(image), std::move(error));
    // Deleted only after the waits resumed by `finished` have run: they resume through the
    // event queue, and a load deleted before that (anything that flushes deferred deletes
    // meanwhile) would leave its waiters waiting for ever.
    QMetaObject::invokeMethod(load, &QObject::deleteLater, Qt::QueuedConnection);
}

std::optional<QImage> NetworkImageCache::decode(const QByteArray& bytes, QString* error) const {
    return decodeCachedImage(bytes, limits_, error);
}

// `error` must not be null; it is written on failure and left alone on success.
std::optional<QImage> decodeCachedImage(const QByteArray& bytes, const ImageCacheLimits& limits,
                                        QString* error) {
    if (bytes.size() > limits.maxImageBytes) {
        *error = QStringLiteral("the picture is too large");
        return std::nullopt;
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    nameKnownPictureFormat(reader, bytes);
    // The size is asked for before any pixels are decoded, so a small file that declares huge
    // dimensions is refused without unpacking it. With a side limit of 4096, a 5000 by 10 picture
    // is refused. A format that cannot tell its size in advance is refused as well.
    const QSize size = reader.size();
    if (!reader.canRead() || !size.isValid() || size.isEmpty()) {
        *error = QStringLiteral("not a picture");
        return std::nullopt;
    }
    if (size.width() > limits.maxImageSide || size.height() > limits.maxImageSide) {
        *error = QStringLiteral("the picture is too large");
        return std::nullopt;
    }
    QImage image = reader.read();
    if (image.isNull()) {
        *error = reader.errorString();
        return std::nullopt;
    }
    return image;
}

void NetworkImageCache::store(const QString& url, const QByteArray& bytes, const QImage& image) {
    remember(url, image);
    if (!index_) return;
    // Entered before the index is called, so the callback finds the entry to remove however early
    // it runs. It is removed whether or not the write succeeded; without an index no callback
    // would come, hence the return above.
    storing_.insert(url, image);
    index_->store(url, fileNameFor(url), bytes, this, [this, url](bool) { storing_.remove(url); });
}

}  // namespace kestro::ui_kit
