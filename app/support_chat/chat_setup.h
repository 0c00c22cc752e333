#pragma once

#include "app/support_chat/chat_config.h"
#include "app/support_chat/chat_theme.h"

namespace kestro::support_chat {

// What the chat page hands its chat view.
struct ChatSetup {
    ChatConfig config;
    ChatTheme theme;
};

}  // namespace kestro::support_chat
