#pragma once

#include "app/core/base/json.h"
#include "app/support_chat/chat_error.h"
#include "app/support_chat/chat_message.h"
#include "app/support_chat/chat_policy.h"
#include "app/support_chat/chat_session.h"

#include <QList>
#include <QStringList>

#include <optional>

namespace kestro::support_chat {

// The answer of "/poll".
struct ChatPollResult {
    QList<ChatMessage> messages;
    ChatSessionStatus session;
    qint64 cursor = 0;
    std::optional<ChatPolicy> policy;
    QStringList dropped;  // the error texts of the rows that could not be read

    friend bool operator==(const ChatPollResult&, const ChatPollResult&) = default;
};

// "cursor" not an integer: "Missing or malformed poll cursor: " and the whole answer. A
// message row that cannot be read is skipped and its error text kept in `dropped`; a
// missing or bad "session" fails the poll.
[[nodiscard]] ChatResult<ChatPollResult> chatPollResultFromJson(const core::Json& json);

}  // namespace kestro::support_chat
