/*
 * Runs one chat from connecting to disposal over three helpers: the API object makes the requests,
 * the hub holds the messages and the connected chat, and the poller takes over once the first
 * history page is in. Connecting has to come first, because loading and sending read the chat id
 * from the hub and stop when there is none. History grows backwards, page by page within a session
 * and then session by session. Requests can outlast the client, so it is checked for being gone
 * before its state is touched again.
 */
#include "app/support_chat/chat_client.h"

#include "app/support_chat/chat_api.h"
#include "app/support_chat/chat_event_hub.h"
#include "app/support_chat/chat_poll_timer.h"
#include "app/support_chat/chat_poller.h"

#include <QPointer>

#include <algorithm>

namespace kestro::support_chat {

namespace {

const QString kChatClientDisposed = QStringLiteral("Client disposed. Build a new one.");
const QString kChatClientNotConnected = QStringLiteral("Not connected.");
const QString kChatSendNotConnected =
    QStringLiteral("Not connected. Call connect() before sendMessage().");
const QString kChatFilesNotConnected =
    QStringLiteral("Not connected. Call connect() before sending.");
const QString kChatDroppedHistoryRows = QStringLiteral("dropped history rows: ");
const QString kChatEndNotConnected =
    QStringLiteral("Not connected. Call connect() before endSession().");

// Gives the server's interval in milliseconds, so a pollInterval of 3000 becomes 3000 ms. None
// means the policy names no interval.
std::optional<std::chrono::milliseconds> chatClientPolicyInterval(
    const std::optional<ChatPolicy>& policy) {
    if (!policy || !policy->pollInterval) return std::nullopt;
    return std::chrono::milliseconds(*policy->pollInterval);
}

}  // namespace

ChatClient::ChatClient(ChatClientOptions options, QObject* parent)
    : ChatClient(std::make_shared<const ChatApi>(std::move(options)), {}, parent) {}

// `api` must not be null, since its options are read here for the default interval. The hub is
// made before the poller, which is handed it.
ChatClient::ChatClient(std::shared_ptr<const ChatApi> api, std::unique_ptr<ChatPollTimer> timer,
                       QObject* parent)
    : QObject(parent), api_(std::move(api)), hub_(new ChatEventHub(this)) {
    poller_ =
        new ChatPoller(api_, hub_, std::move(timer), api_->options().defaultPollInterval, this);
}

ChatClient::~ChatClient() = default;

QCoro::Task<ChatResult<ChatConnectResult>> ChatClient::clientConnect() {
    if (disposed_) co_return ChatError::state(kChatClientDisposed);
    QPointer<ChatClient> self(this);
    // This copy keeps the API object alive through the waits even if the client is deleted
    // meanwhile.
    const std::shared_ptr<const ChatApi> api = api_;

    auto connecting = api->apiConnect();
    auto answer = co_await connecting;
    if (!answer || clientGone(self)) co_return answer;
    const QString chatId = QString::number(answer->chatId);
    // From here on connectedChatId finds a chat. A receiver of the signal may dispose or delete
    // the client, so clientGone is asked after it as well as after the waits.
    hub_->emitConnected(ChatConnectedEvent{chatId});
    if (clientGone(self)) co_return answer;

    auto fetching = fetchHistoryPage(chatId, answer->sessionId, 1);
    const auto page = co_await fetching;
    if (!page) co_return page.error();
    if (clientGone(self)) co_return answer;
    hub_->applyMessages(*page);
    if (clientGone(self)) co_return answer;
    // Marked only once its first page has arrived and been applied; after a failed fetch the
    // session still counts as not loaded.
    loadedSessionIds_.insert(answer->sessionId);

    // Without older sessions the list is not fetched here, and with an empty list
    // previousSessionId finds nothing to go back to.
    if (answer->hasOlderSessions) {
        auto listing = api->apiFetchSessions(answer->chatId);
        auto listed = co_await listing;
        if (clientGone(self)) co_return answer;
        if (listed) {
            sessions_ = std::move(*listed);
        } else {
            hub_->emitError(listed.error());  // the chat works on without the older sessions
            if (clientGone(self)) co_return answer;
        }
    }
    // The interval is set before polling starts, so the first wait can already follow the server's
    // policy.
    poller_->setPolicyInterval(chatClientPolicyInterval(answer->policy));
    poller_->startPolling(chatId, QString::number(answer->sessionId));
    co_return answer;
}

// Static because it is called when the client may no longer exist: the weak pointer is tested
// before disposed_ is read through it.
bool ChatClient::clientGone(const QPointer<ChatClient>& self) { return !self || self->disposed_; }

QCoro::Task<ChatResult<QList<ChatMessage>>> ChatClient::fetchHistoryPage(QString chatId,
                                                                         qint64 sessionId,
                                                                         int page) {
    QPointer<ChatClient> self(this);
    const std::shared_ptr<const ChatApi> api = api_;
    auto fetching = api->apiFetchMessages(chatId.toLongLong(), QString::number(sessionId), page,
                                          kChatHistoryPageSize);
    auto fetched = co_await fetching;
    if (!fetched) co_return fetched.error();
    // With the client destroyed, the page still goes to the caller, but there are no counters left
    // to update.
    if (!self) co_return std::move(fetched->messages);
    // Holds the last page fetched, not a set of pages: clientLoadEarlier adds one to it to find
    // the next.
    pagesLoaded_.insert(sessionId, page);
    // Rows that did not read still count: the page was full.
    if (fetched->rows < kChatHistoryPageSize) completeSessionIds_.insert(sessionId);
    if (!fetched->dropped.isEmpty() && !disposed_) {
        // One bad message costs only itself: the rest of the page is shown.
        hub_->emitError(ChatError::parse(kChatDroppedHistoryRows +
                                         fetched->dropped.join(QStringLiteral("; "))));
    }
    co_return std::move(fetched->messages);
}

// Fetches and merges page 1 alone; further pages of the session come through clientLoadEarlier. A
// session missing from the listing is loaded too, but the answer is then none, as there is no
// ChatSession to return.
QCoro::Task<ChatResult<std::optional<ChatSession>>> ChatClient::loadSessionMessages(
    qint64 sessionId) {
    const auto chatId = connectedChatId();
    if (!chatId) co_return ChatError::state(kChatClientNotConnected);
    if (loadedSessionIds_.contains(sessionId)) co_return std::optional<ChatSession>();
    QPointer<ChatClient> self(this);
    auto fetching = fetchHistoryPage(QString::number(*chatId), sessionId, 1);
    const auto page = co_await fetching;
    if (!page) co_return page.error();
    if (!self || disposed_) co_return std::optional<ChatSession>();
    hub_->mergeHistoryPage(*page);
    if (!self || disposed_) co_return std::optional<ChatSession>();
    // Set after the merge, so a failed fetch leaves the session free to be asked for again.
    loadedSessionIds_.insert(sessionId);
    const auto listed =
        std::find_if(sessions_.cbegin(), sessions_.cend(),
                     [sessionId](const ChatSession& s) { return s.id == sessionId; });
    if (listed == sessions_.cend()) co_return std::optional<ChatSession>();
    co_return std::optional<ChatSession>(*listed);
}

// Tries the earliest loaded session first and moves to the one before it when that is used up.
// With session 12 at page 1 and not complete, page 2 of 12 is fetched; once 12 is complete, the
// call loads page 1 of the session listed before it.
QCoro::Task<ChatResult<bool>> ChatClient::clientLoadEarlier() {
    const auto chatId = connectedChatId();
    const auto earliest = earliestLoadedSessionId();
    if (!chatId || !earliest) co_return false;
    QPointer<ChatClient> self(this);
    if (!completeSessionIds_.contains(*earliest)) {
        const int next = pagesLoaded_.value(*earliest, 0) + 1;
        auto fetching = fetchHistoryPage(QString::number(*chatId), *earliest, next);
        const auto page = co_await fetching;
        if (!page) co_return page.error();
        if (!self || disposed_) co_return false;
        hub_->mergeHistoryPage(*page);
        if (!self || disposed_) co_return false;
        // An empty page adds nothing to show, so the same call goes on to the previous session
        // instead of reporting a load.
        if (!page->isEmpty()) co_return true;
    }
    const auto previous = previousSessionId();
    if (!previous) co_return false;
    auto loading = loadSessionMessages(*previous);
    const auto loaded = co_await loading;
    if (!loaded) co_return loaded.error();
    co_return loaded->has_value();
}

bool ChatClient::hasEarlierMessages() const {
    const auto earliest = earliestLoadedSessionId();
    if (!earliest) return false;
    // An incomplete session may have another page. This is a guess until it is fetched: a session
    // of exactly 100 rows fills page 1 and is known to be complete only after an empty page 2.
    if (!completeSessionIds_.contains(*earliest)) return true;
    return previousSessionId().has_value();
}

// The lowest id is taken as the earliest session, whatever order they were loaded in.
std::optional<qint64> ChatClient::earliestLoadedSessionId() const {
    if (loadedSessionIds_.isEmpty()) return std::nullopt;
    return *std::min_element(loadedSessionIds_.cbegin(), loadedSessionIds_.cend());
}

// Takes the listing to run from oldest to newest: the neighbour before the earliest loaded session
// is the next to load. There is none when that session is unlisted or first.
std::optional<qint64> ChatClient::previousSessionId() const {
    const auto earliest = earliestLoadedSessionId();
    if (!earliest) return std::nullopt;
    const auto at = std::find_if(sessions_.cbegin(), sessions_.cend(),
                                 [&](const ChatSession& s) { return s.id == *earliest; });
    if (at == sessions_.cend() || at == sessions_.cbegin()) return std::nullopt;
    return std::prev(at)->id;
}

QList<ChatMessage> ChatClient::messageSnapshot() const { return hub_->messageList(); }

std::optional<ChatSessionStatus> ChatClient::lastSessionStatus() const {
    return hub_->lastSessionStatus();
}

// Only passes the message to the API. The message list is not touched here, so showing the message
// before the server returns it is up to the caller.
QCoro::Task<ChatResult<void>> ChatClient::clientSendMessage(QString content, QString clientId,
                                                            std::optional<qint64> replyTo) {
    const auto chatId = connectedChatId();
    if (!chatId) co_return ChatError::state(kChatSendNotConnected);
    const std::shared_ptr<const ChatApi> api = api_;
    auto sending = api->apiSendMessage(*chatId, std::move(content), std::move(clientId), replyTo);
    auto sent = co_await sending;
    co_return sent;
}

QCoro::Task<ChatResult<void>> ChatClient::clientSendMessageWithFiles(
    QString clientId, QStringList filePaths, std::optional<qint64> replyTo,
    std::optional<QString> content) {
    const auto chatId = connectedChatId();
    if (!chatId) co_return ChatError::state(kChatFilesNotConnected);
    const std::shared_ptr<const ChatApi> api = api_;
    auto sending = api->apiSendMessageWithFiles(*chatId, std::move(clientId), std::move(filePaths),
                                                replyTo, std::move(content));
    auto sent = co_await sending;
    co_return sent;
}

QCoro::Task<ChatResult<void>> ChatClient::clientEndSession() {
    const auto chatId = connectedChatId();
    if (!chatId) co_return ChatError::state(kChatEndNotConnected);
    const std::shared_ptr<const ChatApi> api = api_;
    auto ending = api->apiEndSession(*chatId);
    auto ended = co_await ending;
    co_return ended;
}

// The flag goes up first so that resumed requests stop, and the poller is disposed before the hub
// it reports to is closed.
void ChatClient::disposeChatClient() {
    disposed_ = true;
    poller_->disposePoller();
    hub_->closeHub();
}

// The hub's last connected event is the single record of being connected; its decimal text is
// turned back into the number the API takes.
std::optional<qint64> ChatClient::connectedChatId() const {
    const auto& connected = hub_->lastConnected();
    if (!connected) return std::nullopt;
    return connected->chatId.toLongLong();
}

}  // namespace kestro::support_chat
