#pragma once

#include "app/account/account_callbacks.h"
#include "app/account/sign_up_calls.h"

#include <QCoroTask>

namespace kestro::account {

class UserModel;

// Registers the account, signs in with it and installs the user status of the new token,
// marking the user as new; `callbacks.onSuccess` gets the record. Dropped (onDropped) while
// a user-status request runs. Completes once its callback ran; never throws.
QCoro::Task<> signUpAndRefresh(UserModel& model, SignUpRequest request, AccountCallbacks callbacks);
// The same for a password reset with a code.
QCoro::Task<> resetPasswordAndRefresh(UserModel& model, PasswordResetRequest request,
                                      AccountCallbacks callbacks);

}  // namespace kestro::account
