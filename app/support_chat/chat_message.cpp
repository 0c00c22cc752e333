/*
 * Converts chat messages between JSON and their record. Reading one message checks its identifying
 * members first, then fills the rest in sequence and stops at the first error. Two list readers
 * build on that: one fails as a whole when a row is bad, the other keeps the good rows and notes
 * the errors of the others. Writing goes the other way and leaves out members that hold nothing,
 * except for a fixed set that is written as null.
 */
#include "app/support_chat/chat_message.h"

#include "app/support_chat/chat_json_members.h"

namespace kestro::support_chat {

namespace {

ChatResult<QList<ChatAttachment>> chatMessageAttachments(const core::Json& json) {
    const auto& rows = detail::memberOrNull(json, "attachments");
    QList<ChatAttachment> attachments;
    // Missing and null both mean no attachments; any other value that is not a list is an error.
    if (rows.is_null()) return attachments;
    if (!rows.is_array()) return detail::wrongType("attachments", rows, "a list");
    for (const auto& row : rows) {
        auto attachment = chatAttachmentFromJson(row);
        // One unreadable attachment fails the whole list, and through it the message.
        if (!attachment) return attachment.error();
        attachments.append(std::move(*attachment));
    }
    return attachments;
}

ChatResult<std::optional<ChatReplyPreview>> chatMessageReplyPreview(const core::Json& json) {
    const auto& value = detail::memberOrNull(json, "reply_to");
    // More lenient than the other members: a text or number here counts as no preview instead of a
    // type error. An object that cannot be read still fails.
    if (!value.is_object()) return std::optional<ChatReplyPreview>();
    auto preview = chatReplyPreviewFromJson(value);
    if (!preview) return preview.error();
    return std::optional<ChatReplyPreview>(std::move(*preview));
}

// The optional members after the identifying ones, in the record's order.
ChatResult<void> readChatMessageMembers(const core::Json& json, ChatMessage& message) {
    // Each step returns its error at once and leaves the message half filled, so the caller must
    // drop the message on failure.
    auto sessionId = detail::optionalInteger(json, "chat_session_id");
    if (!sessionId) return sessionId.error();
    message.sessionId = *sessionId;
    auto authorType = detail::optionalText(json, "author_type");
    if (!authorType) return authorType.error();
    message.authorType = std::move(*authorType);
    auto authorId = detail::optionalInteger(json, "author_id");
    if (!authorId) return authorId.error();
    message.authorId = *authorId;
    auto content = detail::optionalText(json, "content");
    if (!content) return content.error();
    message.content = std::move(*content);
    // The caller has already made sure this is a text, so what can still fail here is its date
    // format.
    auto createdAt = detail::requiredDateTime(json, "created_at");
    if (!createdAt) return createdAt.error();
    message.createdAt = std::move(*createdAt);
    auto attachments = chatMessageAttachments(json);
    if (!attachments) return attachments.error();
    message.attachments = std::move(*attachments);
    auto clientId = detail::optionalText(json, "client_id");
    if (!clientId) return clientId.error();
    message.clientId = std::move(*clientId);
    auto editedAt = detail::optionalDateTime(json, "edited_at");
    if (!editedAt) return editedAt.error();
    message.editedAt = std::move(*editedAt);
    auto deletedAt = detail::optionalDateTime(json, "deleted_at");
    if (!deletedAt) return deletedAt.error();
    message.deletedAt = std::move(*deletedAt);
    auto replyToId = detail::optionalInteger(json, "reply_to_message_id");
    if (!replyToId) return replyToId.error();
    message.replyToMessageId = *replyToId;
    auto replyTo = chatMessageReplyPreview(json);
    if (!replyTo) return replyTo.error();
    message.replyTo = std::move(*replyTo);
    // "create", "edit" or "delete": read, not kept.
    auto event = detail::optionalText(json, "event");
    // The value is thrown away, but one of the wrong type still fails the message.
    if (!event) return event.error();
    return {};
}

}  // namespace

ChatResult<ChatMessage> chatMessageFromJson(const core::Json& json) {
    if (!json.is_object()) return detail::wrongType("message", json, "an object");
    // Must come before the direct reads below, which do no checking of their own. A record that
    // lacks one of these members gives a parse error quoting the JSON, whereas a wrong type in an
    // optional member gives a type error naming that member.
    if (!detail::hasInteger(json, "id") || !detail::hasInteger(json, "chat_id") ||
        !detail::hasStringMember(json, "created_at")) {
        return ChatError::parse(QStringLiteral("Malformed message JSON: ") + core::dumpJson(json));
    }
    ChatMessage message;
    message.id = json["id"].get<qint64>();
    message.chatId = json["chat_id"].get<qint64>();
    const auto members = readChatMessageMembers(json, message);
    // The partly filled message is discarded and only the error goes back.
    if (!members) return members.error();
    return message;
}

core::Json chatMessageToJson(const ChatMessage& message) {
    // These keys are always present, with null for an empty optional, while the ones below are
    // added only when they hold something.
    core::Json json{{"id", message.id},
                    {"chat_id", message.chatId},
                    {"chat_session_id", detail::integerOrNull(message.sessionId)},
                    {"author_type", detail::textOrNull(message.authorType)},
                    {"author_id", detail::integerOrNull(message.authorId)},
                    {"content", detail::textOrNull(message.content)},
                    {"created_at", detail::dateTimeOrNull(message.createdAt)}};
    // An empty list is left out; reading the record back gives an empty list again.
    if (!message.attachments.isEmpty()) {
        core::Json attachments = core::Json::array();
        for (const auto& attachment : message.attachments)
            attachments.push_back(chatAttachmentToJson(attachment));
        json["attachments"] = std::move(attachments);
    }
    if (message.clientId) json["client_id"] = core::toStd(*message.clientId);
    if (message.editedAt) json["edited_at"] = detail::dateTimeOrNull(message.editedAt);
    if (message.deletedAt) json["deleted_at"] = detail::dateTimeOrNull(message.deletedAt);
    if (message.replyToMessageId) json["reply_to_message_id"] = *message.replyToMessageId;
    if (message.replyTo) json["reply_to"] = chatReplyPreviewToJson(*message.replyTo);
    return json;
}

ChatResult<QList<ChatMessage>> chatMessageListFromJson(const core::Json& json) {
    if (!json.is_array()) return detail::wrongType("messages", json, "a list");
    QList<ChatMessage> messages;
    messages.reserve(static_cast<qsizetype>(json.size()));
    for (const auto& row : json) {
        auto message = chatMessageFromJson(row);
        // All or nothing: the rows already read are lost with the first bad one.
        if (!message) return message.error();
        messages.append(std::move(*message));
    }
    return messages;
}

ChatResult<ChatMessagePage> chatMessagePageFromJson(const core::Json& json) {
    if (!json.is_array()) return detail::wrongType("messages", json, "a list");
    ChatMessagePage page;
    // Counts the rows received, not those kept: three rows with one unreadable give rows 3, two
    // messages and one dropped text. A caller can thus tell the size of the page as sent even when
    // some rows fail.
    page.rows = static_cast<int>(json.size());
    page.messages.reserve(static_cast<qsizetype>(json.size()));
    for (const auto& row : json) {
        auto message = chatMessageFromJson(row);
        if (message) {
            page.messages.append(std::move(*message));
        } else {
            // A bad row costs only itself; its error text is kept in row order and the loop goes
            // on.
            page.dropped.append(message.error().text());
        }
    }
    return page;
}

}  // namespace kestro::support_chat
