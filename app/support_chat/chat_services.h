#pragma once

namespace kestro::core {
class ServiceRegistry;
}

namespace kestro::support_chat {

class ChatHttpClient;
class ChatTokenService;

// Registers the chat HTTP client and the chat token service, each made on first use and
// kept for the life of the execution context (a second registration run keeps them, and
// with them the token cache).
void registerChatServices(core::ServiceRegistry& registry);

// The registry's instances of the calling context, made now when needed; null when they are
// not registered.
[[nodiscard]] ChatHttpClient* chatHttpClient();
[[nodiscard]] ChatTokenService* chatTokenService();

}  // namespace kestro::support_chat
