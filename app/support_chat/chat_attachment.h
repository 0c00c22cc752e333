#pragma once

#include "app/core/base/json.h"
#include "app/support_chat/chat_error.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace kestro::support_chat {

// A file a chat message carries.
struct ChatAttachment {
    qint64 id = 0;
    qint64 messageId = 0;
    QString fileType;
    QString fileUrl;
    std::optional<QString> fileName;
    std::optional<qint64> fileSize;  // bytes
    QDateTime createdAt;

    friend bool operator==(const ChatAttachment&, const ChatAttachment&) = default;
};

// A required member missing or of another type: "Malformed attachment JSON: " and the object.
[[nodiscard]] ChatResult<ChatAttachment> chatAttachmentFromJson(const core::Json& json);
// All seven members, "file_name" and "file_size" null when none.
[[nodiscard]] core::Json chatAttachmentToJson(const ChatAttachment& attachment);

}  // namespace kestro::support_chat
