#pragma once

#include "app/core/base/json.h"

#include <QString>

#include <optional>

namespace kestro::account {

// The server's reseller record of the signed-in user. Every field is the sent value as
// text, empty when the key is missing.
struct AgentInfo {
    QString id;
    QString uid;
    QString email;
    QString usdtWalletAddress;
    QString status;  // "active", "in_review"; anything else: not a reseller
    QString activatedAt;

    bool operator==(const AgentInfo&) const = default;
};

// The record of a JSON object; none for any other value.
[[nodiscard]] std::optional<AgentInfo> agentInfoFromJson(const core::Json& value);
// The record under the answer's "agent" when that is an object, else none.
[[nodiscard]] std::optional<AgentInfo> agentInfoFromAnswer(const core::Json& data);

[[nodiscard]] bool isAgentActive(const std::optional<AgentInfo>& info);
[[nodiscard]] bool isAgentInReview(const std::optional<AgentInfo>& info);

}  // namespace kestro::account
