/*
 * Reads the clipboard by running a separate program and taking its standard output as the text,
 * while writes go straight to Qt's clipboard. A read starts the process, waits for its end, a time
 * limit or the loss of the process object, then maps the exit status and code to text, no text or
 * an error. Each read has a process of its own.
 */
#include "app/platform/clipboard.h"

#include "app/core/base/library_directory.h"
#include "app/core/base/signal_or_gone.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QProcess>

namespace kestro::platform {

namespace {

using core::Error;

constexpr int kReaderNoText = 3;
constexpr int kReaderTooLarge = 4;
constexpr qint64 kMaxAnswerBytes = 1024 * 1024;

QString defaultReaderProgram() {
    static const QString program =
        QDir(core::libraryDirectory()).filePath(QStringLiteral("kestro-clipboard-reader"));
    return program;
}

// A reader that is still running is killed and freed once it has ended, without a wait.
void discard(QProcess* process) {
    if (!process) return;
    if (process->state() == QProcess::NotRunning) {
        process->deleteLater();
        return;
    }
    // Connected before the kill so the end cannot be missed. Deleting a running QProcess directly
    // would block until the program had ended.
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    process->kill();
}

}  // namespace

QtClipboard::QtClipboard(ClipboardReaderOptions options) : options_(std::move(options)) {
    if (options_.program.isEmpty()) options_.program = defaultReaderProgram();
}

QCoro::Task<core::Result<std::optional<QString>>> QtClipboard::readText() {
    // The coroutine keeps its own copy, because the clipboard object may be gone by the time the
    // wait ends.
    const ClipboardReaderOptions options = options_;
    const QFileInfo program(options.program);
    if (!program.isFile() || !program.isExecutable()) {
        co_return Error{kClipboardFailed,
                        QStringLiteral("no clipboard reader at %1").arg(options.program)};
    }
    QPointer<QProcess> process(new QProcess);
    process->setProgram(options.program);
    process->setArguments(options.arguments);
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->setStandardErrorFile(QProcess::nullDevice());
    // A reader that cannot start never finishes: its end is then the process object's.
    QObject::connect(process.data(), &QProcess::errorOccurred, process.data(),
                     [raw = process.data()](QProcess::ProcessError error) {
                         if (error == QProcess::FailedToStart) raw->deleteLater();
                     });
    process->start(QIODevice::ReadOnly);
    // The failed-start handler uses deleteLater, so the object is still there for this call even
    // if start() fails at once.
    auto finishing = core::signalOrGone(process.data(), &QProcess::finished, options.limit);
    const auto finished = co_await finishing;
    if (!process)
        co_return Error{kClipboardFailed, QStringLiteral("the clipboard reader did not start")};
    if (!finished) {
        discard(process.data());
        co_return Error{
            kClipboardNoAnswer,
            QStringLiteral("the clipboard gave no answer within %1 ms").arg(options.limit.count())};
    }
    const auto [exitCode, exitStatus] = *finished;
    // Asks for one byte over the limit to detect excess: 1048576 bytes are accepted, while 1048577
    // give the "too large" error. The read must come before discard().
    const QByteArray answer = process->read(kMaxAnswerBytes + 1);
    discard(process.data());
    // Tested before the exit code, which means something only after a normal exit.
    if (exitStatus != QProcess::NormalExit) {
        co_return Error{kClipboardFailed, QStringLiteral("the clipboard reader crashed")};
    }
    // No text is a successful read with an empty optional, so this code must be handled before the
    // general non-zero check.
    if (exitCode == kReaderNoText) co_return std::optional<QString>{};
    if (exitCode == kReaderTooLarge || answer.size() > kMaxAnswerBytes) {
        co_return Error{kClipboardFailed, QStringLiteral("the clipboard text is too large")};
    }
    if (exitCode != 0) {
        co_return Error{kClipboardFailed,
                        QStringLiteral("the clipboard reader failed (exit code %1)").arg(exitCode)};
    }
    co_return std::optional<QString>(QString::fromUtf8(answer));
}

void QtClipboard::writeText(const QString& text) {
    if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
}

}  // namespace kestro::platform
