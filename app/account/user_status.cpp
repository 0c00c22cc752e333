/*
 * Fetches the account record from the server, makes it the model's current record and routes
 * failures to the user-facing handling. refreshUserStatus asks through fetchUserStatus, drops an
 * answer that has gone stale, then installs, saves and announces the record. applyUserUpdate
 * installs in the same way a record that some other request brought. The model may be destroyed
 * while a coroutine waits, so both check a QPointer after each wait. Failures are copied out of
 * the catch block and handled below it by handleUserApiError.
 */
#include "app/account/account_hooks.h"
#include "app/account/user_model.h"
#include "app/core/base/app_log.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/base/service_registry.h"
#include "app/service/api_client.h"
#include "app/service/api_failure_handler.h"
#include "app/service/api_result.h"
#include "app/service/freshness_marks.h"

#include <QPointer>

namespace kestro::account {

namespace {

using core::Json;

const core::Logger userStatusLog("UserStatus");

// One key serves the in-flight mark, the age check and the fetched mark. They have to agree, or a
// finished fetch would not count in the next age check.
const QString kStatusKey = QStringLiteral("user_status");
const QString kDeviceSuffix = QStringLiteral("_device");

// Carries a message but neither an error map nor a reason. An empty message stands for a reply
// whose shape is unusable.
service::ApiException plainError(const QString& message) {
    return service::ApiException(std::nullopt, message, std::nullopt);
}

// The exception being handled as an API failure; call it only inside a catch block.
service::ApiException currentFailure() {
    // Rethrowing is how the active exception gets its type back; with none active, `throw;` ends
    // the process. ApiException is caught first so that its error map and reason survive, while
    // any other standard exception keeps only its what() text.
    try {
        throw;
    } catch (const service::ApiException& error) {
        return error;
    } catch (const std::exception& error) {
        return plainError(QString::fromUtf8(error.what()));
    } catch (...) {
        return plainError(QString());
    }
}

// A stored record whose reason says the plan ran out switches the tunnel off.
void disconnectWhenPlanRanOut(const UserModel& model) {
    if (!model.user() || !isPlanReason(accountDataText(*model.user(), "reason"))) return;
    // Started without being awaited, so the caller's callbacks and notification do not wait for
    // the tunnel to go down.
    core::spawnGuarded(accountHooks().disconnectVpn());
}

// The reply's "token" map gets the sent token when it has none; a reply without one fails.
void completeToken(Json& data, const QString& sent) {
    auto token = data.find("token");
    if (token == data.end() || !token->is_object()) throw plainError(QString());
    // With "abc" sent, {"token": {}} becomes {"token": {"token": "abc"}}. An inner token that the
    // server supplied is left alone.
    if (core::jsonString(*token, "token").isEmpty()) (*token)["token"] = core::toStd(sent);
}

}  // namespace

// Two kinds of reply yield an account: status "ok", and a refusal for a plan reason that still
// names a real user. An exhausted plan is therefore a normal record here, not a failure;
// everything else throws.
QCoro::Task<UserAccount> fetchUserStatus(service::ApiClient& client, QString token,
                                         UserStatusRequest request) {
    // A reference parameter keeps nothing alive across a suspension. This handle sits in the
    // coroutine frame until the coroutine ends.
    const auto held = service::holdClient(client);
    Json params{{"token", core::toStd(token)}};
    // The optional entries are left out when unset, rather than sent as false or empty.
    if (request.devices) params["devices"] = true;
    if (request.used) params["used"] = true;
    if (request.node) params["node"] = core::toStd(*request.node);
    const auto deviceSignals = service::deviceSignalParams();
    // Written after the request's own entries, so a device signal with the same name as one of
    // them would replace it.
    for (auto it = deviceSignals.cbegin(); it != deviceSignals.cend(); ++it) {
        params[core::toStd(it.key())] = core::toStd(it.value());
    }
    service::RequestOptions options;
    options.params = std::move(params);
    options.timeout = request.timeout;
    const QString path = service::choosePath(QStringLiteral("/api/v3/user/get"),
                                             QStringLiteral("/light/dispatch/v2?cmd=status"));
    auto call = service::apiRequest(client, path, std::move(options));
    const Json result = co_await call;
    // Tested before "data": a reply that holds both counts as failed.
    if (result.contains("error")) throw service::apiExceptionFromError(result["error"]);
    const auto found = result.find("data");
    if (found == result.end() || !found->is_object()) throw plainError(QString());
    Json data = *found;
    if (core::jsonString(data, "status") == QStringLiteral("ok")) {
        completeToken(data, token);
    } else {
        const auto user = data.find("user");
        const QString uid = user != data.end() ? core::jsonString(*user, "uid") : QString();
        // A missing, empty or "0" uid means the server knows no user for this token. The exact
        // text "invalid token" matters, because handleUserApiError signs the user out on it.
        if (uid.isEmpty() || uid == QStringLiteral("0"))
            throw plainError(QStringLiteral("invalid token"));
        const QString reason = core::jsonString(data, "reason");
        // A reason unrelated to the plan becomes the exception's message. A plan reason falls
        // through and returns an account, which disconnectWhenPlanRanOut examines once it is
        // installed.
        if (!isPlanReason(reason)) throw plainError(reason);
        completeToken(data, token);
    }
    co_return userAccountFromReply(data);
}

// Translates the options into hooks for handleApiFailure, which decides between a forced sign-out
// and onError. The message text alone is passed to it; the full exception reaches onError through
// the lambda below.
void handleUserApiError(UserModel& model, const service::ApiException& error,
                        UserErrorOptions options) {
    QPointer<UserModel> self(&model);
    service::ApiFailureHooks hooks;
    hooks.beforeHandling = options.onFinally;
    hooks.notify = options.notify;
    hooks.useMessage = options.useErrorMessage;
    // Goes through the QPointer because a callback that runs earlier may destroy the model.
    hooks.notifyListeners = [self] {
        if (self) self->notifyListeners();
    };
    if (options.onError) {
        // Holds `error` by reference, so the hook may only be called while the caller's exception
        // still exists, that is, before this function returns.
        hooks.onError = [&error, onError = options.onError](const QString& message) {
            if (message == error.message()) {
                onError(error);
                return;
            }
            // The shown message was replaced; the reason keeps what the server said, so that
            // a refused sign-in can still be told from other failures.
            std::optional<QString> reason = error.reason();
            // A reason already present wins. For example, message "disk full" without a reason,
            // shown as "Try again", reaches onError with message "Try again" and reason "disk
            // full".
            if (!reason && !error.message().isEmpty()) reason = error.message();
            onError(service::ApiException(error.errorMap(), message, reason));
        };
    }
    hooks.forceLogout = accountHooks().forceLogout;
    service::handleApiFailure(error.message(), hooks);
}

// With the model gone only onError runs, and it gets the exception unchanged: onFinally, the
// message replacement and the notification belong to the other path.
void reportUserApiFailure(const QPointer<UserModel>& model, const service::ApiException& error,
                          UserErrorOptions options) {
    if (model) {
        handleUserApiError(*model, error, std::move(options));
        return;
    }
    if (options.onError) options.onError(error);
}

namespace {

// Whether the user a refresh of the held account asked for has gone meanwhile. A refresh
// with a token of its own (a sign-in) installs whoever it fetched.
bool heldUserLeft(const UserModel& model, const UserStatusOptions& options, const QString& token) {
    // Having no record counts as left, even if there was none when the request began. Asked with
    // token "A", the answer is also unwanted once the held token is "B".
    if (options.token) return false;
    return !model.user() || model.user()->token != token;
}

// Whether a record newer than the answer took the held one's place meanwhile (a plan switch,
// say, or a later refresh that answered first).
bool heldRecordReplaced(const UserModel& model, const UserStatusOptions& options,
                        quint64 askedAt) {
    // The token alone cannot show this, since a plan switch may keep it. If the version was 4 when
    // asking and is 5 now, setUser has run in between and the answer is older than the held
    // record.
    return !options.token && model.recordVersion() != askedAt;
}

}  // namespace

QCoro::Task<> refreshUserStatus(UserModel& model, UserStatusOptions options) {
    auto client = core::services().share<service::ApiClient>();  // shared: used after waits
    if (!client) {
        userStatusLog.warning(QStringLiteral("no API client for the user status"));
        co_return;
    }
    // Without maxAge the fetch goes ahead even while another is running. When the gate refuses,
    // the coroutine ends without running any callback, onFinally included.
    if (options.maxAge) {
        service::RefreshOptions gate;
        gate.useServerMark = false;
        gate.maxAge = options.maxAge;
        if (!service::needsRefresh(*client, kStatusKey, gate)) co_return;
    }
    QPointer<UserModel> self(&model);
    // From here on every way out has to clear this mark, or later calls with a maxAge would be
    // refused as already running.
    service::setInFlight(*client, kStatusKey, true);
    // Token and version are both taken before the first wait, because the staleness checks compare
    // them with what the model holds afterwards.
    const QString token =
        options.token ? *options.token : (model.user() ? model.user()->token : QString());
    const quint64 askedAt = model.recordVersion();
    std::optional<service::ApiException> failure;
    try {
        UserStatusRequest request{options.withDevices, options.used, options.node,
                                  options.timeLimit};
        auto fetch = fetchUserStatus(*client, token, request);
        UserAccount account = co_await fetch;
        if (!self) {
            service::setInFlight(*client, kStatusKey, false);
            co_return;
        }
        // Checked before anything is installed. A dropped answer runs onFinally but sets no
        // fetched mark and does not notify, so it cannot make the status look fresh.
        if (heldUserLeft(model, options, token) || heldRecordReplaced(model, options, askedAt)) {
            // Signed out, deleted or replaced while the answer was on its way: it is stale.
            service::setInFlight(*client, kStatusKey, false);
            if (options.onFinally) options.onFinally();
            co_return;
        }
        if (options.markNew) {
            model.setIsNewUser(true);
            model.setUserNeverPurchased(true);
        }
        model.setUser(std::move(account));
        // setUser neither saves nor notifies, so both follow here. The result of the save is not
        // examined: a record that could not be written still stays current.
        auto save = model.saveUser(*model.user());
        co_await save;
        if (!self) {
            service::setInFlight(*client, kStatusKey, false);
            co_return;
        }
        service::markFetched(*client, kStatusKey);
        // Marked separately, so a refresh that did not ask for devices leaves the age of the
        // device data as it was.
        if (options.withDevices) {
            service::MarkOptions devices;
            devices.suffix = kDeviceSuffix;
            service::markFetched(*client, kStatusKey, devices);
        }
        disconnectWhenPlanRanOut(model);
        if (options.onFinally) options.onFinally();
        // The record is tested again because onFinally ran just before and may have removed it.
        if (options.onSuccess && model.user()) options.onSuccess(*model.user());
        // Cleared before the listeners run, so that a refresh started by one of them is not turned
        // away as already running.
        service::setInFlight(*client, kStatusKey, false);
        model.notifyListeners();
        co_return;
    } catch (...) {
        failure = currentFailure();
    }
    // Comes before the model check, since the shared client outlives the model and its mark has to
    // go either way.
    service::setInFlight(*client, kStatusKey, false);
    if (!self) co_return;
    // Only the token is compared here, not the version: if a newer record holds the same token,
    // the failure still concerns it and is reported.
    if (heldUserLeft(model, options, token)) {
        // The refused token is no longer held: nothing to sign out.
        if (options.onFinally) options.onFinally();
        co_return;
    }
    UserErrorOptions handling;
    handling.onError = options.onError;
    handling.onFinally = options.onFinally;
    // With showErrors false, onError receives the generic message and finds the failure's own text
    // in the reason.
    handling.useErrorMessage = options.showErrors;
    handleUserApiError(model, *failure, std::move(handling));
}

QCoro::Task<> applyUserUpdate(UserModel& model, UserUpdateRequest request,
                              std::function<void(const UserAccount&)> onDone,
                              std::function<void(const service::ApiException&)> onError) {
    QPointer<UserModel> self(&model);
    const QString token = model.user() ? model.user()->token : QString();
    std::optional<service::ApiException> failure;
    try {
        // Called inside the try block, so a request that throws before it returns its task, or an
        // empty function, is handled like a failed reply.
        auto update = request(token);
        UserAccount account = co_await update;
        if (!self) co_return;
        self->setUser(std::move(account));
        auto save = self->saveUser(*self->user());
        co_await save;
        if (!self) co_return;
        // Looked up only now and allowed to be missing. The mark makes the installed record count
        // as a fresh status, so a refresh with a maxAge need not fetch it again.
        if (auto client = core::services().share<service::ApiClient>()) {
            service::markFetched(*client, kStatusKey);
        }
        disconnectWhenPlanRanOut(*self);
        if (onDone && self->user()) onDone(*self->user());
        self->notifyListeners();
        co_return;
    } catch (...) {
        failure = currentFailure();
    }
    if (!self) co_return;
    UserErrorOptions handling;
    handling.onError = std::move(onError);
    handleUserApiError(*self, *failure, std::move(handling));
}

}  // namespace kestro::account
