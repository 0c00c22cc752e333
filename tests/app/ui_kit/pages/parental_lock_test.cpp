/*
 * Takes the parental lock through its whole life: syncing with the copy in the secure store, the
 * prompt that offers it, the toggle that shows it and the password dialog that lifts it. The
 * fixture registers one lock state as a service and one user model behind the view hook, and the
 * widgets under test work on these two. Prompts and dialogs are coroutines, so a test starts the
 * task, keeps it, acts on the dialog that appears and only then runs the task to its end. Password
 * waits follow a clock that the tests move by hand.
 */
#include "app/account/account_hooks.h"
#include "app/account/pages/account_prompt.h"
#include "app/account/user_model.h"
#include "app/account/widgets/password_field.h"
#include "app/engagement/parental_lock_state.h"
#include "app/ui_kit/dialog_overlay.h"
#include "app/ui_kit/pages/parental_lock_disable_dialog.h"
#include "app/ui_kit/pages/parental_lock_prompt.h"
#include "app/ui_kit/pages/parental_lock_sync.h"
#include "app/ui_kit/pages/parental_lock_toggle.h"
#include "app/ui_kit/toggle_switch.h"
#include "tests/app/engagement/engagement_fixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace kestro::ui_kit {

namespace {

using engagement::ParentalLockState;
using kestro::testing::runTask;
using Json = core::Json;

// savePassword() stores it and the disable dialog must accept it; the other passwords typed in
// these tests count as wrong.
const QString kLockTestPassword = QStringLiteral("lock-secret");

// Builds the expected message through the translator, so the tests compare with the text in the
// current language and not with a fixed sentence.
QString lockWaitText(qint64 seconds) {
    core::TranslateOptions options;
    options.values = Json{{"seconds", seconds}};
    return core::Translator::instance().translate(QStringLiteral("password_verify_wait_msg"),
                                                  options);
}

QString lockInvalidText() {
    return core::Translator::instance().translate(QStringLiteral("password_invalid"));
}

}  // namespace

class ParentalLockTest : public engagement::testing::EngagementTest {
protected:
    ParentalLockTest() {
        auto state = std::make_unique<ParentalLockState>();
        // Taken before the move below, which hands the state to the service registry and empties
        // the unique_ptr.
        lock_ = state.get();
        core::services().registerInstance(std::move(state));
        user_ = std::make_unique<account::UserModel>();
        // The restore has to end first, so that signIn() sets its user on a model that is no
        // longer loading.
        runTask(user_->whenRestored());
        // Waits are measured against now_, so a test passes a minute by adding to it instead of
        // sleeping.
        user_->passwordCheckClock = [this] { return now_; };
        account::accountHooks().viewUserModel = [this] { return user_.get(); };
        // Comes last, when the lock service and the user hook are already in place for whatever
        // the screen builds.
        showScreen();
    }
    ~ParentalLockTest() override {
        // The earlier hook captured this fixture and would reach into a destroyed object if it
        // were called later.
        account::accountHooks().viewUserModel = [] {
            return static_cast<account::UserModel*>(nullptr);
        };
    }

    void signIn() {
        account::UserAccount account;
        account.data = Json{{"status", "ok"}, {"token", {{"token", "tk"}, {"id", 5}}}};
        account.token = QStringLiteral("tk");
        account.uid = QStringLiteral("42");
        account.name = QStringLiteral("ada");
        account.type = QStringLiteral("vip");
        // Counted from the real clock and not from now_, which feeds the password checks.
        account.endTime = QDateTime::currentDateTime().addDays(10);
        user_->setUser(account);
        ASSERT_TRUE(user_->isLoggedInAndValid());
    }
    // Stores the credentials that the password check compares with; the name is the one signIn()
    // gives the user. A write that does not finish counts as failed.
    void savePassword() {
        ASSERT_TRUE(
            runTask(core::secureStoreWrite(QStringLiteral("username"), QStringLiteral("ada")))
                .value_or(false));
        ASSERT_TRUE(runTask(core::secureStoreWrite(QStringLiteral("password"), kLockTestPassword))
                        .value_or(false));
    }
    static void settle() {
        // Handling one event may post another, so a single pass is not enough; the fixed count
        // keeps this from running forever.
        for (int round = 0; round < 20; ++round) QCoreApplication::processEvents();
    }
    // Settles first, so that a write started by a lock change can land before the read. A missing
    // entry and a read that did not finish both come back as nullopt.
    std::optional<QString> lockEntry() {
        settle();
        return runTask(core::secureStoreRead(engagement::kParentalLockKey)).value_or(std::nullopt);
    }

    // The newest visible one: a closed dialog may linger until the loop deletes it.
    template <typename T>
    T* shown(const char* name) {
        settle();
        T* found = nullptr;
        for (T* widget : window_->findChildren<T*>(QString::fromLatin1(name))) {
            // Later children replace earlier ones, so the last visible match in child order is
            // returned, or null when there is none.
            if (widget->isVisible()) found = widget;
        }
        return found;
    }
    DialogOverlay* topOverlay() {
        settle();
        const auto overlays = window_->findChildren<DialogOverlay*>();
        for (auto* overlay : overlays) {
            // Takes the first visible overlay in child order, where shown() keeps the last match.
            if (overlay->isVisible()) return overlay;
        }
        return nullptr;
    }
    // The dialog must not be null, as it is used before any check. A missing button fails the test
    // but returns only from this helper, so the caller carries on.
    void clickButton(QWidget* dialog, const char* name) {
        auto* button = dialog->findChild<QAbstractButton*>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Types and submits in the open disable dialog; the error shown once the check ended.
    std::optional<QString> submit(ParentalLockDisableDialog* dialog, const QString& password) {
        dialog->passwordInput()->setText(password);
        dialog->submitPasswordCheck();
        // Up to 200 rounds of 5 ms give the check about a second; the dialog's busy state marks
        // its end.
        for (int round = 0; round < 200 && dialog->busy(); ++round) {
            runTask(core::sleepFor(std::chrono::milliseconds(5)));
        }
        EXPECT_FALSE(dialog->busy());
        return dialog->errorText();
    }

    // Not owned: the service registry holds the object.
    ParentalLockState* lock_ = nullptr;
    std::unique_ptr<account::UserModel> user_;
    QDateTime now_ = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
};

TEST_F(ParentalLockTest, TheStoredCopyCanOnlySwitchTheLockOn) {
    struct Case {
        const char* name;
        std::optional<QString> entry;
        bool preference;
        bool locked;
        std::optional<QString> entryAfter;
    };
    // An "on" from either side wins. A copy is rewritten only when it is missing, empty or says
    // off while the preference is on; one that already agrees keeps its spelling, so "yes" and "0"
    // are not turned into "true" and "false".
    const std::vector<Case> cases = {
        {"no copy, off: written", std::nullopt, false, false, QStringLiteral("false")},
        {"no copy, on: written", std::nullopt, true, true, QStringLiteral("true")},
        {"empty copy: written", QString(), true, true, QStringLiteral("true")},
        {"copy on, off: locks", QStringLiteral("yes"), false, true, QStringLiteral("yes")},
        {"copy off, on: rewritten", QStringLiteral("false"), true, true, QStringLiteral("true")},
        {"copy off, off: kept", QStringLiteral("0"), false, false, QStringLiteral("0")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both stores keep what the previous case left, so each round sets both before it creates
        // a state.
        ASSERT_TRUE(runTask(core::secureStoreWrite(engagement::kParentalLockKey, c.entry)));
        ASSERT_TRUE(
            runTask(preferences().setPreferenceBool(engagement::kParentalLockKey, c.preference)));
        // Created after the preference is written, since a new state takes its starting value from
        // there. It is separate from the registered lock.
        ParentalLockState state;
        ASSERT_EQ(state.enabled(), c.preference);
        QSignalSpy changes(&state, &ParentalLockState::changed);
        ASSERT_TRUE(runTask(syncParentalLockFromSecureStore(&state)));
        EXPECT_EQ(state.enabled(), c.locked);
        // Only the case with the copy on and the preference off flips the state, so it alone
        // expects a signal.
        EXPECT_EQ(changes.count(), c.locked != c.preference ? 1 : 0);
        EXPECT_EQ(lockEntry(), c.entryAfter);
        EXPECT_EQ(preferences().getPreferenceBool(engagement::kParentalLockKey), c.locked);
    }
    // Locking through the sync is not reported as a user's action.
    EXPECT_TRUE(events(QStringLiteral("parental_lock")).empty());
}

TEST_F(ParentalLockTest, APromptFromTheToggleNeverCounts) {
    // Without the second argument the source is "toggle". The returned task stays pending until a
    // button closes the dialog.
    auto prompt = showParentalLockPrompt(window_.get());
    auto* dialog = shown<QWidget>("parentalLockOfferDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QCheckBox*>(QStringLiteral("dialogCheckbox")), nullptr);
    clickButton(dialog, "dialogCloseButton");
    // A task that never finished would give nullopt, which does not equal false, so this also
    // proves that the prompt ended.
    EXPECT_EQ(runTask(std::move(prompt)), false);
    EXPECT_FALSE(lock_->enabled());
    // Checks for the key itself: the counter must not be written at all, not even as 0.
    EXPECT_FALSE(preferences().hasPreference(engagement::kParentalLockPopupCountKey));
    EXPECT_EQ(events(QStringLiteral("parental_lock_popup")),
              (std::vector<Json>{{{"source", "toggle"}, {"result", "dismiss"}}}));

    auto locking = showParentalLockPrompt(window_.get());
    // Despite its name, this button accepts the offer: the prompt returns true and the lock goes
    // on.
    clickButton(shown<QWidget>("parentalLockOfferDialog"), "popup_dismiss_button");
    EXPECT_EQ(runTask(std::move(locking)), true);
    EXPECT_TRUE(lock_->enabled());
    EXPECT_EQ(events(QStringLiteral("parental_lock_popup")).back(),
              (Json{{"source", "toggle"}, {"result", "lock"}}));
}

TEST_F(ParentalLockTest, APromptFromACategoryCountsAndCanStopForGood) {
    // The limit that the checkbox test below expects to find in the counter.
    core::RemoteConfig::current().popupDisplayLimit = 4;
    auto first = showParentalLockPrompt(window_.get(), true);
    clickButton(shown<QWidget>("parentalLockOfferDialog"), "dialogCloseButton");
    EXPECT_EQ(runTask(std::move(first)), false);
    settle();
    EXPECT_EQ(lock_->readParentalLockPopupCount(), 1);

    // Ticked, then closed by the corner: the limit is stored and it counts as dismissed.
    auto second = showParentalLockPrompt(window_.get(), true);
    auto* dialog = shown<QWidget>("parentalLockOfferDialog");
    auto* box = dialog->findChild<QCheckBox*>(QStringLiteral("dialogCheckbox"));
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->isChecked());
    box->setChecked(true);
    clickButton(dialog, "dialogCloseButton");
    EXPECT_EQ(runTask(std::move(second)), false);
    settle();
    // The count jumps from 1 straight to the limit of 4, not to 2, so the tick alone uses up the
    // remaining displays.
    EXPECT_EQ(lock_->readParentalLockPopupCount(), 4);
    EXPECT_FALSE(lock_->enabled());
    EXPECT_EQ(events(QStringLiteral("parental_lock_popup")).back(),
              (Json{{"source", "category"}, {"result", "dismiss"}}));
}

// No signIn() here, so unlocking has no account whose password it could ask for.
TEST_F(ParentalLockTest, ASignedOutUserIsAskedForAnAccountAndTheLockStays) {
    lock_->setParentalLock(true);
    auto unlocking = unlockParentalLock(window_.get());
    settle();
    EXPECT_TRUE(account::accountPromptShowing());
    EXPECT_EQ(shown<QWidget>("parentalLockDisableDialog"), nullptr);
    auto* overlay = topOverlay();
    ASSERT_NE(overlay, nullptr);
    // Closes the account prompt without an answer, which lets the pending unlock task end.
    overlay->close(std::nullopt);
    runTask(std::move(unlocking));
    EXPECT_TRUE(lock_->enabled());
    // The password dialog never opened, so not even a cancel is recorded; compare the cancelling
    // test below.
    EXPECT_TRUE(events(QStringLiteral("parental_lock_unlock")).empty());
}

TEST_F(ParentalLockTest, TheToggleFollowsTheLock) {
    ParentalLockToggle toggle(window_.get());
    toggle.show();
    auto* control = toggle.findChild<ToggleSwitch*>(QStringLiteral("parentalLockSwitch"));
    ASSERT_NE(control, nullptr);
    EXPECT_FALSE(control->isOn());
    lock_->setParentalLock(true);
    // The switch follows the state's own change, with no tap involved.
    EXPECT_TRUE(control->isOn());
    EXPECT_EQ(ParentalLockToggle::captionLines(QStringLiteral("Parental lock")),
              QStringLiteral("Parental\nlock"));
    // Two lines at most: the first word, then the second with an ellipsis in place of the rest.
    EXPECT_EQ(ParentalLockToggle::captionLines(QStringLiteral("a b c")),
              QStringLiteral("a\nb\u2026"));

    // Off, a tap offers the lock.
    lock_->setParentalLock(false);
    QTest::mouseClick(control, Qt::LeftButton);
    auto* offer = shown<QWidget>("parentalLockOfferDialog");
    ASSERT_NE(offer, nullptr);
    // The tap only opens the offer; accepting it sets the lock, and the switch follows.
    clickButton(offer, "popup_dismiss_button");
    settle();
    EXPECT_TRUE(lock_->enabled());
    EXPECT_TRUE(control->isOn());
}

TEST_F(ParentalLockTest, TheDisableDialogWaitsAfterRepeatedWrongPasswords) {
    signIn();
    savePassword();
    lock_->setParentalLock(true);
    auto unlocking = unlockParentalLock(window_.get());
    auto* dialog = shown<ParentalLockDisableDialog>("parentalLockDisableDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("parentalLockAccountLabel"))->text(),
              QStringLiteral("ada"));

    // An empty field does nothing.
    dialog->submitPasswordCheck();
    EXPECT_FALSE(dialog->busy());
    EXPECT_FALSE(dialog->errorText().has_value());

    EXPECT_EQ(submit(dialog, QStringLiteral("a")), lockInvalidText());
    EXPECT_EQ(submit(dialog, QStringLiteral("b")), lockInvalidText());
    // The third wrong password in a row is the first to start a wait, so the message gains a
    // second line.
    EXPECT_EQ(submit(dialog, QStringLiteral("c")), lockInvalidText() + "\n" + lockWaitText(5));
    // Half of the 5 seconds have passed. The 2.5 that remain are shown rounded up to 3, and "d" is
    // refused without being checked, so the attempts stay at 3.
    now_ = now_.addMSecs(2500);
    EXPECT_EQ(submit(dialog, QStringLiteral("d")), lockWaitText(3));
    EXPECT_EQ(user_->passwordCheckAttempts, 3);
    // The field keeps the typed text.
    EXPECT_EQ(dialog->passwordInput()->text(), QStringLiteral("d"));

    // The waits after the fourth to eighth wrong password: they double from 5 and stop at 60,
    // where doubling 40 would give 80.
    const std::vector<qint64> waits = {10, 20, 40, 60, 60};
    for (qint64 wait : waits) {
        SCOPED_TRACE(wait);
        // One second more than the longest wait, so each password is really checked and not turned
        // away.
        now_ = now_.addSecs(61);
        EXPECT_EQ(submit(dialog, QStringLiteral("e")),
                  lockInvalidText() + "\n" + lockWaitText(wait));
    }
    EXPECT_TRUE(lock_->enabled());

    now_ = now_.addSecs(61);
    dialog->passwordInput()->setText(kLockTestPassword);
    dialog->submitPasswordCheck();
    // A second confirm while the check runs is ignored.
    dialog->submitPasswordCheck();
    ASSERT_TRUE(runTask(std::move(unlocking)));
    EXPECT_FALSE(lock_->enabled());
    // A correct password clears the count, so the next wrong one starts again without a wait.
    EXPECT_EQ(user_->passwordCheckAttempts, 0);
    // One event in all: neither the eight wrong passwords nor the doubled confirm added another.
    EXPECT_EQ(events(QStringLiteral("parental_lock_unlock")),
              (std::vector<Json>{{{"result", "success"}}}));
}

TEST_F(ParentalLockTest, CancellingTheDisableDialogKeepsTheLock) {
    // No password is saved, as this test never submits one.
    signIn();
    lock_->setParentalLock(true);
    auto unlocking = unlockParentalLock(window_.get());
    auto* dialog = shown<ParentalLockDisableDialog>("parentalLockDisableDialog");
    ASSERT_NE(dialog, nullptr);
    clickButton(dialog, "cancelButton");
    ASSERT_TRUE(runTask(std::move(unlocking)));
    EXPECT_TRUE(lock_->enabled());
    // Cancelling is recorded because the dialog was shown, unlike the signed-out case.
    EXPECT_EQ(events(QStringLiteral("parental_lock_unlock")),
              (std::vector<Json>{{{"result", "cancel"}}}));
}

}  // namespace kestro::ui_kit
