/*
 * Packs sign-up and password reset into closures and hands them to runAccountCall, which supplies
 * the client and runs the callbacks.
 */
#include "app/account/sign_up.h"

#include "app/account/account_call.h"
#include "app/service/api_client.h"

namespace kestro::account {

QCoro::Task<> signUpAndRefresh(UserModel& model, SignUpRequest request,
                               AccountCallbacks callbacks) {
    // The closure owns the request, and signUp takes it by value, so the running coroutine has its
    // own copy and does not depend on the closure's lifetime.
    AccountCall call = [request = std::move(request)](service::ApiClient& client) {
        return signUp(client, request);
    };
    auto run = runAccountCall(model, std::move(call), AccountCallStatus{.markNew = true, .withDevices = false}, std::move(callbacks));
    co_await run;
}

QCoro::Task<> resetPasswordAndRefresh(UserModel& model, PasswordResetRequest request,
                                      AccountCallbacks callbacks) {
    AccountCall call = [request = std::move(request)](service::ApiClient& client) {
        return resetPasswordWithCode(client, request);
    };
    auto run = runAccountCall(model, std::move(call), AccountCallStatus{}, std::move(callbacks));
    co_await run;
}

}  // namespace kestro::account
