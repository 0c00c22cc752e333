/*
 * Reads the JSON of a connect answer member by member and stops at the first that is missing or of
 * the wrong type, so the caller gets either that error or a fully read result.
 */
#include "app/support_chat/chat_connect_result.h"

#include "app/support_chat/chat_json_members.h"

namespace kestro::support_chat {

ChatResult<ChatConnectResult> chatConnectResultFromJson(const core::Json& json) {
    if (!json.is_object()) return detail::wrongType("connect answer", json, "an object");
    ChatConnectResult result;
    const auto chatId = detail::requiredInteger(json, "chat_id");
    if (!chatId) return chatId.error();
    result.chatId = *chatId;
    // Its type is checked; the client has no use for its value.
    const auto newSession = detail::requiredBoolean(json, "is_new_session");
    if (!newSession) return newSession.error();
    const auto sessionId = detail::requiredInteger(json, "session_id");
    if (!sessionId) return sessionId.error();
    result.sessionId = *sessionId;
    const auto older = detail::requiredBoolean(json, "has_older_sessions");
    if (!older) return older.error();
    result.hasOlderSessions = *older;
    // A missing policy does not fail the connect: the client then hands the poller no interval of
    // its own.
    result.policy = chatPolicyFromJson(detail::memberOrNull(json, "policy"));
    return result;
}

}  // namespace kestro::support_chat
