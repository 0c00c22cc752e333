/*
 * Stands between a chat page and its client: it turns the messages on the client's hub into views
 * and adds those still being sent. A send gets a local row at once, which stays until the hub's
 * list holds a message with the same client id. Hub signals and finished requests change the state
 * here, and changed() then tells the page to read it again. Requests may end after the controller
 * is disposed or deleted, so they check for both before touching it.
 */
#include "app/support_chat/chat_controller.h"

#include "app/core/base/app_log.h"
#include "app/core/base/secret_masking.h"
#include "app/support_chat/chat_client.h"
#include "app/support_chat/chat_composer_host.h"
#include "app/support_chat/chat_constants.h"
#include "app/support_chat/chat_event_hub.h"
#include "app/support_chat/chat_http_client.h"

#include <QPointer>
#include <QSet>
#include <QUuid>

#include <algorithm>

namespace kestro::support_chat {

namespace {

const core::Logger chatControllerLog("ChatController");

constexpr int kChatConflictStatus = 409;
// Marks rows made here, which have no chat id from the server.
constexpr qint64 kChatLocalChatId = -1;
// A status with this session id names no session, so no end marker is made for it.
constexpr qint64 kChatNoSession = 0;

const QString kChatAuthorAi = QStringLiteral("ai");
const QString kChatAuthorAgent = QStringLiteral("agent");
const QString kChatAuthorCustomer = QStringLiteral("customer");
const QString kChatEllipsis = QStringLiteral("…");
const QString kChatUnexpectedNotice = QStringLiteral("parlo_unexpected_error");
const QString kChatQuoteDeletedNotice = QStringLiteral("parlo_quote_deleted_error_msg");

// The parameters are taken by value so that the coroutine owns them: the provider and what it
// captured stay alive until the token arrives, even if the options are gone by then.
QCoro::Task<ChatResult<QString>> chatControllerToken(
    std::function<QCoro::Task<ChatResult<QString>>(ChatIdentity)> provider, ChatIdentity identity) {
    if (!provider) co_return ChatError::state(QStringLiteral("The chat has no token source"));
    auto fetching = provider(std::move(identity));
    auto token = co_await fetching;
    co_return token;
}

QCoro::Task<std::optional<core::Json>> chatControllerMetadata(
    std::function<QCoro::Task<core::Json>()> provider) {
    if (!provider) co_return std::nullopt;
    auto gathering = provider();
    auto metadata = co_await gathering;
    co_return std::optional<core::Json>(std::move(metadata));
}

// A deleted message is shown even when empty, as its view carries a "deleted" text. A message with
// neither text nor attachments gets no view, but stays in the list and can still be quoted.
bool chatIsShownMessage(const ChatMessage& message) {
    return message.deletedAt.has_value() || (message.content && !message.content->isEmpty()) ||
           !message.attachments.isEmpty();
}

bool chatIsSupportAuthor(const std::optional<QString>& authorType) {
    return authorType == kChatAuthorAgent || authorType == kChatAuthorAi;
}

QString chatErrorForLog(const ChatError& error) { return core::maskSecretsInText(error.text()); }

}  // namespace

// Copies what the functions need out of `config`, so the options do not depend on it staying
// alive.
ChatClientOptions chatClientOptionsFor(const ChatConfig& config) {
    ChatClientOptions options;
    options.apiBase = [baseUrl = config.baseUrl] {
        return (baseUrl ? baseUrl() : QString()) + kChatApiPath;
    };
    options.token = [provider = config.tokenProvider, identity = config.identity] {
        return chatControllerToken(provider, identity);
    };
    options.invalidateToken = config.invalidateToken;
    const ChatIdentity& who = config.identity;
    options.user = ChatUser{who.externalId, who.loginState, who.name, who.email};
    options.defaultPollInterval = config.pollInterval;
    options.language = chatLanguageCode(config.language);
    options.metadata = [provider = config.metadataProvider] {
        return chatControllerMetadata(provider);
    };
    options.requestTimeout = config.requestTimeout;
    // Turning this into a TunnelHttpClient pointer needs the full ChatHttpClient class, hence the
    // include of its header.
    options.httpClient = config.httpClient;
    return options;
}

// `config` is copied and not moved, because chatClientOptionsFor reads it in the same argument
// list and the order of evaluation there is not fixed.
ChatController::ChatController(ChatConfig config, ChatStrings strings, QObject* parent)
    : ChatController(config, std::move(strings),
                     std::make_unique<ChatClient>(chatClientOptionsFor(config)), {}, parent) {}

ChatController::ChatController(ChatConfig config, ChatStrings strings,
                               std::unique_ptr<ChatClient> client, ChatControllerSeams seams,
                               QObject* parent)
    : QObject(parent),
      config_(std::move(config)),
      strings_(std::move(strings)),
      seams_(std::move(seams)),
      client_(std::move(client)) {}

// Unsubscribing comes first, so that nothing the hub emits while the client closes reaches a
// controller that is being destroyed.
ChatController::~ChatController() {
    unsubscribeFromClient();
    if (client_ && !client_->disposed()) client_->disposeChatClient();
}

QCoro::Task<> ChatController::connectChat() {
    QPointer<ChatController> self(this);
    // Subscribed before connecting, because the client puts the first history page on the hub
    // while clientConnect is still running.
    subscribeToClient();
    auto connecting = client_->clientConnect();
    const auto connected = co_await connecting;
    if (!self) co_return;
    if (!connected) {
        // A failed connect leaves no subscriptions behind; retryConnect goes through connectChat
        // and makes them anew.
        unsubscribeFromClient();
        if (disposed_) co_return;
        connecting_ = false;
        failure_ = classifyChatError(connected.error());
        notifyUnlessDisposed();
        co_return;
    }
    if (disposed_) co_return;
    // The sessions are known only after the connect, so the markers of ended ones are added here.
    for (const ChatSession& session : client_->sessions()) addEndMarker(session);
    connecting_ = false;
    notifyUnlessDisposed();
}

// Clears the old failure and notifies before connecting, so the page can show the new attempt.
// Nothing of the controller is touched after the wait.
QCoro::Task<> ChatController::retryConnect() {
    connecting_ = true;
    failure_.reset();
    notifyUnlessDisposed();
    auto connecting = connectChat();
    co_await connecting;
}

void ChatController::subscribeToClient() {
    // Dropping earlier connections first keeps a second call from running each slot twice per
    // signal.
    unsubscribeFromClient();
    ChatEventHub* hub = client_->hub();
    subscriptions_ = {
        connect(hub, &ChatEventHub::messagesChanged, this, &ChatController::onServerMessages),
        connect(hub, &ChatEventHub::sessionStatusChanged, this, &ChatController::onSessionStatus),
        connect(hub, &ChatEventHub::reconnectingChanged, this, &ChatController::onReconnecting),
        connect(hub, &ChatEventHub::errorRaised, this, &ChatController::onClientError),
    };
}

void ChatController::unsubscribeFromClient() {
    for (const auto& subscription : std::as_const(subscriptions_)) disconnect(subscription);
    subscriptions_.clear();
}

// `received` replaces the whole list. Local rows that are still pending are added again at its
// end, as the hub does not know them.
void ChatController::onServerMessages(const QList<ChatMessage>& received) {
    if (disposed_) return;
    // Must run before the local rows are collected. If local row -3 was sent with client id "abc"
    // and `received` holds message 41 with that id, -3 stops being pending here and is not added
    // again; otherwise both would be shown.
    reconcilePending(received);
    QList<ChatMessage> own;
    for (const ChatMessage& message : std::as_const(messages_)) {
        if (message.id < 0 && pendingSends_.contains(message.id)) own.append(message);
    }
    messages_ = received;
    messages_.append(own);
    rebuildMessageViews();
    updateLastSupportAuthor();
    notifyUnlessDisposed();
}

void ChatController::reconcilePending(const QList<ChatMessage>& received) {
    if (pendingSends_.isEmpty()) return;
    QSet<QString> confirmed;
    for (const ChatMessage& message : received) {
        if (message.clientId) confirmed.insert(*message.clientId);
    }
    if (confirmed.isEmpty()) return;
    pendingSends_.removeIf(
        [&](const auto& entry) { return confirmed.contains(entry.value().clientId); });
    // Only pending rows keep a status. The server's copy has another id and no entry, so
    // messageViewOf shows it as Sent.
    statuses_.removeIf([this](const auto& entry) { return !pendingSends_.contains(entry.key()); });
}

void ChatController::onSessionStatus(const ChatSessionStatus& status) {
    if (disposed_) return;
    sessionEnded_ = !status.active;
    // An ended session gets its marker from the server's time and author, replacing one that
    // endChatSession may have set.
    if (!status.active && status.sessionId != kChatNoSession) {
        putSessionMarker({status.sessionId, status.endedAt, status.endedByType});
    }
    notifyUnlessDisposed();
}

void ChatController::onReconnecting(bool reconnecting) {
    if (disposed_ || reconnecting == reconnecting_) return;
    reconnecting_ = reconnecting;
    notifyUnlessDisposed();
}

// Only logged, with secrets masked; the page is not told. Dropped history rows and a failed
// session listing arrive here too.
void ChatController::onClientError(const ChatError& error) {
    chatControllerLog.debug(QStringLiteral("poll error: ") + chatErrorForLog(error));
}

// The index is filled before any view is built, because quoteViewFor looks quoted messages up in
// it. It stores positions in messages_, so this has to run again after that list changes.
void ChatController::rebuildMessageViews() {
    messageIndex_.clear();
    for (qsizetype at = 0; at < messages_.size(); ++at) messageIndex_.insert(messages_[at].id, at);
    QList<MessageView> views;
    for (const ChatMessage& message : std::as_const(messages_)) {
        if (chatIsShownMessage(message)) views.append(messageViewOf(message));
    }
    messageViews_ = std::move(views);
}

MessageView ChatController::messageViewOf(const ChatMessage& message) const {
    MessageView view;
    const bool deleted = message.deletedAt.has_value();
    view.id = QString::number(message.id);
    view.authorLabel = authorLabel(message.authorType);
    view.text = deleted ? chatText(strings_, QStringLiteral("parlo_message_deleted"))
                        : message.content.value_or(QString());
    view.createdAt = message.createdAt;
    view.isSupport = chatIsSupportAuthor(message.authorType);
    view.sessionId = message.sessionId;
    view.authorType = message.authorType;
    // A message without an entry counts as Sent, which covers those that came from the server.
    view.status = statuses_.value(message.id, MessageStatus::Sent);
    // A deleted message keeps its row but gives up its attachments, and its text is replaced
    // above.
    if (!deleted) view.attachments = message.attachments;
    view.edited = message.editedAt.has_value();
    view.deleted = deleted;
    view.quote = quoteViewFor(message);
    return view;
}

// Walks back from the newest view to the first one written by support. Since it reads the views,
// messages that are not shown do not count.
void ChatController::updateLastSupportAuthor() {
    lastSupportAuthorType_.reset();
    for (auto it = messageViews_.crbegin(); it != messageViews_.crend(); ++it) {
        if (it->isSupport) {
            lastSupportAuthorType_ = it->authorType;
            return;
        }
    }
}

// The customer is "you" inside a quote and "customer" elsewhere. Any other type, or none, gets the
// agent label.
QString ChatController::authorLabel(const std::optional<QString>& authorType, bool inQuote) const {
    if (authorType == kChatAuthorAi) return chatText(strings_, QStringLiteral("parlo_ai"));
    if (authorType == kChatAuthorCustomer) {
        return chatText(strings_,
                        inQuote ? QStringLiteral("parlo_you") : QStringLiteral("parlo_customer"));
    }
    return chatText(strings_, QStringLiteral("parlo_agent"));
}

// Draws on two sources: the quoted message itself if it is in the list, or else the preview sent
// along with the reply. With neither there is no quote.
std::optional<QuoteView> ChatController::quoteViewFor(const ChatMessage& message) const {
    if (!message.replyToMessageId) return std::nullopt;
    const qint64 quotedId = *message.replyToMessageId;
    const auto at = messageIndex_.constFind(quotedId);
    const ChatMessage* quoted = at == messageIndex_.constEnd() ? nullptr : &messages_[*at];
    const ChatReplyPreview* preview = message.replyTo ? &*message.replyTo : nullptr;
    if (!quoted && !preview) return std::nullopt;

    bool deleted = false;
    QString content;
    bool hasAttachments = false;
    bool truncated = false;
    // Text, deletion and attachments come from one source as a set, so a held message is never
    // mixed with the text of an older preview.
    if (quoted) {
        deleted = quoted->deletedAt.has_value();
        content = quoted->content.value_or(QString());
        hasAttachments = !quoted->attachments.isEmpty();
    } else {
        deleted = preview->deletedAt.has_value();
        content = preview->content.value_or(QString());
        hasAttachments = preview->hasAttachments;
        truncated = preview->truncated;
    }
    // These three fall back one by one: a held message without a session id takes the preview's,
    // say 7, and still keeps its own time and author.
    std::optional<qint64> sessionId = quoted ? quoted->sessionId : std::nullopt;
    if (!sessionId && preview) sessionId = preview->sessionId;
    std::optional<QDateTime> createdAt;
    if (quoted && quoted->createdAt.isValid()) createdAt = quoted->createdAt;
    if (!createdAt && preview) createdAt = preview->createdAt;
    std::optional<QString> authorType = quoted ? quoted->authorType : std::nullopt;
    if (!authorType && preview) authorType = preview->authorType;

    QuoteView view;
    view.quotedMessageId = quotedId;
    view.authorLabel = authorLabel(authorType, true);
    view.text = quoteText(deleted, content, truncated, hasAttachments);
    view.deleted = deleted;
    view.sessionId = sessionId;
    // A held message can be reached at once. Otherwise its session has to be in the client's
    // listing, as the jump works by loading that session.
    if (quoted) {
        view.canJump = true;
    } else if (sessionId) {
        const auto sessions = client_->sessions();
        view.canJump = std::any_of(sessions.cbegin(), sessions.cend(),
                                   [&](const ChatSession& s) { return s.id == *sessionId; });
    }
    // A quote from session 7 in a message of session 9 gives true; with no known session for the
    // quote it is false.
    view.fromAnotherSession = sessionId.has_value() && sessionId != message.sessionId;
    view.createdAt = createdAt;
    return view;
}

// Deletion wins over text, and text over the attachment label. The ellipsis is added only to text
// that is not blank.
QString ChatController::quoteText(bool deleted, const QString& content, bool truncated,
                                  bool hasAttachments) const {
    if (deleted) return chatText(strings_, QStringLiteral("parlo_message_deleted"));
    const QString trimmed = content.trimmed();
    if (!trimmed.isEmpty()) return truncated ? trimmed + kChatEllipsis : trimmed;
    if (hasAttachments) return chatText(strings_, QStringLiteral("parlo_quote_attachment"));
    return {};
}

// Shows the message first and sends it afterwards, so the row appears without waiting for the
// server. Blank text with no attachments does nothing.
QCoro::Task<> ChatController::sendChatMessage(QList<OutgoingAttachment> attachments,
                                              std::optional<qint64> replyTo, QString text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() && attachments.isEmpty()) co_return;
    // Local ids count down, away from the server's. With the counter at -3, a message with two
    // files takes -3, its files take -4 and -5, and the next message gets -6.
    const qint64 localId = nextLocalId_--;
    // The client id is how reconcilePending later recognises the server's copy of this message.
    const QString clientId = seams_.newClientId
                                 ? seams_.newClientId()
                                 : QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QDateTime createdAt = now();

    ChatMessage local;
    local.id = localId;
    local.chatId = kChatLocalChatId;
    if (!trimmed.isEmpty()) local.content = trimmed;
    local.createdAt = createdAt;
    QStringList paths;
    for (const OutgoingAttachment& attachment : std::as_const(attachments)) {
        ChatAttachment file;
        file.id = nextLocalId_--;  // message and attachment ids share the counter
        file.messageId = localId;
        file.fileType = attachment.type;
        file.fileUrl = attachment.path;
        file.fileName = attachment.name;
        file.createdAt = createdAt;
        local.attachments.append(file);
        paths << attachment.path;
    }
    local.clientId = clientId;
    local.replyToMessageId = replyTo;

    const PendingSend pending{clientId, trimmed, paths, createdAt, replyTo};
    // Both entries have to exist before the views are rebuilt: without a status the row would show
    // as Sent, and without a pending entry the next list from the hub would drop it.
    statuses_.insert(localId, MessageStatus::Sending);
    pendingSends_.insert(localId, pending);
    messages_.append(local);
    rebuildMessageViews();
    notifyUnlessDisposed();
    auto delivering = deliverPendingMessage(localId, pending);
    co_await delivering;
}

QCoro::Task<ChatResult<void>> ChatController::sendPending(PendingSend pending) {
    if (!pending.filePaths.isEmpty()) {
        // Files sent without text pass no content at all, not an empty string.
        std::optional<QString> content;
        if (!pending.content.isEmpty()) content = pending.content;
        auto sending = client_->clientSendMessageWithFiles(pending.clientId, pending.filePaths,
                                                           pending.replyToMessageId, content);
        auto sent = co_await sending;
        co_return sent;
    }
    auto sending =
        client_->clientSendMessage(pending.content, pending.clientId, pending.replyToMessageId);
    auto sent = co_await sending;
    co_return sent;
}

// Sends one pending message and records how it ended. Success does not remove the row: it stays,
// marked Sent, until reconcilePending sees the server's copy.
QCoro::Task<> ChatController::deliverPendingMessage(qint64 localId, PendingSend pending) {
    QPointer<ChatController> self(this);
    auto sending = sendPending(pending);
    const auto sent = co_await sending;
    if (!sent) {
        chatControllerLog.debug(QStringLiteral("sendMessage error: ") +
                                chatErrorForLog(sent.error()));
    }
    if (!self || disposed_) co_return;
    // A 409 answer to a reply is taken to mean that the quoted message was deleted. The quote is
    // dropped, but the message is still marked Failed, so the customer decides whether to send it
    // again.
    if (!sent) {
        const ChatError& error = sent.error();
        if (pending.replyToMessageId && error.kind == ChatErrorKind::Http &&
            error.status == kChatConflictStatus) {
            dropDeletedQuote(localId);
        }
    }
    // The server's copy may have come first: then there is nothing left to mark.
    if (pendingSends_.contains(localId)) {
        statuses_.insert(localId, sent ? MessageStatus::Sent : MessageStatus::Failed);
    }
    // Needed even when only the status changed, because the views hold a copy of it.
    rebuildMessageViews();
    notifyUnlessDisposed();
}

// Swaps the pending entry for its copy, so that a later resend starts from that one, and then
// takes the quote off the visible row.
void ChatController::dropDeletedQuote(qint64 localId) {
    const auto pending = pendingSends_.find(localId);
    if (pending == pendingSends_.end()) return;
    *pending = copyPendingSend(*pending, std::nullopt, true);
    for (ChatMessage& message : messages_) {
        if (message.id != localId) continue;
        // Built afresh from the fields a local row uses. The reply id and preview are left unset,
        // so quoteViewFor finds no quote.
        ChatMessage bare;
        bare.id = message.id;
        bare.chatId = message.chatId;
        bare.content = message.content;
        bare.createdAt = message.createdAt;
        bare.attachments = message.attachments;
        bare.clientId = message.clientId;
        message = bare;
    }
    notice_ = kChatQuoteDeletedNotice;
}

// `id` is a view's id in decimal text, so "-3" means local row -3. Text that is no number, or a
// row that is no longer pending, is ignored.
QCoro::Task<> ChatController::resendChatMessage(QString id) {
    bool isNumber = false;
    const qint64 localId = id.toLongLong(&isNumber);
    if (!isNumber || !pendingSends_.contains(localId)) co_return;
    const PendingSend again = copyPendingSend(pendingSends_.value(localId), now());
    // Stored before delivery, so the pending entry matches what is being sent. The row keeps its
    // local id and its place in the list.
    pendingSends_.insert(localId, again);
    statuses_.insert(localId, MessageStatus::Sending);
    rebuildMessageViews();
    notifyUnlessDisposed();
    auto delivering = deliverPendingMessage(localId, again);
    co_await delivering;
}

// One load at a time: a call during another returns at once. The client merges the messages on the
// hub, which leaves the markers, the notice and the flag to be handled here.
QCoro::Task<> ChatController::loadEarlierMessages() {
    if (loadingEarlier_ || !client_->hasEarlierMessages()) co_return;
    QPointer<ChatController> self(this);
    loadingEarlier_ = true;
    notifyUnlessDisposed();
    auto loading = client_->clientLoadEarlier();
    const auto loaded = co_await loading;
    if (!self || disposed_) co_return;
    // A load that found nothing is still a success; only an error sets the notice.
    if (loaded) {
        for (const ChatSession& session : client_->sessions()) addEndMarker(session);
    } else {
        notice_ = kChatUnexpectedNotice;
    }
    loadingEarlier_ = false;
    notifyUnlessDisposed();
}

// Returns true when the session is loaded afterwards, also if it was loaded before and nothing was
// fetched. A second call while one is running returns false and leaves the first alone.
QCoro::Task<bool> ChatController::loadQuotedSession(qint64 sessionId) {
    if (loadingSessionId_) co_return false;
    QPointer<ChatController> self(this);
    loadingSessionId_ = sessionId;
    notifyUnlessDisposed();
    auto loading = client_->loadSessionMessages(sessionId);
    const auto loaded = co_await loading;
    if (!self || disposed_) co_return false;
    loadingSessionId_.reset();
    if (!loaded) {
        notice_ = kChatUnexpectedNotice;
        notifyUnlessDisposed();
        co_return false;
    }
    // There is no session to mark when it was loaded already or is not in the listing.
    if (loaded->has_value()) addEndMarker(**loaded);
    notifyUnlessDisposed();
    co_return true;
}

// Loads the quoted message's session if the hub does not hold the message yet, then looks again.
QCoro::Task<QuoteJump> ChatController::jumpToQuotedMessage(qint64 quotedId,
                                                           std::optional<qint64> sessionId) {
    if (client_->hub()->holdsMessage(quotedId)) co_return QuoteJump::Reached;
    if (!sessionId) co_return QuoteJump::Unreachable;
    // Asked here because loadQuotedSession answers false both when busy and when it fails, and the
    // page is to tell these apart.
    if (loadingSessionId_) co_return QuoteJump::Busy;
    QPointer<ChatController> self(this);
    auto loading = loadQuotedSession(*sessionId);
    const bool loaded = co_await loading;
    if (!self || disposed_ || !loaded) co_return QuoteJump::Unreachable;
    // The load brings only the first page, at most 100 rows, so a message further back in the
    // session is still Unreachable.
    co_return client_->hub()->holdsMessage(quotedId) ? QuoteJump::Reached : QuoteJump::Unreachable;
}

// Marks the session as ended as soon as the request succeeds, without waiting for a poll. After an
// error only endingSession_ is reset, and the caller gets the error.
QCoro::Task<ChatResult<void>> ChatController::endChatSession() {
    QPointer<ChatController> self(this);
    endingSession_ = true;
    notifyUnlessDisposed();
    auto ending = client_->clientEndSession();
    const auto ended = co_await ending;
    if (!self || disposed_) co_return ended;
    endingSession_ = false;
    if (!ended) {
        notifyUnlessDisposed();
        co_return ended;
    }
    sessionEnded_ = true;
    const auto status = client_->lastSessionStatus();
    if (status && status->sessionId != kChatNoSession) {
        // Uses the local time and the customer as the one who ended it; an ended status from the
        // hub later replaces this marker.
        putSessionMarker({status->sessionId, now(), kChatAuthorCustomer});
    }
    notifyUnlessDisposed();
    co_return ended;
}

// The limit is checked before the menu opens, so nobody picks a file that cannot be added. The
// composer is held weakly, as it can go away while the menu is open.
QCoro::Task<> ChatController::pickAttachment(ChatComposerHost* composer) {
    QPointer<ChatComposerHost> host(composer);
    if (!host) co_return;
    if (host->pendingAttachmentCount() >= kChatMaxPendingAttachments) {
        host->showChatSnackBar(
            chatText(strings_, QStringLiteral("parlo_attachment_limit_reached"),
                     {{QStringLiteral("limit"), QString::number(kChatMaxPendingAttachments)}}),
            kChatSnackBarDuration);
        co_return;
    }
    QPointer<ChatController> self(this);
    auto choosing = host->openAttachmentMenu();
    const auto picked = co_await choosing;
    // The order matters: the host has to be alive before composerShown is called on it.
    if (!self || !host || !picked || !host->composerShown()) co_return;
    auto adding = addAttachmentChecked(picked->file, host, picked->type);
    co_await adding;
}

// A given type decides the size limit; without one, the file's extension does. A file exactly at
// the limit is accepted. One whose size cannot be read is only logged, with no snack bar.
QCoro::Task<> ChatController::addAttachmentChecked(PickedFile file, ChatComposerHost* composer,
                                                   std::optional<AttachmentType> type) {
    QPointer<ChatComposerHost> host(composer);
    QPointer<ChatController> self(this);
    auto sizing = attachmentFileSize(file.path);
    const auto size = co_await sizing;
    if (!self || !host) co_return;
    if (!size) {
        chatControllerLog.warning(QStringLiteral("attachment size unreadable; not added"));
        co_return;
    }
    const AttachmentType kind =
        type ? *type : attachmentTypeForExtension(attachmentExtension(file.path));
    if (*size > attachmentSizeLimit(kind)) {
        if (host->composerShown()) showTooLarge(host, kind);
        co_return;
    }
    if (host->composerShown()) host->addPendingAttachment(std::move(file), kind);
}

// Reads the sizes again just before sending, as a file may have grown since it was picked. It
// stops at the first one over its limit, so at most one snack bar is shown.
bool ChatController::attachmentsFitForSend(const QList<PendingAttachment>& pending,
                                           ChatComposerHost* composer) {
    for (const PendingAttachment& attachment : pending) {
        // A file that is gone fails its upload, and the message offers its retry.
        const auto size = attachmentFileSizeNow(attachment.file.path);
        if (!size || *size <= attachmentSizeLimit(attachment.type)) continue;
        chatControllerLog.warning(QStringLiteral("attachment over its limit at send; not sent"));
        if (composer && composer->composerShown()) showTooLarge(composer, attachment.type);
        return false;
    }
    return true;
}

void ChatController::showTooLarge(ChatComposerHost* composer, AttachmentType type) {
    const QString limit = QString::number(attachmentSizeLimitMiB(type)) + QStringLiteral("MB");
    composer->showChatSnackBar(chatText(strings_, QStringLiteral("parlo_attachment_too_large"),
                                        {{QStringLiteral("limit"), limit}}),
                               kChatSnackBarDuration);
}

// The flag is set before the client closes, so signals raised on the way no longer change the
// state. The object itself lives on, and waiting requests see the flag when they resume.
void ChatController::disposeChatController() {
    disposed_ = true;
    client_->disposeChatClient();
    unsubscribeFromClient();
}

// Hands a notice out once: reading it clears it, so the same one is not shown twice.
std::optional<QString> ChatController::takeNotice() { return std::exchange(notice_, std::nullopt); }

bool ChatController::hasEarlierMessages() const { return client_->hasEarlierMessages(); }

// Finds runs of unloaded sessions between two loaded ones, keyed by the loaded session after the
// run. With sessions 1 to 6 listed and 2 and 5 loaded, the result is 5 with a count of 2 and first
// id 3. Session 1 lies before the first loaded one and 6 has none after it, so neither is a gap.
QMap<qint64, SessionGap> ChatController::sessionGaps() const {
    QMap<qint64, SessionGap> gaps;
    const QSet<qint64> loaded = client_->loadedSessionIds();
    QList<qint64> run;
    bool passedLoaded = false;
    for (const ChatSession& session : client_->sessions()) {
        if (!loaded.contains(session.id)) {
            run.append(session.id);
            continue;
        }
        // Unloaded sessions before the first loaded one are left out here; they are reached
        // through loadEarlierMessages.
        if (passedLoaded && !run.isEmpty()) {
            gaps.insert(session.id, SessionGap{static_cast<int>(run.size()), run.first()});
        }
        run.clear();
        passedLoaded = true;
    }
    return gaps;
}

// Can be called again for the same sessions, as after each earlier load, because putSessionMarker
// replaces and does not add twice.
void ChatController::addEndMarker(const ChatSession& session) {
    if (session.active) return;
    putSessionMarker({session.id, session.endedAt, session.endedByType});
}

// Keeps one marker per session: a newer one takes the old one's place in the list, and an unknown
// session goes to the end.
void ChatController::putSessionMarker(SessionMarker marker) {
    for (SessionMarker& known : sessionMarkers_) {
        if (known.sessionId == marker.sessionId) {
            known = std::move(marker);
            return;
        }
    }
    sessionMarkers_.append(std::move(marker));
}

void ChatController::notifyUnlessDisposed() {
    if (!disposed_) emit changed();
}

// A clock passed in through the seams takes the place of the system time.
QDateTime ChatController::now() const {
    return seams_.clock ? seams_.clock() : QDateTime::currentDateTime();
}

}  // namespace kestro::support_chat
