#include "app/account/sign_up.h"

#include "app/account/user_model.h"
#include "app/core/base/app_log.h"
#include "app/core/base/service_registry.h"
#include "app/service/api_client.h"
#include "app/service/api_result.h"
#include "app/service/freshness_marks.h"

#include <QPointer>

namespace kestro::account {

namespace {

const core::Logger signUpLog("SignUp");
const QString kSignUpGuardKey = QStringLiteral("user_status");

using AccountCall = std::function<QCoro::Task<UserAccount>(service::ApiClient&)>;

// The guard, the call, then the status of the new token; shared by both flows.
QCoro::Task<> runAccountCall(UserModel& model, AccountCall call, bool markNew,
                             AccountCallbacks callbacks) {
    auto* client = core::services().find<service::ApiClient>();
    if (!client) {
        signUpLog.warning(QStringLiteral("no API client for the account call"));
        if (callbacks.onError) {
            callbacks.onError(service::ApiException(std::nullopt, QString(), std::nullopt));
        }
        co_return;
    }
    service::RefreshOptions gate;
    gate.useServerMark = false;
    if (!service::needsRefresh(*client, kSignUpGuardKey, gate)) {
        if (callbacks.onDropped) callbacks.onDropped();
        co_return;
    }
    QPointer<UserModel> self(&model);
    service::setInFlight(*client, kSignUpGuardKey, true);
    std::optional<service::ApiException> failure;
    try {
        auto running = call(*client);
        const UserAccount signedIn = co_await running;
        if (!self) {
            service::setInFlight(*client, kSignUpGuardKey, false);
            co_return;
        }
        UserStatusOptions status;
        status.token = signedIn.token;
        status.markNew = markNew;
        status.onSuccess = callbacks.onSuccess;
        status.onError = callbacks.onError;
        auto refresh = refreshUserStatus(*self, std::move(status));
        co_await refresh;
        co_return;
    } catch (const service::ApiException& error) {
        failure = error;
    } catch (const std::exception& error) {
        failure =
            service::ApiException(std::nullopt, QString::fromUtf8(error.what()), std::nullopt);
    }
    service::setInFlight(*client, kSignUpGuardKey, false);
    if (!self) {
        if (callbacks.onError) callbacks.onError(*failure);
        co_return;
    }
    UserErrorOptions handling;
    handling.onError = callbacks.onError;
    handleUserApiError(*self, *failure, std::move(handling));
}

}  // namespace

QCoro::Task<> signUpAndRefresh(UserModel& model, SignUpRequest request,
                               AccountCallbacks callbacks) {
    AccountCall call = [request = std::move(request)](service::ApiClient& client) {
        return signUp(client, request);
    };
    auto run = runAccountCall(model, std::move(call), true, std::move(callbacks));
    co_await run;
}

QCoro::Task<> resetPasswordAndRefresh(UserModel& model, PasswordResetRequest request,
                                      AccountCallbacks callbacks) {
    AccountCall call = [request = std::move(request)](service::ApiClient& client) {
        return resetPasswordWithCode(client, request);
    };
    auto run = runAccountCall(model, std::move(call), false, std::move(callbacks));
    co_await run;
}

}  // namespace kestro::account
