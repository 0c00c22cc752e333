/*
 * Turns parsed JSON into session records, member by member, and returns the error of the first
 * member that fails. Members the records don't keep are checked as well, so a mistyped one refuses
 * the whole session. The list reader runs the single reader on each row; the poll status has a
 * reader of its own with other required members.
 */
#include "app/support_chat/chat_session.h"

#include "app/support_chat/chat_json_members.h"

namespace kestro::support_chat {

ChatResult<ChatSession> chatSessionFromJson(const core::Json& json) {
    if (!json.is_object()) return detail::wrongType("session", json, "an object");
    // Checked before the first read, so the plain get of "id" below meets an integer.
    if (!detail::hasInteger(json, "id") || !detail::hasStringMember(json, "created_at")) {
        return ChatError::parse(QStringLiteral("Malformed session JSON: ") + core::dumpJson(json));
    }
    ChatSession session;
    session.id = json["id"].get<qint64>();
    const auto createdAt = detail::requiredDateTime(json, "created_at");
    if (!createdAt) return createdAt.error();
    // Not kept: read just for its type check, as are "ended_by" and "welcome_sent" below.
    const auto chatId = detail::optionalInteger(json, "chat_id");
    if (!chatId) return chatId.error();
    const auto active = detail::optionalBoolean(json, "is_active");
    if (!active) return active.error();
    // An absent flag counts as not active here, while the poll status reader refuses an answer
    // without "is_active".
    session.active = active->value_or(false);
    auto endedAt = detail::optionalDateTime(json, "ended_at");
    if (!endedAt) return endedAt.error();
    session.endedAt = std::move(*endedAt);
    const auto endedBy = detail::optionalInteger(json, "ended_by");
    if (!endedBy) return endedBy.error();
    auto endedByType = detail::optionalText(json, "ended_by_type");
    if (!endedByType) return endedByType.error();
    session.endedByType = std::move(*endedByType);
    const auto welcomeSent = detail::optionalBoolean(json, "welcome_sent");
    if (!welcomeSent) return welcomeSent.error();
    return session;
}

ChatResult<QList<ChatSession>> chatSessionListFromJson(const core::Json& json) {
    if (!json.is_array()) return detail::wrongType("sessions", json, "a list");
    QList<ChatSession> sessions;
    sessions.reserve(static_cast<qsizetype>(json.size()));
    // An empty array gives an empty list. With three rows and a bad second one, the first is
    // dropped and the third is never read.
    for (const auto& row : json) {
        auto session = chatSessionFromJson(row);
        if (!session) return session.error();
        sessions.append(std::move(*session));
    }
    return sessions;
}

ChatResult<ChatSessionStatus> chatSessionStatusFromJson(const core::Json& json) {
    if (!json.is_object()) return detail::wrongType("session", json, "an object");
    ChatSessionStatus status;
    const auto active = detail::requiredBoolean(json, "is_active");
    if (!active) return active.error();
    status.active = *active;
    const auto sessionId = detail::requiredInteger(json, "session_id");
    if (!sessionId) return sessionId.error();
    status.sessionId = *sessionId;
    auto endedAt = detail::optionalDateTime(json, "ended_at");
    if (!endedAt) return endedAt.error();
    status.endedAt = std::move(*endedAt);
    auto endedByType = detail::optionalText(json, "ended_by_type");
    if (!endedByType) return endedByType.error();
    status.endedByType = std::move(*endedByType);
    return status;
}

}  // namespace kestro::support_chat
