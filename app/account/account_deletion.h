#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>

namespace kestro::service {
class ApiClient;
class ApiException;
}  // namespace kestro::service

namespace kestro::account {

class UserModel;

// Deletes the account of `token` on the server. Throws ApiException for a failed request
// and for an answer that does not say "ok" (the server kept the account).
QCoro::Task<> deleteAccountRequest(service::ApiClient& client, QString token, QString uid);

// Deletes the current account; after success (reported first) the account's local state
// goes: the user, the chat token, the stored entries, the node selection, the tunnel and the
// plans. A refused or failed request reaches `onError` through the model's error handling
// and clears nothing. Never throws.
QCoro::Task<> deleteAccount(UserModel& model,
                            std::function<void(const service::ApiException&)> onError,
                            std::function<void(bool)> onSuccess);

}  // namespace kestro::account
