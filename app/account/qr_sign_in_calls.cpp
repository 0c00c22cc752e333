/*
 * Builds the bodies of the QR endpoints, posts them and sorts the replies into a value or a thrown
 * `ApiException`. Each call passes its path and body to `postQrCall`, which throws for a failed
 * request, and then handles a refusal itself. A refusal's reason is looked up as a text key and
 * translated, so the exception already carries the message to show. The status call makes one
 * exception: a token bound to another device comes back as an ordinary declined status, which lets
 * a poll end through its callbacks.
 */
#include "app/account/qr_sign_in_calls.h"

#include "app/account/sign_in_reply.h"
#include "app/core/base/app_identity.h"
#include "app/core/base/device_facts.h"
#include "app/core/config/translator.h"
#include "app/service/api_client.h"
#include "app/service/api_result.h"

namespace kestro::account {

namespace {

using core::Json;

const QString kQrGeneratePath = QStringLiteral("/api/v3/user/qr/generate");
const QString kQrStatusPath = QStringLiteral("/api/v3/user/qr/status");
const QString kQrLoginRequestPath = QStringLiteral("/api/v3/user/qr/login-request");
const QString kQrConfirmPath = QStringLiteral("/api/v3/user/qr/confirm");
// Must stay equal to the text of the same reason in the table of `qrReasonKey`: this one steers
// the status call, the table row words the refusal for the other calls.
const QString kQrBoundElsewhere = QStringLiteral("qr token bound to another device");

// Shared by the generate and login-request bodies, the two that describe this device by name,
// model and system version.
void addQrDeviceFields(Json& body) {
    body["device_name"] = core::toStd(core::deviceName.get());
    body["device_model"] = core::toStd(core::deviceModelName.get());
    body["device_os_version"] = core::toStd(core::osVersionText());
}

// An empty text counts as no token, so a blank session does not turn a request into one for an
// account.
bool qrTokenGiven(const std::optional<QString>& text) { return text && !text->isEmpty(); }

// One QR request: the accepted data map, or the exception of its failure.
QCoro::Task<SignInReply> postQrCall(service::ApiClient& client, QString path, Json body) {
    // Kept as a local of the coroutine, so it lasts across the wait until the coroutine ends.
    const auto held = service::holdClient(client);
    service::RequestOptions options;
    options.params = std::move(body);
    auto call = service::apiRequest(client, std::move(path), std::move(options));
    const Json result = co_await call;
    SignInReply reply = readSignInReply(result);
    // Failed requests end here, so a caller that sees a kind other than Accepted can treat it as a
    // refusal and use its `reason`.
    if (reply.kind == SignInReply::Kind::Failed) throw service::apiExceptionFromError(reply.error);
    co_return reply;
}

service::ApiException qrRefusal(const QString& reason) {
    return service::ApiException(std::nullopt, qrLoginErrorText(reason), std::nullopt);
}

}  // namespace

// A session "abc" gives mode "account" with token "abc"; none or "" gives mode "device" and no
// token member. The device fields follow in both cases.
Json qrGenerateBody(const std::optional<QString>& sessionToken) {
    Json body = Json::object();
    if (qrTokenGiven(sessionToken)) {
        body["mode"] = "account";
        body["token"] = core::toStd(*sessionToken);
    } else {
        body["mode"] = "device";
    }
    addQrDeviceFields(body);
    return body;
}

Json qrStatusBody(const QString& qrToken, const std::optional<QString>& role,
                  const std::optional<QString>& sessionToken) {
    Json body{{"qr_token", core::toStd(qrToken)}};
    if (role) body["role"] = core::toStd(*role);
    if (qrTokenGiven(sessionToken)) body["token"] = core::toStd(*sessionToken);
    const auto deviceSignals = service::deviceSignalParams();
    // Written last, so a signal whose key matches an earlier member would replace that member's
    // value.
    for (auto it = deviceSignals.cbegin(); it != deviceSignals.cend(); ++it) {
        body[core::toStd(it.key())] = core::toStd(it.value());
    }
    return body;
}

Json qrLoginRequestBody(const QString& qrToken) {
    Json body{{"qr_token", core::toStd(qrToken)}};
    addQrDeviceFields(body);
    return body;
}

Json qrConfirmBody(const std::optional<QString>& action, const QString& qrToken,
                   const QString& sessionToken) {
    Json body{{"qr_token", core::toStd(qrToken)}, {"token", core::toStd(sessionToken)}};
    // Without an action the member is absent, not null, which is how a plain confirmation differs
    // from an answer to another device's request.
    if (action) body["action"] = core::toStd(*action);
    return body;
}

std::optional<QString> qrReasonKey(const QString& reason) {
    // Several reasons may lead to one key, as both "invalid sign" and "invalid request" do. The
    // left texts are matched whole and with their case, so they have to equal what the server
    // sends.
    static const std::pair<const char*, const char*> table[] = {
        {"invalid sign", "qr_invalid_request"},
        {"invalid request", "qr_invalid_request"},
        {"invalid token", "qr_invalid_token"},
        {"expired qr token", "qr_expired"},
        {"already confirmed qr token", "qr_already_confirmed"},
        {"already scanned qr token", "qr_already_scanned"},
        {"unconfirmed qr token", "qr_unconfirmed"},
        {"qr token bound to another device", "qr_declined"},
        {"invalid qr login mode", "qr_wrong_flow"},
        {"unscanned qr token", "qr_wrong_flow"},
        {"not active user", "account_inactive"},
        {"invalid link", "device_limit_reached"},
    };
    for (const auto& [known, key] : table) {
        if (reason == QLatin1String(known)) return QString::fromLatin1(key);
    }
    return std::nullopt;
}

// "expired qr token" finds the key "qr_expired" and shows its translation; "server busy" has no
// row and is shown unchanged; an empty reason shows the text of "login_failed".
QString qrLoginErrorText(const std::optional<QString>& reason) {
    auto& translator = core::Translator::instance();
    if (!reason || reason->isEmpty()) return translator.translate(QStringLiteral("login_failed"));
    const auto key = qrReasonKey(*reason);
    return key ? translator.translate(*key) : *reason;
}

// The token is taken by value because a coroutine keeps its parameters in its own frame, while a
// reference could outlive the caller's string during the wait.
QCoro::Task<QrIssuedToken> generateQrToken(service::ApiClient& client,
                                           std::optional<QString> sessionToken) {
    const auto held = service::holdClient(client);
    auto call = postQrCall(client, kQrGeneratePath, qrGenerateBody(sessionToken));
    const SignInReply reply = co_await call;
    if (reply.kind != SignInReply::Kind::Accepted) throw qrRefusal(reply.reason);
    co_return readQrIssuedToken(reply.data);
}

QCoro::Task<QrStatus> fetchQrStatus(service::ApiClient& client, QString qrToken,
                                    std::optional<QString> role,
                                    std::optional<QString> sessionToken) {
    const auto held = service::holdClient(client);
    auto call = postQrCall(client, kQrStatusPath, qrStatusBody(qrToken, role, sessionToken));
    const SignInReply reply = co_await call;
    if (reply.kind == SignInReply::Kind::Accepted) co_return readQrStatus(reply.data);
    // Has to come before the throw below. The declined status it returns makes `dispatchQrStatus`
    // run `onDeclined`, or `onExpired` in its place, where an exception would go to the error
    // report without a callback.
    if (reply.reason == kQrBoundElsewhere) co_return declinedQrStatus();
    throw qrRefusal(reply.reason);
}

QCoro::Task<> sendQrLoginRequest(service::ApiClient& client, QString qrToken) {
    const auto held = service::holdClient(client);
    auto call = postQrCall(client, kQrLoginRequestPath, qrLoginRequestBody(qrToken));
    const SignInReply reply = co_await call;
    // An accepted reply carries nothing the caller needs, so finishing without an exception is the
    // whole result.
    if (reply.kind != SignInReply::Kind::Accepted) throw qrRefusal(reply.reason);
}

QCoro::Task<Json> confirmQrLogin(service::ApiClient& client, std::optional<QString> action,
                                 QString qrToken, QString sessionToken) {
    const auto held = service::holdClient(client);
    auto call = postQrCall(client, kQrConfirmPath, qrConfirmBody(action, qrToken, sessionToken));
    const SignInReply reply = co_await call;
    if (reply.kind != SignInReply::Kind::Accepted) throw qrRefusal(reply.reason);
    // An accepted answer without a device map still succeeds and gives an empty map.
    co_return qrDeviceOf(reply.data);
}

}  // namespace kestro::account
