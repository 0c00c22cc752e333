#pragma once

#include "app/core/base/json.h"

#include <chrono>
#include <optional>

namespace kestro::support_chat {

// What the chat service says about polling.
struct ChatPolicy {
    std::optional<std::chrono::seconds> pollInterval;

    friend bool operator==(const ChatPolicy&, const ChatPolicy&) = default;
};

// No policy at all when `json` is not an object; never fails.
[[nodiscard]] std::optional<ChatPolicy> chatPolicyFromJson(const core::Json& json);
// A number cut to its whole part, or a text of a decimal integer; that many seconds when
// above 0, else none.
[[nodiscard]] std::optional<std::chrono::seconds> parsePollInterval(const core::Json& value);

}  // namespace kestro::support_chat
