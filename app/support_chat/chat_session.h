#pragma once

#include "app/core/base/json.h"
#include "app/support_chat/chat_error.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace kestro::support_chat {

// One conversation of a chat.
struct ChatSession {
    qint64 id = 0;
    bool active = false;
    std::optional<QDateTime> endedAt;
    std::optional<QString> endedByType;

    friend bool operator==(const ChatSession&, const ChatSession&) = default;
};

// "id" not an integer or "created_at" not a text: "Malformed session JSON: " and the object.
// "created_at" must still be a date-time, though it is not kept.
[[nodiscard]] ChatResult<ChatSession> chatSessionFromJson(const core::Json& json);
// A list of objects; any bad element fails the whole list.
[[nodiscard]] ChatResult<QList<ChatSession>> chatSessionListFromJson(const core::Json& json);

// The session part of a poll answer.
struct ChatSessionStatus {
    bool active = false;
    qint64 sessionId = 0;
    std::optional<QDateTime> endedAt;
    std::optional<QString> endedByType;

    friend bool operator==(const ChatSessionStatus&, const ChatSessionStatus&) = default;
};

// "is_active" and "session_id" required; a missing or mistyped one is a type error.
[[nodiscard]] ChatResult<ChatSessionStatus> chatSessionStatusFromJson(const core::Json& json);

}  // namespace kestro::support_chat
