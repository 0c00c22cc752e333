/*
 * Runs the contact, password and user name requests of a UserModel and turns what they throw into
 * an ApiException for the callbacks. Each coroutine holds a shared client, reads the user data it
 * needs before the request goes out, and watches the model through a QPointer. Only the
 * confirmation of a new contact takes the guard and goes on to a status refresh; the others report
 * as soon as their request ends.
 */
#include "app/account/account_change.h"

#include "app/account/input_validators.h"
#include "app/account/user_model.h"
#include "app/core/base/app_log.h"
#include "app/core/base/service_registry.h"
#include "app/service/api_client.h"
#include "app/service/api_result.h"
#include "app/service/freshness_marks.h"

#include <QPointer>

namespace kestro::account {

namespace {

const core::Logger accountChangeLog("AccountChange");
// Same text as the key of the account call, which is what makes the two exclude each other;
// changing one alone would let them overlap.
const QString kAccountChangeGuardKey = QStringLiteral("user_status");

// Rethrows the exception being handled to sort it by type, so it may only be called from inside a
// catch block: elsewhere a bare throw ends the program. An ApiException is returned as it is, a
// standard exception gives its text, and anything else gives an empty one.
service::ApiException accountChangeFailure() {
    try {
        throw;
    } catch (const service::ApiException& error) {
        return error;
    } catch (const std::exception& error) {
        return service::ApiException(std::nullopt, QString::fromUtf8(error.what()), std::nullopt);
    } catch (...) {
        return service::ApiException(std::nullopt, QString(), std::nullopt);
    }
}

// Returns the client, or reports its absence through onDone and then onError and returns null. A
// caller that gets null must leave without reporting again.
std::shared_ptr<service::ApiClient> accountChangeClient(const AccountChangeCallbacks& callbacks) {
    auto client = core::services().share<service::ApiClient>();  // shared: used after waits
    if (client) return client;
    accountChangeLog.warning(QStringLiteral("no API client for the account change"));
    if (callbacks.onDone) callbacks.onDone();
    if (callbacks.onError) {
        callbacks.onError(service::ApiException(std::nullopt, QString(), std::nullopt));
    }
    return nullptr;
}

// Joins the page's input with the token and present contact of the signed-in user. Without a user,
// those two fields keep their defaults.
ContactChange contactChangeOf(const UserModel& model, ContactChangeInput input) {
    ContactChange change;
    change.type = input.type;
    change.contact = std::move(input.contact);
    change.confirmation = std::move(input.confirmation);
    change.password = std::move(input.password);
    change.code = std::move(input.code);
    if (const auto& user = model.user()) {
        change.token = user->token;
        // Type "phone" picks the stored phone and every other type the stored email; one that is
        // not set becomes an empty text.
        const auto& current = change.type == QLatin1String("phone") ? user->phone : user->email;
        change.currentContact = current.value_or(QString());
    }
    return change;
}

// With a live model the failure goes through the model's error handling, which receives onDone as
// onFinally. Once the model is gone, the callbacks are called directly, onDone first.
void reportAccountChangeFailure(QPointer<UserModel> model, const service::ApiException& failure,
                                const AccountChangeCallbacks& callbacks, bool notify) {
    if (!model) {
        if (callbacks.onDone) callbacks.onDone();
        if (callbacks.onError) callbacks.onError(failure);
        return;
    }
    UserErrorOptions handling;
    handling.onError = callbacks.onError;
    handling.onFinally = callbacks.onDone;
    handling.notify = notify;
    handleUserApiError(*model, failure, std::move(handling));
}

}  // namespace

QCoro::Task<> requestContactChangeCode(UserModel& model, ContactChangeInput input,
                                       AccountChangeCallbacks callbacks) {
    auto client = accountChangeClient(callbacks);  // shared: used after waits
    if (!client) co_return;
    QPointer<UserModel> self(&model);
    std::optional<service::ApiException> failure;
    try {
        auto send = sendContactChangeCode(*client, contactChangeOf(model, std::move(input)));
        co_await send;
        if (callbacks.onDone) callbacks.onDone();
        if (callbacks.onSuccess) callbacks.onSuccess(std::nullopt);
        co_return;
    } catch (...) {
        failure = accountChangeFailure();
    }
    reportAccountChangeFailure(self, *failure, callbacks, false);
}

QCoro::Task<> changeContactAndRefresh(UserModel& model, ContactChangeInput input,
                                      AccountChangeCallbacks callbacks) {
    auto client = core::services().share<service::ApiClient>();  // shared: used after waits
    if (!client) {
        // Called for its log entry and callbacks alone, so a missing client is reported in the
        // same order as for the other requests.
        accountChangeClient(callbacks);
        co_return;
    }
    service::RefreshOptions gate;
    gate.useServerMark = false;
    if (!service::needsRefresh(*client, kAccountChangeGuardKey, gate)) {
        if (callbacks.onDropped) callbacks.onDropped();
        co_return;
    }
    QPointer<UserModel> self(&model);
    service::setInFlight(*client, kAccountChangeGuardKey, true);
    std::optional<service::ApiException> failure;
    try {
        // The model is read here, before the first wait, while the reference is still good; after
        // the wait only `self` may be used.
        auto confirm = confirmContactChange(*client, contactChangeOf(model, std::move(input)));
        co_await confirm;
        if (!self) {
            service::setInFlight(*client, kAccountChangeGuardKey, false);
            co_return;
        }
        UserStatusOptions fetch;
        // Adapts a callback that takes an optional record to one that takes a plain record. The
        // wrapper itself is never empty, so the inner callback has to be tested when it runs.
        fetch.onSuccess = [onSuccess = callbacks.onSuccess](const UserAccount& user) {
            if (onSuccess) onSuccess(user);
        };
        fetch.onError = callbacks.onError;
        fetch.onFinally = callbacks.onDone;
        auto refresh = refreshUserStatus(*self, std::move(fetch));
        co_await refresh;
        co_return;
    } catch (...) {
        failure = accountChangeFailure();
    }
    // The mark goes first, so a callback that starts a new confirmation is not turned away by the
    // one that just failed.
    service::setInFlight(*client, kAccountChangeGuardKey, false);
    reportAccountChangeFailure(self, *failure, callbacks, true);
}

QCoro::Task<> updatePassword(UserModel& model, QString newPassword,
                             AccountChangeCallbacks callbacks) {
    auto client = accountChangeClient(callbacks);  // shared: used after waits
    if (!client) co_return;
    QPointer<UserModel> self(&model);
    // Copied before the wait, so the request does not depend on the model staying alive; empty
    // when no user is signed in.
    const QString token = model.user() ? model.user()->token : QString();
    std::optional<service::ApiException> failure;
    try {
        auto change = changePassword(*client, std::move(newPassword), token);
        co_await change;
        if (callbacks.onDone) callbacks.onDone();
        if (callbacks.onSuccess) callbacks.onSuccess(std::nullopt);
        co_return;
    } catch (...) {
        failure = accountChangeFailure();
    }
    reportAccountChangeFailure(self, *failure, callbacks, false);
}

QCoro::Task<> recoverUsernames(UserModel& model,
                               std::function<void(const service::ApiException&)> onError,
                               std::function<void(const QStringList&)> onSuccess) {
    // Only onError is filled in, which lets the shared helpers report failures here too. The names
    // go straight to onSuccess, whose parameter differs from that of the struct's callback.
    AccountChangeCallbacks callbacks;
    callbacks.onError = onError;
    auto client = accountChangeClient(callbacks);  // shared: used after waits
    if (!client) co_return;
    QPointer<UserModel> self(&model);
    std::optional<service::ApiException> failure;
    try {
        auto fetch = fetchRecoveredUsernames(*client);
        const QStringList names = co_await fetch;
        if (onSuccess) onSuccess(names);
        co_return;
    } catch (...) {
        failure = accountChangeFailure();
    }
    reportAccountChangeFailure(self, *failure, callbacks, false);
}

std::optional<QString> storedAccountName(const std::optional<QString>& name) {
    if (!name) return std::nullopt;
    // Only a name that passes the phone check is reduced; user names and email addresses are kept
    // unchanged.
    return isValidPhone(*name) ? cleanPhoneNumber(*name) : *name;
}

}  // namespace kestro::account
