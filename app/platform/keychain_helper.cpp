/*
 * Talks to a helper process in lines of JSON: each call writes a request with a fresh id, and
 * readAnswers finds the waiting call by the id in the reply. `waiting_` holds the open calls,
 * `received_` the bytes of a line not yet complete, and `process_` is null while no helper is in
 * use. When the helper ends, the open calls are completed with a "failed" answer and the next call
 * starts another.
 */
#include "app/platform/keychain_helper.h"

#include "app/core/base/async.h"
#include "app/core/base/library_directory.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>

namespace kestro::platform {

namespace {

// How long a helper whose input was closed may take to end before it is killed.
constexpr std::chrono::seconds kEndLimit(5);
// Bounds what may pile up in `received_` without a line end: 1,048,576 bytes.
constexpr qsizetype kMaxHelperAnswerBytes = 1024 * 1024;

QString defaultHelperProgram() {
    static const QString program =
        QDir(core::libraryDirectory()).filePath(QStringLiteral("kestro-keychain"));
    return program;
}

}  // namespace

KeychainHelper::KeychainHelper(std::chrono::milliseconds idle, QString program, QObject* parent)
    : QObject(parent),
      idle_(idle),
      program_(program.isEmpty() ? defaultHelperProgram() : std::move(program)) {
    idleTimer_.setSingleShot(true);
    // Runs once the idle time has passed, and keeps the helper if a call is still open.
    connect(&idleTimer_, &QTimer::timeout, this, [this] {
        if (waiting_.isEmpty()) letGo();
    });
}

KeychainHelper::~KeychainHelper() {
    failAll(QStringLiteral("the keychain helper was closed"));
    letGo();
}

// Answers true when a process is in use. A failure to start can be reported from within
// QProcess::start, in which case the handler below has already cleared `process_`.
bool KeychainHelper::start() {
    if (process_) return true;
    auto* process = new QProcess(this);
    process->setProgram(program_);
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->setStandardErrorFile(QProcess::nullDevice());
    connect(process, &QProcess::readyReadStandardOutput, this, &KeychainHelper::readAnswers);
    connect(process, &QProcess::finished, this, [this, process] {
        process->deleteLater();
        // Only the current process may clear the state; a late signal of an older one must not
        // fail the calls of its successor.
        if (process_ != process) return;  // let go before
        process_ = nullptr;
        received_.clear();
        failAll(QStringLiteral("the keychain helper ended"));
        emit ended();
    });
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        // Other errors are left alone here: after a crash `finished` follows and does the
        // clearing, but a process that never started sends no `finished`.
        if (error != QProcess::FailedToStart || process_ != process) return;
        process_ = nullptr;
        process->deleteLater();
        failAll(QStringLiteral("the keychain helper did not start"));
        emit ended();
    });
    process_ = process;
    process->start(QIODevice::ReadWrite);
    return process_ != nullptr;
}

QCoro::Task<std::optional<KeychainAnswer>> KeychainHelper::call(QString op, QString service,
                                                                QString key, QString value,
                                                                std::chrono::milliseconds limit) {
    // The idle timer must not close the helper's input under this call; it is started again below
    // when the last open call is done.
    idleTimer_.stop();
    const qint64 id = nextId_++;
    engine::AsyncCompletion<KeychainAnswer> answered;
    // Entered before the start, so that a helper that fails to start completes this call too
    // through failAll.
    waiting_.insert(id, answered);
    if (start()) {
        QJsonObject request{{QStringLiteral("id"), id},
                            {QStringLiteral("op"), op},
                            {QStringLiteral("service"), service},
                            {QStringLiteral("key"), key}};
        if (!value.isEmpty()) request.insert(QStringLiteral("value"), value);
        process_->write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    }
    // The helper object may be destroyed while the call waits, so members are reached only through
    // this guarded pointer afterwards.
    const QPointer<KeychainHelper> self(this);
    auto waiting = core::withTimeout(
        [](engine::AsyncCompletion<KeychainAnswer> done) -> QCoro::Task<KeychainAnswer> {
            co_return co_await done;
        }(answered),
        limit);
    auto answer = co_await waiting;
    if (self) {
        // Each call removes its own entry, also after a timeout; an answer that comes later finds
        // no entry and is dropped.
        self->waiting_.remove(id);
        if (self->waiting_.isEmpty() && self->process_) self->idleTimer_.start(self->idle_);
    }
    co_return answer;
}

void KeychainHelper::readAnswers() {
    if (!process_) return;
    received_.append(process_->readAllStandardOutput());
    // One read may bring several lines or part of one. Whole lines are taken off the front, and a
    // rest without a line end waits for the next read.
    for (qsizetype end = received_.indexOf('\n'); end >= 0; end = received_.indexOf('\n')) {
        const QJsonObject reply = QJsonDocument::fromJson(received_.left(end)).object();
        received_.remove(0, end + 1);
        // Ids start at 1, and a line that is not JSON or has no id reads as 0, so it matches no
        // call.
        const auto found = waiting_.constFind(reply.value(QLatin1String("id")).toInteger());
        if (found == waiting_.constEnd()) continue;  // its caller stopped waiting
        found->complete(KeychainAnswer{reply.value(QLatin1String("status")).toString(),
                                       reply.value(QLatin1String("text")).toString(),
                                       reply.value(QLatin1String("message")).toString()});
    }
    // Checked after the whole lines are gone, so it measures only the unfinished one.
    if (received_.size() > kMaxHelperAnswerBytes) {
        failAll(QStringLiteral("the keychain helper answered garbage"));
        letGo();
        emit ended();
    }
}

// Completes the calls but leaves their entries, which each call takes out when it resumes.
void KeychainHelper::failAll(const QString& message) {
    for (const auto& waiting : std::as_const(waiting_)) {
        waiting.complete(KeychainAnswer{QStringLiteral("failed"), {}, message});
    }
}

void KeychainHelper::letGo() {
    // Cleared first, so that isRunning turns false and the next call starts a new process while
    // the old one is still ending.
    QProcess* process = std::exchange(process_, nullptr);
    received_.clear();
    if (!process) return;
    // It ends once its input ends; one that does not is killed. Either way the process object
    // goes once the process has ended.
    process->setParent(nullptr);
    // Cuts the handlers made in start, since this end is expected and must not fail later calls.
    QObject::disconnect(process, nullptr, this, nullptr);
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    QTimer::singleShot(kEndLimit, process, [process] { process->kill(); });
    process->closeWriteChannel();
    // A process that is no longer running sends no further `finished`, so it is scheduled for
    // deletion here.
    if (process->state() == QProcess::NotRunning) process->deleteLater();
}

}  // namespace kestro::platform
