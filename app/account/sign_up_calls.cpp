/*
 * Registers an account, or sets a new password with a code, and then signs in with the same
 * credentials so that the caller gets a user record. Both flows check the input locally, send one
 * request, read it with readAccountAnswer and turn a refusal's reason into a text through an
 * ordered key list. Only an accepted answer leads on to signInWith. Sign-up takes the account kind
 * from request.method, while the reset works it out from the typed name with signInAccountOf.
 */
#include "app/account/sign_up_calls.h"

#include "app/account/account_answer.h"
#include "app/account/input_validators.h"
#include "app/account/sign_in_calls.h"
#include "app/core/base/analytics_service.h"
#include "app/core/base/app_identity.h"
#include "app/core/base/device_facts.h"
#include "app/core/base/language_values.h"
#include "app/core/config/translator.h"
#include "app/service/api_client.h"
#include "app/service/api_result.h"
#include "app/service/public_ip.h"

namespace kestro::account {

namespace {

using core::Json;

constexpr int kSignUpMinLength = 6;
constexpr int kSignUpMaxLength = 32;

QString signUpFirstText(const QStringList& keys) {
    return core::Translator::instance().translateFirstOf(keys);
}

service::ApiException signUpFailure(const QString& message) {
    return service::ApiException(std::nullopt, message, std::nullopt);
}

// Both ends count: 6 and 32 pass, 5 and 33 do not. The size is in UTF-16 units, so a character
// outside the basic plane counts as two. Names and passwords share these limits.
bool signUpLengthFits(const QString& text) {
    return text.size() >= kSignUpMinLength && text.size() <= kSignUpMaxLength;
}

// Only the form is tested and the number is thrown away. "012345" passes and is sent as typed,
// leading zero included; "12a4" fails, and so does a number too large for 64 bits.
bool signUpCodeIsInteger(const QString& code) {
    bool ok = false;
    code.toLongLong(&ok);
    return ok;
}

// The comparison is exact, including case, so each spelling the server may use has to be listed.
bool signUpReasonIn(const QString& reason, std::initializer_list<const char*> reasons) {
    for (const char* candidate : reasons) {
        if (reason == QLatin1String(candidate)) return true;
    }
    return false;
}

// Runs from the most specific key to the most general: flow "register", kind "email" and suffix
// "inactive" give "register_account_inactive", "email_inactive" and "account_inactive".
QStringList signUpKindKeys(const QString& flow, const QString& kind, const QString& suffix) {
    return {flow + QStringLiteral("_account_") + suffix, kind + QLatin1Char('_') + suffix,
            QStringLiteral("account_") + suffix};
}

// Falls back to the last known address while the current one is not there. Both can be empty, and
// the body then carries an empty "ip".
QString signUpPublicIp() {
    const auto& facts = service::PublicIpLookup::current()->facts();
    return facts.publicIp.isEmpty() ? facts.lastKnownIp : facts.publicIp;
}

// A signal with a key the body already has replaces that value, so fields that must keep their own
// value are set after this call.
void mergeSignUpSignals(Json& body) {
    const auto deviceSignals = service::deviceSignalParams();
    for (auto it = deviceSignals.cbegin(); it != deviceSignals.cend(); ++it) {
        body[core::toStd(it.key())] = core::toStd(it.value());
    }
}

QCoro::Task<UserAccount> signInWith(service::ApiClient& client, QString name, QString password) {
    const auto held = service::holdClient(client);
    // No QR token is set, which makes signIn treat this as a password sign-in and apply its own
    // check for empty fields.
    SignInRequest signIn;
    signIn.name = std::move(name);
    signIn.password = std::move(password);
    // The namespace is needed because the local variable signIn hides the function of the same
    // name.
    auto call = account::signIn(client, std::move(signIn));
    UserAccount user = co_await call;
    co_return user;
}

}  // namespace

Json signUpBody(const SignUpRequest& request) {
    Json body = Json::object();
    // Goes out as the request holds it, without a country prefix being added here;
    // passwordResetBody instead sends the name that signInAccountOf returns.
    body["name"] = core::toStd(request.name.value_or(QString()));
    body["password"] = core::toStd(request.password);
    // Left out when empty, so the server sees no key at all instead of an empty code.
    if (!request.invitationCode.isEmpty()) {
        body["invitation_code"] = core::toStd(request.invitationCode);
    }
    body["src"] = core::toStd(core::cutToUtf16Units(core::distributionSource(), kSignUpTagLength));
    body["code"] = core::toStd(request.code);
    body["type"] = core::toStd(request.method);
    // A channel given at launch wins over the one built into the distribution, but an empty one
    // counts as not given. The result is cut to the same length as "src".
    const QString channel = request.launchChannel && !request.launchChannel->isEmpty()
                                ? *request.launchChannel
                                : core::distributionChannel();
    body["signupChannel"] = core::toStd(core::cutToUtf16Units(channel, kSignUpTagLength));
    body["country_code"] = core::toStd(core::countryValues.get().detectedCountry);
    body["ip"] = core::toStd(signUpPublicIp());
    body["device_model"] = core::toStd(core::deviceModelName.get());
    body["device_name"] = core::toStd(core::deviceName.get());
    body["device_os_version"] = core::toStd(core::osVersionText());
    mergeSignUpSignals(body);
    // Set after the signals, so none of them can replace it. A declined newsletter is expressed by
    // the missing key, not by 0.
    if (request.newsletter) body["newsletter"] = 1;
    return body;
}

// For a phone typed without its prefix, "name" holds the prefixed number and "original_username"
// the text as typed. Device facts and signals are not part of this body.
Json passwordResetBody(const PasswordResetRequest& request) {
    const SignInAccount account = signInAccountOf(request.name);
    Json body = Json::object();
    body["name"] = core::toStd(account.name);
    body["password"] = core::toStd(request.password);
    body["code"] = core::toStd(request.code);
    body["type"] = core::toStd(account.kind);
    if (account.typed != account.name) body["original_username"] = core::toStd(account.typed);
    return body;
}

// Returns the text of the first check that fails, so the order decides what the user reads when
// several fields are wrong: missing fields, refused characters, lengths, then the code. No value
// means the request may be sent.
std::optional<QString> signUpCheckFailure(const SignUpRequest& request) {
    const QString& kind = request.method;
    const QString name = request.name.value_or(QString());
    // The invitation code is optional and therefore not tested here, though its characters are
    // checked below.
    if (name.isEmpty() || request.code.isEmpty() || request.password.isEmpty()) {
        return signUpFirstText({kind + QStringLiteral("_register_required_fields"),
                                QStringLiteral("register_required_fields")});
    }
    if (hasInvalidInput(name) || hasInvalidInput(request.password) ||
        hasInvalidInput(request.code) || hasInvalidInput(request.invitationCode)) {
        return signUpFirstText({QStringLiteral("invalid_character")});
    }
    if (!signUpLengthFits(name)) {
        return signUpFirstText({QStringLiteral("register_account_invalid_length"),
                                kind + QStringLiteral("_invalid_length"),
                                QStringLiteral("account_invalid_length")});
    }
    if (!signUpLengthFits(request.password)) {
        return signUpFirstText({QStringLiteral("pass_invalid_length")});
    }
    // Comes last, and an empty code has been reported before, so this text is shown only for a
    // code that was typed but is no integer.
    if (!signUpCodeIsInteger(request.code)) {
        return signUpFirstText({QStringLiteral("verification_code_invalid")});
    }
    return std::nullopt;
}

// Follows the same order as signUpCheckFailure, but takes the kind from the typed name, because
// the request has no method field to read here.
std::optional<QString> passwordResetCheckFailure(const PasswordResetRequest& request) {
    const SignInAccount account = signInAccountOf(request.name);
    const QString& kind = account.kind;
    if (account.name.isEmpty() || request.code.isEmpty() || request.password.isEmpty()) {
        return signUpFirstText({QStringLiteral("user_account_pass_set_required_fields"),
                                QStringLiteral("username_pass_set_required_fields"),
                                QStringLiteral("email_or_phone_pass_set_required_fields"),
                                kind + QStringLiteral("_pass_set_required_fields"),
                                QStringLiteral("pass_set_required_fields"),
                                QStringLiteral("register_required_fields")});
    }
    if (hasInvalidInput(account.name) || hasInvalidInput(request.password) ||
        hasInvalidInput(request.code)) {
        return signUpFirstText({QStringLiteral("invalid_character")});
    }
    // Measures the name as it is sent, so a country prefix added to a phone counts toward the
    // limit of 32.
    if (!signUpLengthFits(account.name)) {
        return signUpFirstText({QStringLiteral("pass_set_account_invalid_length"),
                                kind + QStringLiteral("_invalid_length"),
                                QStringLiteral("account_invalid_length")});
    }
    if (!signUpLengthFits(request.password)) {
        return signUpFirstText({QStringLiteral("pass_invalid_length")});
    }
    if (!signUpCodeIsInteger(request.code)) {
        return signUpFirstText({QStringLiteral("verification_code_invalid")});
    }
    return std::nullopt;
}

std::optional<QStringList> signUpReasonKeys(const QString& reason, const QString& kind) {
    const QString flow = QStringLiteral("register");
    const QStringList exist = {QStringLiteral("register_account_exist"),
                               kind + QStringLiteral("_exist"), QStringLiteral("account_exist")};
    // The lists are chained so that a more general text can stand in. An inactive account gives
    // three "inactive" keys and then the three "exist" keys, six in all; suspicious activity puts
    // three more in front, making nine.
    const QStringList inactive = signUpKindKeys(flow, kind, QStringLiteral("inactive")) + exist;
    if (reason == QLatin1String("not found source")) {
        return QStringList{QStringLiteral("referral_code_invalid")};
    }
    if (reason == QLatin1String("invalid code")) {
        return QStringList{QStringLiteral("verification_code_invalid")};
    }
    // The texts are compared exactly, so the spelling "exsited" has to stay as it is for such an
    // answer to match.
    if (signUpReasonIn(reason, {"already exsited", "already existed", "already exists"})) {
        return exist;
    }
    if (reason == QLatin1String("not active user")) return inactive;
    if (reason == QLatin1String("suspicious activity")) {
        return signUpKindKeys(flow, kind, QStringLiteral("suspicious_activity")) + inactive;
    }
    if (reason == QLatin1String("expired code")) {
        return QStringList{QStringLiteral("verification_code_expired")};
    }
    if (reason == QLatin1String("over limit users")) {
        return QStringList{QStringLiteral("device_registration_limit_reached")};
    }
    return std::nullopt;
}

std::optional<QStringList> passwordResetReasonKeys(const QString& reason, const QString& kind) {
    const QString flow = QStringLiteral("pass_set");
    // Here the fallback is "not found" instead of "exist", since a reset needs an existing
    // account. Suspicious activity and inactivity each give three keys of their own plus these
    // three.
    const QStringList notFound = signUpKindKeys(flow, kind, QStringLiteral("not_found"));
    if (reason == QLatin1String("invalid code")) {
        return QStringList{QStringLiteral("verification_code_invalid")};
    }
    if (reason == QLatin1String("suspicious activity")) {
        return signUpKindKeys(flow, kind, QStringLiteral("suspicious_activity")) + notFound;
    }
    if (reason == QLatin1String("not active user")) {
        return signUpKindKeys(flow, kind, QStringLiteral("inactive")) + notFound;
    }
    if (signUpReasonIn(reason,
                       {"not found", "not found email", "not found phone", "not found username"})) {
        return notFound;
    }
    return std::nullopt;
}

QString signUpReasonText(const QString& reason, const QString& kind) {
    if (reason.isEmpty()) return {};
    const auto keys = signUpReasonKeys(reason, kind);
    // A reason without a row is shown untranslated. An unknown server text therefore reaches the
    // user instead of being dropped.
    return keys ? signUpFirstText(*keys) : reason;
}

QString passwordResetReasonText(const QString& reason, const QString& kind) {
    if (reason.isEmpty()) return {};
    const auto keys = passwordResetReasonKeys(reason, kind);
    return keys ? signUpFirstText(*keys) : reason;
}

QCoro::Task<UserAccount> signUp(service::ApiClient& client, SignUpRequest request) {
    const auto held = service::holdClient(client);
    // Thrown before any request, so input that fails a local check costs no call to the server.
    if (const auto refused = signUpCheckFailure(request)) throw signUpFailure(*refused);
    service::RequestOptions options;
    options.params = signUpBody(request);
    const QString path =
        service::choosePath(QStringLiteral("/api/v3/user/signup"),
                            QStringLiteral("/light/dispatch/v2?cmd=signup_verify"));
    auto call = service::apiRequest(client, path, std::move(options));
    const Json result = co_await call;
    const AccountAnswer answer = readAccountAnswer(result);
    // A failed request and a refusal are kept apart: the first brings its error map along, the
    // second only the text for its reason.
    if (answer.failed) throw service::apiExceptionFromError(answer.error);
    if (!answer.ok) throw signUpFailure(signUpReasonText(answer.reason, request.method));
    // The account exists from this point on. If the sign-in now throws, the caller gets that
    // exception with its login texts, although the registration itself went through.
    auto signingIn = signInWith(client, request.name.value_or(QString()), request.password);
    UserAccount user = co_await signingIn;
    co_return user;
}

QCoro::Task<UserAccount> resetPasswordWithCode(service::ApiClient& client,
                                               PasswordResetRequest request) {
    const auto held = service::holdClient(client);
    // The check and the body builder classify the same typed name again, so all three agree on
    // kind and prefix as long as they go through signInAccountOf.
    const SignInAccount account = signInAccountOf(request.name);
    if (const auto refused = passwordResetCheckFailure(request)) throw signUpFailure(*refused);
    service::RequestOptions options;
    options.params = passwordResetBody(request);
    const QString path = service::choosePath(QStringLiteral("/api/v3/user/change"),
                                             QStringLiteral("/light/dispatch/v2?cmd=change"));
    auto call = service::apiRequest(client, path, std::move(options));
    const Json result = co_await call;
    const AccountAnswer answer = readAccountAnswer(result);
    if (answer.failed) throw service::apiExceptionFromError(answer.error);
    if (!answer.ok) throw signUpFailure(passwordResetReasonText(answer.reason, account.kind));
    // Signs in with the name the reset was sent for, not the typed text. signIn classifies it once
    // more and now takes the prefixed form as what was typed. As in signUp, an exception here
    // comes after the server has accepted the change.
    auto signingIn = signInWith(client, account.name, request.password);
    UserAccount user = co_await signingIn;
    co_return user;
}

}  // namespace kestro::account
