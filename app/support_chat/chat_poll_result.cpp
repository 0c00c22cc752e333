/*
 * Turns the JSON answer of a poll into a typed result, tolerant of bad message rows but strict
 * about the rest of the frame. The cursor is checked first, then the rows are read one by one,
 * then the session and the policy.
 */
#include "app/support_chat/chat_poll_result.h"

#include "app/support_chat/chat_json_members.h"

namespace kestro::support_chat {

ChatResult<ChatPollResult> chatPollResultFromJson(const core::Json& json) {
    if (!detail::hasInteger(json, "cursor")) {
        return ChatError::parse(QStringLiteral("Missing or malformed poll cursor: ") +
                                core::dumpJson(json));
    }
    ChatPollResult result;
    result.cursor = json["cursor"].get<qint64>();

    const auto& rows = detail::memberOrNull(json, "messages");
    // Null counts as no messages; any other value that is not a list fails the poll.
    if (!rows.is_null() && !rows.is_array()) return detail::wrongType("messages", rows, "a list");
    if (rows.is_array()) {
        for (const auto& row : rows) {
            auto message = chatMessageFromJson(row);
            if (message) {
                result.messages.append(std::move(*message));
            } else {
                result.dropped.append(message.error().text());
            }
        }
    }

    const auto& session = detail::memberOrNull(json, "session");
    // A failure here also discards the rows already read above.
    if (!session.is_object()) return detail::wrongType("session", session, "an object");
    auto status = chatSessionStatusFromJson(session);
    if (!status) return status.error();
    result.session = std::move(*status);
    result.policy = chatPolicyFromJson(detail::memberOrNull(json, "policy"));
    return result;
}

}  // namespace kestro::support_chat
