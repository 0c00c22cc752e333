/*
 * Stands in for the chat server and the poll clock, so that a test decides when each answer
 * arrives and when the poll delay ends. Every API call goes through an endpoint that either
 * answers from a queue filled beforehand or parks the call until the test answers it. Sends, polls
 * and history requests also have their arguments recorded. The manual timer keeps its callback in
 * a state object shared with the test, which fires it by hand. The builders at the end make
 * records with fixed ids and times, so that expected values can be written down exactly.
 */
#pragma once

#include "app/support_chat/chat_api.h"
#include "app/support_chat/chat_poll_timer.h"
#include "engine/async_completion.h"

#include <QList>

#include <deque>
#include <memory>
#include <optional>

namespace kestro::support_chat::chat_testing {

using namespace std::chrono_literals;

// Takes the completion by value: the coroutine frame then holds its own copy while suspended, and
// the local one in take() may go out of scope.
template <typename T>
QCoro::Task<ChatResult<T>> awaitScriptedAnswer(engine::AsyncCompletion<ChatResult<T>> answer) {
    auto value = co_await answer;
    co_return value;
}

// One endpoint of the scripted API: queued answers go out at once, in order; a call without
// one waits until the test answers it.
template <typename T>
class ScriptedEndpoint {
public:
    // Serves later calls only. A call that is already waiting is not answered from here and needs
    // answerNext().
    void queue(ChatResult<T> answer) { queued_.push_back(std::move(answer)); }
    // Answers the oldest waiting call; false when none waits.
    bool answerNext(ChatResult<T> answer) {
        if (waiting_.empty()) return false;
        // The call is copied out and removed before it is completed. Should completing it resume
        // the caller at once, a new take() from there finds the deque already in order.
        auto call = waiting_.front();
        waiting_.pop_front();
        call.complete(std::move(answer));
        return true;
    }
    [[nodiscard]] int waiting() const { return static_cast<int>(waiting_.size()); }
    [[nodiscard]] int calls() const { return calls_; }

    // Not a coroutine itself: counting the call and claiming an answer happen when it is called,
    // not when the task is awaited. Answers are therefore matched to calls in call order. With one
    // answer queued and two calls made, the first completes at once, waiting() is 1 and calls() is
    // 2.
    QCoro::Task<ChatResult<T>> take() {
        ++calls_;
        engine::AsyncCompletion<ChatResult<T>> call;
        if (!queued_.empty()) {
            call.complete(std::move(queued_.front()));
            queued_.pop_front();
        } else {
            // The parked copy and the one awaited below must stand for the same completion, since
            // answerNext() completes only the parked one.
            waiting_.push_back(call);
        }
        return awaitScriptedAnswer(call);
    }

private:
    std::deque<ChatResult<T>> queued_;
    std::deque<engine::AsyncCompletion<ChatResult<T>>> waiting_;
    int calls_ = 0;
};

struct ScriptedPollCall {
    qint64 chatId = 0;
    // Kept as optional so that a test can tell a poll without a cursor from one with cursor 0.
    std::optional<qint64> cursor;
    std::optional<QString> sessionId;
};

struct ScriptedHistoryCall {
    QString sessionId;
    std::optional<int> page;
    std::optional<int> limit;
};

struct ScriptedSendCall {
    std::optional<QString> content;
    QString clientId;
    std::optional<qint64> replyTo;
    QStringList paths;  // empty for a JSON send
};

// A chat API whose every answer the test gives; it records what it was asked.
class ScriptedChatApi : public ChatApi {
public:
    ScriptedChatApi() : ChatApi(ChatClientOptions{}) {}

    QCoro::Task<ChatResult<ChatConnectResult>> apiConnect() const override {
        return connect.take();
    }
    QCoro::Task<ChatResult<void>> apiSendMessage(qint64, std::optional<QString> content,
                                                 QString clientId,
                                                 std::optional<qint64> replyTo) const override {
        // Recorded before the answer is taken, so the arguments can be checked while the call
        // still waits.
        sendCalls.append({std::move(content), std::move(clientId), replyTo, {}});
        return send.take();
    }
    QCoro::Task<ChatResult<void>> apiSendMessageWithFiles(
        qint64, QString clientId, QStringList paths, std::optional<qint64> replyTo,
        std::optional<QString> content) const override {
        // Both kinds of send draw from the one send endpoint and append to the one list, so their
        // answers and records follow a common order.
        sendCalls.append({std::move(content), std::move(clientId), replyTo, std::move(paths)});
        return send.take();
    }
    // The history endpoint is scripted with plain message lists; this turns each into a page. A
    // scripted error passes through unchanged.
    QCoro::Task<ChatResult<ChatMessagePage>> apiFetchMessages(
        qint64, QString sessionId, std::optional<int> page,
        std::optional<int> limit) const override {
        historyCalls.append({std::move(sessionId), page, limit});
        auto taken = history.take();
        // The lambda captures nothing and gets the task as a parameter. Parameters move into the
        // coroutine frame, whereas captures would die with the temporary lambda at the end of this
        // statement, while the coroutine may still be suspended.
        return [](QCoro::Task<ChatResult<QList<ChatMessage>>> answer)
                   -> QCoro::Task<ChatResult<ChatMessagePage>> {
            auto rows = co_await std::move(answer);
            if (!rows) co_return rows.error();
            // Read before the list is moved into the page; afterwards the size would no longer be
            // reliable. Three rows give a count of 3.
            const int count = int(rows->size());
            co_return ChatMessagePage{std::move(*rows), {}, count};
        }(std::move(taken));
    }
    QCoro::Task<ChatResult<ChatPollResult>> apiPoll(
        qint64 chatId, std::optional<qint64> cursor,
        std::optional<QString> sessionId) const override {
        pollCalls.append({chatId, cursor, std::move(sessionId)});
        return poll.take();
    }
    QCoro::Task<ChatResult<QList<ChatSession>>> apiFetchSessions(qint64) const override {
        return sessions.take();
    }
    QCoro::Task<ChatResult<void>> apiEndSession(qint64) const override { return endSession.take(); }

    // Mutable because the overridden API methods are const, yet each call changes its endpoint or
    // the records.
    mutable ScriptedEndpoint<ChatConnectResult> connect;
    mutable ScriptedEndpoint<void> send;
    mutable ScriptedEndpoint<QList<ChatMessage>> history;
    mutable ScriptedEndpoint<ChatPollResult> poll;
    mutable ScriptedEndpoint<QList<ChatSession>> sessions;
    mutable ScriptedEndpoint<void> endSession;
    mutable QList<ScriptedPollCall> pollCalls;
    mutable QList<ScriptedHistoryCall> historyCalls;
    mutable QList<ScriptedSendCall> sendCalls;
};

// What the manual timer was last armed with; the test fires it.
struct ManualTimerState {
    std::optional<std::chrono::milliseconds> delay;
    std::function<void()> expiry;
    int arms = 0;

    // Derived from the callback alone. The delay keeps its last value after a cancel or a firing,
    // so it does not tell whether the timer runs.
    [[nodiscard]] bool armed() const { return static_cast<bool>(expiry); }
    // Runs the pending expiry, if any; false when the timer was idle.
    bool fire() {
        // Emptied before the callback runs, so a callback that arms the timer again keeps its new
        // expiry. Firing once then leaves armed() true and arms one higher; without a new arming,
        // a second fire() returns false.
        auto pending = std::exchange(expiry, {});
        if (!pending) return false;
        pending();
        return true;
    }
};

class ManualPollTimer : public ChatPollTimer {
public:
    explicit ManualPollTimer(std::shared_ptr<ManualTimerState> state) : state_(std::move(state)) {}
    // The test's share of the state can outlive the timer. Dropping the callback here keeps a
    // later fire() from calling into an owner that is gone.
    ~ManualPollTimer() override { state_->expiry = {}; }

    void armPollTimer(std::chrono::milliseconds delay, std::function<void()> expiry) override {
        state_->delay = delay;
        state_->expiry = std::move(expiry);
        ++state_->arms;
    }
    void cancelPollTimer() override { state_->expiry = {}; }
    [[nodiscard]] bool pollTimerArmed() const override { return state_->armed(); }

private:
    std::shared_ptr<ManualTimerState> state_;
};

// Records of the shapes the chat service sends.
inline ChatMessage chatMessage(qint64 id, std::optional<qint64> session = 501,
                               QString content = QStringLiteral("hello"),
                               QString author = QStringLiteral("agent")) {
    ChatMessage message;
    message.id = id;
    message.chatId = 1001;
    message.sessionId = session;
    message.authorType = std::move(author);
    message.content = std::move(content);
    // The id doubles as an offset in seconds, so higher ids are later: id 5 is created at
    // 03:04:05.
    message.createdAt = QDateTime(QDate(2026, 1, 2), QTime(3, 4), Qt::UTC).addSecs(id);
    return message;
}

// Ids ascend from first and stop before first + count: first 10 and count 3 give 10, 11 and 12. A
// count of 0 gives an empty list.
inline QList<ChatMessage> chatMessageRange(qint64 first, qint64 count, qint64 session) {
    QList<ChatMessage> page;
    for (qint64 id = first; id < first + count; ++id) page.append(chatMessage(id, session));
    return page;
}

inline ChatConnectResult chatConnected(qint64 session = 501, bool older = false,
                                       std::optional<std::chrono::seconds> interval = {}) {
    ChatConnectResult answer;
    answer.chatId = 1001;
    answer.sessionId = session;
    answer.hasOlderSessions = older;
    if (interval) answer.policy = ChatPolicy{interval};
    return answer;
}

inline ChatPollResult chatPollAnswer(qint64 cursor, qint64 session = 501,
                                     QList<ChatMessage> messages = {}, bool active = true) {
    ChatPollResult answer;
    answer.messages = std::move(messages);
    answer.session.active = active;
    answer.session.sessionId = session;
    answer.cursor = cursor;
    return answer;
}

inline ChatSession chatSession(qint64 id, bool active = false) {
    ChatSession session;
    session.id = id;
    session.active = active;
    // Only an ended session carries an end time and who ended it.
    if (!active) {
        session.endedAt = QDateTime(QDate(2026, 1, 1), QTime(9, 0), Qt::UTC);
        session.endedByType = QStringLiteral("agent");
    }
    return session;
}

}  // namespace kestro::support_chat::chat_testing
