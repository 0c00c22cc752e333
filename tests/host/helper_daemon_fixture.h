#pragma once

#include "tests/support/run_task.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>

#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

namespace kestro::testing {

inline QString binDir() {
    const QByteArray dir = qgetenv("KESTRO_BIN_DIR");
    return dir.isEmpty() ? QCoreApplication::applicationDirPath() : QString::fromLocal8Bit(dir);
}

// Which build of the daemon runs: the test build takes test controls ("silent", "delay_ms",
// "exit", "refuse", ...) and keeps an operation record; the installed program has neither.
enum class HelperProgram { TestBuild, Installed };

// The helper daemon stand-in as a real process, with its socket, configuration, tunnel core
// and operation record in a temporary folder owned by the test. The daemon reads its
// configuration once, at start: set() takes effect at the next start, control() at once.
class HelperDaemonProcess {
public:
    explicit HelperDaemonProcess(HelperProgram program = HelperProgram::TestBuild)
        : program_(program) {
        QDir dir(dir_.path());
        dir.mkdir(QStringLiteral("run"));
        QFile::setPermissions(dir_.filePath("run"), ownerOnly());
        // The daemon loads only a core nobody else can change, so it gets a copy of its own.
        dir.mkdir(QStringLiteral("lib"));
        QFile::copy(binDir() + "/libcore.so", corePath());
        QFile::setPermissions(corePath(), ownerOnly() | QFile::ReadOther | QFile::ExeOther);
        config_ = QJsonObject{
            {"socket", socketPath()},
            {"core_path", corePath()},
            {"allowed_uids", QJsonArray{qint64(::getuid())}},
            {"package_dir", dir_.filePath("packages")},
            {"record", recordPath()},
        };
        writeConfig();
    }
    ~HelperDaemonProcess() {
        stop();
        if (::testing::Test::HasFailure() && !errors_.isEmpty()) {
            std::fprintf(stderr, "helper daemon said:\n%s", errors_.constData());
        }
    }

    QString socketPath() const { return dir_.filePath("run/helper.sock"); }
    QString recordPath() const { return dir_.filePath("record.jsonl"); }
    QString configPath() const { return dir_.filePath("helper.json"); }
    QString corePath() const { return dir_.filePath("lib/libcore.so"); }
    QString path(const QString& name) const { return dir_.filePath(name); }

    void set(const QString& key, const QJsonValue& value) {
        config_.insert(key, value);
        writeConfig();
    }
    // Test controls of one operation ("silent", "delay_ms", "exit", "refuse", ...); a running
    // test build has them before this returns.
    void control(const QString& operation, const QJsonObject& controls) {
        QJsonObject all = config_.value("controls").toObject();
        all.insert(operation, controls);
        config_.insert("controls", all);
        writeConfig();
        sendControls();
    }
    void clearControls() {
        config_.remove("controls");
        writeConfig();
        sendControls();
    }

    bool start() { return startWith(configPath()); }
    // Starts the daemon with another configuration file than its own.
    bool startWith(const QString& config) {
        process_ = std::make_unique<QProcess>();
        QObject::connect(process_.get(), &QProcess::readyReadStandardError, process_.get(),
                         [this] { errors_ += process_->readAllStandardError(); });
        const QString program = program_ == HelperProgram::Installed
                                    ? QStringLiteral("/kestro-helper")
                                    : QStringLiteral("/kestro-helper-test");
        process_->start(binDir() + program, {QStringLiteral("--config"), config});
        if (!process_->waitForStarted(5000)) return false;
        const bool settled = spinUntil([this] {
            if (process_->state() == QProcess::NotRunning) return true;  // it refused to serve
            QLocalSocket probe;
            probe.connectToServer(socketPath());
            return probe.waitForConnected(100);
        });
        errors_ += process_->readAllStandardError();
        return settled && process_->state() == QProcess::Running;
    }
    void stop() {
        if (!process_) return;
        if (process_->state() != QProcess::NotRunning) {
            process_->kill();
            process_->waitForFinished(5000);
        }
        errors_ += process_->readAllStandardError();
        process_.reset();
    }
    bool running() const { return process_ && process_->state() == QProcess::Running; }
    bool waitForExit() { return process_ && process_->waitForFinished(5000); }
    // What the daemon wrote to its error output so far.
    QString errors() {
        if (process_) errors_ += process_->readAllStandardError();
        return QString::fromLocal8Bit(errors_);
    }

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
    static QFile::Permissions ownerOnly() {
        return QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    }
    void writeConfig() {
        QSaveFile file(configPath());
        const bool saved = file.open(QIODevice::WriteOnly) &&
                           file.write(QJsonDocument(config_).toJson()) >= 0 && file.commit();
        if (!saved) ADD_FAILURE() << "cannot write the daemon's configuration";
        QFile::setPermissions(configPath(), QFile::ReadOwner | QFile::WriteOwner);
    }
    // A running test build takes its controls as one line on its input and answers one line.
    void sendControls() {
        if (!running()) return;
        if (program_ == HelperProgram::Installed) {
            ADD_FAILURE() << "the installed daemon takes no test controls";
            return;
        }
        const QJsonObject controls = config_.value("controls").toObject();
        process_->write(QJsonDocument(controls).toJson(QJsonDocument::Compact) + '\n');
        QDeadlineTimer deadline(std::chrono::seconds(5));
        process_->waitForBytesWritten(int(deadline.remainingTime()));
        while (!process_->canReadLine()) {
            // One that has just left reads them from the file at its next start.
            if (process_->state() != QProcess::Running) return;
            if (deadline.hasExpired()) {
                ADD_FAILURE() << "the daemon did not take its controls";
                return;
            }
            process_->waitForReadyRead(int(deadline.remainingTime()));
        }
        process_->readLine();
    }

    HelperProgram program_;
    QTemporaryDir dir_;
    QJsonObject config_;
    std::unique_ptr<QProcess> process_;
    QByteArray errors_;
};

}  // namespace kestro::testing
