#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <memory>

namespace kestro::core {

class OneShotSignal;

// The log file of one run. Records go to the write sink at once; while a flush runs they
// wait in a buffer and follow it. The file is written on a worker thread of its own, so a
// slow disk never holds up the event loop.
class LogFileOutput {
public:
    // `directory` empty: the temporary directory is used (never the root folder).
    explicit LogFileOutput(const QString& directory);
    ~LogFileOutput();
    LogFileOutput(const LogFileOutput&) = delete;
    LogFileOutput& operator=(const LogFileOutput&) = delete;

    [[nodiscard]] const QString& path() const { return path_; }

    // Opens the file for appending, emptied first unless `truncate` is false (a background
    // run adds to the interface's file); false when it cannot be opened.
    bool open(bool truncate = true);
    [[nodiscard]] bool isOpen() const;

    void write(const QByteArray& record);

    // Completes with the flush in progress, or with a new one; either writes the records
    // that came while it ran as well.
    QCoro::Task<> flushOnce();

private:
    struct Sink;
    QCoro::Task<> flush();

    QString path_;
    std::shared_ptr<Sink> sink_;
    std::shared_ptr<OneShotSignal> flushInProgress_;
    QByteArray buffer_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kestro::core
