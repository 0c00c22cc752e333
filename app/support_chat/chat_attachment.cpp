/*
 * Converts attachments between the service's JSON and ChatAttachment. Reading checks the required
 * members first, then fills the record, and returns the first error instead of a half-filled
 * record; writing uses the same member names.
 */
#include "app/support_chat/chat_attachment.h"

#include "app/support_chat/chat_json_members.h"

namespace kestro::support_chat {

ChatResult<ChatAttachment> chatAttachmentFromJson(const core::Json& json) {
    if (!json.is_object()) return detail::wrongType("attachment", json, "an object");
    // These checks must stay ahead of the reads below: get would throw on a wrong type, and
    // operator[] on a const object requires the key to exist.
    if (!detail::hasInteger(json, "id") || !detail::hasInteger(json, "message_id") ||
        !detail::hasStringMember(json, "file_type") || !detail::hasStringMember(json, "file_url") ||
        !detail::hasStringMember(json, "created_at")) {
        return ChatError::parse(QStringLiteral("Malformed attachment JSON: ") +
                                core::dumpJson(json));
    }
    ChatAttachment attachment;
    attachment.id = json["id"].get<qint64>();
    attachment.messageId = json["message_id"].get<qint64>();
    attachment.fileType = core::fromStd(json["file_type"].get<std::string>());
    attachment.fileUrl = core::fromStd(json["file_url"].get<std::string>());
    auto fileName = detail::optionalText(json, "file_name");
    // Two levels: the result is an error if the member cannot be read, while a successful result
    // may still hold no value.
    if (!fileName) return fileName.error();
    attachment.fileName = std::move(*fileName);
    auto fileSize = detail::optionalInteger(json, "file_size");
    if (!fileSize) return fileSize.error();
    attachment.fileSize = *fileSize;
    // Only known to be a string so far; a text that is no date fails here.
    auto createdAt = detail::requiredDateTime(json, "created_at");
    if (!createdAt) return createdAt.error();
    attachment.createdAt = std::move(*createdAt);
    return attachment;
}

core::Json chatAttachmentToJson(const ChatAttachment& attachment) {
    return core::Json{{"id", attachment.id},
                      {"message_id", attachment.messageId},
                      {"file_type", core::toStd(attachment.fileType)},
                      {"file_url", core::toStd(attachment.fileUrl)},
                      {"file_name", detail::textOrNull(attachment.fileName)},
                      {"file_size", detail::integerOrNull(attachment.fileSize)},
                      {"created_at", detail::dateTimeOrNull(attachment.createdAt)}};
}

}  // namespace kestro::support_chat
