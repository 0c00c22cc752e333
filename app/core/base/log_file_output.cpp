#include "app/core/base/log_file_output.h"

#include "app/core/base/async.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QThreadPool>
#include <QtConcurrent>

#include <mutex>

namespace kestro::core {

namespace {
const QString kLogFileName = QStringLiteral("logs.txt");
}  // namespace

struct LogFileOutput::Sink {
    std::mutex mutex;
    QByteArray pending;  // handed to the sink, not yet on disk
    QFile file;
    QThreadPool writer;  // one thread: writes keep their order

    Sink() { writer.setMaxThreadCount(1); }
    ~Sink() {
        writer.waitForDone();
        writePending();
    }

    void add(const QByteArray& bytes) {
        std::lock_guard lock(mutex);
        pending.append(bytes);
    }

    void writePending() {
        QByteArray bytes;
        {
            std::lock_guard lock(mutex);
            bytes.swap(pending);
        }
        if (!bytes.isEmpty() && file.isOpen()) {
            file.write(bytes);
            file.flush();
        }
    }
};

LogFileOutput::LogFileOutput(const QString& directory) {
    const QString folder = directory.isEmpty() ? QDir::tempPath() : directory;
    path_ = QDir(folder).filePath(kLogFileName);
}

LogFileOutput::~LogFileOutput() {
    *alive_ = false;
}

bool LogFileOutput::open(bool truncate) {
    auto sink = std::make_shared<Sink>();
    QDir().mkpath(QFileInfo(path_).absolutePath());
    sink->file.setFileName(path_);
    // Appending keeps the records of several contexts writing the file from overwriting
    // each other.
    if (!sink->file.open(QIODevice::WriteOnly | QIODevice::Append)) return false;
    if (truncate) sink->file.resize(0);
    sink_ = std::move(sink);
    return true;
}

bool LogFileOutput::isOpen() const {
    return sink_ != nullptr;
}

void LogFileOutput::write(const QByteArray& record) {
    if (flushInProgress_) {
        buffer_.append(record);
    } else if (sink_) {
        sink_->add(record);
    }
}

QCoro::Task<> LogFileOutput::flushOnce() {
    if (flushInProgress_) {
        auto running = flushInProgress_;
        co_await running->wait();
        co_return;
    }
    co_await flush();
}

QCoro::Task<> LogFileOutput::flush() {
    if (!sink_) co_return;
    auto done = std::make_shared<OneShotSignal>();
    flushInProgress_ = done;
    auto sink = sink_;
    auto alive = alive_;
    // Records that came while a pass ran are written by one more pass, so that whoever
    // waits for this flush finds them on disk too.
    for (;;) {
        // Named, not a temporary inside co_await: g++ 12 destroys such temporaries twice,
        // which here dropped the sink's last reference while the file was still in use.
        auto written = QtConcurrent::run(&sink->writer, [sink] { sink->writePending(); });
        co_await written;
        if (!*alive) {
            done->fire();
            co_return;
        }
        if (buffer_.isEmpty()) break;
        sink->add(std::exchange(buffer_, {}));
    }
    flushInProgress_.reset();
    done->fire();
}

}  // namespace kestro::core
