#pragma once

#include "app/support_chat/chat_error.h"
#include "app/support_chat/chat_poll_timer.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace kestro::support_chat {

class ChatApi;
class ChatEventHub;

// Below this the delay between polls does not go while the connection is lost.
inline constexpr std::chrono::milliseconds kChatReconnectPollFloor = std::chrono::seconds(30);
// Consecutive failed polls after which the poller reports a lost connection.
inline constexpr int kChatReconnectFailures = 5;

// Polls the chat for news and publishes what comes on the hub. Each poll starts one delay after
// the previous one finished; `generation` tells the current chain from one that was replaced.
// A poll whose answer held rows that did not read keeps its cursor, so that the next polls ask
// for those rows again (a row the server mends arrives then); after kChatDroppedRowHolds such
// polls in a row the cursor moves on.
inline constexpr int kChatDroppedRowHolds = 3;

class ChatPoller : public QObject {
    Q_OBJECT
public:
    ChatPoller(std::shared_ptr<const ChatApi> api, ChatEventHub* hub,
               std::unique_ptr<ChatPollTimer> timer, std::chrono::milliseconds defaultInterval,
               QObject* parent = nullptr);
    ~ChatPoller() override;

    // Starts (or restarts, with a fresh cursor) the poll chain; the first poll runs at once.
    void startPolling(QString chatId, QString sessionId);
    void stopPolling();
    // Keeps the old interval when given none.
    void setPolicyInterval(std::optional<std::chrono::milliseconds> interval);
    void disposePoller();

    [[nodiscard]] std::chrono::milliseconds pollDelay() const;
    [[nodiscard]] bool inFlight() const { return inFlight_; }
    [[nodiscard]] bool running() const { return running_; }
    [[nodiscard]] bool reconnecting() const { return reconnecting_; }
    [[nodiscard]] int failureCount() const { return failureCount_; }
    [[nodiscard]] quint64 generation() const { return generation_; }
    [[nodiscard]] const std::optional<qint64>& cursor() const { return cursor_; }
    // Polls in a row that kept the cursor because rows did not read.
    [[nodiscard]] int heldPolls() const { return heldPolls_; }
    [[nodiscard]] const std::optional<QString>& sessionId() const { return sessionId_; }
    [[nodiscard]] const std::optional<std::chrono::milliseconds>& policyInterval() const {
        return policyInterval_;
    }
    [[nodiscard]] bool disposed() const { return disposed_; }
    [[nodiscard]] const ChatPollTimer* pollTimer() const { return timer_.get(); }

private:
    QCoro::Task<> schedulePoll(quint64 generation);
    QCoro::Task<> pollOnce();
    void countPollFailure(ChatError error);
    // Gone, or stopped meanwhile: what arrives now is dropped.
    [[nodiscard]] static bool pollerStopped(const QPointer<ChatPoller>& self);
    void armNextPoll(quint64 generation);

    std::shared_ptr<const ChatApi> api_;
    ChatEventHub* hub_;  // the client's, which owns both
    std::unique_ptr<ChatPollTimer> timer_;
    std::chrono::milliseconds defaultInterval_;

    std::optional<QString> chatId_;
    std::optional<qint64> cursor_;
    std::optional<QString> sessionId_;
    bool inFlight_ = false;
    bool running_ = false;
    int failureCount_ = 0;
    int heldPolls_ = 0;
    bool reconnecting_ = false;
    std::optional<std::chrono::milliseconds> policyInterval_;
    bool disposed_ = false;
    quint64 generation_ = 0;
};

}  // namespace kestro::support_chat
