/*
 * Runs a task nobody awaits and turns an exception that escapes it into an error report.
 */
#include "app/core/base/guarded_spawn.h"

#include "app/core/base/error_report.h"

namespace kestro::core {

namespace {

const QString kAsyncErrorEvent = QStringLiteral("error_app_async");

QCoro::Task<> runGuarded(QCoro::Task<> task) {
    // A catch handler cannot contain co_await, so the exception is kept here and reported after
    // the try block.
    std::exception_ptr escaped;
    try {
        co_await task;
    } catch (...) {
        escaped = std::current_exception();
    }
    if (escaped) co_await reportError(escaped, kAsyncErrorEvent);
}

}  // namespace

void spawnGuarded(QCoro::Task<> task) {
    runGuarded(std::move(task));  // detached: the coroutine frees itself when done
}

}  // namespace kestro::core
