/*
 * Drives the login page with mouse and key events against the test service and checks what comes
 * of it: the page's own flags, the current route, the open dialogs, the stored credentials and the
 * request bodies the service received. A test opens the page through the router, fills or edits
 * the fields, clicks, and then spins the event loop until a condition holds, because credential
 * loading, sign-in and navigation finish asynchronously. The secure store has to be filled before
 * the page opens, since the page reads it on opening. Remote configuration is shared by the whole
 * process, so it is reset after each test.
 */
#include "app/account/widgets/email_field.h"
#include "app/account/widgets/password_field.h"
#include "app/core/base/secure_store.h"
#include "app/core/config/remote_config.h"
#include "app/membership/widgets/progress_button.h"
#include "app/ui_kit/app_page.h"
#include "tests/app/account/pages/pages_fixture.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>

namespace kestro::account {
namespace {

using core::Json;
using testing::runTask;
using testing::spinUntil;
using namespace std::chrono_literals;

const QString kPassword = testservice::AccountStore::kSamplePassword;

// Finds the page's controls by object name, so those names are a contract between the page and
// these tests.
class LoginPageTest : public AccountPagesTest {
protected:
    // RemoteConfig::current() outlives the fixture. Without this reset a test that hides the QR
    // tab or masks the region would change the page that later tests open.
    void TearDown() override {
        core::RemoteConfig::current().values = Json::object();
        core::RemoteConfig::current().nodeRegionMasked = false;
        AccountPagesTest::TearDown();
    }

    // Opens the login page and waits until it has read the saved credentials.
    LoginPage* openLogin(QVariantMap arguments = {}) {
        router_->pushNamed(QStringLiteral("login"), arguments);
        auto* page = top<LoginPage>();
        // ASSERT macros need a function returning void, so the failure is only recorded here and a
        // null pointer goes back for the caller to assert on.
        EXPECT_NE(page, nullptr);
        if (!page) return nullptr;
        // The marker written after the read is the last step; give it its turn.
        testing::spinFor(150ms);
        return page;
    }
    static QLineEdit* accountEdit(LoginPage* page) {
        return page->findChild<QLineEdit*>(QStringLiteral("email_field"));
    }
    static QLineEdit* passwordEdit(LoginPage* page) {
        return page->findChild<QLineEdit*>(QStringLiteral("password_field"));
    }
    static PasswordField* passwordBox(LoginPage* page) { return page->findChild<PasswordField*>(); }
    // setText() replaces the content without sending key events. Tests about typing or pasting
    // over a saved password therefore send real input instead of calling this.
    static void type(LoginPage* page, const QString& account, const QString& password) {
        accountEdit(page)->setText(account);
        passwordEdit(page)->setText(password);
    }
    static void pressSignIn(LoginPage* page) {
        auto* button = page->findChild<membership::ProgressButton*>(QStringLiteral("login_button"));
        ASSERT_NE(button, nullptr);
        // Without a position QTest clicks the middle of the widget, which need not lie inside
        // buttonRect(), so the point is given explicitly.
        QTest::mouseClick(button, Qt::LeftButton, {}, button->buttonRect().center());
    }
    // Call this before openLogin(). A write that gives no result counts as failed through
    // value_or(false), and an ASSERT in here ends only this helper, not the calling test.
    void storeCredentials(const QString& account, const QString& password) {
        ASSERT_TRUE(
            runTask(core::secureStoreWrite(QStringLiteral("username"), account)).value_or(false));
        ASSERT_TRUE(
            runTask(core::secureStoreWrite(QStringLiteral("password"), password)).value_or(false));
    }
};

// Opens three login pages in turn over the same stored credentials. None of them signs in, so
// "saved-pass-9" is still in the store each time.
TEST_F(LoginPageTest, TypingOverASavedPasswordReplacesItAndBackspaceEmptiesIt) {
    storeCredentials(QStringLiteral("tester"), QStringLiteral("saved-pass-9"));
    auto* page = openLogin();
    ASSERT_NE(page, nullptr);
    // The flag marks the field's text as the stored password rather than something typed. Waiting
    // for it ensures the field is filled before the texts are compared.
    ASSERT_TRUE(spinUntil([&] { return page->prefilledPassword(); }));
    EXPECT_EQ(accountEdit(page)->text(), QStringLiteral("tester"));
    EXPECT_EQ(passwordEdit(page)->text(), QStringLiteral("saved-pass-9"));
    EXPECT_EQ(passwordEdit(page)->echoMode(), QLineEdit::Password);
    // A stored password cannot be revealed; the button comes to life only once the text is the
    // user's own.
    EXPECT_FALSE(passwordBox(page)->visibilityButton()->isEnabled());

    // The first key replaces the whole text: the result is "x", not "saved-pass-9x". The flag
    // drops with it, so the next key is appended as usual and gives "xy".
    QTest::keyClick(passwordEdit(page), Qt::Key_X, Qt::NoModifier);
    EXPECT_EQ(passwordEdit(page)->text(), QStringLiteral("x"));
    EXPECT_FALSE(page->prefilledPassword());
    EXPECT_TRUE(passwordBox(page)->visibilityButton()->isEnabled());
    QTest::keyClick(passwordEdit(page), Qt::Key_Y, Qt::NoModifier);
    EXPECT_EQ(passwordEdit(page)->text(), QStringLiteral("xy"));

    core::closePage(page);
    auto* again = openLogin();
    ASSERT_TRUE(spinUntil([&] { return again->prefilledPassword(); }));
    // With the cursor at the end an ordinary Backspace would leave "saved-pass-". An empty field
    // shows that the stored password goes as a whole.
    passwordEdit(again)->setCursorPosition(passwordEdit(again)->text().size());
    QTest::keyClick(passwordEdit(again), Qt::Key_Backspace);
    EXPECT_EQ(passwordEdit(again)->text(), QString());
    EXPECT_FALSE(again->prefilledPassword());

    // Arguments come before the stored values; a chosen account name empties the password.
    core::closePage(again);
    auto* given = openLogin({{"name", "ada@example.com"}});
    ASSERT_TRUE(spinUntil([&] { return accountEdit(given)->text() == "ada@example.com"; }));
    ASSERT_TRUE(runTask(given->loadSavedCredentials(QStringLiteral("found_name"), QString())));
    EXPECT_EQ(accountEdit(given)->text(), QStringLiteral("found_name"));
    EXPECT_EQ(passwordEdit(given)->text(), QString());
}

TEST_F(LoginPageTest, PastingOverASavedPasswordKeepsWhatWasPasted) {
    storeCredentials(QStringLiteral("tester"), QStringLiteral("saved-pass-9"));
    auto* page = openLogin();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(spinUntil([&] { return page->prefilledPassword(); }));
    QGuiApplication::clipboard()->setText(QStringLiteral("pasted-Secret"));
    passwordEdit(page)->setFocus();
    // Sends the platform's own shortcut for pasting, so the test does not depend on one key
    // combination. The pasted text has to replace the saved password, not be joined to it.
    QTest::keySequence(passwordEdit(page), QKeySequence::Paste);
    EXPECT_EQ(passwordEdit(page)->text(), QStringLiteral("pasted-Secret"));
    EXPECT_FALSE(page->prefilledPassword());
    EXPECT_TRUE(passwordBox(page)->visibilityButton()->isEnabled());
}

// Choosing Paste from the menu changes the field without a key press in it, so handling the
// shortcut alone would not cover this way in.
TEST_F(LoginPageTest, PastingFromTheFieldsMenuOverASavedPasswordKeepsWhatWasPasted) {
    storeCredentials(QStringLiteral("tester"), QStringLiteral("saved-pass-9"));
    auto* page = openLogin();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(spinUntil([&] { return page->prefilledPassword(); }));
    QGuiApplication::clipboard()->setText(QStringLiteral("pasted-Secret"));
    QLineEdit* edit = passwordEdit(page);
    edit->window()->activateWindow();
    edit->setFocus();
    // Focus arrives only when the window has become active, which can take a few turns of the
    // event loop.
    ASSERT_TRUE(spinUntil([&] { return edit->hasFocus(); }));
    // A right click opens the field's menu; its paste is chosen by keyboard.
    QTest::mouseClick(edit->window()->windowHandle(), Qt::RightButton, {},
                      edit->mapTo(edit->window(), edit->rect().center()));
    // The click went to the window's native handle and not to the line edit, because Qt derives
    // the context-menu event at window level; a click sent straight to the widget would open no
    // menu.
    QMenu* menu = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        return menu != nullptr;
    }));
    QAction* paste = nullptr;
    for (QAction* action : menu->actions()) {
        // Menu texts can carry the shortcut after a tab, as in "&Paste\tCtrl+V", so only the part
        // before the tab is compared. Going through QLineEdit::tr() keeps the match working under
        // a translation.
        if (action->text().section(QLatin1Char('\t'), 0, 0) == QLineEdit::tr("&Paste")) {
            paste = action;
        }
    }
    ASSERT_NE(paste, nullptr);
    // A disabled entry would ignore Return, and the wait below would then fail for a reason
    // unrelated to the password field.
    ASSERT_TRUE(paste->isEnabled());
    menu->setActiveAction(paste);
    QTest::keyClick(menu, Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return !page->prefilledPassword(); }));
    EXPECT_EQ(edit->text(), QStringLiteral("pasted-Secret"));
    EXPECT_TRUE(passwordBox(page)->visibilityButton()->isEnabled());
}

// A user name is no address to send a code to, so the page shows a dialog first and then opens
// "code" with an empty name. An e-mail address skips the dialog and is handed over.
TEST_F(LoginPageTest, PasswordRecoveryAsksFirstWhenTheAccountIsAUserName) {
    auto* page = openLogin();
    type(page, QStringLiteral("ada_lovelace"), QString());
    QTest::mouseClick(page->findChild<QAbstractButton*>(QStringLiteral("forgot_password_button")),
                      Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return dialogs().size() == 1; }));
    EXPECT_EQ(titleOf(dialogs()[0]), text("pass_recovery"));
    press(dialogs()[0], "popup_dismiss_button");
    ASSERT_TRUE(spinUntil([&] { return routeName() == "code"; }));
    EXPECT_EQ(opened_.last().second.value("type"), "pass_set");
    EXPECT_EQ(opened_.last().second.value("name"), "");

    // Uncovers the same login page, so the pointer is still good and the second half runs on it
    // with a new account text.
    router_->pop();
    type(page, QStringLiteral(" ada@example.com "), QString());
    QTest::mouseClick(page->findChild<QAbstractButton*>(QStringLiteral("forgot_password_button")),
                      Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return routeName() == "code"; }));
    EXPECT_TRUE(dialogs().isEmpty());
    // The surrounding spaces typed above are trimmed before the address becomes a route argument.
    EXPECT_EQ(opened_.last().second.value("name"), "ada@example.com");
    EXPECT_EQ(opened_.last().second.value("prev"), "login");
}

TEST_F(LoginPageTest, RegistrationReturnsToTheCodePageItCameFrom) {
    // Puts a code page underneath, which is the situation that the "prev" argument describes to
    // the login page.
    router_->pushNamed(QStringLiteral("code"));
    auto* page = openLogin({{"prev", "code"}});
    QTest::mouseClick(page->findChild<QAbstractButton*>(QStringLiteral("register_button")),
                      Qt::LeftButton);
    EXPECT_EQ(routeName(), QStringLiteral("code"));
    const int codePages = std::count_if(opened_.begin(), opened_.end(),
                                        [](const auto& entry) { return entry.first == "code"; });
    EXPECT_EQ(codePages, 1);

    // Opened without "prev", so there is no code page to return to and the button has to open one
    // with registration arguments.
    auto* fresh = openLogin();
    QTest::mouseClick(fresh->findChild<QAbstractButton*>(QStringLiteral("register_button")),
                      Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return routeName() == "code" && opened_.size() > 1; }));
    EXPECT_EQ(opened_.last().second.value("type"), "register");
    EXPECT_EQ(opened_.last().second.value("prev"), "login");
}

TEST_F(LoginPageTest, ASignInClosesThePageAndKeepsTheCredentials) {
    auto* page = openLogin();
    type(page, QStringLiteral("  tester  "), kPassword);
    pressSignIn(page);
    // Busy is set within the click itself, before any answer can arrive. That closes the gap in
    // which a second press could start another sign-in.
    EXPECT_TRUE(page->busy());
    pressSignIn(page);  // busy: nothing more
    ASSERT_TRUE(spinUntil([&] { return routeName() == "home"; })) << qPrintable(routeName());
    EXPECT_TRUE(model_->isLoggedInAndValid());
    EXPECT_EQ(bodiesOf(QStringLiteral("/api/v3/user/signin")).size(), 1u);
    // Typed as "  tester  ": the trimmed name is what gets stored, so the next prefill shows it
    // without spaces.
    EXPECT_EQ(storedEntry(QStringLiteral("username")), QStringLiteral("tester"));
    EXPECT_EQ(storedEntry(QStringLiteral("password")), kPassword);
    EXPECT_TRUE(dialogs().isEmpty());
}

// This account has no free device slot, so pressing sign-in leads to the devices page instead of
// home. The attempt is made twice: first abandoned with the back button, then completed by
// choosing a device.
TEST_F(LoginPageTest, AtTheDeviceLimitTheChosenDeviceMakesRoom) {
    auto* page = openLogin();
    type(page, QStringLiteral("crowded@example.com"), kPassword);
    pressSignIn(page);
    ASSERT_TRUE(spinUntil([&] { return routeName() == "unbind"; }));
    // Busy ends as soon as the devices page opens. If it lasted until a device was chosen, going
    // back would leave a login page that ignores its button.
    EXPECT_FALSE(page->busy());
    // Going back abandons the sign-in; the login page is there again, not busy.
    QTest::mouseClick(top<DevicesPage>()->findChild<QAbstractButton*>(QStringLiteral("backButton")),
                      Qt::LeftButton);
    EXPECT_EQ(routeName(), QStringLiteral("login"));
    EXPECT_FALSE(page->busy());
    pressSignIn(page);
    ASSERT_TRUE(spinUntil([&] { return routeName() == "unbind"; }));
    auto* devices = top<DevicesPage>();
    ASSERT_NE(devices, nullptr);
    EXPECT_TRUE(devices->limitMode());
    const auto buttons = devices->findChildren<QAbstractButton*>(QStringLiteral("unbind_button"));
    ASSERT_EQ(buttons.size(), 2);
    // Read before the click, because a successful choice closes the devices page and its buttons
    // with it.
    const QString chosen = buttons[0]->property("tokenId").toString();
    QTest::mouseClick(buttons[0], Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return routeName() == "home"; })) << qPrintable(routeName());
    EXPECT_TRUE(model_->isLoggedInAndValid());
    // The chosen device travels as "tid" in the sign-in request itself.
    EXPECT_EQ(bodiesOf(QStringLiteral("/api/v3/user/signin")).back()["tid"], chosen.toStdString());
    EXPECT_TRUE(spinUntil([&] { return dialogs().isEmpty(); }));  // the loading dialog went
}

TEST_F(LoginPageTest, BusyEndsOnEveryPathOut) {
    auto* page = openLogin();
    // Refused: the error dialog.
    type(page, QStringLiteral("tester"), QStringLiteral("wrong-pass-1"));
    pressSignIn(page);
    ASSERT_TRUE(spinUntil([&] { return !page->busy(); }));
    ASSERT_TRUE(spinUntil([&] { return dialogs().size() == 1; }));
    EXPECT_EQ(titleOf(dialogs()[0]), text("login_failed"));
    press(dialogs()[0], "popup_dismiss_button");
    ASSERT_TRUE(spinUntil([&] { return dialogs().isEmpty(); }));

    // A slow device-limit check that fails on the server.
    service_.accounts().setFault(testservice::account_endpoint::kDeviceLimit,
                                 {QString(), 500, 200ms});
    type(page, QStringLiteral("tester"), kPassword);
    pressSignIn(page);
    // The 200 ms delay of the fault keeps the request open long enough to see the busy state
    // before the failure ends it.
    EXPECT_TRUE(page->busy());
    ASSERT_TRUE(spinUntil([&] { return !page->busy(); }));
    ASSERT_TRUE(spinUntil([&] { return dialogs().size() == 1; }));
    press(dialogs()[0], "popup_dismiss_button");
    // With the fault gone, only the guard below can stop the third attempt.
    service_.accounts().clearFaults();

    // Dropped by the user-status guard: silently.
    service::setInFlight(client(), QStringLiteral("user_status"), true);
    // The credentials are still valid from the step before, so the in-flight mark set above is the
    // only reason for this attempt to be dropped.
    pressSignIn(page);
    ASSERT_TRUE(spinUntil([&] { return !page->busy(); }));
    // An absent dialog proves something only after one has had time to appear.
    testing::spinFor(100ms);
    EXPECT_TRUE(dialogs().isEmpty());
    EXPECT_FALSE(model_->user());
    // No attempt got as far as the sign-in request, the one with the wrong password included.
    EXPECT_TRUE(bodiesOf(QStringLiteral("/api/v3/user/signin")).empty());
}

TEST_F(LoginPageTest, TheQrTabFollowsTheRemoteSwitch) {
    auto* shown = openLogin();
    // With no value configured the QR sign-in is offered; it takes an explicit "0" to hide it.
    EXPECT_TRUE(shown->qrSignInOffered());
    ASSERT_NE(shown->findChild<QAbstractButton*>(QStringLiteral("qr_tab")), nullptr);
    QTest::mouseClick(shown->findChild<QAbstractButton*>(QStringLiteral("qr_tab")), Qt::LeftButton);
    EXPECT_TRUE(shown->qrTabSelected());
    // Plants a token as if a code were being shown, so that leaving the tab has something to
    // clear.
    shown->qrState().token = QStringLiteral("qr-token");
    const int generation = shown->qrState().generation;
    QTest::mouseClick(shown->findChild<QAbstractButton*>(QStringLiteral("password_tab")),
                      Qt::LeftButton);
    EXPECT_FALSE(shown->qrTabSelected());
    // Leaving the tab raises the generation by one. A request started under the old number can
    // then be recognised as outdated when its answer arrives.
    EXPECT_EQ(shown->qrState().generation, generation + 1);
    EXPECT_TRUE(shown->qrState().token.isEmpty());

    core::RemoteConfig::current().values["qr_login_status"] = "0";
    // The switch is changed first and a new page opened afterwards; the page already open is not
    // expected to lose its tab.
    auto* hidden = openLogin();
    EXPECT_FALSE(hidden->qrSignInOffered());
    EXPECT_EQ(hidden->findChild<QAbstractButton*>(QStringLiteral("qr_tab")), nullptr);
    EXPECT_NE(hidden->findChild<QLineEdit*>(QStringLiteral("password_field")), nullptr);
}

TEST_F(LoginPageTest, InRegionMaskingOnlyASignedInUserLeavesByTheBackGesture) {
    core::RemoteConfig::current().nodeRegionMasked = true;
    auto* page = openLogin();
    EXPECT_EQ(page->findChild<QAbstractButton*>(QStringLiteral("backButton")), nullptr);
    // With no back button to click, the signal stands for the system's back gesture. While nobody
    // is signed in, the page has to stay.
    emit page->findChild<ui_kit::AppPage*>()->backRequested();
    EXPECT_EQ(routeName(), QStringLiteral("login"));
    type(page, QStringLiteral("tester"), kPassword);
    pressSignIn(page);
    // A successful sign-in still closes the page, so masking blocks only the way out without an
    // account.
    ASSERT_TRUE(spinUntil([&] { return routeName() == "home"; }));
}

}  // namespace
}  // namespace kestro::account
