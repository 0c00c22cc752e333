#pragma once

#include "app/support_chat/chat_client_options.h"
#include "app/support_chat/chat_connect_result.h"
#include "app/support_chat/chat_error.h"
#include "app/support_chat/chat_message.h"
#include "app/support_chat/chat_poll_timer.h"
#include "app/support_chat/chat_session.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace kestro::support_chat {

class ChatApi;
class ChatEventHub;
class ChatPoller;

// Messages per history page.
inline constexpr int kChatHistoryPageSize = 100;

// The engine of one open chat page: connects, keeps the merged message list on its hub, pages
// through the history session by session and polls for news. Built with its page, disposed
// with it and never reused.
class ChatClient : public QObject {
    Q_OBJECT
public:
    explicit ChatClient(ChatClientOptions options, QObject* parent = nullptr);
    // Over a given API and poll timer (none: the Qt timer).
    explicit ChatClient(std::shared_ptr<const ChatApi> api,
                        std::unique_ptr<ChatPollTimer> timer = {}, QObject* parent = nullptr);
    ~ChatClient() override;

    QCoro::Task<ChatResult<ChatConnectResult>> clientConnect();
    QCoro::Task<ChatResult<QList<ChatMessage>>> fetchHistoryPage(QString chatId, qint64 sessionId,
                                                                 int page);
    // Merges page 1 of a session not loaded yet; none when it was loaded already.
    QCoro::Task<ChatResult<std::optional<ChatSession>>> loadSessionMessages(qint64 sessionId);
    // The next page of the earliest loaded session, else the session before it; true when
    // something was loaded.
    QCoro::Task<ChatResult<bool>> clientLoadEarlier();
    [[nodiscard]] bool hasEarlierMessages() const;
    [[nodiscard]] std::optional<qint64> earliestLoadedSessionId() const;
    [[nodiscard]] std::optional<qint64> previousSessionId() const;

    [[nodiscard]] QList<ChatSession> sessions() const { return sessions_; }
    [[nodiscard]] QSet<qint64> loadedSessionIds() const { return loadedSessionIds_; }
    [[nodiscard]] QList<ChatMessage> messageSnapshot() const;
    [[nodiscard]] std::optional<ChatSessionStatus> lastSessionStatus() const;
    [[nodiscard]] QHash<qint64, int> pagesLoaded() const { return pagesLoaded_; }
    [[nodiscard]] QSet<qint64> completeSessionIds() const { return completeSessionIds_; }

    QCoro::Task<ChatResult<void>> clientSendMessage(QString content, QString clientId,
                                                    std::optional<qint64> replyTo);
    QCoro::Task<ChatResult<void>> clientSendMessageWithFiles(QString clientId,
                                                             QStringList filePaths,
                                                             std::optional<qint64> replyTo,
                                                             std::optional<QString> content);
    QCoro::Task<ChatResult<void>> clientEndSession();

    // The streams.
    [[nodiscard]] ChatEventHub* hub() const { return hub_; }
    [[nodiscard]] ChatPoller* poller() const { return poller_; }

    void disposeChatClient();
    [[nodiscard]] bool disposed() const { return disposed_; }

private:
    [[nodiscard]] std::optional<qint64> connectedChatId() const;
    // Destroyed or disposed while a request was under way.
    [[nodiscard]] static bool clientGone(const QPointer<ChatClient>& self);

    std::shared_ptr<const ChatApi> api_;
    ChatEventHub* hub_;   // child
    ChatPoller* poller_;  // child
    QList<ChatSession> sessions_;
    QSet<qint64> loadedSessionIds_;
    QHash<qint64, int> pagesLoaded_;
    QSet<qint64> completeSessionIds_;
    bool disposed_ = false;
};

}  // namespace kestro::support_chat
