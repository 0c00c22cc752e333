/*
 * Walks through registration by email and password reset on the real pages, once per backend. Both
 * flows lead from the login page to the register page, request a code, finish on the code page
 * with a new password and the code read from the test service, and end signed in at home. The
 * reset test then signs out and in again with the new password. Pages are found by type and fields
 * by object name, and the steps wait for the page or dialog they need, because a page that was
 * left can still exist for a while.
 */
#include "app/account/pages/login_page.h"
#include "app/account/pages/register_page.h"
#include "app/account/pages/verify_code_page.h"
#include "app/account/user_model.h"
#include "app/core/base/secure_store.h"
#include "app/core/config/translator.h"
#include "app/core/routing/open_route.h"
#include "app/core/startup/shared_models.h"
#include "app/membership/widgets/progress_button.h"
#include "app/ui_kit/dialog_overlay.h"
#include "tests/e2e/host_app_fixture.h"

#include <QLabel>
#include <QLineEdit>

namespace kestro {
namespace {

using namespace std::chrono_literals;
using testing::Backend;
using testing::runTask;
using testing::spinUntil;

// Typed on the code page in both flows, then compared with the stored password; the reset test
// also signs in with it.
const QString kNewPassword = QStringLiteral("fresh-pass-9");

// Registration and password reset through the real screens, with the host and the test
// service.
class SignUpEndToEnd : public testing::HostAppEndToEnd {
protected:
    void startToHome() {
        startHost();
        ASSERT_NO_FATAL_FAILURE(agreeToConsent());
        ASSERT_TRUE(reachedFirstScreen()) << logMessages().join('\n').toStdString();
    }
    static core::AppRouter& router() { return *core::AppRouter::current(); }
    static account::UserModel& user() { return *core::sharedModels().user; }
    static QString routeName() { return router().currentRouteName(); }
    // Dialog titles are looked up by key, so the expected text follows the translator's current
    // language and not a fixed wording.
    static QString text(const char* key) {
        return core::Translator::instance().translate(QString::fromLatin1(key));
    }
    void openRoute(const QString& name) {
        ASSERT_TRUE(runTask(core::openRoute(name, router().contextWidget())));
    }
    // Gives null when the wait runs out, so callers must check the result. If several pages of the
    // type stand on a navigator, the last one found is returned.
    template <typename Page>
    Page* waitForPage() const {
        Page* page = nullptr;
        // A popped page is deleted later: only one that still stands on a navigator counts.
        spinUntil([&] {
            page = nullptr;
            for (auto* found : window->findChildren<Page*>()) {
                if (core::AppRouter::current()->routeOf(found)) page = found;
            }
            return page != nullptr;
        });
        return page;
    }
    // A ProgressButton is clicked at the centre of its buttonRect(), other buttons at the centre
    // of the widget. A missing button ends just this function, so the caller has to check for a
    // fatal failure.
    static void tap(QWidget* area, const char* name) {
        auto* button = area->findChild<QAbstractButton*>(QLatin1String(name));
        ASSERT_NE(button, nullptr) << name;
        if (auto* progress = qobject_cast<membership::ProgressButton*>(button)) {
            QTest::mouseClick(progress, Qt::LeftButton, {}, progress->buttonRect().center());
        } else {
            QTest::mouseClick(button, Qt::LeftButton);
        }
    }
    // The field is cleared first because it may already hold saved credentials, and the typed text
    // would be added to them. The keys are sent as events, so the field reacts as it does to a
    // user.
    static void typeInto(QWidget* area, const char* name, const QString& text) {
        auto* edit = area->findChild<QLineEdit*>(QLatin1String(name));
        ASSERT_NE(edit, nullptr) << name;
        edit->setFocus();
        edit->clear();
        QTest::keyClicks(edit, text);
    }
    // Waits for the dialog titled `title` and closes it with its button.
    void closeDialogTitled(const QString& title) {
        ui_kit::DialogOverlay* found = nullptr;
        ASSERT_TRUE(spinUntil(
            [&] {
                // More than one overlay can exist at once, for instance one that is closing. An
                // overlay counts only if its route is active and its title label has the wanted
                // text; one without a route or label is passed over.
                for (auto* overlay : window->findChildren<ui_kit::DialogOverlay*>()) {
                    auto* label = overlay->findChild<QLabel*>(QStringLiteral("dialogTitle"));
                    if (overlay->route() && overlay->route()->isActive() && label &&
                        label->text() == title) {
                        found = overlay;
                    }
                }
                return found != nullptr;
            },
            20s))
            << qPrintable(title) << "\n"
            << logMessages().join('\n').toStdString();
        tap(found, "popup_dismiss_button");
    }
    [[nodiscard]] bool signedInAtHome() const {
        return routeName() == QLatin1String("home") && user().isLoggedInAndValid();
    }
    static std::optional<QString> stored(const char* key) {
        return runTask(core::secureStoreRead(QString::fromLatin1(key))).value_or(std::nullopt);
    }
    // From the code page: the password, the code the service sent, the submit button.
    void finishOnCodePage(const QString& purpose, const QString& name) {
        // Shared by both flows, which use the same page and the same submit button; only the
        // purpose under which the code is looked up differs.
        auto* page = waitForPage<account::VerifyCodePage>();
        ASSERT_NE(page, nullptr) << qPrintable(routeName());
        const QString code = service.accounts().lastCode(purpose, name);
        // Stops here if no code was recorded for this pair, before an empty one is submitted and
        // the test fails later with a less clear cause.
        ASSERT_FALSE(code.isEmpty());
        ASSERT_NO_FATAL_FAILURE(typeInto(page, "password_field", kNewPassword));
        ASSERT_NO_FATAL_FAILURE(typeInto(page, "verification_code_field", code));
        ASSERT_NO_FATAL_FAILURE(tap(page, "register_submit_button"));
    }
};

TEST_P(SignUpEndToEnd, RegistersByEmailFromTheLoginPage) {
    ASSERT_NO_FATAL_FAILURE(startToHome());
    ASSERT_NO_FATAL_FAILURE(openRoute(QStringLiteral("login")));
    // This test types nothing on the login page, so unlike the reset test it need not wait for the
    // saved credentials to be read.
    auto* login = waitForPage<account::LoginPage>();
    ASSERT_NE(login, nullptr);
    ASSERT_NO_FATAL_FAILURE(tap(login, "register_button"));
    auto* registerPage = waitForPage<account::RegisterPage>();
    ASSERT_NE(registerPage, nullptr);
    const QString email = QStringLiteral("new.user@example.com");
    ASSERT_NO_FATAL_FAILURE(typeInto(registerPage, "email_field", email));
    ASSERT_NO_FATAL_FAILURE(tap(registerPage, "verification_submit_button"));
    ASSERT_NO_FATAL_FAILURE(closeDialogTitled(text("code_send_success")));
    ASSERT_NO_FATAL_FAILURE(finishOnCodePage(QStringLiteral("register"), email));
    ASSERT_NO_FATAL_FAILURE(closeDialogTitled(text("register_success_title")));

    ASSERT_TRUE(spinUntil([this] { return signedInAtHome(); }, 20s)) << qPrintable(routeName());
    // The closed pages go with the next deferred deletion.
    EXPECT_TRUE(spinUntil([this] { return !window->findChild<account::RegisterPage*>(); }));
    EXPECT_EQ(user().user()->email, email);
    // Registration must also save the credentials: the full email as the username and the password
    // typed on the code page.
    EXPECT_EQ(stored("username"), email);
    EXPECT_EQ(stored("password"), kNewPassword);
}

TEST_P(SignUpEndToEnd, AResetPasswordSignsInAndWorksNextTime) {
    ASSERT_NO_FATAL_FAILURE(startToHome());
    ASSERT_NO_FATAL_FAILURE(openRoute(QStringLiteral("login")));
    auto* login = waitForPage<account::LoginPage>();
    ASSERT_NE(login, nullptr);
    // The saved credentials are read first; typing comes after.
    ASSERT_TRUE(spinUntil([login] { return login->savedCredentialsRead(); }));
    const QString email = QStringLiteral("tester@example.com");
    ASSERT_NO_FATAL_FAILURE(typeInto(login, "email_field", email));
    ASSERT_NO_FATAL_FAILURE(tap(login, "forgot_password_button"));
    auto* registerPage = waitForPage<account::RegisterPage>();
    ASSERT_NE(registerPage, nullptr);
    // The page can stand before its registration methods have arrived, so they are awaited before
    // the account is compared and a code requested.
    ASSERT_TRUE(spinUntil([registerPage] { return !registerPage->registerMethods().isEmpty(); }));
    // The email typed on the login page must have been carried over; nothing is typed on this page
    // in the reset flow.
    EXPECT_EQ(registerPage->currentAccount(), email);
    ASSERT_NO_FATAL_FAILURE(tap(registerPage, "verification_submit_button"));
    ASSERT_NO_FATAL_FAILURE(closeDialogTitled(text("code_send_success")));
    ASSERT_NO_FATAL_FAILURE(finishOnCodePage(QStringLiteral("pass_set"), email));
    ASSERT_NO_FATAL_FAILURE(closeDialogTitled(text("pass_set_succuss_title")));
    ASSERT_TRUE(spinUntil([this] { return signedInAtHome(); }, 20s)) << qPrintable(routeName());
    // The same uid that the sign-in test expects for this account, so the reset has kept the
    // account and not made a new one.
    EXPECT_EQ(user().user()->uid, QStringLiteral("1001"));
    EXPECT_EQ(stored("password"), kNewPassword);

    // Signed out, the new password signs in again through the login page.
    ASSERT_NO_FATAL_FAILURE(openRoute(QStringLiteral("logout")));
    // Fatal on purpose: with a user still signed in, the last wait for signedInAtHome() would
    // prove nothing about the new password.
    ASSERT_FALSE(user().user());
    ASSERT_NO_FATAL_FAILURE(openRoute(QStringLiteral("login")));
    // The earlier pointer belongs to a page that has been left and may be deleted, so the page is
    // looked up again.
    login = waitForPage<account::LoginPage>();
    ASSERT_NE(login, nullptr);
    ASSERT_TRUE(spinUntil([login] { return login->savedCredentialsRead(); }));
    ASSERT_NO_FATAL_FAILURE(typeInto(login, "email_field", email));
    ASSERT_NO_FATAL_FAILURE(typeInto(login, "password_field", kNewPassword));
    ASSERT_NO_FATAL_FAILURE(tap(login, "login_button"));
    ASSERT_TRUE(spinUntil([this] { return signedInAtHome(); }, 20s)) << qPrintable(routeName());
}

// Two tests on two backends make four runs.
INSTANTIATE_TEST_SUITE_P(Backends, SignUpEndToEnd,
                         ::testing::Values(Backend::PacketTunnel, Backend::HelperTool),
                         testing::backendName);

}  // namespace
}  // namespace kestro
