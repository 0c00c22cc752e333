#pragma once

#include "tests/support/run_task.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>
#include <unistd.h>

namespace kestro::testing {

inline QString binDir() {
    const QByteArray dir = qgetenv("KESTRO_BIN_DIR");
    return dir.isEmpty() ? QCoreApplication::applicationDirPath() : QString::fromLocal8Bit(dir);
}

// The helper daemon stand-in as a real process, with its socket, configuration and
// operation record in a temporary folder owned by the test.
class HelperDaemonProcess {
public:
    HelperDaemonProcess() {
        QDir(dir_.path()).mkdir(QStringLiteral("run"));
        QFile::setPermissions(dir_.filePath("run"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        config_ = QJsonObject{
            {"socket", socketPath()},
            {"core_path", binDir() + "/libcore.so"},
            {"allowed_uids", QJsonArray{qint64(::getuid())}},
            {"package_dir", dir_.filePath("packages")},
            {"record", recordPath()},
        };
        writeConfig();
    }
    ~HelperDaemonProcess() { stop(); }

    QString socketPath() const { return dir_.filePath("run/helper.sock"); }
    QString recordPath() const { return dir_.filePath("record.jsonl"); }
    QString path(const QString& name) const { return dir_.filePath(name); }

    void set(const QString& key, const QJsonValue& value) {
        config_.insert(key, value);
        writeConfig();
    }
    // Test controls of one operation ("silent", "delay_ms", "exit", "refuse", ...).
    void control(const QString& operation, const QJsonObject& controls) {
        QJsonObject all = config_.value("controls").toObject();
        all.insert(operation, controls);
        config_.insert("controls", all);
        writeConfig();
    }
    void clearControls() {
        config_.remove("controls");
        writeConfig();
    }

    bool start() {
        process_ = std::make_unique<QProcess>();
        process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_->start(binDir() + "/kestro-helper",
                        {QStringLiteral("--config"), dir_.filePath("helper.json")});
        if (!process_->waitForStarted(5000)) return false;
        return spinUntil([this] {
                   if (process_->state() == QProcess::NotRunning)
                       return true;  // it refused to serve
                   QLocalSocket probe;
                   probe.connectToServer(socketPath());
                   return probe.waitForConnected(100);
               }) &&
               process_->state() == QProcess::Running;
    }
    void stop() {
        if (!process_) return;
        if (process_->state() != QProcess::NotRunning) {
            process_->kill();
            process_->waitForFinished(5000);
        }
        process_.reset();
    }
    bool running() const { return process_ && process_->state() == QProcess::Running; }
    bool waitForExit() { return process_ && process_->waitForFinished(5000); }

    // Operation names as the daemon received them, in order.
    QStringList operations() const {
        QStringList names;
        for (const auto& line : records()) names << line.value("op").toString();
        return names;
    }
    QList<QJsonObject> records() const {
        QFile file(recordPath());
        QList<QJsonObject> lines;
        if (!file.open(QIODevice::ReadOnly)) return lines;
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (!line.isEmpty()) lines << QJsonDocument::fromJson(line).object();
        }
        return lines;
    }
    QStringList argumentsOf(const QString& operation) const {
        QStringList arguments;
        for (const auto& line : records()) {
            if (line.value("op").toString() != operation) continue;
            arguments.clear();
            for (const auto& value : line.value("args").toArray()) arguments << value.toString();
        }
        return arguments;  // of the last such operation
    }
    void clearRecord() { QFile::remove(recordPath()); }

private:
    void writeConfig() {
        QFile file(dir_.filePath("helper.json"));
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(QJsonDocument(config_).toJson());
    }

    QTemporaryDir dir_;
    QJsonObject config_;
    std::unique_ptr<QProcess> process_;
};

}  // namespace kestro::testing
