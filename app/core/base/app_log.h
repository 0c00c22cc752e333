#pragma once

#include "app/core/base/json.h"

#include <QCoroTask>
#include <QString>

#include <chrono>

namespace kestro::core {

class LogFileOutput;

struct LogLimits {  // tests pass shorter ones
    std::chrono::milliseconds flush = std::chrono::seconds(2);
    int flushTimeoutsBeforeGivingUp = 2;
};

// Creates the file output for `supportDirectory` (empty: unknown), the production logger
// over it and the console logger, each only once per execution context. Opening the file
// truncates it unless `truncate` is false.
void setUpLogOutputs(const QString& supportDirectory, LogLimits limits = {}, bool truncate = true);
[[nodiscard]] bool productionLogExists();
// The file output of this context, or null before setUpLogOutputs.
[[nodiscard]] LogFileOutput* logFileOutput();

// Writes one record to the log file under the file-write lock and waits for its flush (at
// most the flush limit; after two time-outs in a row the flush still starts, unawaited).
// Does nothing before setUpLogOutputs; never throws.
QCoro::Task<> logToFile(QString message);
QCoro::Task<> logToFile(Json message);
inline QCoro::Task<> logToFileAsync(QString message) {
    return logToFile(std::move(message));
}

// One record on the console, in development builds only.
void logDebug(const QString& message);
void logDebug(const Json& message);
[[nodiscard]] bool isDevelopmentBuild();

// Global attributes for log reports: held and new maps merge one level deep, new entries
// winning; any other new value replaces the held one.
void mergeLogAttributes(const Json& attributes);
[[nodiscard]] Json logAttributes();

// A named console logger, one per .cpp file, its variable named for the file's class so that
// files compiled together in one batch keep their loggers apart:
// `const Logger nodePickerLog("NodePicker");`.
class Logger {
public:
    explicit constexpr Logger(const char* name) : name_(name) {}
    void debug(const QString& message) const;
    void warning(const QString& message) const;

private:
    const char* name_;
};

}  // namespace kestro::core
