/*
 * Gets a guest account from the server and makes it the model's current user. The tunnel's
 * properties are read first, because the request body needs their signature, and the answer ends
 * as an account or an exception. The model's method stores and saves the account, then calls
 * onSuccess and notifies the listeners. Failures of whatever kind are brought to one exception
 * type and reported in one place.
 */
#include "app/account/guest_account.h"

#include "app/account/account_hooks.h"
#include "app/account/guest_account_reply.h"
#include "app/account/user_model.h"
#include "app/core/base/app_identity.h"
#include "app/core/base/device_facts.h"
#include "app/core/base/service_registry.h"
#include "app/service/api_client.h"
#include "app/service/api_result.h"

#include <QPointer>

namespace kestro::account {

namespace {

using core::Json;

const QString kGuestPath = QStringLiteral("/api/v3/guest/get");

service::ApiException guestRefusal(const QString& reason) {
    return service::ApiException(std::nullopt, reason, std::nullopt);
}

// The failure being handled, as the account model reports failures.
service::ApiException guestFailure() {
    // Rethrows the current exception to sort it by type, so this may be called only from inside a
    // catch block; elsewhere a bare throw ends the program.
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

}  // namespace

Json guestRequestBody(const TunnelProperties& tunnel) {
    return Json{{"security_version", core::toStd(tunnel.securityVersion)},
                {"device_name", core::toStd(core::deviceName.get())},
                {"device_brand", core::toStd(core::deviceBrand.get())},
                {"device_model", core::toStd(core::deviceModelId.get())},
                {"device_os_version", core::toStd(core::osVersionText())},
                {"sign", core::toStd(tunnel.sign)}};
}

QCoro::Task<UserAccount> fetchGuestAccount(service::ApiClient& client) {
    const auto held = service::holdClient(client);
    auto reading = accountHooks().tunnelProperties();
    const TunnelProperties tunnel = co_await reading;
    service::RequestOptions options;
    options.params = guestRequestBody(tunnel);
    options.kind = QStringLiteral("post");
    // The body carries the tunnel core's own signature.
    options.isSigned = false;
    auto call = service::apiRequest(client, kGuestPath, std::move(options));
    const Json result = co_await call;
    if (result.is_object()) {
        // An "error" that is present but null counts as no error.
        const auto error = result.find("error");
        if (error != result.end() && !error->is_null()) {
            throw service::apiExceptionFromError(*error);
        }
    }
    // Only a "data" object whose "status" is the text "ok" gives an account. With {"status":
    // "full", "reason": "limit"} the exception's message is "limit", and without "data" or a
    // reason it is empty.
    const Json* data = guestValueAt(result, {"data"});
    if (data && data->is_object()) {
        const Json* status = guestValueAt(*data, {"status"});
        // The type is tested before the value is read, since reading a number as a string would
        // throw a JSON error in place of the refusal.
        if (status && status->is_string() && status->get<std::string>() == "ok") {
            co_return guestAccountFromReply(*data);
        }
    }
    const auto reason = data ? guestTextAt(*data, {"reason"}) : std::nullopt;
    throw guestRefusal(reason.value_or(QString()));
}

QCoro::Task<> UserModel::requestGuestAccount(
    std::function<void(const service::ApiException&)> onError,
    std::function<void(const UserAccount&)> onSuccess) {
    // The coroutine may outlive the model; this pointer turns null then, while a plain this would
    // dangle.
    QPointer<UserModel> self(this);
    std::optional<service::ApiException> failure;
    try {
        auto client = core::services().share<service::ApiClient>();  // shared: used after waits
        if (!client) throw guestRefusal(QString());
        auto fetch = fetchGuestAccount(*client);
        UserAccount account = co_await fetch;
        // With the model gone there is nothing to update, so the request ends without calling
        // either callback.
        if (!self) co_return;
        self->setUser(std::move(account));
        auto saving = self->saveUser(*self->user());
        const bool saved = co_await saving;
        Q_UNUSED(saved);  // the record is in force either way; the store logs its failure
        // The save is another wait in which the model can go or the user can sign out, and
        // onSuccess needs a record to receive.
        if (!self || !self->user()) co_return;
        if (onSuccess) onSuccess(*self->user());
        self->notifyListeners();
        co_return;
    } catch (...) {
        failure = guestFailure();
    }
    UserErrorOptions handling;
    handling.onError = std::move(onError);
    handling.notify = false;
    reportUserApiFailure(self, *failure, std::move(handling));
}

}  // namespace kestro::account
