#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>

#include <chrono>
#include <functional>
#include <memory>

namespace kestro::ui_kit {

// The picture files of the network image cache with their index in SQLite, kept by a thread of
// its own: writing a picture, its row and the eviction that follows never hold the UI thread,
// and the database is opened there on the first write, so a run that only shows pictures
// already on disk never loads it. The work runs in the order it was given.
class ImageIndex {
public:
    struct Limits {
        qint64 diskBytes = 0;            // least recently used files go first beyond it
        std::chrono::seconds maxAge{0};  // older rows and their files go when it opens
    };

    ImageIndex(QString directory, Limits limits);
    // Finishes the work given so far (within a limit), then ends its thread.
    ~ImageIndex();
    ImageIndex(const ImageIndex&) = delete;
    ImageIndex& operator=(const ImageIndex&) = delete;

    // Writes `bytes` as the file `file` with its row for `url`, then evicts beyond the limit.
    // `done` runs on `context`'s thread with whether the picture was kept, unless `context` is
    // gone by then.
    void store(QString url, QString file, QByteArray bytes, QObject* context,
               std::function<void(bool kept)> done);
    // Marks `url` used now; written with the next other work, or when the index closes.
    void touch(const QString& url);
    // Removes the row of `url` and its file.
    void forget(QString url);

    // The file name of an address's picture, made from its digest, never from its text.
    [[nodiscard]] static QString fileNameFor(const QString& url);

private:
    struct Worker;

    void post(std::function<void(Worker&)> job);
    [[nodiscard]] QHash<QString, qint64> takeTouches();

    QThread thread_;
    std::unique_ptr<QObject> receiver_;  // lives on thread_: its queue is the work's order
    std::shared_ptr<Worker> worker_;
    QHash<QString, qint64> touches_;
};

}  // namespace kestro::ui_kit
