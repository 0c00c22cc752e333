#include "app/support_chat/chat_policy.h"

#include "app/support_chat/chat_json_members.h"

#include <algorithm>
#include <cmath>

namespace kestro::support_chat {

namespace {

// Beyond this a whole number of seconds no longer fits the duration type safely.
constexpr double kChatLargestPollSeconds = 9.0e15;

std::optional<qint64> pollSecondsOfNumber(const core::Json& value) {
    if (detail::isChatInteger(value)) return value.get<qint64>();
    if (value.is_number_unsigned()) return std::nullopt;  // past 64 bits
    const double number = std::trunc(value.get<double>());
    if (!std::isfinite(number) || std::fabs(number) > kChatLargestPollSeconds) return std::nullopt;
    return static_cast<qint64>(number);
}

std::optional<qint64> pollSecondsOfText(const QString& text) {
    bool ok = false;
    const qint64 seconds = text.toLongLong(&ok, 10);
    if (!ok) return std::nullopt;
    // toLongLong takes surrounding spaces and a sign; digits only (after a sign) are a number.
    if (text != text.trimmed()) return std::nullopt;
    return seconds;
}

}  // namespace

std::optional<std::chrono::seconds> parsePollInterval(const core::Json& value) {
    const std::optional<qint64> seconds =
        value.is_number() ? pollSecondsOfNumber(value) : pollSecondsOfText(core::jsonText(value));
    if (!seconds || *seconds <= 0) return std::nullopt;
    if (static_cast<double>(*seconds) > kChatLargestPollSeconds) return std::nullopt;
    return std::min(std::chrono::seconds(*seconds), kChatLongestPollInterval);
}

std::optional<ChatPolicy> chatPolicyFromJson(const core::Json& json) {
    if (!json.is_object()) return std::nullopt;
    return ChatPolicy{parsePollInterval(detail::memberOrNull(json, "poll_interval"))};
}

}  // namespace kestro::support_chat
