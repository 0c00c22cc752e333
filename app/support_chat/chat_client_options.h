#pragma once

#include "app/core/base/json.h"
#include "app/support_chat/chat_constants.h"
#include "app/support_chat/chat_enums.h"
#include "app/support_chat/chat_error.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace kestro::service {
class TunnelHttpClient;
}

namespace kestro::support_chat {

// Who connects to the chat: the body of "/connect".
struct ChatUser {
    QString sub;  // the identity's external id
    ParloLoginState loginState = ParloLoginState::LoggedOut;
    QString name;
    QString email;
};

// What one chat page's client and API work with.
struct ChatClientOptions {
    // The chat base address followed by "/api/v1/users", computed at each call.
    std::function<QString()> apiBase;
    // The chat access token, fetched for every attempt (the token service caches it).
    std::function<QCoro::Task<ChatResult<QString>>()> token;
    // Forgets the cached token; called after a 401.
    std::function<void()> invalidateToken;
    ChatUser user;
    std::chrono::milliseconds defaultPollInterval = kChatPollInterval;
    QString language;  // the app language up to its first "_": "en", "zh"
    // The connect request's "metadata"; none or an empty object sends an empty one.
    std::function<QCoro::Task<std::optional<core::Json>>()> metadata;
    std::chrono::milliseconds requestTimeout = kChatRequestTimeout;
    service::TunnelHttpClient* httpClient = nullptr;  // the registry's, alive for the process
};

// The app language code up to its first "_": "zh_hans" gives "zh".
[[nodiscard]] QString chatLanguageCode(const QString& appLanguage);

}  // namespace kestro::support_chat
