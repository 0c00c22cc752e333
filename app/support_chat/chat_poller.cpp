/*
 * Keeps one chain of polls going for a chat: schedulePoll awaits pollOnce, then arms the timer
 * that starts the next round. Each round asks the API, publishes errors, session status and
 * messages on the hub, and only then moves the cursor. Hub listeners may stop or destroy the
 * poller, so its state is checked again after awaits and signals. A cleared chatId_ marks a
 * stopped poller, and generation_ ends chains that were replaced.
 */
#include "app/support_chat/chat_poller.h"

#include "app/support_chat/chat_api.h"
#include "app/support_chat/chat_event_hub.h"

#include <QPointer>

#include <algorithm>

namespace kestro::support_chat {

namespace {

const QString kChatDroppedRowsPrefix = QStringLiteral("dropped poll rows: ");
const QString kChatDroppedSessionRowsPrefix = QStringLiteral("dropped session rows: ");

// A message without a session id matches no session.
bool chatPollHasSessionMessages(const ChatPollResult& answer, qint64 sessionId) {
    return std::any_of(answer.messages.cbegin(), answer.messages.cend(),
                       [sessionId](const ChatMessage& m) { return m.sessionId == sessionId; });
}

std::optional<std::chrono::milliseconds> chatPolicyInterval(
    const std::optional<ChatPolicy>& policy) {
    if (!policy || !policy->pollInterval) return std::nullopt;
    return std::chrono::milliseconds(*policy->pollInterval);
}

}  // namespace

ChatPoller::ChatPoller(std::shared_ptr<const ChatApi> api, ChatEventHub* hub,
                       std::unique_ptr<ChatPollTimer> timer,
                       std::chrono::milliseconds defaultInterval, QObject* parent)
    : QObject(parent),
      api_(std::move(api)),
      hub_(hub),
      timer_(timer ? std::move(timer) : std::make_unique<QtChatPollTimer>()),
      defaultInterval_(defaultInterval) {}

ChatPoller::~ChatPoller() = default;

// The policy interval and the reconnecting state survive a restart; stopPolling clears both.
void ChatPoller::startPolling(QString chatId, QString sessionId) {
    if (disposed_) return;
    chatId_ = std::move(chatId);
    sessionId_ = std::move(sessionId);
    cursor_.reset();
    failureCount_ = 0;
    heldPolls_ = 0;
    running_ = true;
    timer_->cancelPollTimer();
    // An older chain may still be waiting for its answer; with the number changed it will not arm
    // the timer again.
    ++generation_;
    schedulePoll(generation_);
}

// Clearing chatId_ is what pollerStopped looks for, so a poll still waiting drops its answer when
// it resumes. The reconnecting state ends here without a signal.
void ChatPoller::stopPolling() {
    timer_->cancelPollTimer();
    running_ = false;
    ++generation_;
    chatId_.reset();
    cursor_.reset();
    sessionId_.reset();
    inFlight_ = false;
    failureCount_ = 0;
    heldPolls_ = 0;
    reconnecting_ = false;
    policyInterval_.reset();
}

void ChatPoller::setPolicyInterval(std::optional<std::chrono::milliseconds> interval) {
    if (interval) policyInterval_ = interval;
}

void ChatPoller::disposePoller() {
    disposed_ = true;
    stopPolling();
}

// While reconnecting, an interval of 5 s becomes 30 s, but one of 60 s stays 60 s.
std::chrono::milliseconds ChatPoller::pollDelay() const {
    const std::chrono::milliseconds base = policyInterval_.value_or(defaultInterval_);
    if (reconnecting_) return std::max(base, kChatReconnectPollFloor);
    return base;
}

QCoro::Task<> ChatPoller::schedulePoll(quint64 generation) {
    QPointer<ChatPoller> self(this);
    auto polling = pollOnce();
    co_await polling;
    if (!self) co_return;
    if (running_ && generation_ == generation) armNextPoll(generation);
}

void ChatPoller::armNextPoll(quint64 generation) {
    // The timer belongs to this poller: its expiry cannot outlive it.
    timer_->armPollTimer(pollDelay(), [this, generation] { schedulePoll(generation); });
}

QCoro::Task<> ChatPoller::pollOnce() {
    // The round is skipped while another poll is under way; schedulePoll still arms the next one.
    if (inFlight_) co_return;
    inFlight_ = true;
    if (!chatId_) {
        inFlight_ = false;
        co_return;
    }
    // Listeners run inside the hub's signals and may stop, dispose or destroy this poller.
    QPointer<ChatPoller> self(this);
    // This copy keeps the API alive through the awaits even if the poller is destroyed meanwhile.
    const std::shared_ptr<const ChatApi> api = api_;
    const qint64 chatId = chatId_->toLongLong();
    const std::optional<qint64> cursor = cursor_;
    // The session is sent only while there is no cursor to continue from.
    const std::optional<QString> querySession = cursor ? std::nullopt : sessionId_;

    auto polling = api->apiPoll(chatId, cursor, querySession);
    const auto answer = co_await polling;
    if (!self) co_return;
    if (pollerStopped(self)) {
        inFlight_ = false;
        co_return;
    }
    if (!answer) {
        countPollFailure(answer.error());
        co_return;
    }
    if (!answer->dropped.isEmpty()) {
        hub_->emitError(
            ChatError::parse(kChatDroppedRowsPrefix + answer->dropped.join(QStringLiteral("; "))));
        if (pollerStopped(self)) co_return;
    }
    setPolicyInterval(chatPolicyInterval(answer->policy));
    hub_->emitSessionStatus(answer->session);
    if (pollerStopped(self)) co_return;
    hub_->applyMessages(answer->messages);
    if (pollerStopped(self)) co_return;

    const qint64 statusSession = answer->session.sessionId;
    const QString statusSessionText = QString::number(statusSession);
    // The service has moved to another session without sending any of its messages, so they are
    // fetched separately. With "7" tracked, a status of 9 and no row of session 9, the messages of
    // "9" are fetched. If that fails, cursor_ and sessionId_ stay as they were and the next poll
    // asks from the same place.
    if (sessionId_ && *sessionId_ != statusSessionText &&
        !chatPollHasSessionMessages(*answer, statusSession)) {
        auto fetching = api->apiFetchMessages(chatId, statusSessionText);
        const auto fetched = co_await fetching;
        if (!self) co_return;
        if (pollerStopped(self)) {
            inFlight_ = false;
            co_return;
        }
        if (!fetched) {
            countPollFailure(fetched.error());
            co_return;
        }
        if (!fetched->dropped.isEmpty()) {
            hub_->emitError(ChatError::parse(kChatDroppedSessionRowsPrefix +
                                             fetched->dropped.join(QStringLiteral("; "))));
            if (pollerStopped(self)) co_return;
        }
        hub_->applyMessages(fetched->messages);
        if (pollerStopped(self)) co_return;
    }

    // With a limit of 3, three answers in a row with unreadable rows keep the cursor and the
    // fourth moves it on. Rows dropped from the separate session fetch do not count.
    if (!answer->dropped.isEmpty() && heldPolls_ < kChatDroppedRowHolds) {
        ++heldPolls_;  // asked again from the same place
    } else {
        cursor_ = answer->cursor;
        heldPolls_ = 0;
    }
    sessionId_ = statusSessionText;
    failureCount_ = 0;
    inFlight_ = false;
    // The signal comes last, once all state is settled, because a listener may destroy the poller.
    if (reconnecting_) {
        reconnecting_ = false;
        hub_->emitReconnecting(false);
    }
}

// Static, so that it can be asked when the poller no longer exists.
bool ChatPoller::pollerStopped(const QPointer<ChatPoller>& self) { return !self || !self->chatId_; }

void ChatPoller::countPollFailure(ChatError error) {
    ++failureCount_;
    inFlight_ = false;
    // True only on the failure that crosses the limit: the fifth in a row reports the loss, the
    // sixth finds reconnecting_ already set.
    const bool lost = failureCount_ >= kChatReconnectFailures && !reconnecting_;
    if (lost) reconnecting_ = true;
    QPointer<ChatPoller> self(this);
    hub_->emitError(std::move(error));
    // The error's listener may have stopped or destroyed the poller, and then no loss is reported.
    if (lost && self && chatId_) hub_->emitReconnecting(true);
}

}  // namespace kestro::support_chat
