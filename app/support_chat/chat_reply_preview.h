#pragma once

#include "app/core/base/json.h"
#include "app/support_chat/chat_error.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace kestro::support_chat {

// The quoted message inside a message.
struct ChatReplyPreview {
    qint64 id = 0;
    std::optional<qint64> sessionId;
    std::optional<QDateTime> createdAt;
    std::optional<QString> authorType;
    std::optional<qint64> authorId;
    std::optional<QString> content;
    bool truncated = false;
    bool hasAttachments = false;
    std::optional<QDateTime> deletedAt;

    friend bool operator==(const ChatReplyPreview&, const ChatReplyPreview&) = default;
};

// "id" not an integer: "Malformed reply preview JSON: " and the object.
[[nodiscard]] ChatResult<ChatReplyPreview> chatReplyPreviewFromJson(const core::Json& json);
// All nine members, null where none.
[[nodiscard]] core::Json chatReplyPreviewToJson(const ChatReplyPreview& preview);

}  // namespace kestro::support_chat
