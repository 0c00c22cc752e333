#pragma once

#include "app/core/base/json.h"
#include "app/service/tunnel_http_client.h"
#include "app/support_chat/chat_client_options.h"
#include "app/support_chat/chat_error.h"

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// The steps every chat request shares: headers, time limits, status checks and decoding.
namespace kestro::support_chat {

using ChatResponse = service::HttpResponse;
using ChatHeaders = QList<QPair<QString, QString>>;

inline constexpr std::chrono::milliseconds kChatUploadLimit = std::chrono::seconds(180);

// "Authorization", "Content-Type" (left out for multipart), "X-Parlo-SDK-Version" and
// "Accept-Language", in this order.
[[nodiscard]] ChatHeaders chatHeaders(const QString& token, const QString& language,
                                      bool withContentType = true);

// A client failure as a network error ("No internet connection" when it has no text).
[[nodiscard]] ChatResult<ChatResponse> chatResultOf(service::HttpOutcome outcome);

// Runs `action` within `limit`; past it, a network error "Request timed out". Errors of the
// action pass unchanged.
QCoro::Task<ChatResult<ChatResponse>> runChatRequest(QCoro::Task<ChatResult<ChatResponse>> action,
                                                     std::chrono::milliseconds limit);
// The same for sending an upload's body.
QCoro::Task<ChatResult<void>> runUploadRequest(QCoro::Task<ChatResult<void>> action,
                                               std::chrono::milliseconds limit = kChatUploadLimit);

// One attempt: the token (its failure passes unchanged), the standard headers, then the
// request within `limit`.
QCoro::Task<ChatResult<ChatResponse>> sendChatAttempt(
    std::shared_ptr<const ChatClientOptions> options, service::HttpRequest request,
    std::chrono::milliseconds limit);
// An attempt, and after a 401 the token forgotten and one more attempt, whose answer is
// returned whatever its status.
QCoro::Task<ChatResult<ChatResponse>> authorizedChatRequest(
    std::shared_ptr<const ChatClientOptions> options, std::function<service::HttpRequest()> build,
    std::chrono::milliseconds limit);

// What a chat error answer says of itself.
struct ChatErrorBody {
    std::optional<QString> code;
    std::optional<QString> message;
    std::optional<QMap<QString, QString>> details;
};
// None when the text is not a JSON object.
[[nodiscard]] std::optional<ChatErrorBody> parseChatErrorBody(const QString& body);

// The body as text: the charset the content type names, else UTF-8.
[[nodiscard]] QString chatBodyText(const ChatResponse& response);

// 200..299 pass; any other status is an Http error with the body's message (else the whole
// body) and code.
[[nodiscard]] ChatResult<void> checkChatResponse(const ChatResponse& response);

// A checked answer's JSON: "Empty response body", "Invalid JSON"; an object's "data" member
// when it has one.
[[nodiscard]] ChatResult<core::Json> decodeChatBody(const ChatResponse& response);

// The answer read by `reader`; its failure becomes "Unexpected response shape: " and the
// failure's text.
template <typename Reader>
auto decodeChatResponse(const ChatResponse& response, Reader reader)
    -> decltype(reader(core::Json())) {
    const auto checked = checkChatResponse(response);
    if (!checked) return checked.error();
    auto value = decodeChatBody(response);
    if (!value) return value.error();
    auto record = reader(*value);
    if (!record) {
        return ChatError::parse(QStringLiteral("Unexpected response shape: ") +
                                record.error().text());
    }
    return record;
}

}  // namespace kestro::support_chat
