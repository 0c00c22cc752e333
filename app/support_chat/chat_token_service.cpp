/*
 * Gets an access token for a chat identity over HTTP and keeps it in a one-slot cache. A fetch
 * tries the cache, then posts the identity under a time limit, and turns the answer into a refusal
 * or a token. The slot is written after the whole answer has been read, so a failed fetch changes
 * nothing. Sources and cache are shared with the running coroutine, which therefore doesn't depend
 * on the service object staying alive.
 */
#include "app/support_chat/chat_token_service.h"

#include "app/support_chat/chat_date_time.h"
#include "app/support_chat/chat_json_members.h"
#include "app/support_chat/chat_request.h"

namespace kestro::support_chat {

namespace {

constexpr int kChatTokenIssued = 200;
constexpr int kChatTokenUnauthorized = 401;
constexpr int kChatTokenForbidden = 403;
constexpr int kChatTokenServerErrors = 500;

// Compared as milliseconds since the epoch, so time zones don't matter. The end is exclusive: with
// an expiry at 10000, a clock at 9999 still hits and one at 10000 misses. Just the external id is
// matched, so a changed name, brand or login state keeps the cached token.
bool chatTokenCacheValid(const ChatTokenService::Cache& cache, const QString& externalId,
                         const QDateTime& now) {
    return cache.token && cache.externalId == externalId && cache.expiresAt &&
           now.toMSecsSinceEpoch() < cache.expiresAt->toMSecsSinceEpoch();
}

// Members in the service's order; empty name, device and brand are left out.
core::Json chatTokenBody(const ChatIdentity& identity) {
    core::Json body{{"token", core::toStd(identity.appToken)},
                    {"external_id", core::toStd(identity.externalId)},
                    {"login_state", core::toStd(loginStateWireValue(identity.loginState))}};
    if (!identity.name.isEmpty()) body["name"] = core::toStd(identity.name);
    if (!identity.device.isEmpty()) body["device"] = core::toStd(identity.device);
    body["platform"] = core::toStd(kChatPlatform);
    if (!identity.brand.isEmpty()) body["brand"] = core::toStd(identity.brand);
    return body;
}

// Used when the answer names no code of its own. 503 gives "INTERNAL_ERROR", while 404 gives none.
std::optional<QString> chatTokenCodeFor(int status) {
    if (status == kChatTokenUnauthorized) return QStringLiteral("UNAUTHORIZED");
    if (status == kChatTokenForbidden) return QStringLiteral("CUSTOMER_INACTIVE");
    if (status >= kChatTokenServerErrors) return QStringLiteral("INTERNAL_ERROR");
    return std::nullopt;
}

// Message and code fall back separately: a 403 whose body has just a message keeps that message
// and gets "CUSTOMER_INACTIVE". A 404 with an unreadable body becomes "Failed to fetch parlo
// token: 404" without a code.
ChatError chatTokenRefusal(const ChatResponse& response) {
    const auto body = parseChatErrorBody(chatBodyText(response));
    const std::optional<QString> message = body ? body->message : std::nullopt;
    const std::optional<QString> code = body ? body->code : std::nullopt;
    return ChatError::http(
        response.status,
        message.value_or(QStringLiteral("Failed to fetch parlo token: %1").arg(response.status)),
        code ? code : chatTokenCodeFor(response.status));
}

struct IssuedChatToken {
    QString token;
    QDateTime expiresAt;
};

// Each member's type is checked before its value is read. Text that isn't JSON and a date that
// can't be parsed are format errors; a member of the wrong kind is a type error.
ChatResult<IssuedChatToken> readIssuedChatToken(const ChatResponse& response) {
    const auto parsed = core::parseJson(chatBodyText(response));
    if (!parsed) return ChatError::format(QStringLiteral("the token answer is not JSON"));
    if (!parsed->is_object()) return detail::wrongType("token answer", *parsed, "an object");
    const auto& token = detail::memberOrNull(*parsed, "token");
    if (!token.is_string()) return detail::wrongType("token", token, "a text");
    const auto& expires = detail::memberOrNull(*parsed, "expires_at");
    if (!expires.is_string()) return detail::wrongType("expires_at", expires, "a text");
    const QString expiresText = core::fromStd(expires.get<std::string>());
    auto expiresAt = parseChatDateTime(expiresText, false);
    if (!expiresAt) return ChatError::format(QStringLiteral("Invalid date format ") + expiresText);
    return IssuedChatToken{core::fromStd(token.get<std::string>()), std::move(*expiresAt)};
}

QCoro::Task<ChatResult<ChatResponse>> sendChatTokenRequest(
    std::shared_ptr<const ChatTokenService::Sources> sources, service::HttpRequest request) {
    // The client is reached through a plain pointer: the shared sources keep the pointer alive,
    // not the client, which must outlast the request.
    auto sending = service::tunnelClientSend(*sources->httpClient, std::move(request));
    auto outcome = co_await sending;
    co_return chatResultOf(std::move(outcome));
}

// Takes its arguments by value because they must live in the coroutine's frame; references could
// dangle once it suspends.
QCoro::Task<ChatResult<QString>> fetchChatTokenWith(
    std::shared_ptr<const ChatTokenService::Sources> sources,
    std::shared_ptr<ChatTokenService::Cache> cache, ChatIdentity identity) {
    // Comes before the client check, so a cached token is served even without an HTTP client.
    if (chatTokenCacheValid(*cache, identity.externalId, sources->now())) {
        co_return std::as_const(*cache->token);  // QCoro would move from the cache
    }
    if (!sources->httpClient) {
        co_return ChatError::state(QStringLiteral("The chat token service has no HTTP client"));
    }
    const QString clientId = sources->clientId ? sources->clientId() : QString();
    service::HttpRequest request;
    request.method = QStringLiteral("POST");
    request.url = QUrl((sources->baseUrl ? sources->baseUrl() : QString()) + kChatTokenPath);
    // Set by hand, since chatHeaders needs the very token being fetched; the account token travels
    // in the body instead.
    request.headers = {{QStringLiteral("Content-Type"), QStringLiteral("application/json")},
                       {QStringLiteral("X-Parlo-Client-Id"), clientId},
                       {QStringLiteral("X-Parlo-SDK-Version"), kChatSdkVersion}};
    request.body = core::dumpJson(chatTokenBody(identity)).toUtf8();
    request.limit = sources->requestTimeout;

    // The limit is given twice: on the request for the client, and here around the whole exchange,
    // where running over gives "Request timed out".
    auto running =
        runChatRequest(sendChatTokenRequest(sources, std::move(request)), sources->requestTimeout);
    const auto response = co_await running;
    if (!response) co_return response.error();
    // Stricter than checkChatResponse, which passes 200 to 299: here a 201 is a refusal too.
    if (response->status != kChatTokenIssued) co_return chatTokenRefusal(*response);
    auto issued = readIssuedChatToken(*response);
    if (!issued) co_return issued.error();
    // Nothing is awaited between these three writes, so another fetch on the same thread can't see
    // a token paired with an older expiry or id.
    cache->token = issued->token;
    cache->expiresAt = issued->expiresAt;
    cache->externalId = identity.externalId;
    co_return issued->token;
}

}  // namespace

ChatTokenService::ChatTokenService(Sources sources)
    : sources_(std::make_shared<const Sources>(std::move(sources))) {}

// Not a coroutine itself: it hands over the two shared pointers, so the task never touches `this`.
QCoro::Task<ChatResult<QString>> ChatTokenService::fetchChatToken(ChatIdentity identity) {
    return fetchChatTokenWith(sources_, cache_, std::move(identity));
}

// Empties the shared object instead of swapping the pointer, so running fetches see it too. One
// already waiting for its answer still fills the slot when it succeeds.
void ChatTokenService::clearChatToken() { *cache_ = Cache{}; }

}  // namespace kestro::support_chat
