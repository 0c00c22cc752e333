/*
 * Writes log records to a file and, in development builds, to the console, and holds the global
 * attributes for log reports. All file logging goes through one state per execution context, which
 * setUpLogOutputs has to fill first. A file record is written under the write lock and then
 * flushed, with a count of time-outs deciding whether the caller still waits for that flush.
 * Console logging needs no set-up.
 */
#include "app/core/base/app_log.h"

#include "app/core/base/async.h"
#include "app/core/base/execution_context.h"
#include "app/core/base/log_file_output.h"
#include "app/core/base/log_record.h"

#include <QDateTime>

#include <cstdio>

namespace kestro::core {

namespace {

using Clock = std::chrono::steady_clock;

// Process-wide start of the elapsed time shown in every record.
Clock::time_point firstLoggerCreated() {
    // The first call fixes the start. Set-up makes that call itself, so elapsed times count from
    // there at the latest.
    static const Clock::time_point start = Clock::now();
    return start;
}

struct LogState {
    std::shared_ptr<LogFileOutput> file;
    bool productionLog = false;
    bool debugLog = false;
    LogLimits limits;
    std::shared_ptr<AsyncMutex> writeLock = std::make_shared<AsyncMutex>();
    int failedFlushes = 0;
    Json attributes = Json::object();
};

// Held by shared pointer so that a coroutine suspended in logToFile keeps its state alive until it
// resumes.
const ContextValue<std::shared_ptr<LogState>> logState{
    ContextValue<std::shared_ptr<LogState>>::Factory{[] { return std::make_shared<LogState>(); }}};

QByteArray record(const QString& message) {
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - firstLoggerCreated());
    return formatLogRecord(message, QDateTime::currentDateTime(), elapsed);
}

// A flush nobody waits for, once waiting has stopped: records still reach the file.
// Runs detached: it catches everything itself, so nothing escapes to be reported.
QCoro::Task<> flushUnawaited(std::shared_ptr<LogFileOutput> file) {
    // The file is a by-value parameter, so this frame keeps it alive until the flush ends,
    // although no caller holds the task.
    try {
        auto flush = file->flushOnce();
        co_await flush;
    } catch (...) {
        // the next record tries again
    }
}

QString messageText(const Json& message) {
    if (message.is_object() || message.is_array()) return dumpJsonIndented(message);
    return jsonText(message);
}

}  // namespace

void setUpLogOutputs(const QString& supportDirectory, LogLimits limits, bool truncate) {
    auto state = logState.get();
    firstLoggerCreated();
    state->limits = limits;
    // A second call in the same context updates the limits but keeps the file that is already
    // there, so it is not truncated again.
    if (!state->file) {
        state->file = std::make_shared<LogFileOutput>(supportDirectory);
        state->file->open(truncate);  // a file that cannot be opened leaves logging without a sink
    }
    state->productionLog = true;
    state->debugLog = true;
}

bool productionLogExists() {
    return logState.get()->productionLog;
}

LogFileOutput* logFileOutput() {
    return logState.get()->file.get();
}

QCoro::Task<> logToFile(QString message) {
    auto state = logState.get();
    if (!state->productionLog || !state->file) co_return;
    try {
        // Held until this function ends, so the next record is not written while this one still
        // waits for its flush.
        auto locking = state->writeLock->lock();
        auto lock = co_await locking;
        state->file->write(record(message));
        auto file = state->file;
        // With a limit of 2, two time-outs in a row raise the count to 2 and the third record
        // takes the other branch. That branch leaves the count alone, so waiting stays off from
        // then on. A flush that throws ends in the catch without changing the count.
        if (state->failedFlushes < state->limits.flushTimeoutsBeforeGivingUp) {
            auto flush = withTimeout(file->flushOnce(), state->limits.flush);
            const bool flushed = co_await flush;
            state->failedFlushes = flushed ? 0 : state->failedFlushes + 1;
        } else {
            flushUnawaited(std::move(file));
        }
    } catch (...) {
        // Logging never fails its caller.
    }
}

QCoro::Task<> logToFile(Json message) {
    return logToFile(messageText(message));
}

bool isDevelopmentBuild() {
#ifdef NDEBUG
    // The variable is read once per process; changing it later has no effect.
    static const bool development = qEnvironmentVariableIntValue("KESTRO_DEBUG_LOG") == 1;
    return development;
#else
    return true;
#endif
}

void logDebug(const QString& message) {
    if (!isDevelopmentBuild()) return;
    const QByteArray bytes = record(message);
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
}

void logDebug(const Json& message) {
    if (!isDevelopmentBuild()) return;
    logDebug(messageText(message));
}

void mergeLogAttributes(const Json& attributes) {
    auto state = logState.get();
    if (!attributes.is_object()) return;
    for (const auto& [key, value] : attributes.items()) {
        // A new key starts as null here, so it takes the replacing branch. Held {"a":{"x":1}}
        // merged with {"a":{"y":2}} gives {"a":{"x":1,"y":2}}, while {"a":5} would replace the
        // whole inner map.
        Json& held = state->attributes[key];
        if (held.is_object() && value.is_object()) {
            for (const auto& [inner, item] : value.items()) held[inner] = item;
        } else {
            held = value;
        }
    }
}

Json logAttributes() {
    // Gives a copy; changes to it do not reach the held attributes.
    return logState.get()->attributes;
}

void Logger::debug(const QString& message) const {
    logDebug(QStringLiteral("[%1] %2").arg(QLatin1String(name_), message));
}

// Takes the same console path as debug(), so warnings also appear in development builds only.
void Logger::warning(const QString& message) const {
    logDebug(QStringLiteral("[%1] warning: %2").arg(QLatin1String(name_), message));
}

}  // namespace kestro::core
