/*
 * Requests verification codes for registering an account or resetting its password, and loads
 * username suggestions. codeTargetOf works out what to send, sendVerificationCode checks it
 * locally, posts it and turns a refusal into translated text. requestVerificationCode and
 * loadUsernameSuggestions wrap the throwing coroutines: they catch failures and pass them to
 * reportUserApiFailure, which copes with a model destroyed meanwhile. Neither wrapper changes the
 * user record, so failures are reported without notifying listeners.
 */
#include "app/account/verification_code.h"

#include "app/account/account_answer.h"
#include "app/account/input_validators.h"
#include "app/account/user_model.h"
#include "app/core/base/service_registry.h"
#include "app/core/config/translator.h"
#include "app/service/api_client.h"
#include "app/service/api_result.h"

#include <QPointer>

namespace kestro::account {

namespace {

using core::Json;

// Both bounds are inclusive and apply to the name as sent, including any phone prefix: 5
// characters are refused, 6 and 32 pass, 33 are refused.
constexpr int kCodeAccountMinLength = 6;
constexpr int kCodeAccountMaxLength = 32;

QString codeFirstText(const QStringList& keys) {
    return core::Translator::instance().translateFirstOf(keys);
}

service::ApiException codeFailure(const QString& message) {
    return service::ApiException(std::nullopt, message, std::nullopt);
}

service::ApiException codeErrorOf(const std::exception& error) {
    return service::ApiException(std::nullopt, QString::fromUtf8(error.what()), std::nullopt);
}

// Lists keys from the most specific to the most general. Purpose "register", kind "email" and
// suffix "invalid" give "register_account_invalid", "email_invalid", "account_invalid".
QStringList codeKeys(const QString& purpose, const QString& kind, const QString& suffix) {
    return {purpose + QStringLiteral("_account_") + suffix, kind + QLatin1Char('_') + suffix,
            QStringLiteral("account_") + suffix};
}

// Kept apart from codeKeys because these keys have no "_account_" part: "register" gives
// "register_verification_server_timeout".
QStringList codeServerTimeoutKeys(const QString& purpose, const QString& kind) {
    return {purpose + QStringLiteral("_verification_server_timeout"),
            kind + QStringLiteral("_verification_server_timeout"),
            QStringLiteral("verification_server_timeout")};
}

// Compares whole strings and respects case, so "Timeout" does not match "timeout".
bool codeReasonIn(const QString& reason, std::initializer_list<const char*> reasons) {
    for (const char* candidate : reasons) {
        if (reason == QLatin1String(candidate)) return true;
    }
    return false;
}

}  // namespace

// Keyed by the account as the user typed it, not by the prefixed name that was sent;
// requestVerificationCode fills it.
const core::ContextValue<QHash<QString, QString>> verificationImages;

CodeTarget codeTargetOf(const CodeRequest& request) {
    CodeTarget target;
    // Any purpose other than "pass_set" is treated as "register", so the key and path builders
    // below see just these two values.
    target.purpose = request.purpose == QLatin1String("pass_set") ? QStringLiteral("pass_set")
                                                                  : QStringLiteral("register");
    target.typed = request.account;
    const bool phone = isValidPhone(request.account);
    // Only a password reset adds the phone prefix; a registration sends the number as typed. The
    // typed form is kept in either case.
    target.name = target.purpose == QLatin1String("pass_set") && phone
                      ? prefixPhoneNumber(request.account)
                      : request.account;
    // A kind given by the caller wins without being checked against the name. Otherwise phone is
    // tried first, then email, and whatever is neither becomes "username".
    if (request.kind && !request.kind->isEmpty()) {
        target.kind = *request.kind;
    } else if (phone) {
        target.kind = QStringLiteral("phone");
    } else if (isValidEmail(target.name)) {
        target.kind = QStringLiteral("email");
    } else {
        target.kind = QStringLiteral("username");
    }
    return target;
}

Json codeRequestBody(const CodeTarget& target, bool resend) {
    Json body = Json::object();
    body["name"] = core::toStd(target.name);
    body["type"] = core::toStd(target.kind);
    body["resend"] = resend;
    // Sent only when prefixing changed the name, which can happen only when a reset is asked for a
    // phone number.
    if (target.typed != target.name) body["original_username"] = core::toStd(target.typed);
    return body;
}

// For "pass_set" the candidates are "/api/v3/send_verification/password_reset" and
// "/light/email/verifywithappchange/v2"; otherwise they end in "signup" and "verifywithapp/v2".
// choosePath picks between the two.
QString codeRequestPath(const QString& purpose, const std::optional<QString>& hostKind) {
    const bool reset = purpose == QLatin1String("pass_set");
    return service::choosePath(
        QStringLiteral("/api/v3/send_verification/") +
            (reset ? QStringLiteral("password_reset") : QStringLiteral("signup")),
        QStringLiteral("/light/email/verifywithapp") +
            (reset ? QStringLiteral("change") : QString()) + QStringLiteral("/v2"),
        hostKind);
}

// Maps a refusal reason to translation keys. nullopt means the reason is not known here, which
// codeReasonText answers by showing the reason itself.
std::optional<QStringList> codeReasonKeys(const QString& reason, const QString& purpose,
                                          const QString& kind) {
    const QStringList notAccepted = codeKeys(purpose, kind, QStringLiteral("not_accepted"));
    // The reasons are matched literally, so the misspelled entry has to stay as it is for that
    // wording to be recognised.
    if (codeReasonIn(reason, {"already exsited", "already existed", "already exists"})) {
        return QStringList{purpose + QStringLiteral("_account_exist"),
                           kind + QStringLiteral("_exist"), QStringLiteral("account_exist")};
    }
    if (codeReasonIn(reason,
                     {"not found", "not found email", "not found phone", "not found username"})) {
        return codeKeys(purpose, kind, QStringLiteral("not_found"));
    }
    if (reason == QLatin1String("not found contact")) {
        return codeKeys(purpose, kind, QStringLiteral("contact_not_found"));
    }
    if (reason == QLatin1String("suspicious activity")) {
        // The general "not_accepted" keys follow the specific ones, giving six candidates, so a
        // missing specific translation still leaves a usable text.
        return codeKeys(purpose, kind, QStringLiteral("suspicious_activity")) + notAccepted;
    }
    if (reason == QLatin1String("not active user")) {
        return codeKeys(purpose, kind, QStringLiteral("inactive")) + notAccepted;
    }
    if (codeReasonIn(reason, {"invalid email", "invalid phone", "invalid username"})) {
        return notAccepted;
    }
    if (codeReasonIn(reason, {"email server timeout", "phone server timeout", "sms server timeout",
                              "server timeout", "timeout"})) {
        return codeServerTimeoutKeys(purpose, kind);
    }
    return std::nullopt;
}

QString codeReasonText(const QString& reason, const QString& purpose, const QString& kind) {
    if (reason.isEmpty()) return {};
    const auto keys = codeReasonKeys(reason, purpose, kind);
    return keys ? codeFirstText(*keys) : reason;
}

// Local checks run first and throw translated messages, so a name that fails them causes no
// request. Their order decides the message: an empty name is reported as invalid, not as too
// short.
QCoro::Task<Json> sendVerificationCode(service::ApiClient& client, CodeRequest request) {
    const auto held = service::holdClient(client);
    const CodeTarget target = codeTargetOf(request);
    // The email test matters when the caller named the kind; a kind that codeTargetOf detected has
    // already passed it.
    if (target.name.isEmpty() ||
        (target.kind == QLatin1String("email") && !isValidEmail(target.name))) {
        throw codeFailure(
            codeFirstText(codeKeys(target.purpose, target.kind, QStringLiteral("invalid"))));
    }
    if (hasInvalidInput(target.name)) {
        throw codeFailure(codeFirstText({QStringLiteral("invalid_character")}));
    }
    if (target.name.size() < kCodeAccountMinLength || target.name.size() > kCodeAccountMaxLength) {
        throw codeFailure(
            codeFirstText(codeKeys(target.purpose, target.kind, QStringLiteral("invalid_length"))));
    }
    service::RequestOptions options;
    options.params = codeRequestBody(target, request.resend);
    auto call = service::apiRequest(client, codeRequestPath(target.purpose), std::move(options));
    const Json result = co_await call;
    const AccountAnswer answer = readAccountAnswer(result);
    // There are three outcomes: a failed request throws the server's error, an accepted one
    // returns its data, and a refusal throws its reason as translated text, which is empty when no
    // reason came.
    if (answer.failed) throw service::apiExceptionFromError(answer.error);
    if (answer.ok) co_return answer.data;
    throw codeFailure(codeReasonText(answer.reason, target.purpose, target.kind));
}

QCoro::Task<> requestVerificationCode(UserModel& model, CodeRequest request,
                                      CodeCallbacks callbacks) {
    QPointer<UserModel> self(&model);
    std::optional<service::ApiException> failure;
    try {
        auto client = core::services().share<service::ApiClient>();  // shared: used after waits
        if (!client) throw codeFailure(QString());
        // Copied before `request` is moved into the call, because the image is stored under it
        // after the wait.
        const QString account = request.account;
        auto call = sendVerificationCode(*client, std::move(request));
        const Json data = co_await call;
        const QString image = core::jsonString(data, "base64_verification_image");
        // A later image for the same account replaces the earlier one. It is stored before
        // onSuccess runs, so the callback can already find it.
        if (!image.isEmpty() && !account.isEmpty()) verificationImages.ref().insert(account, image);
        if (callbacks.onSuccess) callbacks.onSuccess(data);
        co_return;
    } catch (const service::ApiException& error) {
        failure = error;
    } catch (const std::exception& error) {
        failure = codeErrorOf(error);
    }
    // Reached only after a failure, since success returns inside the try block; `failure`
    // therefore holds a value. From here only `self` is used, as the model may be gone.
    UserErrorOptions handling;
    handling.onError = callbacks.onError;
    handling.notify = false;
    reportUserApiFailure(self, *failure, std::move(handling));
}

// For "phone" the keys are "code_send_phone_label" and then "phone_number". Other types have one
// key, and the type itself is the fallback text.
QString codeContactLabel(const QString& type) {
    QStringList keys{QStringLiteral("code_send_") + type + QStringLiteral("_label")};
    if (type == QLatin1String("phone")) keys << QStringLiteral("phone_number");
    core::TranslateOptions options;
    options.fallback = type;
    return core::Translator::instance().translateFirstOf(keys, options);
}

QCoro::Task<QStringList> fetchUsernameSuggestion(service::ApiClient& client) {
    const auto held = service::holdClient(client);
    service::RequestOptions options;
    options.kind = QStringLiteral("post");
    auto call = service::apiRequest(client, QStringLiteral("/api/v3/username/suggestion"),
                                    std::move(options));
    const Json result = co_await call;
    const AccountAnswer answer = readAccountAnswer(result);
    if (answer.failed) throw service::apiExceptionFromError(answer.error);
    // The reason is passed on as the server worded it, without the translation that
    // sendVerificationCode applies.
    if (!answer.ok) throw codeFailure(answer.reason);
    const QStringList names = usernameSuggestionsOf(answer.data);
    co_return names;
}

// Reads nothing from the model, which serves only to report a failure. An exception thrown by
// onSuccess is caught here too and ends up in onError.
QCoro::Task<> loadUsernameSuggestions(UserModel& model, SuggestionCallbacks callbacks) {
    QPointer<UserModel> self(&model);
    std::optional<service::ApiException> failure;
    try {
        auto client = core::services().share<service::ApiClient>();  // shared: used after waits
        if (!client) throw codeFailure(QString());
        auto call = fetchUsernameSuggestion(*client);
        const QStringList names = co_await call;
        if (callbacks.onSuccess) callbacks.onSuccess(names);
        co_return;
    } catch (const service::ApiException& error) {
        failure = error;
    } catch (const std::exception& error) {
        failure = codeErrorOf(error);
    }
    UserErrorOptions handling;
    handling.onError = callbacks.onError;
    handling.notify = false;
    reportUserApiFailure(self, *failure, std::move(handling));
}

}  // namespace kestro::account
