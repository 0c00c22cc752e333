#include "app/core/base/async.h"

namespace kestro::core {

namespace detail {

// Shared by a mutex, its locks and its waiters' frames, so whichever goes last is safe.
struct AsyncMutexState {
    bool locked = false;
    bool gone = false;  // the mutex was destroyed
    std::deque<AsyncCompletion<bool>> waiters;

    void unlock() {
        if (gone) return;
        if (waiters.empty()) {
            locked = false;
            return;
        }
        auto next = std::move(waiters.front());
        waiters.pop_front();
        next.complete(true);  // stays locked: ownership passes to the next waiter
    }
};

}  // namespace detail

AsyncMutexLock& AsyncMutexLock::operator=(AsyncMutexLock&& other) noexcept {
    if (this != &other) {
        release();
        state_ = std::move(other.state_);
        other.state_.reset();
    }
    return *this;
}

void AsyncMutexLock::release() {
    if (auto state = std::exchange(state_, nullptr)) state->unlock();
}

AsyncMutex::AsyncMutex() : state_(std::make_shared<detail::AsyncMutexState>()) {}

AsyncMutex::~AsyncMutex() {
    state_->gone = true;
    for (auto& waiter : std::exchange(state_->waiters, {})) waiter.complete(false);
}

bool AsyncMutex::isLocked() const { return state_->locked; }

QCoro::Task<AsyncMutexLock> AsyncMutex::lock() {
    auto state = state_;  // the frame shares the state: the mutex may go while it waits
    if (!state->locked) {
        state->locked = true;
        co_return AsyncMutexLock(std::move(state));
    }
    AsyncCompletion<bool> turn;
    state->waiters.push_back(turn);
    const bool handedOver = co_await turn;  // false: the mutex was destroyed
    if (!handedOver) co_return AsyncMutexLock();
    co_return AsyncMutexLock(std::move(state));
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
