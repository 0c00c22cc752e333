/*
 * Takes one account through its life against the test service: sign-in, new e-mail address, new
 * password, sign-in with both, deletion. The fixture's helpers find widgets by type or object name
 * and operate them with simulated clicks and keys, then wait until the application has caught up.
 * Results are compared in the user model, the secure store and the service's own account list. The
 * steps build on each other: the second sign-in needs both changes, and the deletion needs that
 * session.
 */
#include "app/account/pages/account_page.h"
#include "app/account/pages/change_email_page.h"
#include "app/account/pages/change_password_page.h"
#include "app/account/pages/login_page.h"
#include "app/account/user_model.h"
#include "app/account/widgets/email_field.h"
#include "app/account/widgets/password_field.h"
#include "app/core/base/service_registry.h"
#include "app/core/config/remote_config.h"
#include "app/core/config/translator.h"
#include "app/core/routing/open_route.h"
#include "app/core/startup/shared_models.h"
#include "app/membership/widgets/progress_button.h"
#include "app/service/api_client.h"
#include "app/ui_kit/dialog_overlay.h"
#include "tests/e2e/host_app_fixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace kestro {
namespace {

using namespace std::chrono_literals;
using testing::runTask;
using testing::spinUntil;

// The account page and its management screen through the real widgets: an e-mail change
// with the code the service sent, a password change, then the deletion of the account.
class AccountEndToEnd : public testing::PacketTunnelHostApp {
protected:
    // Dereferences the current router unchecked, so it may be used only once the host has brought
    // one up.
    static core::AppRouter& router() { return *core::AppRouter::current(); }
    static account::UserModel& user() { return *core::sharedModels().user; }
    static QString routeName() { return router().currentRouteName(); }
    // Looks wording up by key, so the test follows the active language instead of fixed text.
    static QString text(const char* key) {
        return core::Translator::instance().translate(QLatin1String(key));
    }
    static std::optional<QString> stored(const char* key) {
        // Flattens the result: a failed read and an absent entry both come back as nullopt, and
        // callers cannot tell them apart.
        return runTask(core::secureStoreRead(QLatin1String(key))).value_or(std::nullopt);
    }
    static void click(QAbstractButton* button) {
        ASSERT_NE(button, nullptr);
        if (auto* progress = qobject_cast<membership::ProgressButton*>(button)) {
            // A plain click hits the centre of the widget. Here the target is the centre of
            // buttonRect(), which need not be the same point.
            QTest::mouseClick(progress, Qt::LeftButton, {}, progress->buttonRect().center());
        } else {
            QTest::mouseClick(button, Qt::LeftButton);
        }
    }
    static bool statusRefreshRunning() {
        auto* client = core::services().find<service::ApiClient>();
        // A missing client or an absent "user_status" entry counts as not running, since value()
        // yields false for an unknown key.
        return client && client->freshness().inFlight.value(QStringLiteral("user_status"));
    }
    void openRoute(const QString& name) {
        ASSERT_TRUE(runTask(core::openRoute(name, router().contextWidget())));
    }
    [[nodiscard]] QList<ui_kit::DialogOverlay*> dialogs() const {
        // Overlays closed with deleteLater() stay in the widget tree until their deferred delete
        // is handled. Handling it here keeps them out of the search below.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QList<ui_kit::DialogOverlay*> open;
        for (auto* overlay : window->findChildren<ui_kit::DialogOverlay*>()) {
            // Overlays without a route, or whose route is no longer active, are on their way out
            // and do not count as open.
            if (overlay->route() && overlay->route()->isActive()) open << overlay;
        }
        return open;
    }
    [[nodiscard]] bool dialogTitled(const QString& title) const {
        for (auto* dialog : dialogs()) {
            auto* label = dialog->findChild<QLabel*>(QStringLiteral("dialogTitle"));
            if (label && label->text() == title) return true;
        }
        return false;
    }
    // Closes each dialog through its button as it shows; one that is still closing (the
    // loading dialog, the question) goes by itself.
    void dismissDialogs() {
        // The list is fetched again on every pass, so a dialog that opens in answer to a click is
        // dismissed too. With no dialog open this succeeds at once, so callers must first wait for
        // the one they expect.
        ASSERT_TRUE(spinUntil([this] {
            for (auto* dialog : dialogs()) {
                auto* button =
                    dialog->findChild<QAbstractButton*>(QStringLiteral("popup_dismiss_button"));
                if (button && button->isVisible()) QTest::mouseClick(button, Qt::LeftButton);
            }
            return dialogs().isEmpty();
        }));
    }
    void signInAs(const QString& account, const QString& password) {
        ASSERT_NO_FATAL_FAILURE(openRoute(QStringLiteral("login")));
        auto* page = window->findChild<account::LoginPage*>();
        ASSERT_NE(page, nullptr);
        auto* accountField = page->findChild<QLineEdit*>(QStringLiteral("email_field"));
        auto* passwordField = page->findChild<QLineEdit*>(QStringLiteral("password_field"));
        ASSERT_TRUE(accountField && passwordField);
        // The saved credentials are read first; typing comes after.
        ASSERT_TRUE(spinUntil([page] { return page->savedCredentialsRead(); }));
        // keyClicks adds to what a field already holds, so saved credentials have to be cleared
        // before typing.
        accountField->clear();
        QTest::keyClicks(accountField, account);
        passwordField->clear();
        QTest::keyClicks(passwordField, password);
        click(page->findChild<membership::ProgressButton*>(QStringLiteral("login_button")));
        // The login page closes onto the page it was opened over.
        ASSERT_TRUE(spinUntil(
            [] { return routeName() != QLatin1String("login") && user().isLoggedInAndValid(); },
            20s))
            << qPrintable(routeName());
    }
};

TEST_F(AccountEndToEnd, ChangesEmailAndPasswordThenDeletesTheAccount) {
    startHost();
    // A fatal assertion in a helper ends only that helper; this wrapper makes the test stop as
    // well.
    ASSERT_NO_FATAL_FAILURE(agreeToConsent());
    ASSERT_TRUE(reachedFirstScreen()) << logMessages().join('\n').toStdString();
    const QString password = testservice::AccountStore::kSamplePassword;
    ASSERT_NO_FATAL_FAILURE(signInAs(QStringLiteral("tester"), password));
    // Written straight into the live configuration, before this test opens an account page and
    // looks for its delete button.
    core::RemoteConfig::current().values["acc_deletion_status"] = R"({"status":"1","macos":"all"})";

    ASSERT_NO_FATAL_FAILURE(openRoute(QStringLiteral("account")));
    ASSERT_EQ(routeName(), QStringLiteral("account"));
    auto* accountPage = window->findChild<account::AccountPage*>();
    ASSERT_NE(accountPage, nullptr);
    click(accountPage->findChild<QPushButton*>(QStringLiteral("accountEditButton")));
    ASSERT_TRUE(spinUntil([] { return routeName() == QLatin1String("accountManage"); }));
    auto* manage = window->findChild<account::AccountManagePage*>();
    ASSERT_NE(manage, nullptr);

    // The e-mail: a code to the new address, then the code confirms it.
    auto* email = manage->findChild<account::ChangeEmailPage*>();
    ASSERT_NE(email, nullptr);
    click(email->toggleButton());
    const QString address = QStringLiteral("ada.changed@example.com");
    QTest::keyClicks(email->newEmailField()->edit(), address);
    QTest::keyClicks(email->confirmEmailField()->edit(), address);
    QTest::keyClicks(email->passwordField()->edit(), password);
    click(email->sendButton());
    ASSERT_TRUE(spinUntil([email] { return email->codeSent(); }, 10s))
        << qPrintable(QStringList([this] {
                          // Evaluated only when the wait fails: lists the titles of the open
                          // dialogs, joined by '|', to show what stood in the way.
                          QStringList titles;
                          for (auto* d : dialogs())
                              titles << d->findChild<QLabel*>("dialogTitle")->text();
                          return titles;
                      }())
                          .join('|'));
    // Takes the code from the service by purpose and address, in place of reading the mail. An
    // empty string would mean none was issued for this address.
    const QString code = service.accounts().lastCode(QStringLiteral("contact"), address);
    ASSERT_FALSE(code.isEmpty());
    QTest::keyClicks(email->codeField(), code);
    // A confirmation that meets a running status refresh is dropped: wait for it to end.
    ASSERT_TRUE(spinUntil([] { return !statusRefreshRunning(); }, 10s));
    click(email->confirmButton());
    ASSERT_TRUE(spinUntil([this] { return dialogTitled(text("update_success_title")); }, 10s));
    // The application's copy and the service's copy must both carry the new address; either could
    // change without the other.
    EXPECT_EQ(user().user()->email, address);
    EXPECT_EQ(service.accounts().find(QStringLiteral("tester"))->email, address);
    EXPECT_FALSE(email->editing());
    // The stored sign-in name stays "tester": changing the e-mail address must not replace it.
    ASSERT_TRUE(spinUntil([] { return stored("username") == QStringLiteral("tester"); }));
    ASSERT_NO_FATAL_FAILURE(dismissDialogs());

    // The password: one step, stored for the next sign-in.
    auto* passwordSection = manage->findChild<account::ChangePasswordPage*>();
    ASSERT_NE(passwordSection, nullptr);
    click(passwordSection->toggleButton());
    const QString newPassword = QStringLiteral("brand-new-9");
    QTest::keyClicks(passwordSection->passwordEdit(), newPassword);
    click(passwordSection->confirmButton());
    // The stored password is awaited first, because the store is filled asynchronously after the
    // click.
    ASSERT_TRUE(spinUntil([] { return stored("password") == QStringLiteral("brand-new-9"); }, 10s));
    ASSERT_TRUE(spinUntil([passwordSection] { return !passwordSection->editing(); }));
    // The notice may open after the section has closed. Without this wait dismissDialogs() could
    // find nothing and return, leaving the dialog over the next steps.
    ASSERT_TRUE(spinUntil([this] { return !dialogs().isEmpty(); }));
    ASSERT_NO_FATAL_FAILURE(dismissDialogs());
    EXPECT_EQ(service.accounts().find(QStringLiteral("tester"))->password, newPassword);

    // Signing in again takes the new password.
    ASSERT_NO_FATAL_FAILURE(openRoute(QStringLiteral("logout")));
    ASSERT_FALSE(user().user());
    // Uses the new address as the account name together with the new password, so one sign-in
    // proves both changes.
    ASSERT_NO_FATAL_FAILURE(signInAs(address, newPassword));

    // The deletion, confirmed with the word.
    for (const char* key : {"lastOid"}) {
        // Plants an entry so that its absence after the deletion shows it was removed, not that it
        // never existed.
        ASSERT_TRUE(runTask(core::secureStoreWrite(QLatin1String(key), QStringLiteral("7"))));
    }
    ASSERT_NO_FATAL_FAILURE(openRoute(QStringLiteral("account")));
    const auto pages = window->findChildren<account::AccountPage*>();
    ASSERT_FALSE(pages.isEmpty());
    // The account route has been opened twice, so the window may still hold an earlier page; the
    // last one found is used.
    click(pages.last()->findChild<QPushButton*>(QStringLiteral("delete_account_button")));
    QLineEdit* word = nullptr;
    ui_kit::DialogOverlay* question = nullptr;
    // Both pointers are filled by reference. `question` is overwritten for each dialog, and
    // returning as soon as the field is found keeps the two belonging to the same dialog.
    ASSERT_TRUE(spinUntil([this, &word, &question] {
        for (auto* dialog : dialogs()) {
            word = dialog->findChild<QLineEdit*>(QStringLiteral("delete_confirmation_field"));
            question = dialog;
            if (word) return true;
        }
        return false;
    }));
    // The word to type is itself translated, so it is read under its key rather than spelled out.
    QTest::keyClicks(word, text("confirm_delete_account"));
    click(question->findChild<QAbstractButton*>(QStringLiteral("confirm_delete_button")));
    ASSERT_TRUE(
        spinUntil([this] { return dialogTitled(text("acc_deletion_success_title")); }, 10s));
    ASSERT_TRUE(spinUntil([] { return !user().user(); }));
    // The entries are removed asynchronously, so all four are polled together until none is left.
    ASSERT_TRUE(spinUntil([] {
        return !stored("user") && !stored("username") && !stored("password") && !stored("lastOid");
    }));
    // Comparing the whole list shows that exactly one account was deleted, and that it was this
    // one.
    EXPECT_EQ(service.accounts().deletedAccounts(), QStringList{QStringLiteral("1001")});
    ASSERT_NO_FATAL_FAILURE(dismissDialogs());
    ASSERT_TRUE(spinUntil([] { return routeName() == QLatin1String("home"); }));
    EXPECT_FALSE(router().shellNavigator()->canPop());  // home replaced the whole stack
    EXPECT_FALSE(user().isLoggedInAndValid());
}

}  // namespace
}  // namespace kestro
