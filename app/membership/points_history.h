#pragma once

#include "app/core/base/json.h"
#include "app/membership/points_history_entry.h"

#include <QCoroTask>
#include <QString>

#include <vector>

namespace kestro::account {
class UserModel;
}
namespace kestro::service {
class ApiClient;
}

namespace kestro::membership {

inline const QString kShareHistoryKey = QStringLiteral("share_history");

// The history request; returns the answer's data map whatever its status, or throws the
// ApiException of an "error" result.
QCoro::Task<core::Json> fetchPointsHistory(service::ApiClient& client, QString token);

// Fetches the history unless a fetch runs; failures go to the shared handling only and
// leave the list. Never throws.
QCoro::Task<> loadPointsHistory(account::UserModel& user);

}  // namespace kestro::membership
