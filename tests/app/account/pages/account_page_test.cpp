/*
 * Drives the account page and the sections for changing e-mail, password and phone number, and
 * follows an account deletion through to its end. A typical case signs in through the test
 * service, pushes a route, works the widgets, and then runs the event loop until a dialog, flag or
 * request count shows that the answer has arrived. The model, router, service and stored entries
 * come from the base fixture and are shared by the pages under test, so a change to the model in a
 * case reaches an open page. Faults and remote settings have to be in place before the step that
 * meets them. Where nothing is expected to happen, the loop runs for a short fixed time before the
 * check.
 */
#include "app/account/pages/account_page.h"

#include "app/account/pages/account_deletion_dialog.h"
#include "app/account/pages/account_prompt.h"
#include "app/account/pages/change_email_page.h"
#include "app/account/pages/change_password_page.h"
#include "app/account/pages/change_phone_page.h"
#include "app/account/widgets/email_field.h"
#include "app/account/widgets/password_field.h"
#include "app/account/widgets/phone_number_field.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/base/screen_state_defaults.h"
#include "app/core/config/remote_config.h"
#include "app/membership/widgets/progress_button.h"
#include "app/ui_kit/loading_guard.h"
#include "pages_fixture.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace kestro::account {
namespace {

using namespace std::chrono_literals;
using testing::runTask;
using testing::spinFor;
using testing::spinUntil;

// Used both to queue an answer and to count requests, so it has to equal the path the client
// really calls.
const QString kScreensDeletePath = QStringLiteral("/api/v3/user/delete");
// The password the service holds for its sample account; the e-mail form asks for it as the
// current password.
const QString kScreensTesterPassword = testservice::AccountStore::kSamplePassword;

// Adds to the base fixture the two account routes, hooks that stay within the test, and helpers
// that sign in, open a section and handle dialogs.
class AccountScreensTest : public AccountPagesTest {
protected:
    // The base class goes first. The route builders read model_ when a route is pushed, not when
    // it is registered, so each push makes a fresh page on the model of that moment.
    void SetUp() override {
        AccountPagesTest::SetUp();
        core::registerRouteScreen(QStringLiteral("account"), [this](const QVariantMap&) {
            return new AccountPage(model_.get(), &access_);
        });
        core::registerRouteScreen(QStringLiteral("accountManage"), [this](const QVariantMap&) {
            return new AccountManagePage(model_.get());
        });
        accountHooks().viewUserModel = [this] { return model_.get(); };
        // Counts its calls and finishes without waiting, so a case can tell whether a deletion
        // reached this part of the clean-up.
        accountHooks().clearNodeSelection = [this]() -> QCoro::Task<> {
            ++nodeClears_;
            co_return;
        };
        // These hooks do nothing here, but they are set so that sign-out and deletion can call
        // them without reaching other parts of the app.
        accountHooks().resetPlans = [] {};
        accountHooks().clearChatToken = [] {};
        accountHooks().resumeUpdateCheck = [] {};
    }
    void TearDown() override {
        // Empties the remote settings so that a deletion switch or country list does not outlast
        // its case.
        core::RemoteConfig::current().values = core::Json::object();
        AccountPagesTest::TearDown();
    }

    // Issues a token directly at the service and lets refreshUserStatus fetch the user with it, so
    // the model is filled from a service answer without the login page. A failed ASSERT here ends
    // just this helper, not the case that called it.
    void signInTester() {
        const QString token =
            service_.accounts().issueToken(QStringLiteral("tester"), QStringLiteral("this-device"));
        UserStatusOptions options;
        options.token = token;
        ASSERT_TRUE(runTask(refreshUserStatus(*model_, std::move(options))));
        ASSERT_TRUE(model_->isLoggedInAndValid());
    }
    // Opens the manage page, finds the section by its type and clicks its toggle, so the form is
    // open for editing on return. Because the function returns a value it cannot use ASSERT; it
    // records the failure and returns null, which callers must check before using the section.
    template <typename Section>
    Section* openSection() {
        router_->pushNamed(QStringLiteral("accountManage"));
        auto* page = top<AccountManagePage>();
        EXPECT_NE(page, nullptr);
        if (!page) return nullptr;
        auto* section = page->findChild<Section*>();
        EXPECT_NE(section, nullptr);
        if (!section) return nullptr;
        QTest::mouseClick(section->toggleButton(), Qt::LeftButton);
        EXPECT_TRUE(section->editing());
        return section;
    }
    // Enters the same address twice and the current password, so that the form itself has nothing
    // to object to and the outcome depends on the service.
    static void fillEmail(ChangeEmailPage* section, const QString& address) {
        section->newEmailField()->edit()->setText(address);
        section->confirmEmailField()->edit()->setText(address);
        section->passwordField()->edit()->setText(kScreensTesterPassword);
    }
    // Joins the text of every label, so a case can look for a message without knowing which label
    // shows it.
    [[nodiscard]] QString dialogText(const ui_kit::DialogOverlay* dialog) const {
        QStringList texts;
        for (auto* label : dialog->findChildren<QLabel*>()) texts << label->text();
        return texts.join(u'\n');
    }
    // Waits until the dialogs are really gone, since a dialog may outlive the click that dismisses
    // it and would then be counted by the next check.
    void closeDialogs() {
        for (auto* dialog : dialogs()) press(dialog, "popup_dismiss_button");
        ASSERT_TRUE(spinUntil([&] { return dialogs().isEmpty(); }));
    }
    // The setting is JSON held as text, not a JSON object. Cases that need the delete button set
    // it before they push the account page.
    static void enableDeletion(bool on) {
        core::RemoteConfig::current().values["acc_deletion_status"] =
            on ? R"({"status":"1","macos":"all"})" : R"({"status":"0","macos":"all"})";
    }

    // Calls of the clearNodeSelection hook: one is expected after a completed deletion, none after
    // a refused one.
    int nodeClears_ = 0;
};

// Made fresh, before their own start logic changes anything, the account screens hold what
// their rows of the screen defaults say: no name and the type "free" on the account page,
// cleared flags and no saved password on the login page, empty fields and a hidden password
// on the change pages.
TEST_F(AccountScreensTest, TheAccountScreensStartFromTheirScreenDefaults) {
    // The start values checked below are those of a signed-out user, so the case first makes sure
    // nobody is signed in.
    ASSERT_FALSE(model_->isLoggedInAndValid());
    AccountPage account(model_.get(), &access_);
    // The expected value comes from the defaults table rather than a literal, so the page and the
    // table cannot drift apart unnoticed.
    EXPECT_EQ(account.displayName(), core::screenStartValue("AccountPage", "userName"));
    EXPECT_EQ(account.type(), core::screenStartValue("AccountPage", "userType"));

    LoginPage login({model_.get(), &access_, nullptr}, {});
    EXPECT_EQ(login.savedPassword(), core::screenStartValue("LoginPage", "text"));
    EXPECT_FALSE(login.busy());
    EXPECT_FALSE(login.passwordVisible());
    EXPECT_FALSE(login.prefilledPassword());

    ChangePasswordPage password(model_.get());
    EXPECT_FALSE(password.passwordVisible());
    EXPECT_EQ(password.passwordEdit()->echoMode(), QLineEdit::Password);
    ChangeEmailPage email(model_.get());
    // The list type is spelled out because the two pages have different pointer types, from which
    // no common type would be deduced.
    for (QWidget* page : std::initializer_list<QWidget*>{&password, &email}) {
        // The search also goes into nested widgets, so it reaches the line edits inside the
        // composite fields; the object name tells which one failed.
        for (auto* edit : page->findChildren<QLineEdit*>()) {
            EXPECT_TRUE(edit->text().isEmpty()) << edit->objectName().toStdString();
        }
    }
}

TEST_F(AccountScreensTest, TheEmailFormShowsErrorsOnlyAfterAnEdit) {
    signInTester();
    auto* section = openSection<ChangeEmailPage>();
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(section->valueLabel()->text(), QStringLiteral("tester@example.com"));
    // An empty address is not valid either, yet an untouched form must not complain. isVisibleTo
    // asks whether the label would show if the section did, so the answer does not depend on the
    // window being on screen.
    EXPECT_FALSE(section->newEmailError()->isVisibleTo(section));
    EXPECT_FALSE(section->confirmEmailError()->isVisibleTo(section));
    // One typed letter marks this field as edited and is no valid address. The confirmation field
    // has not been touched, so its error stays hidden.
    QTest::keyClick(section->newEmailField()->edit(), Qt::Key_A);
    EXPECT_TRUE(section->newEmailError()->isVisibleTo(section));
    EXPECT_EQ(section->newEmailError()->text(), text("email_invalid"));
    EXPECT_FALSE(section->confirmEmailError()->isVisibleTo(section));
    // The hint compares as typed: a trailing blank is a mismatch.
    section->newEmailField()->edit()->setText(QStringLiteral("new@example.com"));
    section->confirmEmailField()->edit()->setText(QStringLiteral("new@example.com "));
    // The first field now holds a valid address, so its error goes away while the mismatch is
    // reported at the second field only.
    EXPECT_FALSE(section->newEmailError()->isVisibleTo(section));
    EXPECT_TRUE(section->confirmEmailError()->isVisibleTo(section));

    // Closing empties the form; opening it again shows no errors.
    QTest::mouseClick(section->toggleButton(), Qt::LeftButton);
    EXPECT_FALSE(section->editing());
    QTest::mouseClick(section->toggleButton(), Qt::LeftButton);
    // Emptying the fields is itself a change of their text. It must not count as an edit, or the
    // reopened form would greet the user with errors.
    EXPECT_TRUE(section->newEmailField()->text().isEmpty());
    EXPECT_FALSE(section->newEmailError()->isVisibleTo(section));
    EXPECT_FALSE(section->confirmEmailError()->isVisibleTo(section));
}

TEST_F(AccountScreensTest, OverLimitKeepsTheCountdownAndOtherFailuresEndIt) {
    signInTester();
    auto* section = openSection<ChangeEmailPage>();
    ASSERT_NE(section, nullptr);
    struct Case {
        const char* reason;
        const char* shown;
        bool countdownKept;
    };
    // "over limit" has a translated message of its own and leaves the countdown running, so the
    // user has to wait. Any reason without a message, marked by null here, is shown as the service
    // sent it, and the countdown ends so that another try is possible at once.
    const Case cases[] = {{"over limit", "code_over_limit", true},
                          {"not allowed here", nullptr, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        // Set before sendCode in each round, so that the request of that round meets it.
        service_.accounts().setFault(testservice::account_endpoint::kContactSend,
                                     {QLatin1String(c.reason)});
        fillEmail(section, QStringLiteral("ada.new@example.com"));
        // Called directly rather than through a button, because the countdown kept by the first
        // round is still running when the second begins. The check below then expects the full
        // count again.
        section->sendCode();
        // The countdown starts with the tap, before the answer.
        EXPECT_EQ(section->countdown(), ContactSection::kCodeCountdownSeconds);
        EXPECT_TRUE(section->busy());
        // The dialog is the sign that the answer has been handled; only then do busy, codeSent and
        // the countdown have their final values.
        ASSERT_TRUE(spinUntil([&] { return dialogs().size() == 1; }));
        EXPECT_FALSE(section->busy());
        EXPECT_FALSE(section->codeSent());
        const QString shown = c.shown ? text(c.shown) : QLatin1String(c.reason);
        EXPECT_TRUE(dialogText(dialogs()[0]).contains(shown))
            << qPrintable(dialogText(dialogs()[0]));
        EXPECT_EQ(section->countdown() > 0, c.countdownKept);
        // The next round waits for exactly one dialog, so one left over from this round would end
        // that wait too early.
        closeDialogs();
    }
}

TEST_F(AccountScreensTest, ASentCodeOpensTheCodeRowAndCancelMidRequestClearsBusy) {
    signInTester();
    auto* section = openSection<ChangeEmailPage>();
    ASSERT_NE(section, nullptr);
    fillEmail(section, QStringLiteral("ada.new@example.com"));
    QTest::mouseClick(section->sendButton(), Qt::LeftButton, {},
                      section->sendButton()->rect().center());
    // Unlike the countdown, which starts with the tap, codeSent turns true once the service has
    // accepted the request.
    ASSERT_TRUE(spinUntil([&] { return section->codeSent(); }));
    EXPECT_FALSE(section->busy());
    EXPECT_TRUE(section->codeField()->isVisibleTo(section));
    EXPECT_FALSE(section->resendButton()->isEnabled());  // the countdown runs

    // Holds the answer back for 1500 ms, which leaves time to cancel and reopen the form while the
    // request is still out.
    service_.accounts().setFault(testservice::account_endpoint::kContactConfirm,
                                 {{}, 0, std::chrono::milliseconds(1500)});
    section->codeField()->setText(QStringLiteral("1"));
    section->confirmChange();
    EXPECT_TRUE(section->busy());
    section->confirmChange();                                    // a second tap does nothing
    QTest::mouseClick(section->toggleButton(), Qt::LeftButton);  // "cancel"
    // Cancelling has to free the form at once instead of waiting for the answer.
    EXPECT_FALSE(section->busy());
    EXPECT_FALSE(section->editing());
    EXPECT_FALSE(section->codeSent());
    // The form is opened again before the late answer comes. That is the delicate moment: an
    // answer that was not tied to its own request would now close the new form or clear its state.
    QTest::mouseClick(section->toggleButton(), Qt::LeftButton);
    EXPECT_TRUE(section->editing());
    // The late answer of the cancelled request changes nothing and shows nothing.
    ASSERT_TRUE(spinUntil([&] { return !inFlight(); }, 5s));
    // Gives the handler of the late answer time to run after the request has ended, so that a
    // wrong dialog would have appeared by now.
    spinFor(100ms);
    EXPECT_TRUE(dialogs().isEmpty());
    EXPECT_TRUE(section->editing());
    // confirmChange was called twice, so a single request shows that the busy check stopped the
    // second call.
    EXPECT_EQ(service_.hits(QStringLiteral("/api/v3/users/contact/verify/confirm")), 1);
}

TEST_F(AccountScreensTest, APasswordIsSentAndStoredWithItsBlanks) {
    signInTester();
    auto* section = openSection<ChangePasswordPage>();
    ASSERT_NE(section, nullptr);
    // The label shows stars in place of the password, so nothing of it can be read from the closed
    // section.
    EXPECT_EQ(section->valueLabel()->text(), QStringLiteral("***********"));
    // Has a blank at the front, in the middle and at the end, so trimming at either end would
    // show.
    const QString typed = QStringLiteral(" new pass 1 ");
    section->passwordEdit()->setText(typed);
    section->confirmChange();
    EXPECT_TRUE(section->busy());
    // The section closes itself on success, which makes the end of editing the signal to wait for.
    ASSERT_TRUE(spinUntil([&] { return !section->editing(); }));
    // The stored copy and the one at the service must be equal to the last blank. If one side
    // trimmed, the stored password would no longer match the account.
    EXPECT_EQ(storedEntry(QStringLiteral("password")), typed);
    EXPECT_TRUE(section->passwordEdit()->text().isEmpty());
    EXPECT_EQ(service_.accounts().find(QStringLiteral("tester"))->password, typed);
    ASSERT_TRUE(spinUntil([&] { return dialogs().size() == 1; }));
    EXPECT_EQ(titleOf(dialogs()[0]), text("password_update_success_title"));
}

TEST_F(AccountScreensTest, ThePhoneFormStartsOnAnOfferedCountry) {
    auto& values = core::RemoteConfig::current().values;
    struct Case {
        const char* defaultIso;  // null: not configured
        const char* region;
        const char* want;
    };
    // With CN and HK on offer, a configured country wins over the region when it is offered, in
    // any case: "hk" gives HK although the region is US. A configured country that is not offered
    // gives the first on the list, without trying the region: US with region HK still gives CN.
    // The region counts only when nothing is configured, and it too has to be on offer.
    const Case cases[] = {
        {nullptr, "US", "CN"}, {"hk", "US", "HK"}, {"US", "HK", "CN"}, {nullptr, "HK", "HK"}};
    values["phone_countries"] = "CN|HK";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        if (c.defaultIso) {
            values["default_iso_code"] = c.defaultIso;
        } else {
            // The settings last across the rounds, so the value set by an earlier row has to be
            // removed for a row that wants none.
            values.erase("default_iso_code");
        }
        const PhoneEntry entry = ChangePhonePage::startingEntry(QLatin1String(c.region));
        EXPECT_EQ(entry.isoCode, QLatin1String(c.want));
        // Only the country is filled in; the number is left for the user to type.
        EXPECT_FALSE(entry.number);
    }
}

TEST_F(AccountScreensTest, TheDeletionWordMatchesTrimmedInAnyCase) {
    const QString word = QStringLiteral("delete");
    struct Case {
        const char* typed;
        bool matches;
    };
    // Blanks at the ends and the case of letters are forgiven, but the whole word must be there:
    // one letter short, or more text behind it, does not match.
    const Case cases[] = {
        {"delete", true}, {"  DeLeTe ", true}, {"delet", false}, {"", false}, {"delete it", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(deletionWordMatches(QLatin1String(c.typed), word), c.matches);
    }
}

TEST_F(AccountScreensTest, TheAccountPageCleansPhoneNamesAndOffersDeletionByTheSwitch) {
    // A user name that is a phone number loses its blanks and its country code for display. Other
    // names stay as they are, and a missing one becomes an empty text.
    EXPECT_EQ(AccountPage::displayNameOf(QStringLiteral("+86 138 1234 5678")),
              QStringLiteral("13812345678"));
    EXPECT_EQ(AccountPage::displayNameOf(QStringLiteral("tester")), QStringLiteral("tester"));
    EXPECT_EQ(AccountPage::displayNameOf(std::nullopt), QString());

    signInTester();
    // The switch is set before each push, and two separate pages are used, one for each position
    // of it.
    enableDeletion(false);
    router_->pushNamed(QStringLiteral("account"));
    auto* off = top<AccountPage>();
    ASSERT_NE(off, nullptr);
    // Checks the accessor and the widget tree, so a button that was made but is not returned by
    // the accessor would be found too.
    EXPECT_EQ(off->deleteButton(), nullptr);
    EXPECT_EQ(off->findChild<QPushButton*>(QStringLiteral("delete_account_button")), nullptr);
    EXPECT_EQ(off->type(), QStringLiteral("vip"));
    EXPECT_TRUE(off->greeting()->text().contains(QStringLiteral("tester")));
    // Takes the first page away, so that the next top page is the one built with the switch on.
    router_->pop();
    enableDeletion(true);
    router_->pushNamed(QStringLiteral("account"));
    auto* on = top<AccountPage>();
    ASSERT_NE(on, nullptr);
    EXPECT_NE(on->findChild<QPushButton*>(QStringLiteral("delete_account_button")), nullptr);
    // Leaves time for a prompt raised after opening; a signed-in user must not get one.
    spinFor(50ms);
    EXPECT_TRUE(dialogs().isEmpty());
}

TEST_F(AccountScreensTest, ASignOutElsewhereRaisesThePrompt) {
    signInTester();
    router_->pushNamed(QStringLiteral("account"));
    ASSERT_NE(top<AccountPage>(), nullptr);
    // Shows that opening the page raises no prompt, so the one awaited below is due to the lost
    // user.
    spinFor(50ms);
    EXPECT_TRUE(dialogs().isEmpty());
    // Stands for a session that ended elsewhere: the model has no user any more, and its
    // listeners, the open page among them, are told.
    model_->setUser(std::nullopt);
    model_->notifyListeners();
    ASSERT_TRUE(spinUntil([&] { return accountPromptShowing(); }));
}

TEST_F(AccountScreensTest, ARefusedDeletionLeavesNothingBehindOfItsLoadingDialog) {
    signInTester();
    enableDeletion(true);
    router_->pushNamed(QStringLiteral("account"));
    auto* page = top<AccountPage>();
    ASSERT_NE(page, nullptr);
    // The refusal is in the body while the HTTP status is 200, so the client must read the status
    // field and not rely on the HTTP code.
    service_.queue(kScreensDeletePath,
                   {200, R"({"data": {"status": "fail", "reason": "not now"}})"});
    QTest::mouseClick(page->deleteButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return dialogs().size() == 1; }));
    auto* field = dialogs()[0]->findChild<QLineEdit*>(QStringLiteral("delete_confirmation_field"));
    ASSERT_NE(field, nullptr);
    QTest::keyClicks(field, QStringLiteral("delete"));
    press(dialogs()[0], "confirm_delete_button");
    // The request has reached the service; from here on the loading dialog gives way to the
    // result.
    ASSERT_TRUE(spinUntil([&] { return service_.hits(kScreensDeletePath) == 1; }));
    // Waiting for one dialog is not enough, because the loading dialog is also one. The missing
    // loadingIndicator tells the failure dialog from it.
    ASSERT_TRUE(spinUntil([&] {
        const auto open = dialogs();
        return open.size() == 1 &&
               !open[0]->findChild<QWidget*>(QStringLiteral("loadingIndicator"));
    }));
    EXPECT_TRUE(model_->user());
    // The guard may be removed in a later turn of the event loop than its dialog, so its absence
    // is awaited rather than checked at once.
    EXPECT_TRUE(
        spinUntil([&] { return router_->findChildren<ui_kit::LoadingGuard*>().isEmpty(); }));
}

TEST_F(AccountScreensTest, CancellingTheDeletionLogsFalseAndStartsNothing) {
    signInTester();
    enableDeletion(true);
    router_->pushNamed(QStringLiteral("account"));
    auto* page = top<AccountPage>();
    ASSERT_NE(page, nullptr);
    QTest::mouseClick(page->deleteButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return dialogs().size() == 1; }));
    auto* field = dialogs()[0]->findChild<QLineEdit*>(QStringLiteral("delete_confirmation_field"));
    ASSERT_NE(field, nullptr);
    auto* error = dialogs()[0]->findChild<QLabel*>(QStringLiteral("deleteConfirmationError"));
    ASSERT_NE(error, nullptr);
    // As on the change forms, no error shows until something has been typed.
    EXPECT_FALSE(error->isVisibleTo(dialogs()[0]));
    field->setText(QStringLiteral("del"));
    EXPECT_TRUE(error->isVisibleTo(dialogs()[0]));
    press(dialogs()[0], "confirm_delete_button");  // the word does not match: nothing
    // A wrong confirmation would act in a later turn of the event loop, so the loop runs before
    // the check that the same single dialog is still open.
    spinFor(50ms);
    EXPECT_EQ(dialogs().size(), 1);
    press(dialogs()[0], "cancelButton");
    ASSERT_TRUE(spinUntil([&] { return dialogs().isEmpty(); }));
    spinFor(50ms);
    // Neither the refused confirmation nor the cancel may send a request.
    EXPECT_EQ(service_.hits(kScreensDeletePath), 0);
    EXPECT_FALSE(page->deleted());
    ASSERT_FALSE(analyticsLog_->events.empty());
    // The event logged last is the one the cancel wrote. Its value 0 stands for false, which means
    // the user did not go through with the deletion.
    const auto& logged = analyticsLog_->events.back();
    EXPECT_EQ(logged.name, QStringLiteral("delete_acc"));
    ASSERT_TRUE(logged.parameters);
    EXPECT_EQ((*logged.parameters)["value"], 0);
}

TEST_F(AccountScreensTest, AConfirmedDeletionSignsOutWithoutAPromptAndGoesHome) {
    signInTester();
    // Fills the saved login entries so that their removal can be seen below. The "user" entry
    // needs no filling, as signing in stores it.
    for (const char* key : {"username", "password", "lastOid"}) {
        storeEntry(QLatin1String(key), core::Json("kept"));
    }
    enableDeletion(true);
    router_->pushNamed(QStringLiteral("account"));
    auto* page = top<AccountPage>();
    ASSERT_NE(page, nullptr);
    QTest::mouseClick(page->deleteButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return dialogs().size() == 1; }));
    // The blanks and the capital letter show that the dialog applies the same forgiving comparison
    // as deletionWordMatches.
    dialogs()[0]
        ->findChild<QLineEdit*>(QStringLiteral("delete_confirmation_field"))
        ->setText(QStringLiteral(" Delete "));
    press(dialogs()[0], "confirm_delete_button");
    // The loading dialog also makes a count of one, so the title decides when the deletion is
    // through.
    ASSERT_TRUE(spinUntil([&] {
        const auto open = dialogs();
        return open.size() == 1 && titleOf(open[0]) == text("acc_deletion_success_title");
    }));
    EXPECT_TRUE(page->deleted());
    // The deletion signs the user out, which on an open account page would normally raise the
    // prompt; a sign-out of the page's own making must not.
    EXPECT_FALSE(accountPromptShowing());
    // Awaited, because the clean-up may still be running when the success dialog appears.
    ASSERT_TRUE(spinUntil([&] { return nodeClears_ == 1; }));
    EXPECT_FALSE(model_->user());
    for (const char* key : {"user", "username", "password", "lastOid"}) {
        EXPECT_FALSE(storedEntry(QLatin1String(key))) << key;
    }
    // Closing the success dialog leads to the home route. The prompt is checked again after that,
    // since leaving the page must not raise it late.
    press(dialogs()[0], "popup_dismiss_button");
    ASSERT_TRUE(spinUntil([&] { return routeName() == QLatin1String("home"); }));
    EXPECT_FALSE(accountPromptShowing());
    EXPECT_EQ(analyticsLog_->events.back().name, QStringLiteral("delete_acc"));
}

// A refresh answered while the deletion is out finds the token refused: that refusal is the
// deletion's own doing, so no signed-out prompt comes up before or over its dialog.
TEST_F(AccountScreensTest, ATokenRefusedWhileTheDeletionIsOutRaisesNoSignedOutPrompt) {
    signInTester();
    enableDeletion(true);
    router_->pushNamed(QStringLiteral("account"));
    auto* page = top<AccountPage>();
    ASSERT_NE(page, nullptr);
    // Lets requests that are already out finish first, so that they are not mistaken for the
    // refresh started below.
    ASSERT_TRUE(spinUntil([&] { return !inFlight(); }));
    // The service deletes the account at once and answers a while later.
    service_.accounts().setFault(testservice::account_endpoint::kUserDelete,
                                 {QString(), 0, std::chrono::milliseconds(3000)});
    QTest::mouseClick(page->deleteButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return dialogs().size() == 1; }));
    dialogs()[0]
        ->findChild<QLineEdit*>(QStringLiteral("delete_confirmation_field"))
        ->setText(QStringLiteral("delete"));
    press(dialogs()[0], "confirm_delete_button");
    // The refresh must come after the service has received the deletion, as only then is its token
    // refused.
    ASSERT_TRUE(spinUntil([&] { return service_.hits(kScreensDeletePath) == 1; }));

    // Starts the refresh without waiting for it, so it runs beside the deletion. The 3000 ms delay
    // gives it time to be answered first.
    core::spawnGuarded(refreshUserStatus(*model_));
    ASSERT_TRUE(spinUntil([&] { return inFlight(); }));
    ASSERT_TRUE(spinUntil([&] { return !inFlight(); }));
    // Only the deletion's success follows the loading dialog.
    const auto titles = [&] {
        QStringList shown;
        for (auto* dialog : dialogs()) shown << titleOf(dialog);
        return shown;
    };
    ASSERT_TRUE(spinUntil([&] {
        const auto open = dialogs();
        return open.size() == 1 && titleOf(open[0]) == text("acc_deletion_success_title");
    })) << titles().join(QLatin1String(" | ")).toStdString();
    EXPECT_FALSE(model_->user());
    EXPECT_FALSE(accountPromptShowing());
}

TEST_F(AccountScreensTest, ARefusedDeletionShowsTheFailureAndKeepsTheAccount) {
    signInTester();
    // The service refuses with a reason, so the failure arrives as a normal answer and not as a
    // broken connection.
    service_.accounts().setFault(testservice::account_endpoint::kUserDelete,
                                 {QStringLiteral("not allowed")});
    router_->pushNamed(QStringLiteral("account"));
    auto* page = top<AccountPage>();
    ASSERT_NE(page, nullptr);
    // Called directly, because this case does not set the deletion switch and so does not count on
    // a delete button being there.
    page->onDeletePressed();
    ASSERT_TRUE(spinUntil([&] { return dialogs().size() == 1; }));
    dialogs()[0]
        ->findChild<QLineEdit*>(QStringLiteral("delete_confirmation_field"))
        ->setText(QStringLiteral("delete"));
    press(dialogs()[0], "confirm_delete_button");
    ASSERT_TRUE(spinUntil([&] {
        const auto open = dialogs();
        return open.size() == 1 && titleOf(open[0]) == text("acc_deletion_error_title");
    }));
    // After a refusal the sign-in, the stored user and the node selection must be untouched, so
    // the clean-up may not begin before the service has agreed.
    EXPECT_TRUE(model_->isLoggedInAndValid());
    EXPECT_TRUE(storedEntry(QStringLiteral("user")));
    EXPECT_EQ(nodeClears_, 0);
}

}  // namespace
}  // namespace kestro::account
