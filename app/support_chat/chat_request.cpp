/*
 * Sends chat requests with a bearer token under a time limit and turns the answers into text,
 * errors or JSON. authorizedChatRequest runs sendChatAttempt through runChatRequest, and once more
 * if the service answers 401. A request that got any HTTP answer counts as a success up to that
 * point: checkChatResponse judges the status and decodeChatBody reads the body, each as a separate
 * step.
 */
#include "app/support_chat/chat_request.h"

#include "app/core/base/async.h"

#include <QStringDecoder>

namespace kestro::support_chat {

namespace {

const QString kChatTimedOut = QStringLiteral("Request timed out");
const QString kChatNoConnection = QStringLiteral("No internet connection");
constexpr int kChatUnauthorized = 401;
constexpr int kChatFirstSuccess = 200;
constexpr int kChatLastSuccess = 299;

// Strings as they are; anything else in its JSON text form.
QString chatTextForm(const core::Json& value) {
    return value.is_string() ? core::fromStd(value.get<std::string>()) : core::dumpJson(value);
}

// A null member counts as absent, and a number is kept as text: a code of 42 becomes "42".
std::optional<QString> chatMemberText(const core::Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    return chatTextForm(*it);
}

// The first part of the header is the media type and is skipped. From application/json;
// charset="utf-8" this returns utf-8 without the quotes; with no charset it returns an empty text.
QString chatCharset(const ChatResponse& response) {
    const QString type = response.headers.value(QStringLiteral("content-type"));
    for (const QString& parameter : type.split(QLatin1Char(';')).mid(1)) {
        const QString trimmed = parameter.trimmed();
        if (trimmed.startsWith(QLatin1String("charset="), Qt::CaseInsensitive)) {
            QString name = trimmed.mid(8).trimmed();
            if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) &&
                name.endsWith(QLatin1Char('"'))) {
                name = name.mid(1, name.size() - 2);
            }
            return name;
        }
    }
    return {};
}

}  // namespace

ChatHeaders chatHeaders(const QString& token, const QString& language, bool withContentType) {
    ChatHeaders headers;
    headers.append({QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token});
    if (withContentType) {
        headers.append({QStringLiteral("Content-Type"), QStringLiteral("application/json")});
    }
    headers.append({QStringLiteral("X-Parlo-SDK-Version"), kChatSdkVersion});
    headers.append({QStringLiteral("Accept-Language"), chatLanguageCode(language)});
    return headers;
}

// Only a transport failure becomes an error here; a response with status 500 passes through as a
// response.
ChatResult<ChatResponse> chatResultOf(service::HttpOutcome outcome) {
    if (auto* failure = std::get_if<service::HttpClientError>(&outcome)) {
        return ChatError::network(failure->message.isEmpty() ? kChatNoConnection
                                                             : failure->message);
    }
    return std::get<service::HttpResponse>(std::move(outcome));
}

// The outer result is empty when the time ran out; otherwise the action's own answer or error is
// passed on unchanged.
QCoro::Task<ChatResult<ChatResponse>> runChatRequest(QCoro::Task<ChatResult<ChatResponse>> action,
                                                     std::chrono::milliseconds limit) {
    auto bounded = core::withTimeout(std::move(action), limit);
    auto result = co_await bounded;
    if (!result) co_return ChatError::network(kChatTimedOut);
    co_return std::move(*result);
}

QCoro::Task<ChatResult<void>> runUploadRequest(QCoro::Task<ChatResult<void>> action,
                                               std::chrono::milliseconds limit) {
    auto bounded = core::withTimeout(std::move(action), limit);
    auto result = co_await bounded;
    if (!result) co_return ChatError::network(kChatTimedOut);
    co_return std::move(*result);
}

// The parameters are taken by value because the coroutine still uses them after its awaits, when a
// caller's references could be gone.
QCoro::Task<ChatResult<ChatResponse>> sendChatAttempt(
    std::shared_ptr<const ChatClientOptions> options, service::HttpRequest request,
    std::chrono::milliseconds limit) {
    if (!options->httpClient || !options->token) {
        co_return ChatError::state(QStringLiteral("The chat has no HTTP client or token source"));
    }
    // The token is asked for on each attempt, so a retry can pick up a new one after the old was
    // invalidated.
    auto fetching = options->token();
    auto token = co_await fetching;
    if (!token) co_return token.error();
    // The common headers go in front of those the request already carries.
    request.headers = chatHeaders(*token, options->language) + request.headers;
    request.limit = limit;
    auto sending = service::tunnelClientSend(*options->httpClient, std::move(request));
    auto outcome = co_await sending;
    co_return chatResultOf(std::move(outcome));
}

// The request comes from a builder because each attempt consumes its own. Each attempt also gets
// the full limit, token fetch included, so a limit of 10 s can mean about 20 s in all. A second
// 401 is returned as it is.
QCoro::Task<ChatResult<ChatResponse>> authorizedChatRequest(
    std::shared_ptr<const ChatClientOptions> options, std::function<service::HttpRequest()> build,
    std::chrono::milliseconds limit) {
    auto first = runChatRequest(sendChatAttempt(options, build(), limit), limit);
    auto answer = co_await first;
    if (!answer || answer->status != kChatUnauthorized) co_return answer;
    if (options->invalidateToken) options->invalidateToken();
    auto second = runChatRequest(sendChatAttempt(options, build(), limit), limit);
    auto retried = co_await second;
    co_return retried;
}

// Text that is not a JSON object gives nothing, while an object without the known members gives a
// body with all of them unset.
std::optional<ChatErrorBody> parseChatErrorBody(const QString& body) {
    auto parsed = core::parseJson(body);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    ChatErrorBody error;
    error.code = chatMemberText(*parsed, "code");
    error.message = chatMemberText(*parsed, "message");
    const auto details = parsed->find("details");
    // Details of another shape are ignored and do not spoil the code and message.
    if (details != parsed->end() && details->is_object()) {
        QMap<QString, QString> entries;
        for (const auto& [key, value] : details->items())
            entries.insert(core::fromStd(key), chatTextForm(value));
        error.details = std::move(entries);
    }
    return error;
}

QString chatBodyText(const ChatResponse& response) {
    const QString charset = chatCharset(response);
    if (!charset.isEmpty()) {
        QStringDecoder decoder(charset.toLatin1().constData());
        // A charset name the decoder does not know falls back to UTF-8 below.
        if (decoder.isValid()) return decoder.decode(response.body);
    }
    return QString::fromUtf8(response.body);
}

ChatResult<void> checkChatResponse(const ChatResponse& response) {
    if (response.status >= kChatFirstSuccess && response.status <= kChatLastSuccess) return {};
    const QString text = chatBodyText(response);
    const auto body = parseChatErrorBody(text);
    const std::optional<QString> message = body ? body->message : std::nullopt;
    // Without a message member the whole body text serves as the message: a 404 with the plain
    // body "Not here" reports "Not here" and no code.
    return ChatError::http(response.status, message.value_or(text),
                           body ? body->code : std::nullopt);
}

ChatResult<core::Json> decodeChatBody(const ChatResponse& response) {
    const QString text = chatBodyText(response);
    if (text.isEmpty()) return ChatError::parse(QStringLiteral("Empty response body"));
    auto parsed = core::parseJson(text);
    if (!parsed) return ChatError::parse(QStringLiteral("Invalid JSON"));
    // An object with a "data" member is treated as an envelope: {"data": [1], "x": 2} yields [1]
    // and the rest is dropped. Other JSON is returned whole.
    if (parsed->is_object()) {
        const auto data = parsed->find("data");
        if (data != parsed->end()) return core::Json(std::move(*data));
    }
    return std::move(*parsed);
}

}  // namespace kestro::support_chat
