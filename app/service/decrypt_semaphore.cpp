/*
 * Limits concurrent decoding by counting held slots and queueing those who find none free. A
 * released slot goes straight to the first waiter still waiting, without lowering the count.
 * Waiters therefore exist only while all slots are taken, and a newcomer cannot overtake them.
 */
#include "app/service/decrypt_semaphore.h"

#include "app/core/base/execution_context.h"

#include <QTimer>

#include <algorithm>

namespace kestro::service {

namespace {

const core::ContextValue<std::shared_ptr<DecryptSemaphore>> contextSemaphore{nullptr};

}  // namespace

DecryptSemaphore& DecryptSemaphore::instance() {
    auto& held = contextSemaphore.ref();
    if (!held) held = std::make_shared<DecryptSemaphore>();
    return *held;
}

bool DecryptSemaphore::tryAcquireSlot() {
    if (inUse_ >= slots_) return false;
    ++inUse_;
    return true;
}

QCoro::Task<bool> DecryptSemaphore::acquireSlot(std::optional<std::chrono::milliseconds> limit) {
    if (inUse_ < slots_) {
        ++inUse_;
        co_return true;
    }
    auto waiter = std::make_shared<Waiter>();
    waiters_.push_back(waiter);
    std::unique_ptr<QTimer> timer;
    if (limit) {
        timer = std::make_unique<QTimer>();
        timer->setSingleShot(true);
        // The semaphore lives as long as its context, which outlives every waiter.
        QObject::connect(timer.get(), &QTimer::timeout, [this, weak = std::weak_ptr(waiter)] {
            const auto held = weak.lock();
            // Completion succeeds once, so whichever of time-out and release comes first decides;
            // the loser leaves the waiter alone.
            if (!held || !held->served.complete(false)) return;
            waiters_.erase(std::remove(waiters_.begin(), waiters_.end(), held), waiters_.end());
        });
        timer->start(*limit);
    }
    // The timer belongs to this coroutine's frame and goes with it, so it cannot fire after the
    // wait is over.
    const bool served = co_await waiter->served;
    co_return served;
}

void DecryptSemaphore::releaseSlot() {
    while (!waiters_.empty()) {
        auto next = waiters_.front();
        waiters_.pop_front();
        // With 2 slots held and one waiter, the count stays 2. A waiter already completed is
        // skipped and the next one tried.
        if (next->served.complete(true)) return;  // the slot passes on; the count stays
    }
    if (inUse_ > 0) --inUse_;
}

}  // namespace kestro::service
