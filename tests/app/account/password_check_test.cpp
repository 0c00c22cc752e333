/*
 * Checks how the user model verifies an account password: against the login saved in the secure
 * store when it belongs to the signed-in account, else by asking the test service. A wrong
 * password raises a failure count, and from the third failure on it also starts a lock-out. The
 * fixture replaces the model's clock with its own time, so the tests step through lock-outs
 * without waiting. A test saves a login if it needs one, runs checks, and moves the time between
 * them.
 */
#include "app/account/user_model.h"
#include "app/core/config/translator.h"
#include "app/service/api_result.h"
#include "tests/app/account/account_service_fixture.h"

namespace kestro::account {

namespace {

const QString kSavedPassword = QStringLiteral("saved-secret");

QString waitText(qint64 seconds) {
    core::TranslateOptions options;
    options.values = core::Json{{"seconds", seconds}};
    return core::Translator::instance().translate(QStringLiteral("password_verify_wait_msg"),
                                                  options);
}

QString invalidText() {
    return core::Translator::instance().translate(QStringLiteral("password_invalid"));
}

// The outcome of one check: none when it succeeded, else the message it failed with.
struct CheckOutcome {
    // Set by either callback, so a failure with an empty message can be told from a check that
    // called nothing back.
    bool finished = false;
    bool succeeded = false;
    QString message;
};

}  // namespace

class PasswordCheckTest : public AccountServiceTest {
protected:
    void SetUp() override {
        AccountServiceTest::SetUp();
        // The expected messages come from the translator too, so its built-in texts must be loaded
        // before a test compares any.
        testing::runTask(core::Translator::instance().builtInTextsLoaded());
        core::Translator::instance().setLanguage(QStringLiteral("en"));
        UserAccount account = validUser();
        account.name = QStringLiteral("tester");
        model_->setUser(account);
        // The lambda reads now_ at each call, so moving the time takes effect without installing
        // the clock again.
        model_->passwordCheckClock = [this] { return now_; };
    }

    // The callbacks write to a local by reference, which works because runTask drives the task to
    // its end before the function returns.
    CheckOutcome check(const QString& password) {
        CheckOutcome outcome;
        auto task = model_->verifyAccountPassword(
            [&outcome](const service::ApiException& error) {
                outcome.finished = true;
                outcome.message = error.message();
            },
            password,
            [&outcome] {
                outcome.finished = true;
                outcome.succeeded = true;
            });
        EXPECT_TRUE(testing::runTask(std::move(task))) << "the check did not finish";
        EXPECT_TRUE(outcome.finished) << "neither callback ran";
        return outcome;
    }

    void savePassword(const QString& account = QStringLiteral("tester"),
                      const QString& password = kSavedPassword) {
        // An empty result means that the write did not finish, and value_or turns that into a
        // failure as well. The function returns void because ASSERT_TRUE leaves it with a plain
        // return.
        ASSERT_TRUE(testing::runTask(core::secureStoreWrite(QStringLiteral("username"), account))
                        .value_or(false));
        ASSERT_TRUE(testing::runTask(core::secureStoreWrite(QStringLiteral("password"), password))
                        .value_or(false));
    }

    void advance(qint64 milliseconds) { now_ = now_.addMSecs(milliseconds); }

    QDateTime now_ = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
};

TEST(PasswordLockout, GrowsFromTheThirdFailureToAMinute) {
    // The lock doubles from 5 seconds at the third failure: 5, 10, 20, 40. The seventh would give
    // 80 and is held at 60. The 40th shows that the cap also holds where plain doubling would pass
    // the range of a 32-bit number.
    const std::vector<std::pair<int, qint64>> cases = {{1, 0},  {2, 0},  {3, 5},  {4, 10}, {5, 20},
                                                       {6, 40}, {7, 60}, {8, 60}, {40, 60}};
    for (const auto& [failures, seconds] : cases) {
        SCOPED_TRACE(failures);
        EXPECT_EQ(passwordLockoutSeconds(failures), seconds);
    }
}

TEST_F(PasswordCheckTest, WrongSavedPasswordsLockForLongerEachTime) {
    savePassword();
    // Each try comes once the previous lock-out (and its one-second tail) is over.
    const std::vector<qint64> locks = {0, 0, 5, 10, 20, 40, 60, 60};
    for (size_t index = 0; index < locks.size(); ++index) {
        SCOPED_TRACE(index + 1);
        const auto outcome = check(QStringLiteral("wrong"));
        EXPECT_FALSE(outcome.succeeded);
        // A failure without a lock shows the invalid text alone; with one, the wait follows on a
        // second line.
        const QString expected = locks[index] == 0
                                     ? invalidText()
                                     : invalidText() + QLatin1Char('\n') + waitText(locks[index]);
        EXPECT_EQ(outcome.message, expected);
        EXPECT_EQ(model_->passwordCheckAttempts, int(index + 1));
        // A 5 second lock needs 6000 ms here. At 5500 ms the check would still be refused, and the
        // refusal would not raise the count.
        advance((locks[index] + 1) * 1000);
    }
}

TEST_F(PasswordCheckTest, ARunningLockRefusesWithoutCounting) {
    savePassword();
    for (int attempt = 0; attempt < 3; ++attempt) check(QStringLiteral("wrong"));
    ASSERT_EQ(model_->passwordCheckAttempts, 3);

    // Pairs of milliseconds since the third failure and seconds shown. The rest of the 5 seconds
    // is cut to whole seconds and one is added: 4500 ms gives 4 + 1, and -500 ms gives 0 + 1.
    const std::vector<std::pair<qint64, qint64>> cases = {
        {500, 5},   // 4 whole seconds left, plus one
        {2500, 3},  // 2 whole seconds left
        {5500, 1},  // the lock ended half a second ago: the last part-second still counts
    };
    const QDateTime failedAt = now_;
    for (const auto& [after, shown] : cases) {
        SCOPED_TRACE(after);
        // Set from the moment of failure, not added to the previous case, so the offsets do not
        // pile up.
        now_ = failedAt.addMSecs(after);
        // Even the right password is not looked at while the lock runs.
        const auto outcome = check(kSavedPassword);
        EXPECT_FALSE(outcome.succeeded);
        // The wait text stands alone, without the invalid text, because the password was not
        // judged.
        EXPECT_EQ(outcome.message, waitText(shown));
        EXPECT_EQ(model_->passwordCheckAttempts, 3);
    }
}

TEST_F(PasswordCheckTest, SuccessAfterALockResetsTheCount) {
    savePassword();
    for (int attempt = 0; attempt < 3; ++attempt) check(QStringLiteral("wrong"));
    advance(6000);
    EXPECT_TRUE(check(kSavedPassword).succeeded);
    EXPECT_EQ(model_->passwordCheckAttempts, 0);
    // The end time is cleared, not merely past.
    EXPECT_FALSE(model_->passwordLockoutUntil.has_value());
    // The next failure is the first again: no lock-out.
    EXPECT_EQ(check(QStringLiteral("wrong")).message, invalidText());
    EXPECT_FALSE(model_->passwordLockoutUntil.has_value());
}

TEST_F(PasswordCheckTest, WithoutASavedPasswordTheServerDecides) {
    const auto right = check(testservice::AccountStore::kSamplePassword);
    EXPECT_TRUE(right.succeeded);
    // With no login saved, the device limit request serves as the password check.
    EXPECT_EQ(bodiesOf(QStringLiteral("/api/v3/user/check-device-limit")).size(), 1u);

    const auto wrong = check(QStringLiteral("not-it"));
    EXPECT_FALSE(wrong.succeeded);
    EXPECT_FALSE(wrong.message.isEmpty());
    EXPECT_EQ(model_->passwordCheckAttempts, 1);
}

TEST_F(PasswordCheckTest, AnotherAccountsSavedPasswordIsNoAnswer) {
    // The last sign-in with a password was alice's; tester came in another way since.
    savePassword(QStringLiteral("alice"), QStringLiteral("alice-secret"));
    const auto foreign = check(QStringLiteral("alice-secret"));
    EXPECT_FALSE(foreign.succeeded);
    EXPECT_EQ(model_->passwordCheckAttempts, 1);
    EXPECT_TRUE(check(testservice::AccountStore::kSamplePassword).succeeded);
    EXPECT_EQ(model_->passwordCheckAttempts, 0);
    // Both the wrong and the right password went to the service, since the saved name matches
    // nothing of tester's.
    EXPECT_EQ(bodiesOf(QStringLiteral("/api/v3/user/check-device-limit")).size(), 2u);
}

TEST_F(PasswordCheckTest, ThePasswordSavedForThisAccountIsCheckedHere) {
    // The saved name may be any of the account's identifiers. The phone number matches although it
    // was saved with spaces and the account holds bare digits.
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("name"), QStringLiteral("tester")},
        {QStringLiteral("e-mail"), QStringLiteral("tester@example.com")},
        {QStringLiteral("phone as typed"), QStringLiteral("138 0013 8000")},
    };
    UserAccount account = validUser();
    account.name = QStringLiteral("tester");
    account.email = QStringLiteral("tester@example.com");
    account.phone = QStringLiteral("13800138000");
    model_->setUser(account);
    for (const auto& [what, saved] : cases) {
        SCOPED_TRACE(what.toStdString());
        savePassword(saved);
        EXPECT_TRUE(check(kSavedPassword).succeeded);
        EXPECT_EQ(check(QStringLiteral("wrong")).message, invalidText());
        // Longer than the longest lock and its tail. The success that follows sets the count back
        // to zero for the next case.
        advance(61000);
        EXPECT_TRUE(check(kSavedPassword).succeeded);
    }
    EXPECT_TRUE(bodiesOf(QStringLiteral("/api/v3/user/check-device-limit")).empty());
}

TEST_F(PasswordCheckTest, AnAccountAtItsDeviceLimitStillHasTheRightPassword) {
    UserAccount account = validUser();
    account.name = QStringLiteral("crowded");
    model_->setUser(account);
    // Being at the device limit is a matter for signing in; here the service's answer still
    // confirms the password.
    EXPECT_TRUE(check(testservice::AccountStore::kSamplePassword).succeeded);
}

}  // namespace kestro::account
