#pragma once

#include "app/core/base/json.h"
#include "app/support_chat/chat_constants.h"
#include "app/support_chat/chat_error.h"
#include "app/support_chat/chat_identity.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace kestro::account {
class UserModel;
}
namespace kestro::core {
class Translator;
}

namespace kestro::support_chat {

class ChatHttpClient;

// Who is chatting and how the chat service is reached, as one chat page sees it.
struct ChatConfig {
    ChatIdentity identity;
    std::function<QString()> baseUrl;  // evaluated at every call
    std::function<QCoro::Task<ChatResult<QString>>(ChatIdentity)> tokenProvider;
    std::function<void()> invalidateToken;
    QString language;  // "en" or "zh_hans"
    std::function<QCoro::Task<core::Json>()> metadataProvider;
    std::chrono::milliseconds pollInterval = kChatPollInterval;
    std::chrono::milliseconds requestTimeout = kChatRequestTimeout;
    ChatHttpClient* httpClient = nullptr;
    bool direct = true;  // the chat base is no own-transport address: attachments can go
    std::optional<QString> supportLink;  // "live_chat_link"; none when the key is absent
};

// The configuration of the account `user` holds (null: signed out), bound to the registry's
// chat token service and HTTP client.
[[nodiscard]] ChatConfig buildChatConfig(const account::UserModel* user,
                                         const core::Translator& translator);

}  // namespace kestro::support_chat
