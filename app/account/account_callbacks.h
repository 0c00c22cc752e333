#pragma once

#include "app/account/user_account.h"

#include <functional>

namespace kestro::service {
class ApiException;
}

namespace kestro::account {

// How an account operation of `UserModel` reports back. Exactly one callback runs, except
// after a forced sign-out, which takes over and runs none.
struct AccountCallbacks {
    std::function<void(const UserAccount&)> onSuccess;
    std::function<void(const service::ApiException&)> onError;
    // Another user-status request was running, so this one was dropped before it started.
    std::function<void()> onDropped;
};

}  // namespace kestro::account
