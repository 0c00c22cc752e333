/*
 * Checks the coroutine helpers where timing and lifetime meet: time limits, a fair mutex, a signal
 * that fires once, and waits on Qt senders. Tasks start when called, so tests set up waiters
 * first, then trigger the event and use runTask() or spinUntil() to drive the event loop. Several
 * tests destroy the awaited object, or abandon the work, while a coroutine is still suspended.
 */
#include "app/core/base/async.h"

#include "app/core/base/signal_or_gone.h"
#include "tests/support/run_task.h"

#include <QPushButton>

#include <gtest/gtest.h>
#include <memory>

namespace kestro::core {
namespace {

using namespace std::chrono_literals;
using testing::runTask;

// The counter is held by value in the coroutine's frame, so work that outlives its caller still
// has a valid counter to increment.
QCoro::Task<int> valueAfter(std::chrono::milliseconds delay, int value,
                            std::shared_ptr<int> finished) {
    co_await sleepFor(delay);
    *finished += 1;
    co_return value;
}

TEST(WithTimeout, GivesTheValueWhenInTime) {
    auto finished = std::make_shared<int>(0);
    auto result = runTask(withTimeout(valueAfter(1ms, 7, finished), 5s));
    ASSERT_TRUE(result);
    // Two optionals are nested: the outer one says that the task ended within runTask(), the inner
    // one that the work beat its limit.
    EXPECT_EQ(*result, std::optional<int>(7));
}

// The limit abandons the inner work without cancelling it; the work completes later on
// its own and touches nothing that is gone.
TEST(WithTimeout, AbandonedWorkFinishesSafelyAfterTheLimit) {
    auto finished = std::make_shared<int>(0);
    {
        // The work needs 80 ms and the limit is 5 ms, so the result is empty and the counter still
        // 0. The block then destroys the result before the work finishes.
        auto result = runTask(withTimeout(valueAfter(80ms, 7, finished), 5ms));
        ASSERT_TRUE(result);
        EXPECT_FALSE(result->has_value());
        EXPECT_EQ(*finished, 0);
    }
    ASSERT_TRUE(testing::spinUntil([&] { return *finished == 1; }));
}

TEST(WithTimeout, VoidWorkReportsWhetherItFinished) {
    auto finished = std::make_shared<int>(0);
    auto inner = [](std::shared_ptr<int> done) -> QCoro::Task<> {
        co_await sleepFor(50ms);
        *done += 1;
    };
    // Work without a value yields a flag: false when the limit came first, true when the work did.
    // The abandoned first run keeps its own share of the counter.
    EXPECT_EQ(runTask(withTimeout(inner(finished), 1ms)), std::optional<bool>(false));
    EXPECT_EQ(runTask(withTimeout(inner(finished), 5s)), std::optional<bool>(true));
}

TEST(WithTimeout, PassesOnTheErrorOfWorkThatFailedInTime) {
    auto failing = []() -> QCoro::Task<int> {
        co_await sleepFor(1ms);
        throw std::runtime_error("broken");
    };
    // Catches inside a coroutine and returns the text as a value. An empty string would mean that
    // withTimeout() had swallowed the error.
    auto outer = [&]() -> QCoro::Task<QString> {
        try {
            co_await withTimeout(failing(), 5s);
        } catch (const std::runtime_error& e) {
            co_return QString::fromUtf8(e.what());
        }
        co_return QString();
    };
    EXPECT_EQ(runTask(outer()), std::optional<QString>(QStringLiteral("broken")));
}

TEST(AsyncMutex, WaitersGetTheLockInTheOrderTheyAsked) {
    AsyncMutex mutex;
    std::vector<int> order;
    auto worker = [](AsyncMutex& m, std::vector<int>& out, int id) -> QCoro::Task<> {
        auto lock = co_await m.lock();
        out.push_back(id);
        // Odd ids hold the lock for 3 ms and even ones for 1 ms, so quick holders get a chance to
        // overtake if the order were not kept.
        co_await sleepFor(std::chrono::milliseconds(id % 2 ? 3 : 1));
        out.push_back(-id);
    };
    std::vector<QCoro::Task<>> tasks;
    for (int id = 1; id <= 5; ++id) tasks.push_back(worker(mutex, order, id));
    ASSERT_TRUE(runTask(whenAll(std::move(tasks))));
    // Each id directly followed by its negative shows that nobody else entered while the lock was
    // held; the rising ids show first come, first served.
    EXPECT_EQ(order, (std::vector<int>{1, -1, 2, -2, 3, -3, 4, -4, 5, -5}));
    EXPECT_FALSE(mutex.isLocked());
}

// The mutex of a context that is torn down while a coroutine holds it and another waits: the
// waiter resumes with an empty lock, and the holder's later release touches nothing.
TEST(AsyncMutex, ItsLocksAndWaitersMayOutliveIt) {
    auto mutex = std::make_unique<AsyncMutex>();
    auto held = runTask(mutex->lock());
    ASSERT_TRUE(held && *held);
    // The lambda captures nothing, and the pointer is copied into the coroutine's frame, so the
    // task does not depend on the temporary closure that started it.
    auto waiting = [](AsyncMutex* m) -> QCoro::Task<bool> {
        auto locking = m->lock();
        // From here on the coroutine uses only its own locals and no longer the pointer, as the
        // mutex may be gone when it resumes.
        auto lock = co_await locking;
        co_return bool(lock);
    }(mutex.get());
    testing::spinFor(5ms);
    EXPECT_FALSE(waiting.isReady());
    mutex.reset();
    const auto waiterGotLock = runTask(std::move(waiting));
    ASSERT_TRUE(waiterGotLock) << "the waiter of a destroyed mutex never resumed";
    EXPECT_FALSE(*waiterGotLock);
    // The lock outlives its mutex here: releasing it must only empty the lock itself.
    held->release();
    EXPECT_FALSE(*held);
}

TEST(OneShotSignal, WakesEarlierAndLaterWaiters) {
    OneShotSignal signal;
    int woken = 0;
    auto waiter = [](OneShotSignal& s, int& count) -> QCoro::Task<> {
        co_await s.wait();
        ++count;
    };
    auto early = waiter(signal, woken);
    testing::spinFor(5ms);
    EXPECT_EQ(woken, 0);
    signal.fire();
    // Firing again changes nothing: the early waiter is resumed once, and the final count of two
    // includes the one that came later.
    signal.fire();
    ASSERT_TRUE(runTask(std::move(early)));
    // This waiter starts after the signal has fired and must pass straight through.
    ASSERT_TRUE(runTask(waiter(signal, woken)));
    EXPECT_EQ(woken, 2);
}

// A wait on a sender that is destroyed first ends empty; a plain signal wait would never end.
TEST(SignalOrGone, GivesTheSignalsValueOrNothingWhenTheSenderGoes) {
    auto button = std::make_unique<QPushButton>();
    button->setCheckable(true);
    // The wait has to begin before the click, because the click emits its signal immediately and
    // nothing would be listening yet.
    auto clicked = signalOrGone(button.get(), &QAbstractButton::clicked);
    button->click();
    const auto value = runTask(std::move(clicked));
    ASSERT_TRUE(value) << "the wait did not end";
    ASSERT_TRUE(*value) << "the click was not seen";
    // The three layers are the finished wait, the signal seen and its argument. The first click on
    // a checkable button checks it, hence true.
    EXPECT_TRUE(**value);  // the button's checked state

    auto abandoned = signalOrGone(button.get(), &QAbstractButton::clicked);
    button.reset();
    const auto gone = runTask(std::move(abandoned));
    ASSERT_TRUE(gone) << "the wait on a destroyed sender never ended";
    EXPECT_FALSE(*gone);

    QPushButton quiet;
    // The sender stays alive but silent, so only the 5 ms limit can end this wait.
    const auto late = runTask(signalOrGone(&quiet, &QAbstractButton::clicked, 5ms));
    ASSERT_TRUE(late);
    EXPECT_FALSE(*late);
    // A null sender ends the wait empty as well. The cast gives the template a sender type, which
    // a bare nullptr could not.
    const auto none =
        runTask(signalOrGone(static_cast<QPushButton*>(nullptr), &QAbstractButton::clicked));
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
}

}  // namespace
}  // namespace kestro::core
