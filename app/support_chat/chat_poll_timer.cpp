#include "app/support_chat/chat_poll_timer.h"

#include "app/support_chat/chat_policy.h"

#include <QTimer>

#include <algorithm>

namespace kestro::support_chat {

QtChatPollTimer::QtChatPollTimer() : timer_(std::make_unique<QTimer>()) {
    timer_->setSingleShot(true);
    QObject::connect(timer_.get(), &QTimer::timeout, timer_.get(), [this] {
        // The expiry may arm the timer again: take it out first.
        auto expiry = std::exchange(expiry_, {});
        if (expiry) expiry();
    });
}

QtChatPollTimer::~QtChatPollTimer() = default;

void QtChatPollTimer::armPollTimer(std::chrono::milliseconds delay, std::function<void()> expiry) {
    expiry_ = std::move(expiry);
    // QTimer keeps its interval in an int: a longer one would wrap round to a short or
    // negative one.
    timer_->start(std::clamp(delay, std::chrono::milliseconds(0), kChatLongestPollDelay));
}

void QtChatPollTimer::cancelPollTimer() {
    timer_->stop();
    expiry_ = {};
}

bool QtChatPollTimer::pollTimerArmed() const { return timer_->isActive(); }

std::chrono::milliseconds QtChatPollTimer::armedInterval() const {
    return timer_->isActive() ? timer_->intervalAsDuration() : std::chrono::milliseconds(0);
}

}  // namespace kestro::support_chat
