#include "app/core/base/async.h"

namespace kestro::core {

AsyncMutexLock& AsyncMutexLock::operator=(AsyncMutexLock&& other) noexcept {
    if (this != &other) {
        release();
        mutex_ = std::exchange(other.mutex_, nullptr);
    }
    return *this;
}

void AsyncMutexLock::release() {
    if (auto* mutex = std::exchange(mutex_, nullptr)) mutex->unlock();
}

QCoro::Task<AsyncMutexLock> AsyncMutex::lock() {
    if (!locked_) {
        locked_ = true;
        co_return AsyncMutexLock(this);
    }
    AsyncCompletion<bool> turn;
    waiters_.push_back(turn);
    co_await turn;  // the previous holder handed the lock over
    co_return AsyncMutexLock(this);
}

void AsyncMutex::unlock() {
    if (waiters_.empty()) {
        locked_ = false;
        return;
    }
    auto next = std::move(waiters_.front());
    waiters_.pop_front();
    next.complete(true);  // stays locked: ownership passes to the next waiter
}

void OneShotSignal::fire() {
    if (fired_) return;
    fired_ = true;
    for (auto& waiter : std::exchange(waiters_, {})) waiter.complete(true);
}

QCoro::Task<> OneShotSignal::wait() {
    if (fired_) co_return;
    AsyncCompletion<bool> done;
    waiters_.push_back(done);
    co_await done;
}

}  // namespace kestro::core
