#pragma once

#include "app/support_chat/chat_client_options.h"
#include "app/support_chat/chat_connect_result.h"
#include "app/support_chat/chat_error.h"
#include "app/support_chat/chat_message.h"
#include "app/support_chat/chat_poll_result.h"
#include "app/support_chat/chat_request.h"
#include "app/support_chat/chat_session.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

namespace kestro::support_chat {

struct ChatApiLimits {  // tests pass shorter ones
    // Sending a multipart body, then reading its answer.
    std::chrono::milliseconds uploadSend = kChatUploadLimit;
    std::chrono::milliseconds uploadAnswer = std::chrono::seconds(30);
};

// The chat service's REST client: one call per endpoint under the API base, each with fresh
// standard headers, its time limit, the status check and the answer read into records. Calls
// may overlap; each keeps what it needs, so the API may go while a call is running. The calls
// are virtual so that the chat client can be driven by a scripted API in tests.
class ChatApi {
public:
    explicit ChatApi(ChatClientOptions options, ChatApiLimits limits = {});
    virtual ~ChatApi() = default;

    [[nodiscard]] const ChatClientOptions& options() const { return *options_; }

    virtual QCoro::Task<ChatResult<ChatConnectResult>> apiConnect() const;
    virtual QCoro::Task<ChatResult<void>> apiSendMessage(qint64 chatId,
                                                         std::optional<QString> content,
                                                         QString clientId,
                                                         std::optional<qint64> replyTo = {}) const;
    // Not retried after a 401.
    virtual QCoro::Task<ChatResult<void>> apiSendMessageWithFiles(
        qint64 chatId, QString clientId, QStringList paths, std::optional<qint64> replyTo = {},
        std::optional<QString> content = {}) const;
    // A row that does not read is skipped and named in the page's `dropped`.
    virtual QCoro::Task<ChatResult<ChatMessagePage>> apiFetchMessages(
        qint64 chatId, QString sessionId, std::optional<int> page = {},
        std::optional<int> limit = {}) const;
    virtual QCoro::Task<ChatResult<ChatPollResult>> apiPoll(
        qint64 chatId, std::optional<qint64> cursor = {},
        std::optional<QString> sessionId = {}) const;
    virtual QCoro::Task<ChatResult<QList<ChatSession>>> apiFetchSessions(qint64 chatId) const;
    virtual QCoro::Task<ChatResult<void>> apiEndSession(qint64 chatId) const;

private:
    std::shared_ptr<const ChatClientOptions> options_;
    ChatApiLimits limits_;
};

// The options' API base ("<chat base>/api/v1/users").
[[nodiscard]] QString chatApiBase(const ChatClientOptions& options);

}  // namespace kestro::support_chat
