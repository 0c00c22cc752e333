/*
 * Keeps picture files and their SQLite rows in step by running the disk work as jobs queued to one
 * object on a worker thread. Public calls gather use times in touches_ and post jobs; a posted job
 * writes the gathered times first, so eviction sorts by fresh values. The database opens when a
 * job first needs it, and the destructor's job closes it and ends the thread. touches_ has no
 * lock, so store, touch, forget and destruction belong on one thread.
 */
#include "app/ui_kit/image_index.h"

#include "app/core/base/app_log.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace kestro::ui_kit {

namespace {

const core::Logger imageIndexLog("ImageIndex");
const QString kIndexFile = QStringLiteral("index.sqlite");
const QString kImageFileSuffix = QStringLiteral(".img");
// Closing waits this long for the work in hand; what is left then is lost, as in a crash.
constexpr std::chrono::seconds kCloseLimit{10};

qint64 nowSeconds() { return QDateTime::currentSecsSinceEpoch(); }

}  // namespace

// Everything here runs on the index's thread only.
struct ImageIndex::Worker {
    // The object's address in the connection name keeps two live indexes from sharing one Qt
    // connection.
    Worker(QString directory, Limits limits)
        : directory(std::move(directory)),
          limits(limits),
          connectionName(QStringLiteral("kestro_image_index_%1").arg(quintptr(this), 0, 16)) {}

    [[nodiscard]] QSqlDatabase database() const {
        // The false keeps this lookup from opening the database by itself. Qt allows a connection
        // to be used only on the thread that made it.
        return QSqlDatabase::database(connectionName, false);
    }

    // Opens the index on first use; false when it cannot be had.
    bool open() {
        // There is one attempt per worker: after a failure, later calls return false without
        // trying again.
        if (tried) return isOpen;
        tried = true;
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        db.setDatabaseName(QDir(directory).filePath(kIndexFile));
        if (!db.open()) {
            imageIndexLog.warning(
                QStringLiteral("the picture index does not open: %1").arg(db.lastError().text()));
            return false;
        }
        QSqlQuery create(db);
        if (!create.exec(QStringLiteral(
                "CREATE TABLE IF NOT EXISTS images (url TEXT PRIMARY KEY, file TEXT NOT NULL,"
                " bytes INTEGER NOT NULL, stored_at INTEGER NOT NULL,"
                " used_at INTEGER NOT NULL)"))) {
            imageIndexLog.warning(QStringLiteral("the picture index cannot be made: %1")
                                      .arg(create.lastError().text()));
            return false;
        }
        isOpen = true;
        dropExpired();
        return true;
    }

    void close() {
        // The connection does not exist if no job needed the database. The temporary handle from
        // database() is gone before removeDatabase, which needs the connection to be out of use.
        if (!QSqlDatabase::contains(connectionName)) return;
        database().close();
        QSqlDatabase::removeDatabase(connectionName);
    }

    void dropExpired() {
        QSqlQuery expired(database());
        expired.prepare(QStringLiteral("SELECT url, file FROM images WHERE stored_at < ?"));
        // Age counts from storing, not from last use: with a maxAge of 3600 at time 10000, rows
        // stored before 6400 go.
        expired.addBindValue(nowSeconds() - limits.maxAge.count());
        if (!expired.exec()) return;
        // The rows are collected and the query finished first, so no delete runs while the select
        // is still reading the table.
        QList<QPair<QString, QString>> gone;
        while (expired.next())
            gone.append({expired.value(0).toString(), expired.value(1).toString()});
        expired.finish();
        for (const auto& [url, file] : gone) remove(url, file);
    }

    // The row of `url` and its file; a file name in the index that is not ours is not followed.
    void remove(const QString& url, const QString& file) {
        if (file == fileNameFor(url)) QFile::remove(QDir(directory).filePath(file));
        // The row goes even when its file name was not followed.
        QSqlQuery query(database());
        query.prepare(QStringLiteral("DELETE FROM images WHERE url = ?"));
        query.addBindValue(url);
        query.exec();
    }

    void writeTouches(const QHash<QString, qint64>& touches) {
        // The test for no touches comes first, so that an empty set does not open the database.
        if (touches.isEmpty() || !open()) return;
        QSqlDatabase db = database();
        // One transaction saves a separate commit for each row. An address without a row is simply
        // not updated.
        db.transaction();
        QSqlQuery query(db);
        query.prepare(QStringLiteral("UPDATE images SET used_at = ? WHERE url = ?"));
        for (auto it = touches.constBegin(); it != touches.constEnd(); ++it) {
            query.addBindValue(it.value());
            query.addBindValue(it.key());
            query.exec();
        }
        db.commit();
    }

    // Writes the file before its row, so a failed write adds no row. The result is true only if
    // the picture also outlives the eviction that follows.
    bool store(const QString& url, const QString& file, const QByteArray& bytes) {
        if (!open()) return false;
        const QString path = QDir(directory).filePath(file);
        // QSaveFile writes to a temporary file and replaces the target on commit, so a failed
        // write leaves an earlier picture as it was.
        QSaveFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
            imageIndexLog.warning(
                QStringLiteral("a picture could not be written: %1").arg(out.errorString()));
            return false;
        }
        QSqlQuery query(database());
        query.prepare(
            QStringLiteral("INSERT OR REPLACE INTO images (url, file, bytes, stored_at, used_at) "
                           "VALUES (?, ?, ?, ?, ?)"));
        const qint64 now = nowSeconds();
        query.addBindValue(url);
        query.addBindValue(file);
        query.addBindValue(qint64(bytes.size()));
        query.addBindValue(now);
        query.addBindValue(now);
        if (!query.exec()) {
            imageIndexLog.warning(
                QStringLiteral("a picture could not be indexed: %1").arg(query.lastError().text()));
            // Eviction and expiry find files through their rows; without one this file would stay
            // on disk unseen.
            QFile::remove(path);
            return false;
        }
        evictBeyondLimit();
        // A picture larger than the whole limit can be evicted right here, and the caller then
        // hears false.
        return QFile::exists(path);
    }

    // Drops the least recently used rows until the sum fits; equal use times go by storing time.
    // With a limit of 100 and rows of 40, 50 and 30, oldest first, the sum is 120; removing the 40
    // leaves 80 and the loop ends.
    void evictBeyondLimit() {
        QSqlDatabase db = database();
        QSqlQuery total(db);
        if (!total.exec(QStringLiteral("SELECT COALESCE(SUM(bytes), 0) FROM images")) ||
            !total.next())
            return;
        qint64 bytes = total.value(0).toLongLong();
        total.finish();
        if (bytes <= limits.diskBytes) return;
        QSqlQuery oldest(db);
        if (!oldest.exec(
                QStringLiteral("SELECT url, file, bytes FROM images ORDER BY used_at, stored_at")))
            return;
        QList<QPair<QString, QString>> gone;
        while (bytes > limits.diskBytes && oldest.next()) {
            gone.append({oldest.value(0).toString(), oldest.value(1).toString()});
            bytes -= oldest.value(2).toLongLong();
        }
        oldest.finish();
        for (const auto& [url, file] : gone) remove(url, file);
    }

    const QString directory;
    const Limits limits;
    const QString connectionName;
    bool tried = false;
    bool isOpen = false;
};

ImageIndex::ImageIndex(QString directory, Limits limits)
    : receiver_(std::make_unique<QObject>()),
      worker_(std::make_shared<Worker>(std::move(directory), limits)) {
    thread_.setObjectName(QStringLiteral("ImageIndex"));
    // Queued calls run on the thread the receiver belongs to, so it must move before the first
    // post.
    receiver_->moveToThread(&thread_);
    thread_.start(QThread::LowPriority);
}

ImageIndex::~ImageIndex() {
    const auto touches = takeTouches();
    post([touches](Worker& worker) {
        worker.writeTouches(touches);
        worker.close();
        QThread::currentThread()->quit();  // after everything given before
    });
    if (!thread_.wait(QDeadlineTimer(kCloseLimit))) {
        imageIndexLog.warning(QStringLiteral("the picture index did not close in time"));
        // quit() ends the event loop once the job in hand returns. The second wait has no limit
        // because a QThread must not be destroyed while it runs.
        thread_.quit();
        thread_.wait();
    }
    // The receiver is deleted only after its thread has ended, when no event can still be on its
    // way into it.
    receiver_.reset();
}

// Each job shares ownership of the worker, so the worker lives as long as a queued job needs it.
void ImageIndex::post(std::function<void(Worker&)> job) {
    QMetaObject::invokeMethod(
        receiver_.get(), [worker = worker_, job = std::move(job)] { job(*worker); },
        Qt::QueuedConnection);
}

QHash<QString, qint64> ImageIndex::takeTouches() { return std::exchange(touches_, {}); }

// `file` should be fileNameFor(url), because removal deletes a file only under that name. With a
// null context the picture is still stored, but `done` is not called.
void ImageIndex::store(QString url, QString file, QByteArray bytes, QObject* context,
                       std::function<void(bool)> done) {
    const auto touches = takeTouches();
    QPointer<QObject> target(context);
    post([url = std::move(url), file = std::move(file), bytes = std::move(bytes), touches, target,
          done = std::move(done)](Worker& worker) {
        worker.writeTouches(touches);
        const bool kept = worker.store(url, file, bytes);
        // Delivered on the context's thread; dropped there when the context is gone by then.
        QObject* to = target.data();
        if (!to) return;
        QMetaObject::invokeMethod(
            to,
            [target, done, kept] {
                if (target) done(kept);
            },
            Qt::QueuedConnection);
    });
}

// Only memory is changed here; repeated touches of one address keep the latest time.
void ImageIndex::touch(const QString& url) { touches_.insert(url, nowSeconds()); }

void ImageIndex::forget(QString url) {
    const auto touches = takeTouches();
    post([url = std::move(url), touches](Worker& worker) {
        worker.writeTouches(touches);
        // The file goes first and by its computed name, so it is removed even if the database does
        // not open. The empty name passed on then limits remove() to the row.
        QFile::remove(QDir(worker.directory).filePath(fileNameFor(url)));
        if (worker.open()) worker.remove(url, QString());
    });
}

// SHA-256 in hex gives 64 characters, 68 with the suffix, whatever the length or characters of the
// address.
QString ImageIndex::fileNameFor(const QString& url) {
    return QString::fromLatin1(
               QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha256).toHex()) +
           kImageFileSuffix;
}

}  // namespace kestro::ui_kit
