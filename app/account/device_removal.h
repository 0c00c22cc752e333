#pragma once

#include "app/account/account_callbacks.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace kestro::service {
class ApiClient;
}

namespace kestro::account {

class UserModel;

// Ends the sign-in `tokenId` of the account that `token` belongs to; the answer is the
// caller's user status. Throws ApiException on a failure and on a refusal (the reason is the
// message), so a refused removal never passes for one that happened.
QCoro::Task<UserAccount> deleteDeviceToken(service::ApiClient& client, QString token,
                                           QString tokenId);

// The user-status guarded removal: dropped while a user-status request runs; otherwise the
// returned record becomes the current one while the user is still valid, and `onSuccess`
// gets it. `token` none: the current record's. Never throws.
QCoro::Task<> unbindDevice(UserModel& model, QString tokenId, std::optional<QString> token,
                           AccountCallbacks callbacks);

}  // namespace kestro::account
