#pragma once

#include "app/core/base/json.h"
#include "app/support_chat/chat_attachment.h"
#include "app/support_chat/chat_error.h"
#include "app/support_chat/chat_reply_preview.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestro::support_chat {

// One message of a chat as the chat service sends it.
struct ChatMessage {
    qint64 id = 0;
    qint64 chatId = 0;
    std::optional<qint64> sessionId;
    std::optional<QString> authorType;  // "customer", "agent" or "ai"
    std::optional<qint64> authorId;
    std::optional<QString> content;
    QDateTime createdAt;
    QList<ChatAttachment> attachments;
    std::optional<QString> clientId;
    std::optional<QDateTime> editedAt;
    std::optional<QDateTime> deletedAt;
    std::optional<qint64> replyToMessageId;
    std::optional<ChatReplyPreview> replyTo;

    friend bool operator==(const ChatMessage&, const ChatMessage&) = default;
};

// "id" or "chat_id" not an integer, or "created_at" not a text: "Malformed message JSON: "
// and the object. One bad attachment fails the message; a "reply_to" that is not an object
// is no preview.
[[nodiscard]] ChatResult<ChatMessage> chatMessageFromJson(const core::Json& json);
[[nodiscard]] core::Json chatMessageToJson(const ChatMessage& message);
// A list of objects; any bad element fails the whole list.
[[nodiscard]] ChatResult<QList<ChatMessage>> chatMessageListFromJson(const core::Json& json);

// A page of a chat's history as read: the rows that read, the error texts of those that did
// not, and how many rows the answer held.
struct ChatMessagePage {
    QList<ChatMessage> messages;
    QStringList dropped;
    int rows = 0;

    friend bool operator==(const ChatMessagePage&, const ChatMessagePage&) = default;
};
// A list whose rows are read one by one: a row that does not read is skipped and its error
// kept, so one bad message costs only itself. Not a list: a type error.
[[nodiscard]] ChatResult<ChatMessagePage> chatMessagePageFromJson(const core::Json& json);

}  // namespace kestro::support_chat
