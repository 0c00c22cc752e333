#pragma once

#include <QCoreApplication>
#include <QCoroTask>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <optional>
#include <type_traits>

namespace kestro::testing {

// Limits in tests only turn hangs into failures.
inline constexpr std::chrono::milliseconds kTestLimit = std::chrono::seconds(10);

// The longest a wait sleeps before it looks again: what a predicate reads may change
// without an event on this thread (work on another thread).
inline constexpr std::chrono::milliseconds kWaitSlice{5};

// One turn of the event loop that sleeps until an event comes, at most `slice`. (The
// processEvents that takes a time never sleeps: it drops WaitForMoreEvents, and a loop
// around it keeps a core busy the whole time it waits.)
inline void waitForEvents(std::chrono::milliseconds slice = kWaitSlice) {
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    wake.start(std::max(slice, std::chrono::milliseconds(1)));
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// Runs the event loop until `predicate` holds or `limit` passes; true when it held.
template <typename Predicate>
bool spinUntil(Predicate predicate, std::chrono::milliseconds limit = kTestLimit) {
    QDeadlineTimer deadline(limit, Qt::PreciseTimer);
    while (!predicate()) {
        if (deadline.hasExpired()) return false;
        waitForEvents(std::min(kWaitSlice, std::chrono::milliseconds(deadline.remainingTime())));
    }
    return true;
}

// Runs the loop for `duration`, to let late work happen.
inline void spinFor(std::chrono::milliseconds duration) {
    QDeadlineTimer deadline(duration, Qt::PreciseTimer);
    while (!deadline.hasExpired()) {
        waitForEvents(std::min(kWaitSlice, std::chrono::milliseconds(deadline.remainingTime())));
    }
}

// Runs a coroutine to its end; none when it did not finish within `limit` (it hung).
template <typename T>
std::optional<T> runTask(QCoro::Task<T> task, std::chrono::milliseconds limit = kTestLimit) {
    if (!spinUntil([&] { return task.isReady(); }, limit)) return std::nullopt;
    if constexpr (std::is_default_constructible_v<T>) {
        return QCoro::waitFor(std::move(task));
    } else {
        // waitFor needs a default-constructible value (Result<T> is not).
        auto boxed = [](QCoro::Task<T> inner) -> QCoro::Task<std::optional<T>> {
            co_return co_await inner;
        };
        return QCoro::waitFor(boxed(std::move(task)));
    }
}

inline bool runTask(QCoro::Task<> task, std::chrono::milliseconds limit = kTestLimit) {
    if (!spinUntil([&] { return task.isReady(); }, limit)) return false;
    QCoro::waitFor(std::move(task));
    return true;
}

}  // namespace kestro::testing
