#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace kestro::testing {

// The messages written through Qt's logging while it lives, as "category: message", from
// any thread. One at a time.
class LogCapture {
public:
    LogCapture() {
        QMutexLocker lock(&mutex());
        lines().clear();
        previous_ = qInstallMessageHandler(&LogCapture::record);
    }
    ~LogCapture() { qInstallMessageHandler(previous_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    [[nodiscard]] static QStringList all() {
        QMutexLocker lock(&mutex());
        return lines();
    }
    // The lines that start with `prefix`.
    [[nodiscard]] static QStringList startingWith(const QString& prefix) {
        QStringList found;
        for (const QString& line : all()) {
            if (line.startsWith(prefix)) found << line;
        }
        return found;
    }

private:
    static void record(QtMsgType, const QMessageLogContext& context, const QString& message) {
        QMutexLocker lock(&mutex());
        lines() << QString::fromLatin1(context.category ? context.category : "default") +
                       QStringLiteral(": ") + message;
    }
    static QStringList& lines() {
        static QStringList seen;
        return seen;
    }
    static QMutex& mutex() {
        static QMutex lock;
        return lock;
    }

    QtMessageHandler previous_ = nullptr;
};

}  // namespace kestro::testing
