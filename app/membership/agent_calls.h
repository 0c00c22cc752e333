#pragma once

#include "app/account/agent_info.h"
#include "app/core/base/json.h"
#include "app/membership/reward_callbacks.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace kestro::account {
class UserModel;
}
namespace kestro::service {
class ApiClient;
}

namespace kestro::membership {

inline const QString kAgentStatusKey = QStringLiteral("agent_status");
inline const QString kNotActiveAgentReason = QStringLiteral("not active agent");
inline const QString kInvalidWithdrawalInfoReason = QStringLiteral("invalid withdrawal info");
inline const QString kInvalidUsdtAddressReason = QStringLiteral("invalid usdt address");

// Whether withdrawals are offered: "agent_feature_status" as a flag, or its "withdraw" when it
// holds an object; missing counts as on.
[[nodiscard]] bool agentWithdrawEnabled();

// The three reseller requests (REST only). Each returns the answer's data map or throws an
// ApiException; a status answer "not active agent" is an answer like any other.
QCoro::Task<core::Json> fetchAgentStatus(service::ApiClient& client, QString token);
QCoro::Task<core::Json> applyForAgentRequest(service::ApiClient& client, QString token);
// The refusals "not active agent", "invalid withdrawal info" and "invalid usdt address" come
// back as their translated messages.
QCoro::Task<core::Json> updateAgentRequest(service::ApiClient& client, QString token, QString email,
                                           QString walletAddress);

using AgentCallbacks = RewardCallbacks<std::optional<account::AgentInfo>>;

// Fetches the reseller record when nothing is in flight and the last fetch is older than
// `maxAge`; failures go to the shared handling only and leave the record. Never throws.
QCoro::Task<> loadAgentStatus(
    account::UserModel& user, std::chrono::milliseconds maxAge,
    std::function<void(const std::optional<account::AgentInfo>&)> onSuccess = {});
QCoro::Task<> applyForAgent(account::UserModel& user, AgentCallbacks callbacks);
QCoro::Task<> updateAgentInfo(account::UserModel& user, QString email, QString walletAddress,
                              AgentCallbacks callbacks);

}  // namespace kestro::membership
