/*
 * Carries out password and QR sign-ins, and the device-limit check that can precede a password
 * sign-in. Both sign-ins fill a request and pass it to `runSignIn`, which leaves the guard, the
 * status request and the callbacks to `runAccountCall`. The limit check bypasses that route: it
 * awaits its own call and reports failures itself, holding the client by shared ownership and the
 * model by a `QPointer` across the wait.
 */
#include "app/account/sign_in.h"

#include "app/account/account_call.h"
#include "app/account/sign_in_calls.h"
#include "app/account/user_model.h"
#include "app/core/base/app_log.h"
#include "app/core/base/service_registry.h"
#include "app/service/api_client.h"
#include "app/service/api_result.h"

#include <QPointer>

namespace kestro::account {

namespace {

service::ApiException signInError(const std::exception& error) {
    return service::ApiException(std::nullopt, QString::fromUtf8(error.what()), std::nullopt);
}

// The sign-in shared by both ways in: the request under the guard, then the status of the
// new token with its devices.
QCoro::Task<> runSignIn(UserModel& model, SignInRequest request, AccountCallbacks callbacks) {
    // The request moves into the closure, so the call owns its data whenever it is run. The
    // capture is const there, so `signIn` cannot move from it.
    AccountCall call = [request = std::move(request)](service::ApiClient& client) {
        return signIn(client, request);
    };
    auto run = runAccountCall(model, std::move(call),
                              AccountCallStatus{.markNew = false, .withDevices = true},
                              std::move(callbacks));
    co_await run;
}

}  // namespace

QCoro::Task<> loginWithPassword(UserModel& model, QString name, QString password,
                                std::optional<QString> tokenId, AccountCallbacks callbacks) {
    SignInRequest request;
    request.name = std::move(name);
    request.password = std::move(password);
    request.tokenId = std::move(tokenId);
    auto run = runSignIn(model, std::move(request), std::move(callbacks));
    co_await run;
}

QCoro::Task<> loginWithQr(UserModel& model, QString qrToken, std::optional<QString> tokenId,
                          AccountCallbacks callbacks) {
    SignInRequest request;
    // Name and password keep their defaults here, just as `loginWithPassword` leaves `qrToken`
    // alone; the filled members tell the two ways apart.
    request.qrToken = std::move(qrToken);
    request.tokenId = std::move(tokenId);
    auto run = runSignIn(model, std::move(request), std::move(callbacks));
    co_await run;
}

QCoro::Task<> runDeviceLimitCheck(UserModel& model, QString name, QString password,
                                  DeviceLimitCallbacks callbacks) {
    auto client = core::services().share<service::ApiClient>();  // shared: used after waits
    QPointer<UserModel> self(&model);
    std::optional<service::ApiException> failure;
    try {
        // Thrown inside the try block so that a missing client reaches `onError` handling like a
        // failed request, with an empty message.
        if (!client) throw service::ApiException(std::nullopt, QString(), std::nullopt);
        auto call = checkDeviceLimit(*client, std::move(password), std::move(name));
        const core::Json devices = co_await call;
        // Reaching the limit is a success too: the devices arrive here, and `onError` is kept for
        // failures.
        if (callbacks.onSuccess) callbacks.onSuccess(devices);
        co_return;
    } catch (const service::ApiException& error) {
        failure = error;
    } catch (const std::exception& error) {
        failure = signInError(error);
    }
    UserErrorOptions handling;
    handling.onError = callbacks.onError;
    reportUserApiFailure(self, *failure, std::move(handling));
}

}  // namespace kestro::account
