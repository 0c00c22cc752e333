#pragma once

#include "app/core/base/json.h"

#include <chrono>
#include <limits>
#include <optional>

namespace kestro::support_chat {

// What the chat service says about polling.
struct ChatPolicy {
    std::optional<std::chrono::seconds> pollInterval;

    friend bool operator==(const ChatPolicy&, const ChatPolicy&) = default;
};

// The longest delay the event loop's timers hold (their milliseconds are an int): about
// 24.8 days. A longer server interval waits this long.
inline constexpr std::chrono::milliseconds kChatLongestPollDelay{std::numeric_limits<int>::max()};
inline constexpr std::chrono::seconds kChatLongestPollInterval =
    std::chrono::duration_cast<std::chrono::seconds>(kChatLongestPollDelay);

// No policy at all when `json` is not an object; never fails.
[[nodiscard]] std::optional<ChatPolicy> chatPolicyFromJson(const core::Json& json);
// A number cut to its whole part, or a text of a decimal integer; that many seconds when
// above 0 (at most kChatLongestPollInterval), else none.
[[nodiscard]] std::optional<std::chrono::seconds> parsePollInterval(const core::Json& value);

}  // namespace kestro::support_chat
