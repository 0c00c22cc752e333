/*
 * Checks how a signed-in account changes its e-mail or password, recovers its user names and is
 * deleted. Two plain tests call the local checks and the reason-to-text mapping directly. The
 * others run the account coroutines against the test service and compare what the callbacks
 * reported, which bodies the service received and what the model or store holds afterwards. The
 * fixtures build on each other: the service fixture starts the service, AccountChangeTest signs
 * tester in on a known device, and AccountDeletionTest adds hooks that count the clean-up calls.
 */
#include "app/account/account_change.h"

#include "app/account/account_deletion.h"
#include "app/core/base/device_facts.h"
#include "app/core/config/translator.h"
#include "app/core/routing/app_router.h"
#include "app/service/api_result.h"
#include "app/service/freshness_marks.h"
#include "tests/app/account/account_service_fixture.h"
#include "tests/support/run_task.h"

namespace kestro::account {
namespace {

using core::Json;
using testing::runTask;

const QString kChangeSendPath = QStringLiteral("/api/v3/users/contact/verify/send");
const QString kChangeConfirmPath = QStringLiteral("/api/v3/users/contact/verify/confirm");
const QString kChangeResetPath = QStringLiteral("/api/v3/users/password/reset");
const QString kChangeDeletePath = QStringLiteral("/api/v3/user/delete");
// One value in two roles: it is accepted as the current password in the e-mail changes, and as a
// new password it has to be refused as unchanged.
const QString kChangeTesterPassword = testservice::AccountStore::kSamplePassword;

// Expected texts are looked up by key, so rewording a translation does not break a test.
QString changeText(const char* key) {
    return core::Translator::instance().translate(QString::fromLatin1(key));
}

ContactChange emailChange(QString contact, std::optional<QString> confirmation) {
    ContactChange change;
    change.type = QStringLiteral("email");
    change.contact = std::move(contact);
    change.confirmation = std::move(confirmation);
    change.currentContact = QStringLiteral("ada@example.com");
    change.password = QStringLiteral("secret-1");
    change.code = QStringLiteral("123456");
    return change;
}

TEST(ContactChangeChecks, FailLocallyInTheirOrder) {
    core::ExecutionContext context(QStringLiteral("contact-checks"));
    core::ExecutionContext::Scope scope(context);
    // The confirmation differs from the number on purpose: that fails an e-mail change but must
    // not fail a phone change.
    ContactChange phone = emailChange(QStringLiteral("8613912345678"), QStringLiteral("other"));
    phone.type = QStringLiteral("phone");
    phone.currentContact = QStringLiteral("8613800138000");
    ContactChange samePhone = phone;
    samePhone.contact = samePhone.currentContact;
    ContactChange noPassword = emailChange(QStringLiteral("new@example.com"), {});
    noPassword.password.clear();
    struct Case {
        const char* name;
        ContactChange change;
        // nullopt means that the check passes. Optionals are compared, so a failure with an empty
        // text would still differ from a pass.
        std::optional<QString> failure;
    };
    const Case cases[] = {
        {"fits", emailChange(QStringLiteral("new@example.com"), QStringLiteral("new@example.com")),
         std::nullopt},
        {"mismatch",
         emailChange(QStringLiteral("new@example.com"), QStringLiteral("new@example.org")),
         changeText("email_mismatch")},
        {"no e-mail", emailChange(QStringLiteral("new"), QStringLiteral("new")),
         changeText("email_invalid")},
        {"same e-mail",
         emailChange(QStringLiteral("ada@example.com"), QStringLiteral("ada@example.com")),
         changeText("email_new_same_msg")},
        {"too long",
         emailChange(QString(30, QLatin1Char('a')) + QStringLiteral("@x.io"),
                     QString(30, QLatin1Char('a')) + QStringLiteral("@x.io")),
         changeText("account_invalid_length")},
        {"invalid character",
         emailChange(QStringLiteral("a;b@example.com"), QStringLiteral("a;b@example.com")),
         changeText("invalid_character")},
        {"no password", noPassword, changeText("update_code_required_fields")},
        // A phone number has no confirmation to match.
        {"phone without confirmation check", phone, std::nullopt},
        {"same phone", samePhone, changeText("phone_new_same_msg")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(contactCodeCheckFailure(c.change), c.failure);
    }

    // The confirmation step checks the code as well: letters are refused as invalid, an empty code
    // as a missing field, and the six digits from emailChange pass.
    ContactChange abc = emailChange(QStringLiteral("new@example.com"), {});
    abc.code = QStringLiteral("abc");
    EXPECT_EQ(contactConfirmCheckFailure(abc), changeText("verification_code_invalid"));
    ContactChange noCode = abc;
    noCode.code.clear();
    EXPECT_EQ(contactConfirmCheckFailure(noCode), changeText("update_required_fields"));
    EXPECT_EQ(contactConfirmCheckFailure(phone), std::nullopt);

    EXPECT_EQ(passwordChangeCheckFailure(QString()), changeText("pass_update_required_fields"));
    EXPECT_EQ(passwordChangeCheckFailure(QStringLiteral("12345")),
              changeText("pass_invalid_length"));
    // Blanks count towards the length: " 1234 " has six characters and passes, though trimmed it
    // would have four, fewer than the five refused above.
    EXPECT_EQ(passwordChangeCheckFailure(QStringLiteral(" 1234 ")), std::nullopt);
}

TEST(ContactChangeChecks, ReasonsBecomeTheirTexts) {
    core::ExecutionContext context(QStringLiteral("contact-reasons"));
    core::ExecutionContext::Scope scope(context);
    const QString email = QStringLiteral("email");
    struct Case {
        const char* reason;
        bool sendCode;
        QString want;
    };
    const Case cases[] = {
        {"already existed", true, changeText("account_exist")},
        {"not found phone", false, changeText("account_not_found")},
        {"invalid email", true, changeText("account_not_accepted")},
        {"invalid password", false, changeText("password_invalid")},
        {"sms server timeout", true, changeText("verification_server_timeout")},
        // The time-out row belongs to the code request: a confirmation shows the reason.
        {"sms server timeout", false, QStringLiteral("sms server timeout")},
        {"over limit", true, QStringLiteral("over limit")},
        {"", true, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.reason) + (c.sendCode ? " (send)" : " (confirm)"));
        // A reason without a row comes back unchanged, as "over limit" does. For the empty reason,
        // QString() matches a null and an empty string alike, because QString compares them as
        // equal.
        EXPECT_EQ(contactReasonText(QLatin1String(c.reason), email, c.sendCode), c.want);
    }
    EXPECT_EQ(passwordChangeReasonText(QStringLiteral("already exists")),
              changeText("pass_new_same_msg"));
    EXPECT_EQ(passwordChangeReasonText(QStringLiteral("invalid password")),
              changeText("password_invalid"));
    EXPECT_EQ(passwordChangeReasonText(QStringLiteral("weird")), QStringLiteral("weird"));
}

class AccountChangeTest : public AccountServiceTest {
protected:
    // The base class runs first because it starts the service and creates model_. The token is
    // issued for the same device id that the app reports, and the status refresh with that token
    // signs the model in. If an ASSERT fails here, GoogleTest does not run the test body.
    void SetUp() override {
        AccountServiceTest::SetUp();
        core::deviceId.set(QStringLiteral("this-device"));
        const QString token =
            service_.accounts().issueToken(QStringLiteral("tester"), QStringLiteral("this-device"));
        UserStatusOptions options;
        options.token = token;
        ASSERT_TRUE(runTask(refreshUserStatus(*model_, std::move(options))));
        ASSERT_TRUE(model_->isLoggedInAndValid());
    }

    // Collects what one call reported. The counters reveal a callback that ran twice, and the
    // optional error tells no failure from a failure with an empty message.
    struct Outcome {
        int done = 0;
        int dropped = 0;
        std::optional<QString> error;
        bool success = false;
        std::optional<UserAccount> user;
    };
    // The callbacks write through a reference, so the outcome has to live until the task has
    // ended.
    static AccountChangeCallbacks recording(Outcome& outcome) {
        AccountChangeCallbacks callbacks;
        callbacks.onDone = [&outcome] { ++outcome.done; };
        callbacks.onDropped = [&outcome] { ++outcome.dropped; };
        callbacks.onError = [&outcome](const service::ApiException& e) {
            outcome.error = e.message();
        };
        callbacks.onSuccess = [&outcome](const std::optional<UserAccount>& user) {
            outcome.success = true;
            outcome.user = user;
        };
        return callbacks;
    }
    // The EXPECT covers only that the task ran to its end. Refused calls end too, so a test reads
    // success or error from the outcome.
    Outcome requestCode(ContactChangeInput input) {
        Outcome outcome;
        EXPECT_TRUE(
            runTask(requestContactChangeCode(*model_, std::move(input), recording(outcome))));
        return outcome;
    }
    Outcome confirm(ContactChangeInput input) {
        Outcome outcome;
        EXPECT_TRUE(
            runTask(changeContactAndRefresh(*model_, std::move(input), recording(outcome))));
        return outcome;
    }
    // Gives the address as its own confirmation, so the two match. The code stays empty for a code
    // request and is filled in for a confirmation.
    static ContactChangeInput newEmail(const QString& address, QString code = {}) {
        return ContactChangeInput{QStringLiteral("email"), address, address, kChangeTesterPassword,
                                  std::move(code)};
    }
};

TEST_F(AccountChangeTest, ACodeThenItsConfirmationChangeTheEmailAndTheRecordFollows) {
    const QString address = QStringLiteral("ada.new@example.com");
    const Outcome sent = requestCode(newEmail(address));
    ASSERT_TRUE(sent.success) << qPrintable(sent.error.value_or(QString()));
    EXPECT_EQ(sent.done, 1);
    const auto bodies = bodiesOf(kChangeSendPath);
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0]["type"], "email");
    EXPECT_EQ(bodies[0]["contact"], address.toStdString());
    EXPECT_EQ(bodies[0]["token"], model_->user()->token.toStdString());

    // The service keeps the code it issued for this address, so the test reads it there in place
    // of a mailbox.
    const QString code = service_.accounts().lastCode(QStringLiteral("contact"), address);
    ASSERT_FALSE(code.isEmpty());
    const Outcome changed = confirm(newEmail(address, code));
    ASSERT_TRUE(changed.success) << qPrintable(changed.error.value_or(QString()));
    EXPECT_EQ(changed.done, 1);
    ASSERT_TRUE(changed.user);
    // The new address has to arrive twice: in the record handed to onSuccess and in the model
    // itself.
    EXPECT_EQ(changed.user->email, address);
    EXPECT_EQ(model_->user()->email, address);
    // The status mark has to be down again: while it is up, a further confirmation is dropped.
    EXPECT_FALSE(inFlight());
}

TEST_F(AccountChangeTest, LocalFailuresSendNothingAndServerRefusalsShowTheirTexts) {
    // Both addresses are well formed but differ, so the request fails before anything is sent.
    // onDone still runs once for such a local failure.
    const Outcome mismatch = requestCode(ContactChangeInput{QStringLiteral("email"),
                                                            QStringLiteral("a@example.com"),
                                                            QStringLiteral("b@example.com"),
                                                            kChangeTesterPassword,
                                                            {}});
    EXPECT_EQ(mismatch.error, changeText("email_mismatch"));
    EXPECT_EQ(mismatch.done, 1);
    EXPECT_TRUE(bodiesOf(kChangeSendPath).empty());

    // This is the address the signed-in account already has. The input carries no current contact,
    // so it has to come from the model's record.
    const Outcome same = requestCode(newEmail(QStringLiteral("tester@example.com")));
    EXPECT_EQ(same.error, changeText("email_new_same_msg"));
    const Outcome abc =
        confirm(newEmail(QStringLiteral("x.new@example.com"), QStringLiteral("abc")));
    EXPECT_EQ(abc.error, changeText("verification_code_invalid"));
    EXPECT_TRUE(bodiesOf(kChangeSendPath).empty());
    EXPECT_TRUE(bodiesOf(kChangeConfirmPath).empty());
    EXPECT_FALSE(inFlight());

    // The second code within the window is "over limit", passed on as it is.
    EXPECT_TRUE(requestCode(newEmail(QStringLiteral("x.new@example.com"))).success);
    EXPECT_EQ(requestCode(newEmail(QStringLiteral("x.new@example.com"))).error,
              QStringLiteral("over limit"));

    // The code "1" gets past the local check, so the error seen below is the service's own reason.
    service_.accounts().setFault(testservice::account_endpoint::kContactConfirm,
                                 {QStringLiteral("sms server timeout")});
    EXPECT_EQ(confirm(newEmail(QStringLiteral("x.new@example.com"), QStringLiteral("1"))).error,
              QStringLiteral("sms server timeout"));
    EXPECT_FALSE(inFlight());
}

TEST_F(AccountChangeTest, AConfirmationWhileAStatusRequestRunsIsDropped) {
    // Sets the mark by hand, so the confirmation is certain to meet a status request that counts
    // as running. A dropped call reports onDropped alone: no onDone, no error and nothing sent.
    service::setInFlight(client(), QStringLiteral("user_status"), true);
    const Outcome outcome =
        confirm(newEmail(QStringLiteral("x.new@example.com"), QStringLiteral("1")));
    EXPECT_EQ(outcome.dropped, 1);
    EXPECT_EQ(outcome.done, 0);
    EXPECT_FALSE(outcome.error);
    EXPECT_TRUE(bodiesOf(kChangeConfirmPath).empty());
    service::setInFlight(client(), QStringLiteral("user_status"), false);
}

TEST_F(AccountChangeTest, PasswordChangesKeepBlanksAndRefuseTheSamePassword) {
    Outcome same;
    EXPECT_TRUE(runTask(updatePassword(*model_, kChangeTesterPassword, recording(same))));
    EXPECT_EQ(same.error, changeText("pass_new_same_msg"));
    EXPECT_EQ(same.done, 1);

    const QString blanks = QStringLiteral("  new pass ");
    Outcome changed;
    EXPECT_TRUE(runTask(updatePassword(*model_, blanks, recording(changed))));
    EXPECT_TRUE(changed.success) << qPrintable(changed.error.value_or(QString()));
    // back() takes the latest request, so the check holds whether or not the refused change above
    // reached the service. Body and stored password are both compared, because a trim on either
    // side would lose the outer blanks.
    EXPECT_EQ(bodiesOf(kChangeResetPath).back()["new_password"], blanks.toStdString());
    EXPECT_EQ(service_.accounts().find(QStringLiteral("tester"))->password, blanks);
}

TEST_F(AccountChangeTest, RecoveredUserNamesAreThoseOfThisDevice) {
    // Stays nullopt if the callback never runs, which an empty list could not show. The expected
    // name is there because SetUp issued tester's token for this device id.
    std::optional<QStringList> names;
    EXPECT_TRUE(runTask(recoverUsernames(
        *model_, [](const service::ApiException&) {},
        [&names](const QStringList& list) { names = list; })));
    ASSERT_TRUE(names);
    EXPECT_EQ(*names, QStringList{QStringLiteral("tester")});
}

class AccountDeletionTest : public AccountChangeTest {
protected:
    // Replaces the tunnel hooks set by AccountTest, so the deletion meets a tunnel that is only a
    // flag: it starts as up, and the disconnect hook takes it down and counts the call.
    void SetUp() override {
        AccountChangeTest::SetUp();
        accountHooks().clearNodeSelection = [this]() -> QCoro::Task<> {
            ++nodeClears_;
            co_return;
        };
        accountHooks().resetPlans = [this] { ++planResets_; };
        accountHooks().clearChatToken = [this] { ++chatClears_; };
        accountHooks().vpnConnected = [this] { return tunnelUp_; };
        accountHooks().disconnectVpn = [this]() -> QCoro::Task<> {
            ++disconnects_;
            tunnelUp_ = false;
            co_return;
        };
        // "user" is left out because it is already stored by the time the base set-up ends: the
        // refusal test finds all four entries.
        for (const char* key : {"username", "password", "lastOid"}) {
            storeEntry(QLatin1String(key), Json("kept"));
        }
    }
    // The entries the deletion removes, by whether they are still there.
    std::vector<bool> entriesLeft() {
        // The result follows the order user, username, password, lastOid, which the expected
        // vectors in the tests depend on.
        std::vector<bool> left;
        for (const char* key : {"user", "username", "password", "lastOid"}) {
            left.push_back(storedEntry(QLatin1String(key)).has_value());
        }
        return left;
    }
    int nodeClears_ = 0;
    int planResets_ = 0;
    int chatClears_ = 0;
    int disconnects_ = 0;
    bool tunnelUp_ = true;
    // The deletion needs a view to clean up in.
    QWidget window_;
};

TEST_F(AccountDeletionTest, SuccessClearsTheAccountsLocalState) {
    core::AppRouter router(&window_, &window_);
    std::optional<bool> succeeded;
    std::optional<QString> error;
    EXPECT_TRUE(runTask(deleteAccount(
        *model_, [&error](const service::ApiException& e) { error = e.message(); },
        [&succeeded](bool value) { succeeded = value; })));
    // Compares the optional itself, so this fails both when the callback never ran and when it was
    // given false.
    EXPECT_EQ(succeeded, true);
    EXPECT_FALSE(error);
    const auto bodies = bodiesOf(kChangeDeletePath);
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0]["uid"], "1001");
    EXPECT_EQ(service_.accounts().deletedAccounts(), QStringList{QStringLiteral("1001")});
    EXPECT_FALSE(model_->user());
    EXPECT_EQ(entriesLeft(), (std::vector<bool>{false, false, false, false}));
    EXPECT_EQ(nodeClears_, 1);
    EXPECT_EQ(planResets_, 1);
    EXPECT_EQ(chatClears_, 1);
    EXPECT_EQ(disconnects_, 1);
}

TEST_F(AccountDeletionTest, ARefusalIsAFailureAndClearsNothing) {
    core::AppRouter router(&window_, &window_);
    service_.accounts().setFault(testservice::account_endpoint::kUserDelete,
                                 {QStringLiteral("not allowed")});
    std::optional<bool> succeeded;
    std::optional<QString> error;
    EXPECT_TRUE(runTask(deleteAccount(
        *model_, [&error](const service::ApiException& e) { error = e.message(); },
        [&succeeded](bool value) { succeeded = value; })));
    // Asks whether there is a value, not what it is: the callback must not have run at all, and a
    // call with false would fail here too.
    EXPECT_FALSE(succeeded);
    EXPECT_EQ(error, QStringLiteral("not allowed"));
    EXPECT_TRUE(model_->isLoggedInAndValid());
    EXPECT_EQ(entriesLeft(), (std::vector<bool>{true, true, true, true}));
    EXPECT_EQ(nodeClears_, 0);
    EXPECT_EQ(disconnects_, 0);

    service_.accounts().setFault(testservice::account_endpoint::kUserDelete, {{}, 500});
    // Without the reset, the message of the first refusal would satisfy the check for an error
    // below. succeeded needs no reset, since neither call may set it.
    error.reset();
    EXPECT_TRUE(runTask(deleteAccount(
        *model_, [&error](const service::ApiException& e) { error = e.message(); },
        [&succeeded](bool value) { succeeded = value; })));
    EXPECT_TRUE(error);
    EXPECT_FALSE(succeeded);
    EXPECT_TRUE(model_->isLoggedInAndValid());
}

TEST_F(AccountDeletionTest, WithoutAChosenHostASuccessClearsNothingHere) {
    core::AppRouter router(&window_, &window_);
    std::optional<bool> succeeded;
    // The success callback itself makes the host invalid, after the service has accepted the
    // deletion. The record then stays and the node hook is not called, which pins down two things:
    // the callback runs before the clean-up, and the clean-up depends on the host being valid at
    // that moment. AccountTest's destructor resets the host state for the next test.
    auto deletion = deleteAccount(*model_, {}, [&succeeded](bool value) {
        succeeded = value;
        service::setValidHost(false);
    });
    EXPECT_TRUE(runTask(std::move(deletion)));
    EXPECT_EQ(succeeded, true);
    EXPECT_TRUE(model_->user());
    EXPECT_EQ(nodeClears_, 0);
}

}  // namespace
}  // namespace kestro::account
