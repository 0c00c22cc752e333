/*
 * Turns a typed name and password, or a QR token, into a request body, and the server's answer
 * into a user record, a device list or an exception with a translated text. Both coroutines take
 * the same path: classify the name, stop on empty fields before any request, build the body, send
 * it and sort the answer with readSignInReply. A refusal's reason then passes through
 * signInReasonKeys, whose ordered keys go to the translator. The kind found at the start ("phone",
 * "email" or "username") picks the wording of the texts at the end.
 */
#include "app/account/sign_in_calls.h"

#include "app/account/input_validators.h"
#include "app/account/sign_in_reply.h"
#include "app/core/base/app_identity.h"
#include "app/core/base/device_facts.h"
#include "app/core/config/translator.h"
#include "app/service/api_client.h"
#include "app/service/api_result.h"

namespace kestro::account {

namespace {

using core::Json;

// Carries a text and nothing else. Local checks and refusals end here, while a failed request is
// turned into an exception by apiExceptionFromError.
service::ApiException signInFailure(const QString& message) {
    return service::ApiException(std::nullopt, message, std::nullopt);
}

QString firstText(const QStringList& keys) {
    return core::Translator::instance().translateFirstOf(keys);
}

// For kind "phone" the middle key is "phone_login_credential_invalid". The kind must keep the
// lower-case spelling signInAccountOf gives it, or that key finds no text and a more general one
// is shown.
QStringList credentialKeys(const QString& kind) {
    return {QStringLiteral("user_account_login_credential_invalid"),
            kind + QStringLiteral("_login_credential_invalid"),
            QStringLiteral("login_credential_invalid")};
}

void mergeDeviceSignals(Json& body) {
    // Plain assignment: a signal whose key is already in the body replaces the earlier value, so
    // the place of this call in a body builder matters.
    const auto deviceSignals = service::deviceSignalParams();
    for (auto it = deviceSignals.cbegin(); it != deviceSignals.cend(); ++it) {
        body[core::toStd(it.key())] = core::toStd(it.value());
    }
}

void addCredentials(Json& body, const SignInAccount& account, const QString& password) {
    body["name"] = core::toStd(account.name);
    body["password"] = core::toStd(password);
    body["type"] = core::toStd(account.kind);
    // Sent only when the phone prefix changed the text. For an email or a username both fields are
    // equal and the key is left out.
    if (account.typed != account.name) body["original_username"] = core::toStd(account.typed);
}

}  // namespace

SignInAccount signInAccountOf(const QString& typed) {
    // The phone test comes first and "username" is what remains, so this never fails. A text that
    // passes neither test is kept as typed, and callers must check for an empty name themselves.
    if (isValidPhone(typed)) return {QStringLiteral("phone"), prefixPhoneNumber(typed), typed};
    if (isValidEmail(typed)) return {QStringLiteral("email"), typed, typed};
    return {QStringLiteral("username"), typed, typed};
}

bool isQrSignIn(const SignInRequest& request) {
    // A token that is present but empty counts as a password sign-in. This is also what makes the
    // dereference of qrToken in signInBody valid.
    return request.qrToken && !request.qrToken->isEmpty();
}

Json signInBody(const SignInRequest& request) {
    Json body = Json::object();
    // The two forms exclude each other: with a QR token, a name or password in the request is not
    // sent.
    if (isQrSignIn(request)) {
        body["login_method"] = "qr";
        body["qr_token"] = core::toStd(*request.qrToken);
    } else {
        addCredentials(body, signInAccountOf(request.name.value_or(QString())),
                       request.password.value_or(QString()));
    }
    // Independent of the branch above, so both a QR and a password sign-in can take over another
    // device's place.
    if (request.tokenId && !request.tokenId->isEmpty()) {
        body["tid"] = core::toStd(*request.tokenId);
    }
    body["device_model"] = core::toStd(core::deviceModelName.get());
    body["device_name"] = core::toStd(core::deviceName.get());
    body["device_os_version"] = core::toStd(core::osVersionText());
    mergeDeviceSignals(body);
    return body;
}

Json deviceLimitBody(const SignInAccount& account, const QString& password) {
    Json body = Json::object();
    addCredentials(body, account, password);
    mergeDeviceSignals(body);
    return body;
}

// The order of the checks carries meaning: rows above the DeviceLimitCheck test serve all three
// calls, rows below it only the two sign-ins. A new row has to go on the right side of that line.
std::optional<QStringList> signInReasonKeys(const QString& reason, const QString& kind,
                                            SignInCall call) {
    // The credential keys follow as a fallback. Kind "email" gives six keys: three about
    // suspicious activity, with "email_suspicious_activity" second, then the three from
    // credentialKeys. Without a text for the first three the user still reads a credential
    // message.
    if (reason == QLatin1String("suspicious activity")) {
        return QStringList{QStringLiteral("login_account_suspicious_activity"),
                           kind + QStringLiteral("_suspicious_activity"),
                           QStringLiteral("account_suspicious_activity")} +
               credentialKeys(kind);
    }
    if (reason == QLatin1String("not active user")) {
        return QStringList{QStringLiteral("login_account_inactive"),
                           kind + QStringLiteral("_inactive"), QStringLiteral("account_inactive")} +
               credentialKeys(kind);
    }
    static const QStringList credentialReasons = {
        QStringLiteral("not found"), QStringLiteral("not found phone"),
        QStringLiteral("not found email"), QStringLiteral("not found username"),
        QStringLiteral("invalid user or password")};
    if (credentialReasons.contains(reason)) return credentialKeys(kind);
    // checkDeviceLimit gets here with this reason only when the answer listed no devices; with
    // devices it returns them instead of throwing.
    if (reason == QLatin1String("invalid link"))
        return QStringList{QStringLiteral("device_limit_reached")};
    if (call == SignInCall::DeviceLimitCheck) return std::nullopt;
    if (reason == QLatin1String("expired qr token"))
        return QStringList{QStringLiteral("qr_expired")};
    if (reason == QLatin1String("unconfirmed qr token")) {
        return QStringList{QStringLiteral("qr_unconfirmed")};
    }
    if (call == SignInCall::QrSignIn && reason == QLatin1String("invalid token")) {
        return QStringList{QStringLiteral("qr_invalid_token")};
    }
    return std::nullopt;
}

QString signInReasonText(const QString& reason, const QString& kind, SignInCall call) {
    if (reason.isEmpty()) return {};
    const auto keys = signInReasonKeys(reason, kind, call);
    return keys ? firstText(*keys) : reason;
}

// For kind "username" the second and fourth keys are the same. The repeat changes nothing, since
// the first key with a text wins.
QStringList requiredFieldsKeys(const QString& kind) {
    return {QStringLiteral("user_account_login_required_fields"),
            QStringLiteral("username_login_required_fields"),
            QStringLiteral("email_or_phone_login_required_fields"),
            kind + QStringLiteral("_login_required_fields"),
            QStringLiteral("login_required_fields")};
}

QString requiredFieldsText(const QString& kind) { return firstText(requiredFieldsKeys(kind)); }

QCoro::Task<UserAccount> signIn(service::ApiClient& client, SignInRequest request) {
    // The client arrives as a reference and the request runs across a wait, so the hold must last
    // as long as the coroutine.
    const auto held = service::holdClient(client);
    const bool qr = isQrSignIn(request);
    const SignInAccount account = signInAccountOf(request.name.value_or(QString()));
    // A QR sign-in needs neither field, so it skips this check; its name may well be absent.
    if (!qr && (account.name.isEmpty() || request.password.value_or(QString()).isEmpty())) {
        throw signInFailure(requiredFieldsText(account.kind));
    }
    service::RequestOptions options;
    options.params = signInBody(request);
    const QString path = service::choosePath(QStringLiteral("/api/v3/user/signin"),
                                             QStringLiteral("/light/dispatch/v2?cmd=signin"));
    auto call = service::apiRequest(client, path, std::move(options));
    const Json result = co_await call;
    const SignInReply reply = readSignInReply(result);
    // A failed request keeps the details of its error map. What is neither failed nor accepted
    // falls through to the refusal below, whose text is empty when the server gave no reason.
    if (reply.kind == SignInReply::Kind::Failed) throw service::apiExceptionFromError(reply.error);
    if (reply.kind == SignInReply::Kind::Accepted) co_return userAccountFromReply(reply.data);
    throw signInFailure(signInReasonText(reply.reason, account.kind,
                                         qr ? SignInCall::QrSignIn : SignInCall::PasswordSignIn));
}

// The password comes before the name and both are QString, so swapped arguments would compile
// without a warning.
QCoro::Task<Json> checkDeviceLimit(service::ApiClient& client, QString password, QString name) {
    const auto held = service::holdClient(client);
    const SignInAccount account = signInAccountOf(name);
    if (account.name.isEmpty() || password.isEmpty()) {
        throw signInFailure(requiredFieldsText(account.kind));
    }
    // The name is tested in the form that is sent, with a phone's country prefix already added.
    if (hasInvalidInput(account.name) || hasInvalidInput(password)) {
        throw signInFailure(firstText({QStringLiteral("invalid_character")}));
    }
    service::RequestOptions options;
    options.params = deviceLimitBody(account, password);
    const QString path = service::choosePath(QStringLiteral("/api/v3/user/check-device-limit"),
                                             QStringLiteral("/light/dispatch/v2?cmd=catuser"));
    auto call = service::apiRequest(client, path, std::move(options));
    const Json result = co_await call;
    const SignInReply reply = readSignInReply(result);
    if (reply.kind == SignInReply::Kind::Failed) throw service::apiExceptionFromError(reply.error);
    if (reply.kind == SignInReply::Kind::Accepted) co_return Json::array();
    // The list must not be empty here, because an empty one already means "under the limit". An
    // "invalid link" without devices therefore goes on to the exception, with the
    // "device_limit_reached" text.
    if (reply.reason == QLatin1String("invalid link") && !reply.tokens.empty()) {
        co_return reply.tokens;
    }
    throw signInFailure(signInReasonText(reply.reason, account.kind, SignInCall::DeviceLimitCheck));
}

}  // namespace kestro::account
