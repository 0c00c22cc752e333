#pragma once

#include "app/support_chat/chat_client_options.h"
#include "app/support_chat/chat_config.h"
#include "app/support_chat/chat_enums.h"
#include "app/support_chat/chat_error.h"
#include "app/support_chat/chat_message.h"
#include "app/support_chat/chat_session.h"
#include "app/support_chat/chat_strings.h"
#include "app/support_chat/connect_failure.h"
#include "app/support_chat/message_view.h"
#include "app/support_chat/pending_attachment.h"
#include "app/support_chat/pending_send.h"
#include "app/support_chat/quote_view.h"
#include "app/support_chat/session_gap.h"
#include "app/support_chat/session_marker.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace kestro::support_chat {

class ChatClient;
class ChatComposerHost;

// At most this many attachments wait in the composer.
inline constexpr int kChatMaxPendingAttachments = 5;
inline constexpr std::chrono::milliseconds kChatSnackBarDuration = std::chrono::seconds(4);

// What tests put in place of the wall clock and the client-id source.
struct ChatControllerSeams {
    std::function<QDateTime()> clock;      // none: the local time now
    std::function<QString()> newClientId;  // none: a random version-4 UUID
};

// The options of the chat client of one chat page.
[[nodiscard]] ChatClientOptions chatClientOptionsFor(const ChatConfig& config);

// The model behind the chat screen: turns the client's events into the rows the screen shows,
// keeps the user's own messages until the server's copy arrives, and carries out the user's
// actions. `changed` fires after every change, and never once disposed.
class ChatController : public QObject {
    Q_OBJECT
public:
    ChatController(ChatConfig config, ChatStrings strings, QObject* parent = nullptr);
    // Over a given client (tests drive it with a scripted API and a manual timer).
    ChatController(ChatConfig config, ChatStrings strings, std::unique_ptr<ChatClient> client,
                   ChatControllerSeams seams = {}, QObject* parent = nullptr);
    ~ChatController() override;

    QCoro::Task<> connectChat();
    QCoro::Task<> retryConnect();
    QCoro::Task<> sendChatMessage(QList<OutgoingAttachment> attachments,
                                  std::optional<qint64> replyTo, QString text);
    QCoro::Task<> resendChatMessage(QString id);
    QCoro::Task<> loadEarlierMessages();
    QCoro::Task<bool> loadQuotedSession(qint64 sessionId);
    QCoro::Task<QuoteJump> jumpToQuotedMessage(qint64 quotedId, std::optional<qint64> sessionId);
    // The failure goes to the caller, which shows it.
    QCoro::Task<ChatResult<void>> endChatSession();
    // The composer's attachment button: the menu, or the limit notice at 5 pending.
    QCoro::Task<> pickAttachment(ChatComposerHost* composer);
    // Adds the file unless it is larger than its type allows (then a notice); a file without a
    // type gets the type of its extension.
    QCoro::Task<> addAttachmentChecked(PickedFile file, ChatComposerHost* composer,
                                       std::optional<AttachmentType> type);
    // The sizes read again when the message goes out, since a file may have grown or been
    // replaced since it was picked: false, with the size notice, when one is over its limit.
    [[nodiscard]] bool attachmentsFitForSend(const QList<PendingAttachment>& pending,
                                             ChatComposerHost* composer);
    void disposeChatController();

    // The pending notice key, once; none when there is none.
    [[nodiscard]] std::optional<QString> takeNotice();
    [[nodiscard]] bool hasEarlierMessages() const;
    // By loaded session id: the sessions not loaded just before it.
    [[nodiscard]] QMap<qint64, SessionGap> sessionGaps() const;
    [[nodiscard]] QList<SessionMarker> sessionMarkerList() const { return sessionMarkers_; }

    [[nodiscard]] QString authorLabel(const std::optional<QString>& authorType,
                                      bool inQuote = false) const;
    [[nodiscard]] std::optional<QuoteView> quoteViewFor(const ChatMessage& message) const;
    [[nodiscard]] QString quoteText(bool deleted, const QString& content, bool truncated,
                                    bool hasAttachments) const;

    [[nodiscard]] const QHash<qint64, MessageStatus>& statuses() const { return statuses_; }
    [[nodiscard]] const QHash<qint64, PendingSend>& pendingSends() const { return pendingSends_; }
    [[nodiscard]] const QList<ChatMessage>& messages() const { return messages_; }
    [[nodiscard]] const QList<MessageView>& messageViews() const { return messageViews_; }
    [[nodiscard]] qint64 nextLocalId() const { return nextLocalId_; }
    [[nodiscard]] bool connecting() const { return connecting_; }
    [[nodiscard]] const std::optional<ConnectFailure>& failure() const { return failure_; }
    [[nodiscard]] bool sessionEnded() const { return sessionEnded_; }
    [[nodiscard]] bool endingSession() const { return endingSession_; }
    [[nodiscard]] const std::optional<qint64>& loadingSessionId() const {
        return loadingSessionId_;
    }
    [[nodiscard]] bool loadingEarlier() const { return loadingEarlier_; }
    [[nodiscard]] bool reconnecting() const { return reconnecting_; }
    [[nodiscard]] const std::optional<QString>& lastSupportAuthorType() const {
        return lastSupportAuthorType_;
    }
    [[nodiscard]] bool disposed() const { return disposed_; }
    [[nodiscard]] const ChatConfig& config() const { return config_; }
    [[nodiscard]] ChatClient* client() const { return client_.get(); }

signals:
    void changed();

private:
    void showTooLarge(ChatComposerHost* composer, AttachmentType type);
    void subscribeToClient();
    void unsubscribeFromClient();
    void onServerMessages(const QList<ChatMessage>& received);
    void onSessionStatus(const ChatSessionStatus& status);
    void onReconnecting(bool reconnecting);
    void onClientError(const ChatError& error);
    void reconcilePending(const QList<ChatMessage>& received);
    void rebuildMessageViews();
    void updateLastSupportAuthor();
    [[nodiscard]] MessageView messageViewOf(const ChatMessage& message) const;
    QCoro::Task<> deliverPendingMessage(qint64 localId, PendingSend pending);
    QCoro::Task<ChatResult<void>> sendPending(PendingSend pending);
    void dropDeletedQuote(qint64 localId);
    void addEndMarker(const ChatSession& session);
    void putSessionMarker(SessionMarker marker);
    void notifyUnlessDisposed();
    [[nodiscard]] QDateTime now() const;

    QHash<qint64, MessageStatus> statuses_;
    QHash<qint64, PendingSend> pendingSends_;
    ChatConfig config_;
    ChatStrings strings_;
    ChatControllerSeams seams_;
    std::unique_ptr<ChatClient> client_;
    QList<ChatMessage> messages_;
    QHash<qint64, qsizetype> messageIndex_;  // id -> position in messages_
    QList<MessageView> messageViews_;
    QList<SessionMarker> sessionMarkers_;  // in insertion order, one per session
    qint64 nextLocalId_ = -1;
    bool disposed_ = false;
    bool connecting_ = true;
    std::optional<ConnectFailure> failure_;
    bool sessionEnded_ = false;
    bool endingSession_ = false;
    std::optional<qint64> loadingSessionId_;
    bool loadingEarlier_ = false;
    bool reconnecting_ = false;
    std::optional<QString> lastSupportAuthorType_;
    std::optional<QString> notice_;
    QList<QMetaObject::Connection> subscriptions_;
};

}  // namespace kestro::support_chat
