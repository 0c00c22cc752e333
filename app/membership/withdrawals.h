#pragma once

#include "app/account/agent_info.h"
#include "app/account/withdrawal_option.h"
#include "app/core/base/json.h"
#include "app/membership/reward_callbacks.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <optional>

namespace kestro::account {
class UserModel;
}
namespace kestro::service {
class ApiClient;
}

namespace kestro::membership {

inline const QString kWithdrawalOptionsKey = QStringLiteral("withdrawal_options");

// The two withdrawal requests (REST only); each returns the data map of an "ok" answer, else
// throws (a refusal's reason as the message).
QCoro::Task<core::Json> fetchWithdrawalOptions(service::ApiClient& client, QString token);
QCoro::Task<core::Json> usdtWithdrawRequest(service::ApiClient& client, QString token,
                                            QString optionId);

// Fetches the options when nothing is in flight and the last fetch is older than `maxAge`;
// failures go to the shared handling only. Never throws.
QCoro::Task<> loadWithdrawalOptions(account::UserModel& user, std::chrono::milliseconds maxAge);

// Withdraws, then refreshes the user. A withdrawal the server accepted reports success even
// when the refresh fails; that failure takes the shared handling on its own. Never throws.
QCoro::Task<> withdrawPoints(account::UserModel& user, QString optionId,
                             RewardCallbacks<core::Json> callbacks);

// The picker entry of an option: its points and the amount in its currency.
[[nodiscard]] QString withdrawalOptionLabel(const account::WithdrawalOption& option);

// Why a withdrawal cannot start, checked on the device in this order: not an active
// reseller, too few points, no wallet address; empty when it may.
[[nodiscard]] QString withdrawalRefusal(const std::optional<account::AgentInfo>& agent,
                                        qint64 balance,
                                        const std::optional<account::WithdrawalOption>& option);

}  // namespace kestro::membership
