#pragma once

#include "engine/async_completion.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QCoroTimer>
#include <QFuture>
#include <QTimer>

#include <chrono>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace kestro::core {

using engine::AsyncCompletion;
using std::chrono::milliseconds;

namespace detail {

template <typename T>
struct TimedOutcome {
    std::optional<T> value;
    std::exception_ptr exception;
};

template <typename T>
QCoro::Task<> completeWhenDone(QCoro::Task<T> task, AsyncCompletion<TimedOutcome<T>> completion) {
    TimedOutcome<T> outcome;
    try {
        outcome.value.emplace(co_await task);
    } catch (...) {
        outcome.exception = std::current_exception();
    }
    completion.complete(std::move(outcome));  // dropped when the limit came first
}

inline QCoro::Task<> completeWhenDone(QCoro::Task<> task,
                                      AsyncCompletion<TimedOutcome<bool>> completion) {
    TimedOutcome<bool> outcome;
    try {
        co_await task;
        outcome.value = true;
    } catch (...) {
        outcome.exception = std::current_exception();
    }
    completion.complete(std::move(outcome));
}

template <typename T>
QCoro::Task<std::optional<T>> awaitWithLimit(AsyncCompletion<TimedOutcome<T>> completion,
                                             milliseconds limit) {
    auto* timer = new QTimer(engine::detail::capturedThreadContext());
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, timer,
                     [completion] { completion.complete(TimedOutcome<T>{}); });
    timer->start(limit);
    TimedOutcome<T> outcome = co_await completion;
    timer->deleteLater();
    if (outcome.exception) std::rethrow_exception(outcome.exception);
    co_return std::move(outcome.value);
}

}  // namespace detail

// Waits for `task` at most `limit`. Past the limit it yields none and abandons the task,
// which is not cancelled: it runs on and finishes safely, its result dropped. An exception
// of a task that finished in time is passed on.
template <typename T>
QCoro::Task<std::optional<T>> withTimeout(QCoro::Task<T> task, milliseconds limit) {
    AsyncCompletion<detail::TimedOutcome<T>> completion;
    detail::completeWhenDone(std::move(task), completion);
    return detail::awaitWithLimit(completion, limit);
}

// The same for work without a value: true when it finished within the limit.
inline QCoro::Task<bool> withTimeout(QCoro::Task<> task, milliseconds limit) {
    AsyncCompletion<detail::TimedOutcome<bool>> completion;
    detail::completeWhenDone(std::move(task), completion);
    auto finished = co_await detail::awaitWithLimit(completion, limit);
    co_return finished.has_value();
}

inline QCoro::Task<> sleepFor(milliseconds duration) {
    co_await QCoro::sleepFor(duration);
}

// Awaits a worker's future and moves its value out. Awaiting the future itself gives a copy,
// which for a large decoded answer is a second full copy made on the waiting thread.
template <typename T>
QCoro::Task<T> takeWhenFinished(QFuture<T> future) {
    QFuture<void> finished(future);
    co_await finished;  // passes on the worker's exception
    if (future.resultCount() == 0) throw std::runtime_error("the worker gave no result");
    co_return future.takeResult();
}

// Awaits tasks that already run (tasks start eagerly) and gives their results in order.
template <typename T>
QCoro::Task<std::vector<T>> whenAll(std::vector<QCoro::Task<T>> tasks) {
    std::vector<T> results;
    results.reserve(tasks.size());
    for (auto& task : tasks) results.push_back(co_await task);
    co_return results;
}

inline QCoro::Task<> whenAll(std::vector<QCoro::Task<>> tasks) {
    for (auto& task : tasks) co_await task;
}

namespace detail {
struct AsyncMutexState;
}

// Holds an AsyncMutex until it is destroyed or released. A lock handed out by a mutex that
// was destroyed while its waiter waited holds nothing and is false; releasing a lock after
// its mutex is gone does nothing.
class [[nodiscard]] AsyncMutexLock {
public:
    AsyncMutexLock() = default;
    explicit AsyncMutexLock(std::shared_ptr<detail::AsyncMutexState> state)
        : state_(std::move(state)) {}
    AsyncMutexLock(AsyncMutexLock&& other) noexcept = default;
    AsyncMutexLock& operator=(AsyncMutexLock&& other) noexcept;
    AsyncMutexLock(const AsyncMutexLock&) = delete;
    AsyncMutexLock& operator=(const AsyncMutexLock&) = delete;
    ~AsyncMutexLock() { release(); }

    [[nodiscard]] explicit operator bool() const { return state_ != nullptr; }
    void release();

private:
    std::shared_ptr<detail::AsyncMutexState> state_;
};

// A mutual-exclusion lock for coroutines on one event loop; waiters get it in the order
// they asked. Locks and waits may outlive the mutex: when it is destroyed, its waiters
// resume with an empty lock, and the locks still held release nothing.
class AsyncMutex {
public:
    AsyncMutex();
    ~AsyncMutex();
    AsyncMutex(const AsyncMutex&) = delete;
    AsyncMutex& operator=(const AsyncMutex&) = delete;

    QCoro::Task<AsyncMutexLock> lock();
    [[nodiscard]] bool isLocked() const;

private:
    std::shared_ptr<detail::AsyncMutexState> state_;
};

// Fires once; every waiter, earlier or later, resumes after it has fired.
class OneShotSignal {
public:
    void fire();
    [[nodiscard]] bool hasFired() const { return fired_; }
    QCoro::Task<> wait();

private:
    bool fired_ = false;
    std::vector<AsyncCompletion<bool>> waiters_;
};

}  // namespace kestro::core
