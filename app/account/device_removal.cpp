/*
 * Ends one of the account's sign-ins on the server and updates the current user from the answer.
 * The guarded entry point wraps the plain server call with an in-flight mark, the saving of the
 * returned record and the callbacks. The mark is set before the request and taken off on success
 * and on failure. The model may go away during a wait, so it is reached through a guarded pointer
 * afterwards.
 */
#include "app/account/device_removal.h"

#include "app/account/sign_in_reply.h"
#include "app/account/user_model.h"
#include "app/core/base/app_log.h"
#include "app/core/base/service_registry.h"
#include "app/service/api_client.h"
#include "app/service/api_result.h"

#include <QPointer>

namespace kestro::account {

namespace {

const core::Logger deviceRemovalLog("DeviceRemoval");
const QString kRemovalGuardKey = QStringLiteral("user_status");

service::ApiException removalFailure(const QString& message) {
    return service::ApiException(std::nullopt, message, std::nullopt);
}

}  // namespace

QCoro::Task<UserAccount> deleteDeviceToken(service::ApiClient& client, QString token,
                                           QString tokenId) {
    const auto held = service::holdClient(client);
    service::RequestOptions options;
    options.params = core::Json{{"token", core::toStd(token)}, {"tid", core::toStd(tokenId)}};
    const QString path = service::choosePath(QStringLiteral("/api/v3/user/token/delete"),
                                             QStringLiteral("/api/app/user/token/delete"));
    auto call = service::apiRequest(client, path, std::move(options));
    const core::Json result = co_await call;
    const SignInReply reply = readSignInReply(result);
    // A failure carries an error map, a refusal only a reason; throwing for both keeps either from
    // being read as a user record.
    if (reply.kind == SignInReply::Kind::Failed) throw service::apiExceptionFromError(reply.error);
    if (reply.kind == SignInReply::Kind::Refused) throw removalFailure(reply.reason);
    // The answer may leave the caller's token out of its "token" map: the sign-in it
    // describes is the one that sent the request.
    core::Json data = reply.data;
    // There are three cases: without a usable map a new one is made with the caller's token, a map
    // with an empty token gets it filled in beside its other keys, and a token the server sent
    // stays.
    auto signIn = data.find("token");
    if (signIn == data.end() || !signIn->is_object()) {
        data["token"] = core::Json{{"token", core::toStd(token)}};
    } else if (core::jsonString(*signIn, "token").isEmpty()) {
        (*signIn)["token"] = core::toStd(token);
    }
    co_return userAccountFromReply(data);
}

QCoro::Task<> unbindDevice(UserModel& model, QString tokenId, std::optional<QString> token,
                           AccountCallbacks callbacks) {
    auto client = core::services().share<service::ApiClient>();  // shared: used after waits
    if (!client) {
        deviceRemovalLog.warning(QStringLiteral("no API client for the device removal"));
        if (callbacks.onError) callbacks.onError(removalFailure(QString()));
        co_return;
    }
    service::RefreshOptions gate;
    gate.useServerMark = false;
    // No wait lies between this test and setting the mark, so a second call on the same thread
    // cannot slip in. A dropped call leaves the mark alone, as it belongs to the running request.
    if (!service::needsRefresh(*client, kRemovalGuardKey, gate)) {
        if (callbacks.onDropped) callbacks.onDropped();
        co_return;
    }
    QPointer<UserModel> self(&model);
    service::setInFlight(*client, kRemovalGuardKey, true);
    const QString sent = token ? *token : (model.user() ? model.user()->token : QString());
    std::optional<service::ApiException> failure;
    try {
        auto removal = deleteDeviceToken(*client, sent, tokenId);
        UserAccount account = co_await removal;
        // The user may have signed out during the wait; storing the record then would bring the
        // sign-in back.
        if (self && self->isLoggedInAndValid()) {
            self->setUser(account);
            auto save = self->saveUser(*self->user());
            co_await save;
        }
        if (callbacks.onSuccess) callbacks.onSuccess(account);
        service::setInFlight(*client, kRemovalGuardKey, false);
        if (self) self->notifyListeners();
        co_return;
    } catch (const service::ApiException& error) {
        failure = error;
    } catch (const std::exception& error) {
        failure = removalFailure(QString::fromUtf8(error.what()));
    } catch (...) {
        failure = removalFailure(QString());
    }
    // Cleared before the report, so that a removal started again from onError is not dropped
    // because of this one.
    service::setInFlight(*client, kRemovalGuardKey, false);
    UserErrorOptions handling;
    handling.onError = callbacks.onError;
    reportUserApiFailure(self, *failure, std::move(handling));
}

}  // namespace kestro::account
