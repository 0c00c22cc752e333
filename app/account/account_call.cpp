/*
 * Runs a request that signs a user in, then fetches the status of the token it returned. The run
 * passes the gate, marks the guard key as in flight, awaits the request and hands the token and
 * callbacks to refreshUserStatus. Exceptions from either stage are turned into one ApiException
 * and reported after the try block.
 */
#include "app/account/account_call.h"

#include "app/account/user_model.h"
#include "app/core/base/app_log.h"
#include "app/core/base/service_registry.h"
#include "app/service/api_client.h"
#include "app/service/api_result.h"
#include "app/service/freshness_marks.h"

#include <QPointer>

namespace kestro::account {

namespace {

const core::Logger accountCallLog("AccountCall");
// The contact change uses the same key, so a sign-in and a contact confirmation keep each other
// out.
const QString kAccountCallGuardKey = QStringLiteral("user_status");

}  // namespace

QCoro::Task<> runAccountCall(UserModel& model, AccountCall call, AccountCallStatus status,
                             AccountCallbacks callbacks) {
    auto client = core::services().share<service::ApiClient>();  // shared: used after waits
    if (!client) {
        accountCallLog.warning(QStringLiteral("no API client for the account call"));
        if (callbacks.onError) {
            callbacks.onError(service::ApiException(std::nullopt, QString(), std::nullopt));
        }
        co_return;
    }
    service::RefreshOptions gate;
    gate.useServerMark = false;
    if (!service::needsRefresh(*client, kAccountCallGuardKey, gate)) {
        if (callbacks.onDropped) callbacks.onDropped();
        co_return;
    }
    QPointer<UserModel> self(&model);
    service::setInFlight(*client, kAccountCallGuardKey, true);
    std::optional<service::ApiException> failure;
    try {
        auto running = call(*client);
        const UserAccount signedIn = co_await running;
        // The model may be destroyed during the wait; the status fetch needs a live one, so the
        // run releases the mark and ends.
        if (!self) {
            service::setInFlight(*client, kAccountCallGuardKey, false);
            co_return;
        }
        UserStatusOptions fetch;
        fetch.token = signedIn.token;
        fetch.markNew = status.markNew;
        fetch.withDevices = status.withDevices;
        // The callbacks are copied, not moved, because the failure path below still needs onError.
        fetch.onSuccess = callbacks.onSuccess;
        fetch.onError = callbacks.onError;
        auto refresh = refreshUserStatus(*self, std::move(fetch));
        co_await refresh;
        co_return;
    } catch (const service::ApiException& error) {
        failure = error;
    } catch (const std::exception& error) {
        failure =
            service::ApiException(std::nullopt, QString::fromUtf8(error.what()), std::nullopt);
    }
    // Released before the report, so an onError that starts another account call does not meet
    // this run's mark.
    service::setInFlight(*client, kAccountCallGuardKey, false);
    UserErrorOptions handling;
    handling.onError = callbacks.onError;
    reportUserApiFailure(self, *failure, std::move(handling));
}


}  // namespace kestro::account
