#pragma once

#include "app/core/base/result.h"

#include <QCache>
#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace kestro::ui_kit {

class ImageIndex;

struct ImageCacheLimits {  // tests pass smaller ones
    std::chrono::milliseconds request = std::chrono::seconds(30);
    qint64 maxImageBytes = qint64(16) * 1024 * 1024;  // a larger download fails
    int maxImageSide = 8192;                          // a larger picture fails
    qint64 diskBytes = qint64(128) * 1024 * 1024;     // least recently used files go first
    qint64 memoryBytes = qint64(48) * 1024 * 1024;
    std::chrono::hours maxAge = std::chrono::hours(24 * 30);
};

// One download of an address into the cache. It belongs to the cache and goes away a
// moment after it has finished; hold it in a QPointer.
class NetworkImageLoad : public QObject {
    Q_OBJECT
public:
    explicit NetworkImageLoad(QString url, QObject* parent = nullptr)
        : QObject(parent), url_(std::move(url)) {}

    [[nodiscard]] const QString& url() const { return url_; }
    [[nodiscard]] bool isFinished() const { return finished_; }
    [[nodiscard]] const QImage& image() const { return image_; }
    [[nodiscard]] const QString& error() const { return error_; }

    void finish(QImage image, QString error);

signals:
    // `total` is -1 while the size is unknown.
    void progress(qint64 received, qint64 total);
    void finished(bool ok);

private:
    QString url_;
    bool finished_ = false;
    QImage image_;
    QString error_;
};

// The images that server content names by address (ads, HTML pictures, tour and site
// images): files in the cache directory with their index in SQLite, and the pictures in
// use in memory. Only http and https addresses are fetched; the address is the key. One per
// execution context. Files are written and indexed off the UI thread (ImageIndex).
class NetworkImageCache : public QObject {
    Q_OBJECT
public:
    explicit NetworkImageCache(QString directory, ImageCacheLimits limits = {},
                               QObject* parent = nullptr);
    ~NetworkImageCache() override;

    // The context's cache, in the platform cache directory, made on first use.
    [[nodiscard]] static NetworkImageCache& current();
    // Replaces the context's cache (tests).
    static void setCurrent(std::shared_ptr<NetworkImageCache> cache);

    // Whether the picture can be shown without a download.
    [[nodiscard]] bool contains(const QString& url);
    // The picture when it is in memory or on disk.
    [[nodiscard]] std::optional<QImage> image(const QString& url);
    // The picture when it is in memory (no disk read).
    [[nodiscard]] std::optional<QImage> memoryImage(const QString& url) const;
    // The running download of the address, started now when none runs. A picture that is
    // already cached gives a load that finishes on the next turn of the loop.
    NetworkImageLoad* load(const QString& url);
    // Starts the download when the picture is not cached; the outcome is not reported.
    void precache(const QString& url);
    // The picture, loading it when needed; an error when it cannot be had.
    QCoro::Task<core::Result<QImage>> fetch(QString url);

    [[nodiscard]] bool isLoading(const QString& url) const { return running_.contains(url); }
    // How many downloads were started (tests).
    [[nodiscard]] int downloadsStarted() const { return downloadsStarted_; }
    [[nodiscard]] const QString& directory() const { return directory_; }
    // Whether pictures are kept on disk (the cache directory could be made).
    [[nodiscard]] bool hasDiskIndex() const { return index_ != nullptr; }

private:
    [[nodiscard]] std::optional<QString> diskFile(const QString& url);
    void forget(const QString& url);
    void store(const QString& url, const QByteArray& bytes, const QImage& image);
    void remember(const QString& url, const QImage& image);
    void startDownload(NetworkImageLoad* load);
    void onReplyFinished(QNetworkReply* reply, NetworkImageLoad* load);
    void finishLoad(NetworkImageLoad* load, QImage image, QString error);
    [[nodiscard]] std::optional<QImage> decode(const QByteArray& bytes, QString* error) const;

    QString directory_;
    ImageCacheLimits limits_;
    std::unique_ptr<ImageIndex> index_;
    QCache<QString, QImage> memory_;
    // Pictures handed to the index and not yet on disk.
    QHash<QString, QImage> storing_;
    QHash<QString, QPointer<NetworkImageLoad>> running_;
    QNetworkAccessManager* network_;
    int downloadsStarted_ = 0;
};

// The picture in `bytes` within the limits' size and sides; none with `error` set otherwise.
// Safe on any thread.
[[nodiscard]] std::optional<QImage> decodeCachedImage(const QByteArray& bytes,
                                                      const ImageCacheLimits& limits,
                                                      QString* error);

// Whether an address is one the cache fetches (http or https with a host).
[[nodiscard]] bool isNetworkImageAddress(const QString& url);

}  // namespace kestro::ui_kit
