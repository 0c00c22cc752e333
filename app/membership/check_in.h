#pragma once

#include "app/core/base/execution_context.h"
#include "app/core/base/json.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

namespace kestro::account {
class UserModel;
}
namespace kestro::service {
class ApiClient;
class ApiException;
}  // namespace kestro::service

namespace kestro::membership {

// The moment after which the check-in counters should be read again, from the answers.
extern const core::ContextValue<std::optional<QDateTime>> checkInRefetchTime;

// The check-in call; with `skip` it only reads the counters. Returns the data map when its
// status is "ok", and for any status when skipping; otherwise throws the exception built
// from the data map (so the error keeps the reason, the next time and the counters).
QCoro::Task<core::Json> checkInRequest(service::ApiClient& client, QString token,
                                       bool skip = false);

// Takes the counters of an answer into the current record when all three are integers
// (the larger count), and its refetch time when it has one after the year 1.
void applyCheckInCounters(account::UserModel& user, const std::optional<core::Json>& answer);

struct CheckInCallbacks {
    std::function<void(const service::ApiException&)> onError;
    std::function<void()> onFinally;
    std::function<void(const core::Json& answer)> onDone;
};

// Checks in, then refreshes the user status; onFinally runs once the refreshed record is in,
// then onDone with the check-in answer. A failure of either reaches onError after the forced
// sign-out test. Never throws.
QCoro::Task<> checkIn(account::UserModel& user, CheckInCallbacks callbacks);

// Re-reads the counters when a host answered and the user is valid, at most once a second;
// failures are dropped. Notifies the account's listeners.
QCoro::Task<> refreshCheckInStatus(account::UserModel& user);

}  // namespace kestro::membership
