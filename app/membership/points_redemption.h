#pragma once

#include "app/core/base/json.h"
#include "app/membership/reward_callbacks.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace kestro::account {
class UserModel;
}
namespace kestro::service {
class ApiClient;
}

namespace kestro::membership {

struct Plan;

inline const QString kNotEnoughScoreReason = QStringLiteral("not enough score");
inline const QString kRedeemMethodPlan = QStringLiteral("plan");

// The plan's price entry "points" read as a whole number; none when it is missing or not
// an integer (12.5 and "" are not).
[[nodiscard]] std::optional<qint64> planPointsPrice(const Plan& plan);
// The points a plan costs: a tenth of its price entry, rounded down; 0 without a price.
[[nodiscard]] qint64 planPointsNeeded(const Plan& plan);
// "point_count" for one point, else "point_count_plural", filled with the count.
[[nodiscard]] QString pointCountText(qint64 count);
// The picker entry of a points plan: name, devices and points.
[[nodiscard]] QString planOptionLabel(const Plan& plan);

// The redemption request; returns the data map of an "ok" answer, else throws (the refusal's
// reason as the message).
QCoro::Task<core::Json> redeemPointsRequest(service::ApiClient& client, QString token, QString pid,
                                            QString method);

// Redeems, then refreshes the user so that the balance and plan time show. A redemption the
// server accepted reports success even when the refresh fails; that failure takes the shared
// handling on its own. Never throws.
QCoro::Task<> redeemPoints(account::UserModel& user, QString pid, QString method,
                           RewardCallbacks<core::Json> callbacks);

}  // namespace kestro::membership
