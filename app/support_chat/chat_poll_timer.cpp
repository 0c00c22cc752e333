#include "app/support_chat/chat_poll_timer.h"

#include <QTimer>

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
    timer_->start(delay);
}

void QtChatPollTimer::cancelPollTimer() {
    timer_->stop();
    expiry_ = {};
}

bool QtChatPollTimer::pollTimerArmed() const { return timer_->isActive(); }

}  // namespace kestro::support_chat
