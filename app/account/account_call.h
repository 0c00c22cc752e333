#pragma once

#include "app/account/account_callbacks.h"
#include "app/account/user_account.h"

#include <QCoroTask>

#include <functional>

namespace kestro::service {
class ApiClient;
}

namespace kestro::account {

class UserModel;

// A request that signs a user in and answers the account: sign-in, sign-up, password reset.
using AccountCall = std::function<QCoro::Task<UserAccount>(service::ApiClient&)>;

// What the status fetch of the new token asks for.
struct AccountCallStatus {
    bool markNew = false;      // the account was just made
    bool withDevices = false;  // fetch the device list with it
};

// Under the "user_status" guard: `call`, then the status of the new token. A run the held
// guard drops calls `onDropped` only; a failure goes through the model's error handling.
QCoro::Task<> runAccountCall(UserModel& model, AccountCall call, AccountCallStatus status,
                             AccountCallbacks callbacks);

}  // namespace kestro::account
