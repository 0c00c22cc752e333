/*
 * Builds the chat's HTTP client from the production base and the chat's limit; the caller owns the
 * result.
 */
#include "app/support_chat/chat_http_client.h"

#include "app/support_chat/chat_base.h"
#include "app/support_chat/chat_constants.h"

namespace kestro::support_chat {

std::unique_ptr<ChatHttpClient> makeChatHttpClient() {
    return std::make_unique<ChatHttpClient>(productionChatBase(), kChatHttpClientLimit);
}

}  // namespace kestro::support_chat
