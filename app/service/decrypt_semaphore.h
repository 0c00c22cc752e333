#pragma once

#include "app/core/base/async.h"

#include <QCoroTask>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>

namespace kestro::service {

// Bounds how many large own-TCP answers are decoded on worker threads at once. Touched only
// from the thread of its execution context; waiters are served first in, first out.
class DecryptSemaphore {
public:
    explicit DecryptSemaphore(int capacity = kSlots) : slots_(capacity) {}
    DecryptSemaphore(const DecryptSemaphore&) = delete;
    DecryptSemaphore& operator=(const DecryptSemaphore&) = delete;

    static constexpr int kSlots = 2;

    // The execution context's semaphore.
    static DecryptSemaphore& instance();

    [[nodiscard]] bool tryAcquireSlot();
    // True once a slot is held; false when `limit` passed first ("Decrypt semaphore timeout").
    QCoro::Task<bool> acquireSlot(std::optional<std::chrono::milliseconds> limit);
    void releaseSlot();

    // Gives a slot that its holder acquired back when it goes, on every way out of the
    // decoding (a throw, an abandoned coroutine), so no slot is lost.
    class [[nodiscard]] HeldSlot {
    public:
        explicit HeldSlot(DecryptSemaphore& semaphore) : semaphore_(&semaphore) {}
        HeldSlot(const HeldSlot&) = delete;
        HeldSlot& operator=(const HeldSlot&) = delete;
        ~HeldSlot() { semaphore_->releaseSlot(); }

    private:
        DecryptSemaphore* semaphore_;
    };

    [[nodiscard]] int inUse() const { return inUse_; }
    [[nodiscard]] int waiting() const { return static_cast<int>(waiters_.size()); }

private:
    struct Waiter {
        core::AsyncCompletion<bool> served;
    };

    int slots_;
    int inUse_ = 0;
    std::deque<std::shared_ptr<Waiter>> waiters_;
};

}  // namespace kestro::service
