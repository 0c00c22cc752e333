/*
 * Converts the quoted message inside a chat message from JSON and back, using the same member
 * names both ways. Only the id is required. Reading stops at the first malformed member and
 * returns that member's error, so a caller never gets a half-filled preview.
 */
#include "app/support_chat/chat_reply_preview.h"

#include "app/support_chat/chat_json_members.h"

namespace kestro::support_chat {

ChatResult<ChatReplyPreview> chatReplyPreviewFromJson(const core::Json& json) {
    if (!json.is_object()) return detail::wrongType("reply_to", json, "an object");
    // This check must come before the lookup below, which relies on the member being there and
    // being an integer.
    if (!detail::hasInteger(json, "id")) {
        return ChatError::parse(QStringLiteral("Malformed reply preview JSON: ") +
                                core::dumpJson(json));
    }
    ChatReplyPreview preview;
    preview.id = json["id"].get<qint64>();
    // Two layers come back, here and for the members below: the outer one tells whether the member
    // was well formed, the inner one whether it holds a value.
    auto sessionId = detail::optionalInteger(json, "chat_session_id");
    if (!sessionId) return sessionId.error();
    preview.sessionId = *sessionId;
    auto createdAt = detail::optionalDateTime(json, "created_at");
    if (!createdAt) return createdAt.error();
    preview.createdAt = std::move(*createdAt);
    auto authorType = detail::optionalText(json, "author_type");
    if (!authorType) return authorType.error();
    preview.authorType = std::move(*authorType);
    auto authorId = detail::optionalInteger(json, "author_id");
    if (!authorId) return authorId.error();
    preview.authorId = *authorId;
    auto content = detail::optionalText(json, "content");
    if (!content) return content.error();
    preview.content = std::move(*content);
    auto truncated = detail::optionalBoolean(json, "truncated");
    if (!truncated) return truncated.error();
    // A flag without a value reads as false, and so does has_attachments below. Writing the
    // preview out again then gives an explicit false.
    preview.truncated = truncated->value_or(false);
    auto hasAttachments = detail::optionalBoolean(json, "has_attachments");
    if (!hasAttachments) return hasAttachments.error();
    preview.hasAttachments = hasAttachments->value_or(false);
    auto deletedAt = detail::optionalDateTime(json, "deleted_at");
    if (!deletedAt) return deletedAt.error();
    preview.deletedAt = std::move(*deletedAt);
    return preview;
}

core::Json chatReplyPreviewToJson(const ChatReplyPreview& preview) {
    return core::Json{{"id", preview.id},
                      {"chat_session_id", detail::integerOrNull(preview.sessionId)},
                      {"created_at", detail::dateTimeOrNull(preview.createdAt)},
                      {"author_type", detail::textOrNull(preview.authorType)},
                      {"author_id", detail::integerOrNull(preview.authorId)},
                      {"content", detail::textOrNull(preview.content)},
                      {"truncated", preview.truncated},
                      {"has_attachments", preview.hasAttachments},
                      {"deleted_at", detail::dateTimeOrNull(preview.deletedAt)}};
}

}  // namespace kestro::support_chat
