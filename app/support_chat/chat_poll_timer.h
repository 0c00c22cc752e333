#pragma once

#include <chrono>
#include <functional>
#include <memory>

class QTimer;

namespace kestro::support_chat {

// The one-shot timer between two polls. Arming it again replaces the pending expiry; a
// cancelled or destroyed timer never calls its expiry. Tests put a manual one in its place.
class ChatPollTimer {
public:
    virtual ~ChatPollTimer() = default;

    virtual void armPollTimer(std::chrono::milliseconds delay, std::function<void()> expiry) = 0;
    virtual void cancelPollTimer() = 0;
    [[nodiscard]] virtual bool pollTimerArmed() const = 0;
};

// The timer on the Qt event loop.
class QtChatPollTimer : public ChatPollTimer {
public:
    QtChatPollTimer();
    ~QtChatPollTimer() override;

    void armPollTimer(std::chrono::milliseconds delay, std::function<void()> expiry) override;
    void cancelPollTimer() override;
    [[nodiscard]] bool pollTimerArmed() const override;
    // The delay of the armed timer; 0 when it is not armed.
    [[nodiscard]] std::chrono::milliseconds armedInterval() const;

private:
    std::unique_ptr<QTimer> timer_;
    std::function<void()> expiry_;
};

}  // namespace kestro::support_chat
