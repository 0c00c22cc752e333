#pragma once

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>

namespace kestro::core {

// A repeating tick; destroying it stops it.
class Ticker {
public:
    virtual ~Ticker() = default;
};

// The clock that countdowns run on: a monotonic reading, repeating ticks and waits. The
// program uses the event loop's timers; tests advance a manual clock instead of waiting.
class TickingClock {
public:
    virtual ~TickingClock() = default;

    // Time since an arbitrary start; only differences mean anything.
    [[nodiscard]] virtual std::chrono::milliseconds now() const = 0;
    // Calls `tick` every `period` until the returned ticker is destroyed.
    [[nodiscard]] virtual std::unique_ptr<Ticker> every(std::chrono::milliseconds period,
                                                        std::function<void()> tick) = 0;
    // Completes after `duration`.
    virtual QCoro::Task<> sleep(std::chrono::milliseconds duration) = 0;
};

// The event loop's clock.
class EventLoopClock : public TickingClock {
public:
    EventLoopClock();
    [[nodiscard]] std::chrono::milliseconds now() const override;
    [[nodiscard]] std::unique_ptr<Ticker> every(std::chrono::milliseconds period,
                                                std::function<void()> tick) override;
    QCoro::Task<> sleep(std::chrono::milliseconds duration) override;

private:
    std::chrono::steady_clock::time_point start_;
};

}  // namespace kestro::core
