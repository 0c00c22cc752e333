#pragma once

#include <QCoroTask>
#include <QString>

#include <exception>

namespace kestro::core {

// Logs an error to the console and the log file and, with an event name and a ready
// analytics service, sends the event {"reason": error}. The stack trace is not written.
// Never throws.
QCoro::Task<> reportError(QString error, QString stackTrace, QString eventName = {});
QCoro::Task<> reportError(std::exception_ptr error, QString eventName = {});

}  // namespace kestro::core
