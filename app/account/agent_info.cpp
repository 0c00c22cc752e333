/*
 * Turns the server's reseller data into a typed record and answers two questions about its status.
 * A whole answer is narrowed to its "agent" entry and passed to the object reader, where anything
 * but an object ends as no record. The status checks take that optional result directly, and
 * without a record both are false.
 */
#include "app/account/agent_info.h"

namespace kestro::account {

namespace {

QString agentField(const core::Json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() ? QString() : core::jsonText(*it);
}

}  // namespace

std::optional<AgentInfo> agentInfoFromJson(const core::Json& value) {
    if (!value.is_object()) return std::nullopt;
    AgentInfo info;
    info.id = agentField(value, "id");
    info.uid = agentField(value, "uid");
    info.email = agentField(value, "email");
    info.usdtWalletAddress = agentField(value, "usdt_wallet_address");
    info.status = agentField(value, "status");
    info.activatedAt = agentField(value, "activated_at");
    return info;
}

std::optional<AgentInfo> agentInfoFromAnswer(const core::Json& data) {
    if (!data.is_object()) return std::nullopt;
    const auto it = data.find("agent");
    return it == data.end() ? std::nullopt : agentInfoFromJson(*it);
}

bool isAgentActive(const std::optional<AgentInfo>& info) {
    // The match is exact, so "Active" gives false.
    return info && info->status == QLatin1String("active");
}

bool isAgentInReview(const std::optional<AgentInfo>& info) {
    return info && info->status == QLatin1String("in_review");
}

}  // namespace kestro::account
