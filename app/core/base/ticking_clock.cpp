/*
 * Implements the clock on the event loop's timers. Readings come from the steady clock, so a
 * change of the system's wall time does not move them. Each ticker owns one timer, and both end
 * together.
 */
#include "app/core/base/ticking_clock.h"

#include "app/core/base/async.h"

#include <QTimer>

namespace kestro::core {

namespace {

class EventLoopTicker : public Ticker {
public:
    EventLoopTicker(std::chrono::milliseconds period, std::function<void()> tick) {
        timer_.setInterval(period);
        // With the timer as context object, the tick runs in the timer's thread and the connection
        // ends with the timer.
        QObject::connect(&timer_, &QTimer::timeout, &timer_, std::move(tick));
        timer_.start();
    }

private:
    QTimer timer_;
};

}  // namespace

EventLoopClock::EventLoopClock() : start_(std::chrono::steady_clock::now()) {}

std::chrono::milliseconds EventLoopClock::now() const {
    // The cast truncates to whole milliseconds.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start_);
}

std::unique_ptr<Ticker> EventLoopClock::every(std::chrono::milliseconds period,
                                              std::function<void()> tick) {
    return std::make_unique<EventLoopTicker>(period, std::move(tick));
}

QCoro::Task<> EventLoopClock::sleep(std::chrono::milliseconds duration) {
    co_await sleepFor(duration);
}

}  // namespace kestro::core
