/*
 * Runs the QR sign-in steps for a user model and turns their outcome into callbacks or a reported
 * failure. The coroutines share one shape: take a shared API client, read what they need from the
 * model, await one call, then hand over the answer. Errors caught on the way are stored in
 * `failure` and reported after the try block, so each run makes at most one report. The model may
 * go away during a wait, which is why reporting goes through a `QPointer` and not the reference.
 */
#include "app/account/qr_sign_in.h"

#include "app/account/qr_sign_in_calls.h"
#include "app/account/user_model.h"
#include "app/core/base/app_log.h"
#include "app/core/base/service_registry.h"
#include "app/service/api_client.h"
#include "app/service/api_result.h"

#include <QPointer>

namespace kestro::account {

namespace {

using core::Json;

const core::Logger qrSignInLog("QrSignIn");
const QString kQrIssuerRole = QStringLiteral("issuer");

// Gives other exceptions the type that the failure report takes, with `what()` as the message and
// the two optional parts left unset.
service::ApiException qrCallFailure(const std::exception& error) {
    return service::ApiException(std::nullopt, QString::fromUtf8(error.what()), std::nullopt);
}

// Logs the missing client and returns the exception for the caller to throw, so this case takes
// the same catch path as a failed call.
service::ApiException qrNoClient() {
    qrSignInLog.warning(QStringLiteral("no API client for the QR sign-in"));
    return service::ApiException(std::nullopt, QString(), std::nullopt);
}

// None without a signed-in user; otherwise the token exactly as the user record holds it, which
// may still be empty.
std::optional<QString> sessionTokenOf(const UserModel& model) {
    if (!model.user()) return std::nullopt;
    return model.user()->token;
}

void reportQrFailure(const QPointer<UserModel>& model, const service::ApiException& error,
                     std::function<void(const service::ApiException&)> onError = {}) {
    UserErrorOptions handling;
    handling.onError = std::move(onError);
    reportUserApiFailure(model, error, std::move(handling));
}

}  // namespace

QCoro::Task<std::optional<QrIssuedToken>> createQrToken(UserModel& model, bool forAccount) {
    // Turns null when the model is destroyed, so it can be handed on after a wait where `model`
    // could dangle.
    QPointer<UserModel> self(&model);
    auto client = core::services().share<service::ApiClient>();  // shared: used after waits
    std::optional<service::ApiException> failure;
    try {
        if (!client) throw qrNoClient();
        // Read before the first wait, while the `model` reference is still known to be valid.
        // Without `forAccount` no session is passed, even if a user is signed in.
        const std::optional<QString> session =
            forAccount ? sessionTokenOf(model) : std::optional<QString>();
        auto call = generateQrToken(*client, session);
        QrIssuedToken issued = co_await call;
        co_return issued;
    } catch (const service::ApiException& error) {
        // This handler comes first to keep the exception as it was thrown; the one below reduces
        // others to their message.
        failure = error;
    } catch (const std::exception& error) {
        failure = qrCallFailure(error);
    }
    reportQrFailure(self, *failure);
    co_return std::nullopt;
}

// A null status counts as readable: the text stays empty, matches no branch and the result is
// true. A status such as the number 5 returns false before any callback runs, and the poll treats
// that as a failure.
bool dispatchQrStatus(const QrStatus& status, const QrPollCallbacks& callbacks) {
    QString text;
    if (!status.status.is_null()) {
        if (!status.status.is_string()) return false;
        text = core::fromStd(status.status.get<std::string>());
    }
    if (text == QLatin1String("scanned")) {
        if (callbacks.onScanned) callbacks.onScanned(status.device);
    } else if (text == QLatin1String("confirmed")) {
        if (callbacks.onConfirmed) callbacks.onConfirmed(status.linkRequired, status.tokens);
    } else if (text == QLatin1String("expired")) {
        if (callbacks.onExpired) callbacks.onExpired();
    } else if (text == QLatin1String("declined")) {
        // A caller that leaves `onDeclined` unset still learns that the token is finished, through
        // `onExpired`. With neither set, nothing runs and the result is still true.
        if (callbacks.onDeclined) {
            callbacks.onDeclined();
        } else if (callbacks.onExpired) {
            callbacks.onExpired();
        }
    }
    return true;
}

QCoro::Task<> pollQrStatus(UserModel& model, QString qrToken, QrPollCallbacks callbacks,
                           bool issuer) {
    QPointer<UserModel> self(&model);
    auto client = core::services().share<service::ApiClient>();  // shared: used after waits
    std::optional<service::ApiException> failure;
    try {
        if (!client) throw qrNoClient();
        std::optional<QString> role;
        std::optional<QString> session;
        // Role and session go together: another device polls with neither, so its request carries
        // no session token from here.
        if (issuer) {
            role = kQrIssuerRole;
            session = sessionTokenOf(model);
        }
        auto call = fetchQrStatus(*client, std::move(qrToken), role, session);
        const QrStatus status = co_await call;
        // The callbacks run inside the try block, so an exception derived from `std::exception`
        // that one of them throws is reported below like a failed request.
        if (dispatchQrStatus(status, callbacks)) co_return;
        // Reached when the status was neither null nor a text; no callback has run by then.
        failure = service::ApiException(std::nullopt, QStringLiteral("unreadable QR status"),
                                        std::nullopt);
    } catch (const service::ApiException& error) {
        failure = error;
    } catch (const std::exception& error) {
        failure = qrCallFailure(error);
    }
    reportQrFailure(self, *failure);
}

QCoro::Task<> requestQrLogin(UserModel& model, QString qrToken,
                             std::function<void(const service::ApiException&)> onError,
                             std::function<void()> onSuccess) {
    QPointer<UserModel> self(&model);
    auto client = core::services().share<service::ApiClient>();  // shared: used after waits
    std::optional<service::ApiException> failure;
    try {
        if (!client) throw qrNoClient();
        auto call = sendQrLoginRequest(*client, std::move(qrToken));
        co_await call;
        if (onSuccess) onSuccess();
        co_return;
    } catch (const service::ApiException& error) {
        failure = error;
    } catch (const std::exception& error) {
        failure = qrCallFailure(error);
    }
    // `onError` is moved only here, after the last point where the success path could have
    // returned.
    reportQrFailure(self, *failure, std::move(onError));
}

QCoro::Task<> confirmQr(UserModel& model, QString qrToken,
                        std::function<void(const service::ApiException&)> onError,
                        std::function<void(const Json& device)> onSuccess,
                        std::optional<QString> action) {
    QPointer<UserModel> self(&model);
    auto client = core::services().share<service::ApiClient>();  // shared: used after waits
    std::optional<service::ApiException> failure;
    try {
        if (!client) throw qrNoClient();
        // Without a signed-in user the request still goes out, with an empty session text, and the
        // server's answer decides the outcome.
        const QString session = sessionTokenOf(model).value_or(QString());
        auto call = confirmQrLogin(*client, std::move(action), std::move(qrToken), session);
        const Json device = co_await call;
        if (onSuccess) onSuccess(device);
        co_return;
    } catch (const service::ApiException& error) {
        failure = error;
    } catch (const std::exception& error) {
        failure = qrCallFailure(error);
    }
    reportQrFailure(self, *failure, std::move(onError));
}

}  // namespace kestro::account
