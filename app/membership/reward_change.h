#pragma once

#include "app/core/base/json.h"
#include "app/membership/reward_callbacks.h"

#include <QCoroTask>
#include <QString>

#include <functional>

namespace kestro::account {
class UserModel;
}
namespace kestro::service {
class ApiClient;
}

namespace kestro::membership::detail {

using RewardRequest = std::function<QCoro::Task<core::Json>(service::ApiClient&, QString token)>;

// Sends a request that spends points; once the server accepted it the user is fetched again,
// and onFinally then onSuccess run with the request's answer whatever the refresh gave.
QCoro::Task<> runPointsSpending(account::UserModel& user, RewardRequest request,
                                RewardCallbacks<core::Json> callbacks);

}  // namespace kestro::membership::detail
