#pragma once

#include "app/support_chat/chat_constants.h"
#include "app/support_chat/chat_error.h"
#include "app/support_chat/chat_identity.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace kestro::service {
class TunnelHttpClient;
}

namespace kestro::support_chat {

// Trades the app's account token and the chat identity for the chat service's short-lived
// access token, and keeps the last one (one slot) until it expires, another identity asks,
// or it is forgotten. Never stored, never logged.
class ChatTokenService {
public:
    struct Sources {
        std::function<QString()> baseUrl;   // read at every fetch
        std::function<QString()> clientId;  // "parlo_client_id", read at every fetch
        std::chrono::milliseconds requestTimeout = kChatRequestTimeout;
        service::TunnelHttpClient* httpClient = nullptr;
        std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
    };

    explicit ChatTokenService(Sources sources);

    // The cached token while it is valid for this external id, else a new one. A failure
    // leaves the cache as it was.
    QCoro::Task<ChatResult<QString>> fetchChatToken(ChatIdentity identity);
    void clearChatToken();

    [[nodiscard]] std::optional<QString> cachedToken() const { return cache_->token; }
    [[nodiscard]] std::optional<QString> cachedExternalId() const { return cache_->externalId; }
    [[nodiscard]] std::optional<QDateTime> expiresAt() const { return cache_->expiresAt; }

    struct Cache {
        std::optional<QString> token;
        std::optional<QString> externalId;
        std::optional<QDateTime> expiresAt;
    };

private:
    std::shared_ptr<const Sources> sources_;
    std::shared_ptr<Cache> cache_ = std::make_shared<Cache>();
};

}  // namespace kestro::support_chat
