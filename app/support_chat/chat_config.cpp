/*
 * Gathers what a chat page needs into one ChatConfig. The base address, token and metadata are
 * stored as functions and worked out when called, while the language, support link and direct flag
 * are read once, at build time.
 */
#include "app/support_chat/chat_config.h"

#include "app/core/config/remote_config.h"
#include "app/core/config/translator.h"
#include "app/support_chat/chat_base.h"
#include "app/support_chat/chat_metadata.h"
#include "app/support_chat/chat_services.h"
#include "app/support_chat/chat_token_service.h"

namespace kestro::support_chat {

namespace {

// A null service becomes an error result, so the caller handles it like a failed fetch.
QCoro::Task<ChatResult<QString>> chatTokenOf(ChatTokenService* service, ChatIdentity identity) {
    if (!service) co_return ChatError::state(QStringLiteral("No chat token service"));
    auto fetching = service->fetchChatToken(std::move(identity));
    auto token = co_await fetching;
    co_return token;
}

}  // namespace

ChatConfig buildChatConfig(const account::UserModel* user, const core::Translator& translator) {
    ChatConfig config;
    config.identity = chatIdentityFor(user);
    config.baseUrl = [] { return chatBaseUrl(); };
    // The registry's token service lives as long as the process: pages may hold it.
    ChatTokenService* tokens = chatTokenService();
    config.tokenProvider = [tokens](ChatIdentity identity) {
        return chatTokenOf(tokens, std::move(identity));
    };
    config.invalidateToken = [tokens] {
        if (tokens) tokens->clearChatToken();
    };
    config.language = translator.language();
    config.metadataProvider = [] { return buildChatMetadata(); };
    config.httpClient = chatHttpClient();
    // Attachments are allowed by the kind of address in use now; the flag does not follow later
    // changes of baseUrl.
    config.direct = !chatBaseUsesTcp();
    config.supportLink = core::RemoteConfig::current().value("live_chat_link");
    return config;
}

}  // namespace kestro::support_chat
