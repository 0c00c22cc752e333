/*
 * Exercises registration, password reset and verification code requests on two levels. The first
 * four tests call the pure functions directly: the local checks, the request bodies and paths, and
 * the mapping from a service's reason to translation keys. The SignUpTest cases then run the same
 * features as whole calls against a test service, where a code is requested, read back from the
 * service and spent on a sign-up or reset. Results reach those tests through callbacks that fill
 * an outcome struct, so a test can tell success, error and a dropped submit apart. Expected texts
 * come from the translator by key, not from literal wording.
 */
#include "app/account/sign_up.h"

#include "app/account/verification_code.h"
#include "app/core/base/app_identity.h"
#include "app/core/config/translator.h"
#include "app/service/public_ip.h"
#include "tests/app/account/account_service_fixture.h"

namespace kestro::account {
namespace {

using core::Json;
using testing::runTask;

// An expectation of zero hits also holds for a mistyped path. The email registration and phone
// reset tests read a sent body back under the sign-up and change paths, which shows that those two
// constants match what the app calls.
const QString kSignUpPath = QStringLiteral("/api/v3/user/signup");
const QString kChangePath = QStringLiteral("/api/v3/user/change");
const QString kSignupCodePath = QStringLiteral("/api/v3/send_verification/signup");
const QString kResetCodePath = QStringLiteral("/api/v3/send_verification/password_reset");
const QString kNewPassword = QStringLiteral("fresh-pass-9");

QString signUpText(const char* key) {
    return core::Translator::instance().translate(QString::fromLatin1(key));
}

// Keeps the object's iteration order, so the body tests pin the order of the fields as well as
// their presence. The expected lists are not alphabetical, which means Json has to preserve
// insertion order for them to pass.
QStringList signUpKeysOf(const Json& object) {
    QStringList keys;
    for (const auto& [key, value] : object.items()) keys << QString::fromStdString(key);
    return keys;
}

// The defaults pass each local check, so a case spoils only what it is about. The method stays
// "email" even for names such as "abcdef": the local check accepts that pair, and it does not
// demand an address here.
SignUpRequest signUpRegistration(QString name, QString password = QStringLiteral("secret-1"),
                                 QString code = QStringLiteral("123456")) {
    SignUpRequest request;
    request.method = QStringLiteral("email");
    request.name = std::move(name);
    request.password = std::move(password);
    request.code = std::move(code);
    return request;
}

TEST(SignUpChecks, FailLocallyInTheirOrder) {
    core::ExecutionContext context(QStringLiteral("sign-up-checks"));
    core::ExecutionContext::Scope scope(context);
    const QString required = signUpText("register_required_fields");
    const QString invalid = signUpText("invalid_character");
    const QString length = signUpText("account_invalid_length");
    const QString passLength = signUpText("pass_invalid_length");
    const QString code = signUpText("verification_code_invalid");
    // An empty failure means that the request passes the local checks; otherwise it holds the
    // translated text the user would see.
    struct Case {
        const char* name;
        SignUpRequest request;
        std::optional<QString> failure;
    };
    // The name is valid here, so the semicolon in the invitation code is the only possible cause
    // of the failure. This shows that the character check covers the optional code too.
    SignUpRequest badInvitation = signUpRegistration(QStringLiteral("ada_lovelace"));
    badInvitation.invitationCode = QStringLiteral("a;b");
    // The helper would leave an empty string in the optional; reset() makes the name truly unset,
    // which has to count as a missing required field.
    SignUpRequest noName = signUpRegistration(QString());
    noName.name.reset();
    // Names of 6 to 32 characters pass, and 5 and 33 fail on either side. Several rows break more
    // than one rule to fix the precedence: "empty code" also has the one-character password "x",
    // yet reports the missing field, and "a#" is both too short and badly spelled, yet reports the
    // character.
    const Case cases[] = {
        {"name of 5", signUpRegistration(QStringLiteral("abcde")), length},
        {"name of 6", signUpRegistration(QStringLiteral("abcdef")), std::nullopt},
        {"name of 32", signUpRegistration(QString(32, QLatin1Char('a'))), std::nullopt},
        {"name of 33", signUpRegistration(QString(33, QLatin1Char('a'))), length},
        {"password of 5", signUpRegistration(QStringLiteral("abcdef"), QStringLiteral("12345")),
         passLength},
        {"code 12a",
         signUpRegistration(QStringLiteral("abcdef"), QStringLiteral("secret-1"),
                            QStringLiteral("12a")),
         code},
        {"#&; in the name", signUpRegistration(QStringLiteral("ab#&;cdef")), invalid},
        {"; in the invitation code", badInvitation, invalid},
        {"no name", noName, required},
        {"empty code", signUpRegistration(QStringLiteral("abcdef"), QStringLiteral("x"), QString()),
         required},
        // Required fields come before characters, characters before lengths, lengths before
        // the code.
        {"empty password and a bad name",
         signUpRegistration(QStringLiteral("a#"), QString(), QStringLiteral("12a")), required},
        {"bad character and short name", signUpRegistration(QStringLiteral("a#")), invalid},
        {"short name and bad code",
         signUpRegistration(QStringLiteral("abc"), QStringLiteral("secret-1"), QStringLiteral("x")),
         length},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(signUpCheckFailure(c.request), c.failure);
    }

    // The default code "42" passes, so the local check of a reset code looks at its characters and
    // does not insist on six digits. The code "1 2" below fails because of its space.
    const auto reset = [](QString name, QString code = QStringLiteral("42")) {
        return PasswordResetRequest{std::move(code), QStringLiteral("secret-1"), std::move(name)};
    };
    EXPECT_EQ(passwordResetCheckFailure(reset(QStringLiteral("ada@example.com"))), std::nullopt);
    // An empty name has its own required-fields text for resets, different from the one for
    // registration. The character, code and length failures share their texts with registration.
    EXPECT_EQ(passwordResetCheckFailure(reset(QString())), signUpText("pass_set_required_fields"));
    EXPECT_EQ(passwordResetCheckFailure(reset(QStringLiteral("a&b@example.com"))), invalid);
    EXPECT_EQ(passwordResetCheckFailure(reset(QStringLiteral("ada@x.io"), QStringLiteral("1 2"))),
              code);
    EXPECT_EQ(passwordResetCheckFailure(reset(QStringLiteral("abcde"))), length);
}

TEST(SignUpBody, CutsTheTagsAndLeavesOutUnsetOptions) {
    core::ExecutionContext context(QStringLiteral("sign-up-body"));
    core::ExecutionContext::Scope scope(context);
    // Held by reference, so the later assignment to publicIp is seen by the next signUpBody call
    // without another lookup.
    auto& facts = service::PublicIpLookup::current()->facts();
    facts.publicIp.clear();
    facts.lastKnownIp = QStringLiteral("203.0.113.7");

    // The two tags swap roles between the halves of this test. First the source is over the limit
    // (250) and the channel exactly on it (200); then the source has 200 characters and the
    // channel 201. Each must arrive with 200, which catches a cut that is off by one.
    core::setDistributionSource(QString(250, QLatin1Char('s')));
    SignUpRequest request = signUpRegistration(QStringLiteral("ada@example.com"));
    request.launchChannel = QString(200, QLatin1Char('c'));
    Json body = signUpBody(request);
    // Invitation code and newsletter are unset in this request, so their keys must be absent
    // altogether, not present with an empty value.
    EXPECT_EQ(
        signUpKeysOf(body),
        (QStringList{"name", "password", "src", "code", "type", "signupChannel", "country_code",
                     "ip", "device_model", "device_name", "device_os_version"}));
    EXPECT_EQ(core::jsonText(body["src"]), QString(200, QLatin1Char('s')));
    EXPECT_EQ(core::jsonText(body["signupChannel"]), QString(200, QLatin1Char('c')));
    EXPECT_EQ(body["ip"], "203.0.113.7");  // the last known one while none is current

    facts.publicIp = QStringLiteral("198.51.100.2");
    core::setDistributionSource(QString(200, QLatin1Char('s')));
    request.launchChannel = QString(201, QLatin1Char('c'));
    request.invitationCode = QStringLiteral("1001");
    request.newsletter = true;
    // The body is a snapshot of the request and the facts, so it has to be built again after they
    // change.
    body = signUpBody(request);
    EXPECT_EQ(core::jsonText(body["src"]), QString(200, QLatin1Char('s')));
    EXPECT_EQ(core::jsonText(body["signupChannel"]), QString(200, QLatin1Char('c')));
    EXPECT_EQ(body["invitation_code"], "1001");
    // The flag is set as a bool but travels as the number 1.
    EXPECT_EQ(body["newsletter"], 1);
    EXPECT_EQ(body["ip"], "198.51.100.2");
    // Index 2 puts the invitation code right after name and password, ahead of the source tag; the
    // newsletter field is appended at the end.
    EXPECT_EQ(signUpKeysOf(body).indexOf(QStringLiteral("invitation_code")), 2);
    EXPECT_EQ(signUpKeysOf(body).last(), QStringLiteral("newsletter"));

    // Without a launch channel the distribution channel is sent.
    request.launchChannel.reset();
    EXPECT_EQ(core::jsonText(signUpBody(request)["signupChannel"]), core::distributionChannel());

    // The plus sign and spaces are stripped for the name the service looks up, giving
    // 8613800138000, while original_username carries the number as typed.
    const Json reset = passwordResetBody(
        {QStringLiteral("42"), kNewPassword, QStringLiteral("+86 138 0013 8000")});
    EXPECT_EQ(signUpKeysOf(reset),
              (QStringList{"name", "password", "code", "type", "original_username"}));
    EXPECT_EQ(reset["name"], "8613800138000");
    EXPECT_EQ(reset["type"], "phone");
    EXPECT_EQ(reset["original_username"], "+86 138 0013 8000");
}

TEST(SignUpReasons, MapToTheirKeysMostSpecificFirst) {
    // Each list runs from the text for this action, through the one for the kind of contact, to
    // the general account text. The service tests below show the last step in use: an email
    // sign-up with a taken name ends up with the text of account_exist.
    const QStringList exist = {"register_account_exist", "email_exist", "account_exist"};
    // Lists are chained so that a missing text falls through to a related one. For sign-up, "not
    // active user" tries three inactive keys and then three exist keys, and "suspicious activity"
    // puts three more in front, nine in all. A reset goes from suspicious straight to not found,
    // without the inactive keys.
    const QStringList inactive =
        QStringList{"register_account_inactive", "email_inactive", "account_inactive"} + exist;
    const QStringList notFound = {"pass_set_account_not_found", "phone_not_found",
                                  "account_not_found"};
    // The sign-up column is evaluated for an email and the reset column for a phone, hence the
    // email_ and phone_ keys. An empty optional means that the call has no mapping for this
    // reason.
    struct Case {
        const char* reason;
        std::optional<QStringList> signUp;
        std::optional<QStringList> reset;
    };
    // Reasons are matched by their full text and case. "Already Exists" maps to nothing although
    // "already exists" does, and a reset knows "not found" and "not found username" but not "not
    // found source".
    const Case cases[] = {
        {"not found source", QStringList{"referral_code_invalid"}, std::nullopt},
        {"invalid code", QStringList{"verification_code_invalid"},
         QStringList{"verification_code_invalid"}},
        {"already exsited", exist, std::nullopt},
        {"already existed", exist, std::nullopt},
        {"already exists", exist, std::nullopt},
        {"not active user", inactive,
         QStringList{"pass_set_account_inactive", "phone_inactive", "account_inactive"} + notFound},
        {"suspicious activity",
         QStringList{"register_account_suspicious_activity", "email_suspicious_activity",
                     "account_suspicious_activity"} +
             inactive,
         QStringList{"pass_set_account_suspicious_activity", "phone_suspicious_activity",
                     "account_suspicious_activity"} +
             notFound},
        {"expired code", QStringList{"verification_code_expired"}, std::nullopt},
        {"over limit users", QStringList{"device_registration_limit_reached"}, std::nullopt},
        {"not found", std::nullopt, notFound},
        {"not found username", std::nullopt, notFound},
        {"Already Exists", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        const QString reason = QString::fromLatin1(c.reason);
        EXPECT_EQ(signUpReasonKeys(reason, QStringLiteral("email")), c.signUp);
        EXPECT_EQ(passwordResetReasonKeys(reason, QStringLiteral("phone")), c.reset);
    }
    const QString email = QStringLiteral("email");
    EXPECT_EQ(signUpReasonText(QStringLiteral("already exsited"), email),
              signUpReasonText(QStringLiteral("already exists"), email));
    // A reason without a mapping is shown as the service sent it, and an empty reason stays empty.
    EXPECT_EQ(signUpReasonText(QStringLiteral("banned"), email), QStringLiteral("banned"));
    EXPECT_EQ(passwordResetReasonText(QString(), email), QString());
}

TEST(CodeRequests, PathAndBodyFollowThePurposeAndKind) {
    core::ExecutionContext context(QStringLiteral("code-requests"));
    core::ExecutionContext::Scope scope(context);
    // One request must give both paths: the REST one for version "3" and the older one for version
    // "1". The body is the same for either.
    struct Case {
        const char* name;
        CodeRequest request;
        QString restPath;
        QString legacyPath;
        Json body;
    };
    // The same typed number is treated differently by purpose. A reset normalises it and adds
    // original_username, whereas a registration sends it untouched and without that extra field.
    const QString phone = QStringLiteral("+86 138 0013 8000");
    const QString signupRest = QStringLiteral("/api/v3/send_verification/signup");
    const QString resetRest = QStringLiteral("/api/v3/send_verification/password_reset");
    const QString signupLegacy = QStringLiteral("/light/email/verifywithapp/v2");
    const QString resetLegacy = QStringLiteral("/light/email/verifywithappchange/v2");
    // Where the method is unset, the kind is derived from the name: a number gives phone, an
    // address gives email, anything else here gives username. Only "pass_set" selects the reset
    // paths; "login" falls back to the registration ones.
    const Case cases[] = {
        {"reset of a phone",
         {std::nullopt, QStringLiteral("pass_set"), phone, false},
         resetRest,
         resetLegacy,
         {{"name", "8613800138000"},
          {"type", "phone"},
          {"resend", false},
          {"original_username", core::toStd(phone)}}},
        {"registration of the same phone",
         {QStringLiteral("phone"), QStringLiteral("register"), phone, true},
         signupRest,
         signupLegacy,
         {{"name", core::toStd(phone)}, {"type", "phone"}, {"resend", true}}},
        {"any other purpose registers",
         {std::nullopt, QStringLiteral("login"), QStringLiteral("ada@example.com"), false},
         signupRest,
         signupLegacy,
         {{"name", "ada@example.com"}, {"type", "email"}, {"resend", false}}},
        {"a user name",
         {std::nullopt, QStringLiteral("pass_set"), QStringLiteral("ada_lovelace"), false},
         resetRest,
         resetLegacy,
         {{"name", "ada_lovelace"}, {"type", "username"}, {"resend", false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The purpose is resolved once in the target, and both the body and the path depend on it,
        // so an unfamiliar purpose cannot send a registration body to a reset path.
        const CodeTarget target = codeTargetOf(c.request);
        EXPECT_EQ(codeRequestBody(target, c.request.resend), c.body);
        EXPECT_EQ(codeRequestPath(target.purpose, QStringLiteral("3")), c.restPath);
        EXPECT_EQ(codeRequestPath(target.purpose, QStringLiteral("1")), c.legacyPath);
    }

    const QString timeout = signUpText("verification_server_timeout");
    EXPECT_EQ(codeReasonText(QStringLiteral("sms server timeout"), QStringLiteral("register"),
                             QStringLiteral("phone")),
              timeout);
    EXPECT_EQ(codeReasonKeys(QStringLiteral("already existed"), QStringLiteral("register"),
                             QStringLiteral("email")),
              (QStringList{"register_account_exist", "email_exist", "account_exist"}));
    // The fallback differs from that of the reset call itself: a code request for an inactive
    // account goes on to the not_accepted keys, where passwordResetReasonKeys goes on to
    // not_found.
    EXPECT_EQ(codeReasonKeys(QStringLiteral("not active user"), QStringLiteral("pass_set"),
                             QStringLiteral("phone")),
              (QStringList{"pass_set_account_inactive", "phone_inactive", "account_inactive",
                           "pass_set_account_not_accepted", "phone_not_accepted",
                           "account_not_accepted"}));
    // With no keys for it, this reason reaches the user as raw text, which the repeat request in
    // the service test below relies on.
    EXPECT_EQ(codeReasonKeys(QStringLiteral("over limit"), QStringLiteral("register"),
                             QStringLiteral("phone")),
              std::nullopt);

    // Where the code went: the answer's type, else the contact's kind, else the method.
    struct ContactCase {
        Json data;
        QString type;
    };
    // In the first row the contact looks like an email but the explicit type says phone, and the
    // type wins. The last row has neither, so the method passed in decides.
    const ContactCase contacts[] = {
        {{{"contact", "ada@example.com"}, {"contact_type", "phone"}}, QStringLiteral("phone")},
        {{{"contact", "8613800138000"}}, QStringLiteral("phone")},
        {{{"contact", "ada@example.com"}}, QStringLiteral("email")},
        {{{"contact", "ada_lovelace"}}, QStringLiteral("username")},
        {Json::object(), QStringLiteral("email")},
    };
    for (const auto& c : contacts) {
        EXPECT_EQ(codeContactOf(c.data, QStringLiteral("email")).type, c.type) << c.data.dump();
    }
}

// The code, sign-up and reset calls against the test service.
class SignUpTest : public AccountServiceTest {
protected:
    // The base fixture must come first, because the lines after it use the service. A code window
    // of zero lets a test ask again for the same contact at once; the over-limit case widens it
    // for itself.
    void SetUp() override {
        AccountServiceTest::SetUp();
        core::deviceId.set(QStringLiteral("this-device"));
        service_.accounts().setCodeWindow(std::chrono::milliseconds(0));
    }

    // A submit that is dropped is neither a success nor an error, so it has its own flag. Without
    // it such a call would look the same as one that never reported back.
    struct Outcome {
        std::optional<UserAccount> success;
        std::optional<QString> error;
        bool dropped = false;
    };
    // The callbacks hold the outcome by reference, so it must outlive the task. The helpers below
    // keep it on their stack and run the task through before they return it.
    AccountCallbacks record(Outcome& outcome) {
        AccountCallbacks callbacks;
        callbacks.onSuccess = [&outcome](const UserAccount& user) { outcome.success = user; };
        callbacks.onError = [&outcome](const service::ApiException& e) {
            outcome.error = e.message();
        };
        callbacks.onDropped = [&outcome] { outcome.dropped = true; };
        return callbacks;
    }
    struct CodeOutcome {
        std::optional<Json> data;
        std::optional<QString> error;
    };
    // Uses EXPECT_TRUE because ASSERT_TRUE returns without a value and cannot be used in a
    // function that returns one. The callers assert on the outcome instead before they read it.
    CodeOutcome requestCode(CodeRequest request) {
        CodeOutcome outcome;
        CodeCallbacks callbacks;
        callbacks.onSuccess = [&outcome](const Json& data) { outcome.data = data; };
        callbacks.onError = [&outcome](const service::ApiException& e) {
            outcome.error = e.message();
        };
        EXPECT_TRUE(runTask(requestVerificationCode(*model_, std::move(request), callbacks)));
        return outcome;
    }
    Outcome signUp(SignUpRequest request) {
        Outcome outcome;
        EXPECT_TRUE(runTask(signUpAndRefresh(*model_, std::move(request), record(outcome))));
        return outcome;
    }
    Outcome reset(PasswordResetRequest request) {
        Outcome outcome;
        EXPECT_TRUE(runTask(resetPasswordAndRefresh(*model_, std::move(request), record(outcome))));
        return outcome;
    }
};

TEST_F(SignUpTest, AnEmailRegistrationSignsInAsANewUser) {
    const QString email = QStringLiteral("new.user@example.com");
    const CodeOutcome code =
        requestCode({QStringLiteral("email"), QStringLiteral("register"), email, false});
    // Has to stop the test on failure, since the next line dereferences the data. The streamed
    // error shows why the service refused.
    ASSERT_TRUE(code.data) << qPrintable(code.error.value_or(QString()));
    EXPECT_EQ((*code.data)["contact_type"], "email");
    // Stands in for the user reading the message: the code is looked up in the service under the
    // same purpose and contact as the request.
    const QString sent = service_.accounts().lastCode(QStringLiteral("register"), email);
    ASSERT_FALSE(sent.isEmpty());

    SignUpRequest request = signUpRegistration(email, kNewPassword, sent);
    request.newsletter = true;
    const Outcome outcome = signUp(request);
    ASSERT_TRUE(outcome.success) << qPrintable(outcome.error.value_or(QString()));
    EXPECT_TRUE(model_->isLoggedInAndValid());
    EXPECT_EQ(model_->user()->email, email);
    EXPECT_TRUE(model_->isNewUser());
    // The flag must be down again, otherwise the further sign-ups in this test could be dropped
    // instead of answered.
    EXPECT_FALSE(inFlight());
    EXPECT_EQ(bodiesOf(kSignUpPath).back()["newsletter"], 1);

    // A code serves once; a name taken meanwhile reads as existing, in each spelling.
    EXPECT_EQ(signUp(signUpRegistration(email, kNewPassword, sent)).error,
              signUpText("verification_code_invalid"));
    // The queued answer replaces the service's own for the next sign-up; the spent code would
    // otherwise be refused again as invalid. The HTTP status is 200, so the failure has to be read
    // from the body.
    service_.queue(kSignUpPath,
                   {200, R"({"data": {"status": "fail", "reason": "already exsited"}})"});
    EXPECT_EQ(signUp(signUpRegistration(email, kNewPassword, sent)).error,
              signUpText("account_exist"));
    EXPECT_EQ(signUp(signUpRegistration(QStringLiteral("other@example.com"), kNewPassword,
                                        QStringLiteral("1")))
                  .error,
              signUpText("verification_code_invalid"));
    EXPECT_FALSE(inFlight());
}

TEST_F(SignUpTest, LocalFailuresSendNothingAndADroppedSubmitSaysSo) {
    const Outcome local = signUp(signUpRegistration(
        QStringLiteral("ada@example.com"), QStringLiteral("secret-1"), QStringLiteral("12a")));
    EXPECT_EQ(local.error, signUpText("verification_code_invalid"));
    // The service's refusal of a code produces the same text as the local check, so only the hit
    // count proves that "12a" was stopped before sending.
    EXPECT_EQ(service_.hits(kSignUpPath), 0);
    EXPECT_FALSE(inFlight());

    // A method that is given is enforced: a plain user name under "email" is rejected, although
    // the same name with no method would be taken as a username.
    const CodeOutcome badEmail = requestCode({QStringLiteral("email"), QStringLiteral("register"),
                                              QStringLiteral("ada_lovelace"), false});
    EXPECT_EQ(badEmail.error, signUpText("email_invalid"));
    EXPECT_EQ(service_.hits(kSignupCodePath), 0);

    // Raises the flag by hand to act as a call still running. It comes last because it stays set,
    // and every later submit in this test would be dropped. The request itself is valid, so
    // nothing but the flag can stop it.
    service::setInFlight(client(), QStringLiteral("user_status"), true);
    const Outcome dropped = signUp(signUpRegistration(QStringLiteral("ada@example.com")));
    EXPECT_TRUE(dropped.dropped);
    EXPECT_FALSE(dropped.success || dropped.error);
    EXPECT_EQ(service_.hits(kSignUpPath), 0);
}

TEST_F(SignUpTest, APhoneResetSetsTheNewPasswordAndSignsIn) {
    const QString typed = QStringLiteral("+86 138 0013 8000");
    const CodeOutcome code = requestCode({std::nullopt, QStringLiteral("pass_set"), typed, false});
    ASSERT_TRUE(code.data) << qPrintable(code.error.value_or(QString()));
    // The service files the code under the normalised digits, not under the number as typed.
    const QString sent =
        service_.accounts().lastCode(QStringLiteral("pass_set"), QStringLiteral("8613800138000"));
    ASSERT_FALSE(sent.isEmpty());

    // The typed spelling is passed again, because the reset call does its own normalising and must
    // arrive at the same name as the code request.
    const Outcome outcome = reset({sent, kNewPassword, typed});
    ASSERT_TRUE(outcome.success) << qPrintable(outcome.error.value_or(QString()));
    EXPECT_EQ(model_->user()->uid, QStringLiteral("1001"));
    // A reset signs in to an existing account, so the new-user mark set by a registration must not
    // appear.
    EXPECT_FALSE(model_->isNewUser());
    const Json body = bodiesOf(kChangePath).back();
    EXPECT_EQ(body["type"], "phone");
    EXPECT_EQ(body["name"], "8613800138000");
    EXPECT_EQ(body["original_username"], core::toStd(typed));
    // Reads the service's own record, which proves that the password was changed there and not
    // merely that the sign-in succeeded.
    EXPECT_EQ(service_.accounts().find(QStringLiteral("tester"))->password, kNewPassword);

    EXPECT_EQ(
        reset({QStringLiteral("1"), kNewPassword, QStringLiteral("nobody@example.com")}).error,
        signUpText("account_not_found"));
}

TEST_F(SignUpTest, CodeAnswersKeepTheImageAndRepeatsAreOverLimit) {
    const QString name = QStringLiteral("ada_lovelace");
    const CodeOutcome first =
        requestCode({QStringLiteral("username"), QStringLiteral("register"), name, false});
    ASSERT_TRUE(first.data) << qPrintable(first.error.value_or(QString()));
    // Images are kept by the name the code was requested for, so a later answer for that name can
    // be compared with the first.
    const QString image = verificationImages.get().value(name);
    EXPECT_FALSE(image.isEmpty());
    // This answer succeeds but carries no image. The one already stored must survive it, or the
    // user would lose the picture that the code belongs to.
    service_.queue(kSignupCodePath, {200, R"({"data": {"status": "ok"}})"});
    ASSERT_TRUE(
        requestCode({QStringLiteral("username"), QStringLiteral("register"), name, true}).data);
    EXPECT_EQ(verificationImages.get().value(name), image);

    // Widened only now, since the repeat for the user name above needed the zero window. The next
    // two requests fall within the same minute, so the second is refused.
    service_.accounts().setCodeWindow(std::chrono::minutes(1));
    const QString email = QStringLiteral("repeat@example.com");
    ASSERT_TRUE(
        requestCode({QStringLiteral("email"), QStringLiteral("register"), email, false}).data);
    EXPECT_EQ(
        requestCode({QStringLiteral("email"), QStringLiteral("register"), email, false}).error,
        QStringLiteral("over limit"));
    // This address belongs to an existing account and has not been asked for yet in this test, so
    // the answer is about the account and not the limit.
    EXPECT_EQ(requestCode({QStringLiteral("email"), QStringLiteral("register"),
                           QStringLiteral("tester@example.com"), false})
                  .error,
              signUpText("account_exist"));
    // Makes the service answer a code request with this reason, so the timeout text is checked
    // through the whole call and not just in the mapping.
    service_.accounts().setFault(testservice::account_endpoint::kSendCode,
                                 {QStringLiteral("sms server timeout")});
    EXPECT_EQ(requestCode({QStringLiteral("phone"), QStringLiteral("register"),
                           QStringLiteral("8613812345678"), false})
                  .error,
              signUpText("verification_server_timeout"));
}

TEST_F(SignUpTest, SuggestionsComeAsTexts) {
    service_.accounts().setUsernameSuggestions({QStringLiteral("bright_owl1")});
    // Unset until the callback runs, so a call that finishes without reporting fails the
    // comparison instead of passing as an empty list.
    std::optional<QStringList> names;
    SuggestionCallbacks callbacks;
    callbacks.onSuccess = [&names](const QStringList& list) { names = list; };
    ASSERT_TRUE(runTask(loadUsernameSuggestions(*model_, callbacks)));
    EXPECT_EQ(names, QStringList{QStringLiteral("bright_owl1")});
    // Kept in one variable so that begin and end refer to the same list. The search looks through
    // all recorded requests, since others may have been made, and needs path and method to match
    // in the same one.
    const auto requests = service_.requests();
    const bool posted = std::any_of(requests.begin(), requests.end(), [](const auto& r) {
        return r.path == QLatin1String("/api/v3/username/suggestion") && r.method == "POST";
    });
    EXPECT_TRUE(posted);
}

}  // namespace
}  // namespace kestro::account
