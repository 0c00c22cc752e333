/*
 * Changes an account's contact or password through the server's API and turns refusals into texts
 * for the user. The three changing calls share their steps: a local check that can refuse before
 * any request, a JSON body, one posting helper, then the wording of the refused answer's reason.
 * Nothing is kept here between calls, so the confirmation sends the type, contact, password and
 * token again together with the code. The lookup of user names uses the same helper but has no
 * local check and no wording of its own.
 */
#include "app/account/contact_change_calls.h"

#include "app/account/account_answer.h"
#include "app/account/input_validators.h"
#include "app/core/config/translator.h"
#include "app/service/api_client.h"
#include "app/service/api_result.h"

namespace kestro::account {

namespace {

using core::Json;

// Both ends belong to the range, which holds for new passwords as well as contacts; QString::size
// counts UTF-16 units.
constexpr int kContactMinLength = 6;
constexpr int kContactMaxLength = 32;
const QString kContactOverride = QStringLiteral("post");

QString contactFirstText(const QStringList& keys) {
    return core::Translator::instance().translateFirstOf(keys);
}

service::ApiException contactFailure(const QString& message) {
    return service::ApiException(std::nullopt, message, std::nullopt);
}

bool contactLengthFits(const QString& text) {
    return text.size() >= kContactMinLength && text.size() <= kContactMaxLength;
}

// Compares the whole text with its case, so a reason with extra words stays unmapped.
bool contactReasonIn(const QString& reason, std::initializer_list<const char*> reasons) {
    for (const char* candidate : reasons) {
        if (reason == QLatin1String(candidate)) return true;
    }
    return false;
}

// Leading zeros are fine: "004217" passes, while "42a7", an empty text and a number beyond 64 bits
// fail.
bool contactCodeIsInteger(const QString& code) {
    bool ok = false;
    code.toLongLong(&ok);
    return ok;
}

bool isEmailChange(const ContactChange& change) { return change.type == QLatin1String("email"); }

// The checks both steps make after their own first ones: e-mail form, length, same contact.
std::optional<QString> contactShapeFailure(const ContactChange& change, const QString& contact) {
    const QString& type = change.type;
    if (isEmailChange(change) && !isValidEmail(contact)) {
        return contactFirstText({type + QStringLiteral("_invalid")});
    }
    return std::nullopt;
}

std::optional<QString> contactLengthFailure(const ContactChange& change, const QString& contact) {
    const QString& type = change.type;
    if (!contactLengthFits(contact)) {
        return contactFirstText(
            {type + QStringLiteral("_invalid_length"), QStringLiteral("account_invalid_length")});
    }
    if (contact == change.currentContact) {
        return contactFirstText({type + QStringLiteral("_new_same_msg")});
    }
    return std::nullopt;
}

service::RequestOptions contactRequest(Json body) {
    service::RequestOptions options;
    options.params = std::move(body);
    options.kind = kContactOverride;
    return options;
}

// Throws for an answer marked as failed but returns a refusal with its reason, because the fitting
// text depends on the call.
QCoro::Task<AccountAnswer> postContactCall(service::ApiClient& client, QString path, Json body) {
    // The reference parameter does not keep the client alive, so the hold is taken before the
    // first wait and stays in the coroutine frame until the end.
    const auto held = service::holdClient(client);
    auto call = service::apiRequest(client, std::move(path), contactRequest(std::move(body)));
    const Json result = co_await call;
    AccountAnswer answer = readAccountAnswer(result);
    if (answer.failed) throw service::apiExceptionFromError(answer.error);
    co_return answer;
}

}  // namespace

// The first failing check decides the text, so the order matters: empty fields, forbidden
// characters, e-mail form, repeated address, then length and sameness. With type "phone", a
// password and the contact "12345", five characters fall short of six, and the text comes from the
// keys "phone_invalid_length" and "account_invalid_length".
std::optional<QString> contactCodeCheckFailure(const ContactChange& change) {
    const QString& type = change.type;
    const QString contact = change.contact.value_or(QString());
    if (contact.isEmpty() || change.password.isEmpty()) {
        return contactFirstText({type + QStringLiteral("_update_code_required_fields"),
                                 QStringLiteral("update_code_required_fields"),
                                 type + QStringLiteral("_update_required_fields"),
                                 QStringLiteral("update_required_fields")});
    }
    if (hasInvalidInput(contact) || hasInvalidInput(change.password)) {
        return contactFirstText({QStringLiteral("invalid_character")});
    }
    if (auto refused = contactShapeFailure(change, contact)) return refused;
    // An absent confirmation is unequal to every text, so a code request for an e-mail address
    // needs the address typed twice.
    if (isEmailChange(change) && contact != change.confirmation) {
        return contactFirstText({QStringLiteral("email_mismatch")});
    }
    return contactLengthFailure(change, contact);
}

// Unlike the check before a code request, this one needs the code filled in and does not compare
// the repeated address. The code's form is examined last, so a bad contact is reported before a
// malformed code.
std::optional<QString> contactConfirmCheckFailure(const ContactChange& change) {
    const QString& type = change.type;
    const QString contact = change.contact.value_or(QString());
    if (contact.isEmpty() || change.code.isEmpty() || change.password.isEmpty()) {
        return contactFirstText({type + QStringLiteral("_update_required_fields"),
                                 QStringLiteral("update_required_fields")});
    }
    if (hasInvalidInput(contact) || hasInvalidInput(change.password) ||
        hasInvalidInput(change.code)) {
        return contactFirstText({QStringLiteral("invalid_character")});
    }
    if (auto refused = contactShapeFailure(change, contact)) return refused;
    if (auto refused = contactLengthFailure(change, contact)) return refused;
    if (!contactCodeIsInteger(change.code)) {
        return contactFirstText({QStringLiteral("verification_code_invalid")});
    }
    return std::nullopt;
}

std::optional<QString> passwordChangeCheckFailure(const QString& newPassword) {
    if (newPassword.isEmpty()) {
        return contactFirstText({QStringLiteral("pass_update_required_fields"),
                                 QStringLiteral("update_required_fields")});
    }
    if (hasInvalidInput(newPassword))
        return contactFirstText({QStringLiteral("invalid_character")});
    if (!contactLengthFits(newPassword)) {
        return contactFirstText({QStringLiteral("pass_invalid_length")});
    }
    return std::nullopt;
}

// The type selects the key: for "phone", the reason "server timeout" leads to
// "phone_verification_server_timeout" and "verification_server_timeout" when withTimeouts is set,
// and stays "server timeout" otherwise.
QString contactReasonText(const QString& reason, const QString& type, bool withTimeouts) {
    if (reason.isEmpty()) return {};
    // The spelling "already exsited" is matched literally; correcting it here would let that
    // reason through as raw text.
    if (contactReasonIn(reason, {"already exsited", "already existed", "already exists"})) {
        return contactFirstText({type + QStringLiteral("_exist"), QStringLiteral("account_exist")});
    }
    if (contactReasonIn(
            reason, {"not found", "not found email", "not found phone", "not found username"})) {
        return contactFirstText(
            {type + QStringLiteral("_not_found"), QStringLiteral("account_not_found")});
    }
    if (contactReasonIn(reason, {"invalid email", "invalid phone", "invalid username"})) {
        return contactFirstText(
            {type + QStringLiteral("_not_accepted"), QStringLiteral("account_not_accepted")});
    }
    if (reason == QLatin1String("invalid password")) {
        return contactFirstText({QStringLiteral("password_invalid")});
    }
    if (withTimeouts &&
        contactReasonIn(reason, {"email server timeout", "phone server timeout",
                                 "sms server timeout", "server timeout", "timeout"})) {
        return contactFirstText({type + QStringLiteral("_verification_server_timeout"),
                                 QStringLiteral("verification_server_timeout")});
    }
    return reason;
}

QString passwordChangeReasonText(const QString& reason) {
    if (reason.isEmpty()) return {};
    if (reason == QLatin1String("invalid password")) {
        return contactFirstText({QStringLiteral("password_invalid")});
    }
    // The reasons that mean a taken contact in contactReasonText select the text for an unchanged
    // password here.
    if (contactReasonIn(reason, {"already exsited", "already existed", "already exists"})) {
        return contactFirstText({QStringLiteral("pass_new_same_msg")});
    }
    return reason;
}

// Works on its own copy of the change, so the caller's fields may go away during the wait. A local
// refusal is thrown inside the coroutine too, so it reaches the caller at the await and not at the
// call.
QCoro::Task<> sendContactChangeCode(service::ApiClient& client, ContactChange change) {
    const auto held = service::holdClient(client);
    if (const auto refused = contactCodeCheckFailure(change)) throw contactFailure(*refused);
    Json body = Json::object();
    body["type"] = core::toStd(change.type);
    body["contact"] = core::toStd(change.contact.value_or(QString()));
    body["password"] = core::toStd(change.password);
    body["token"] = core::toStd(change.token);
    auto call = postContactCall(client, QStringLiteral("/api/v3/users/contact/verify/send"),
                                std::move(body));
    const AccountAnswer answer = co_await call;
    if (!answer.ok) throw contactFailure(contactReasonText(answer.reason, change.type, true));
}

QCoro::Task<> confirmContactChange(service::ApiClient& client, ContactChange change) {
    const auto held = service::holdClient(client);
    if (const auto refused = contactConfirmCheckFailure(change)) throw contactFailure(*refused);
    Json body = Json::object();
    body["type"] = core::toStd(change.type);
    body["contact"] = core::toStd(change.contact.value_or(QString()));
    body["code"] = core::toStd(change.code);
    body["password"] = core::toStd(change.password);
    body["token"] = core::toStd(change.token);
    auto call = postContactCall(client, QStringLiteral("/api/v3/users/contact/verify/confirm"),
                                std::move(body));
    const AccountAnswer answer = co_await call;
    if (answer.ok) co_return;
    // Tested before the shared mapping, which does not know this reason and would return the raw
    // words.
    if (answer.reason == QLatin1String("invalid code")) {
        throw contactFailure(contactFirstText({QStringLiteral("verification_code_invalid")}));
    }
    throw contactFailure(contactReasonText(answer.reason, change.type, false));
}

QCoro::Task<> changePassword(service::ApiClient& client, QString newPassword, QString token) {
    const auto held = service::holdClient(client);
    if (const auto refused = passwordChangeCheckFailure(newPassword)) {
        throw contactFailure(*refused);
    }
    // The body holds no contact or user name, so the token alone names the account.
    Json body = Json::object();
    body["new_password"] = core::toStd(newPassword);
    body["token"] = core::toStd(token);
    auto call =
        postContactCall(client, QStringLiteral("/api/v3/users/password/reset"), std::move(body));
    const AccountAnswer answer = co_await call;
    if (!answer.ok) throw contactFailure(passwordChangeReasonText(answer.reason));
}

QCoro::Task<QStringList> fetchRecoveredUsernames(service::ApiClient& client) {
    const auto held = service::holdClient(client);
    auto call =
        postContactCall(client, QStringLiteral("/api/v3/users/contact/get"), Json::object());
    const AccountAnswer answer = co_await call;
    if (!answer.ok) throw contactFailure(answer.reason);
    QStringList names;
    const auto list = answer.data.find("usernames");
    // A missing list or one that is not an array gives an empty result and no failure. Entries
    // other than texts and numbers are left out, so ["ann", 42, null] yields two names.
    if (list != answer.data.end() && list->is_array()) {
        for (const Json& entry : *list) {
            if (entry.is_string() || entry.is_number()) names << core::jsonText(entry);
        }
    }
    co_return names;
}

}  // namespace kestro::account
