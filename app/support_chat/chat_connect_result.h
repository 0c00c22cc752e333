#pragma once

#include "app/core/base/json.h"
#include "app/support_chat/chat_error.h"
#include "app/support_chat/chat_policy.h"

#include <optional>

namespace kestro::support_chat {

// The answer of "/connect".
struct ChatConnectResult {
    qint64 chatId = 0;
    qint64 sessionId = 0;
    bool hasOlderSessions = false;
    std::optional<ChatPolicy> policy;

    friend bool operator==(const ChatConnectResult&, const ChatConnectResult&) = default;
};

// "chat_id", "is_new_session", "session_id" and "has_older_sessions" required (type errors).
[[nodiscard]] ChatResult<ChatConnectResult> chatConnectResultFromJson(const core::Json& json);

}  // namespace kestro::support_chat
