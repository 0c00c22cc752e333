#pragma once

#include "app/support_chat/chat_connected_event.h"
#include "app/support_chat/chat_error.h"
#include "app/support_chat/chat_message.h"
#include "app/support_chat/chat_session.h"

#include <QHash>
#include <QList>
#include <QObject>

#include <optional>

namespace kestro::support_chat {

// What one chat client publishes: its merged message list and the chat's connection, session
// status, reconnecting flag and errors, each as a signal. Every messages signal carries a copy
// of the whole list. Once closed, nothing is emitted any more.
class ChatEventHub : public QObject {
    Q_OBJECT
public:
    explicit ChatEventHub(QObject* parent = nullptr);

    // Upserts by id without sorting: a known id is replaced in place, a new one appended.
    void applyMessages(const QList<ChatMessage>& messages);
    // Appends the page's unknown ids and sorts the whole list by id; nothing when all are known.
    void mergeHistoryPage(const QList<ChatMessage>& page);
    void emitConnected(ChatConnectedEvent event);
    void emitSessionStatus(ChatSessionStatus status);
    void emitReconnecting(bool reconnecting);
    void emitError(ChatError error);
    void closeHub();

    [[nodiscard]] QList<ChatMessage> messageList() const { return messages_; }
    [[nodiscard]] bool holdsMessage(qint64 id) const { return index_.contains(id); }
    [[nodiscard]] const std::optional<ChatConnectedEvent>& lastConnected() const {
        return lastConnected_;
    }
    [[nodiscard]] const std::optional<ChatSessionStatus>& lastSessionStatus() const {
        return lastSessionStatus_;
    }
    [[nodiscard]] bool isClosed() const { return closed_; }

signals:
    void messagesChanged(QList<kestro::support_chat::ChatMessage> messages);
    void errorRaised(kestro::support_chat::ChatError error);
    void connected(kestro::support_chat::ChatConnectedEvent event);
    void sessionStatusChanged(kestro::support_chat::ChatSessionStatus status);
    void reconnectingChanged(bool reconnecting);

private:
    void rebuildIndex();

    QList<ChatMessage> messages_;
    QHash<qint64, qsizetype> index_;  // message id -> position in messages_
    std::optional<ChatConnectedEvent> lastConnected_;
    std::optional<ChatSessionStatus> lastSessionStatus_;
    bool closed_ = false;
};

}  // namespace kestro::support_chat
