#pragma once

#include "app/core/base/ticking_clock.h"
#include "engine/async_completion.h"

#include <QCoreApplication>

#include <chrono>
#include <memory>
#include <vector>

namespace kestro::testing {

// A clock that moves only when the test advances it: ticks fire and waits end in time
// order, so countdowns are checked step by step and no test waits for real time.
class ManualClock : public core::TickingClock {
public:
    [[nodiscard]] std::chrono::milliseconds now() const override { return now_; }

    [[nodiscard]] std::unique_ptr<core::Ticker> every(std::chrono::milliseconds period,
                                                      std::function<void()> tick) override {
        auto entry = std::make_shared<Repeating>();
        entry->period = std::max(period, std::chrono::milliseconds(1));
        entry->due = now_ + entry->period;
        entry->tick = std::move(tick);
        repeating_.push_back(entry);
        return std::make_unique<Handle>(entry);
    }

    QCoro::Task<> sleep(std::chrono::milliseconds duration) override {
        engine::AsyncCompletion<bool> done;
        sleepers_.push_back({now_ + std::max(duration, std::chrono::milliseconds(0)), done});
        co_await done;
    }

    // Moves the time on by `step`, firing everything that falls due on the way; the loop
    // then runs the coroutines that the ended waits resumed.
    void advance(std::chrono::milliseconds step) {
        const auto target = now_ + step;
        while (true) {
            auto next = nextDue();
            if (!next || *next > target) break;
            now_ = *next;
            fireDueAt(now_);
            // Resumed waits may start the next wait or tick before the target time.
            QCoreApplication::processEvents();
        }
        now_ = target;
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    void advanceSeconds(int seconds) { advance(std::chrono::seconds(seconds)); }

    // How many ticks are running now.
    [[nodiscard]] int runningTickers() const {
        int running = 0;
        for (const auto& entry : repeating_) running += entry->alive ? 1 : 0;
        return running;
    }
    [[nodiscard]] std::size_t pendingSleeps() const { return sleepers_.size(); }

private:
    struct Repeating {
        std::chrono::milliseconds period{};
        std::chrono::milliseconds due{};
        std::function<void()> tick;
        bool alive = true;
    };
    struct Handle : core::Ticker {
        explicit Handle(std::shared_ptr<Repeating> e) : entry(std::move(e)) {}
        ~Handle() override { entry->alive = false; }
        std::shared_ptr<Repeating> entry;
    };
    struct Sleeper {
        std::chrono::milliseconds due{};
        engine::AsyncCompletion<bool> done;
    };

    std::optional<std::chrono::milliseconds> nextDue() {
        std::erase_if(repeating_, [](const auto& entry) { return !entry->alive; });
        std::optional<std::chrono::milliseconds> next;
        for (const auto& entry : repeating_) {
            if (!next || entry->due < *next) next = entry->due;
        }
        for (const auto& sleeper : sleepers_) {
            if (!next || sleeper.due < *next) next = sleeper.due;
        }
        return next;
    }

    void fireDueAt(std::chrono::milliseconds at) {
        for (auto it = sleepers_.begin(); it != sleepers_.end();) {
            if (it->due <= at) {
                it->done.complete(true);
                it = sleepers_.erase(it);
            } else {
                ++it;
            }
        }
        const auto snapshot = repeating_;  // a tick may start or stop tickers
        for (const auto& entry : snapshot) {
            if (!entry->alive || entry->due > at) continue;
            entry->due += entry->period;
            auto tick = entry->tick;
            tick();
        }
    }

    std::chrono::milliseconds now_{0};
    std::vector<std::shared_ptr<Repeating>> repeating_;
    std::vector<Sleeper> sleepers_;
};

}  // namespace kestro::testing
