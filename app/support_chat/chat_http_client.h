#pragma once

#include "app/service/tunnel_http_client.h"

#include <memory>

namespace kestro::support_chat {

// The registry's HTTP client of the chat: "tcp" addresses over the own transport, the rest
// through a platform client. One serves every chat page until the process ends.
class ChatHttpClient : public service::TunnelHttpClient {
public:
    using TunnelHttpClient::TunnelHttpClient;
};

// Made for the production chat base with the chat's 30 s limit.
[[nodiscard]] std::unique_ptr<ChatHttpClient> makeChatHttpClient();

}  // namespace kestro::support_chat
