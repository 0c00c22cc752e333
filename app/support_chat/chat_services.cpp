/*
 * Enters the chat's HTTP client, the file picker and the token service into a registry as lazy
 * entries, and looks two of them up again for callers. Each entry has its own check, so a repeated
 * run adds just what is absent. Making the token service looks up the HTTP client too.
 */
#include "app/support_chat/chat_services.h"

#include "app/core/base/service_registry.h"
#include "app/core/config/remote_config.h"
#include "app/platform/file_picker.h"
#include "app/support_chat/chat_base.h"
#include "app/support_chat/chat_http_client.h"
#include "app/support_chat/chat_token_service.h"

namespace kestro::support_chat {

void registerChatServices(core::ServiceRegistry& registry) {
    if (!registry.isRegistered<ChatHttpClient>()) {
        registry.registerLazy<ChatHttpClient>([] { return makeChatHttpClient(); });
    }
    if (!registry.isRegistered<platform::FilePicker>()) {
        registry.registerLazy<platform::FilePicker>(
            [] { return std::make_unique<platform::QtFilePicker>(); });
    }
    if (!registry.isRegistered<ChatTokenService>()) {
        registry.registerLazy<ChatTokenService>([] {
            ChatTokenService::Sources sources;
            // Passed as functions, so a base URL or client id that changes later still reaches a
            // service already made.
            sources.baseUrl = [] { return chatBaseUrl(); };
            sources.clientId = [] { return core::RemoteConfig::current().chatClientId; };
            // A plain pointer is kept, so the client must outlive the token service.
            sources.httpClient = chatHttpClient();
            return std::make_unique<ChatTokenService>(std::move(sources));
        });
    }
}

ChatHttpClient* chatHttpClient() { return core::services().find<ChatHttpClient>(); }

ChatTokenService* chatTokenService() { return core::services().find<ChatTokenService>(); }

}  // namespace kestro::support_chat
