#pragma once

#include <QCoreApplication>
#include <QCoroTask>
#include <QDeadlineTimer>
#include <QEventLoop>

#include <chrono>
#include <optional>
#include <type_traits>

namespace kestro::testing {

// Limits in tests only turn hangs into failures.
inline constexpr std::chrono::milliseconds kTestLimit = std::chrono::seconds(10);

// Runs the event loop until `predicate` holds or `limit` passes; true when it held.
template <typename Predicate>
bool spinUntil(Predicate predicate, std::chrono::milliseconds limit = kTestLimit) {
    QDeadlineTimer deadline(limit);
    while (!predicate()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

// Runs the loop for `duration`, to let late work happen.
inline void spinFor(std::chrono::milliseconds duration) {
    QDeadlineTimer deadline(duration);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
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
