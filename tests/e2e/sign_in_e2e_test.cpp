/*
 * Signs in and out through the real widgets of a started app, against the test service, once per
 * backend. Each test brings the app to its first screen, opens the login route, types an account
 * with the sample password and waits until route and user model agree on the sign-in. Results are
 * then checked in the user model, the secure store and the test service's account records. The
 * helpers use fatal assertions, which leave just the helper itself, so the tests wrap the calls in
 * ASSERT_NO_FATAL_FAILURE to stop as well.
 */
#include "app/account/pages/devices_page.h"
#include "app/account/pages/login_page.h"
#include "app/account/user_model.h"
#include "app/core/routing/open_route.h"
#include "app/core/startup/shared_models.h"
#include "app/membership/widgets/progress_button.h"
#include "tests/e2e/host_app_fixture.h"

#include <QLineEdit>

namespace kestro {
namespace {

using namespace std::chrono_literals;
using testing::Backend;
using testing::runTask;
using testing::spinUntil;

const QString kPassword = testservice::AccountStore::kSamplePassword;

// Sign-in and sign-out through the real screens, with the host and the test service.
class SignInEndToEnd : public testing::HostAppEndToEnd {
protected:
    // The order matters: the host must run before consent can be given, and the first screen is
    // checked after consent. On failure the collected log messages are printed.
    void startToHome() {
        startHost();
        ASSERT_NO_FATAL_FAILURE(agreeToConsent());
        ASSERT_TRUE(reachedFirstScreen()) << logMessages().join('\n').toStdString();
    }
    static core::AppRouter& router() { return *core::AppRouter::current(); }
    static account::UserModel& user() { return *core::sharedModels().user; }
    static QString routeName() { return router().currentRouteName(); }

    // Runs the routing task to its end and fails when it yields false, so a caller can look at the
    // new route straight afterwards.
    void openRoute(const QString& name) {
        ASSERT_TRUE(runTask(core::openRoute(name, router().contextWidget())));
    }
    template <typename T>
    T* find(const char* name) const {
        return window->findChild<T*>(QLatin1String(name));
    }
    // Types into the login page's fields as a user does and presses the button.
    void signInAs(const QString& account) {
        ASSERT_NO_FATAL_FAILURE(openRoute(QStringLiteral("login")));
        ASSERT_EQ(routeName(), QStringLiteral("login"));
        auto* page = window->findChild<account::LoginPage*>();
        ASSERT_NE(page, nullptr);
        auto* accountField = page->findChild<QLineEdit*>(QStringLiteral("email_field"));
        auto* passwordField = page->findChild<QLineEdit*>(QStringLiteral("password_field"));
        ASSERT_TRUE(accountField && passwordField);
        // The saved credentials are read first; typing comes after.
        ASSERT_TRUE(testing::spinUntil([page] { return page->savedCredentialsRead(); }));
        accountField->clear();
        QTest::keyClicks(accountField, account);
        passwordField->clear();
        QTest::keyClicks(passwordField, kPassword);
        auto* button = page->findChild<membership::ProgressButton*>(QStringLiteral("login_button"));
        ASSERT_NE(button, nullptr);
        // Aims at the centre of buttonRect(); without a position mouseClick would hit the centre
        // of the whole widget.
        QTest::mouseClick(button, Qt::LeftButton, {}, button->buttonRect().center());
    }
    // The route alone does not prove a valid user, and a valid user does not prove that the login
    // page has given way, so both must hold.
    [[nodiscard]] bool signedInAtHome() const {
        return routeName() == QLatin1String("home") && user().isLoggedInAndValid();
    }
    // A read that gives no result and an absent entry both end as nullopt, so callers can't tell
    // them apart.
    static std::optional<QString> storedUser() {
        return runTask(core::secureStoreRead(QStringLiteral("user"))).value_or(std::nullopt);
    }
};

TEST_P(SignInEndToEnd, SignsInWithAPasswordAndOutAgain) {
    ASSERT_NO_FATAL_FAILURE(startToHome());
    ASSERT_NO_FATAL_FAILURE(signInAs(QStringLiteral("tester@example.com")));
    ASSERT_TRUE(spinUntil([this] { return signedInAtHome(); }, 20s))
        << qPrintable(routeName()) << "\n"
        << logMessages().join('\n').toStdString();
    EXPECT_EQ(user().user()->uid, QStringLiteral("1001"));
    const auto stored = storedUser();
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->contains(user().user()->token));
    // Taken before the logout, because user() is empty afterwards and the id is needed to match
    // the service's deletion record.
    const QString tokenId = core::jsonString(user().user()->data["token"], "id");

    ASSERT_NO_FATAL_FAILURE(openRoute(QStringLiteral("logout")));
    EXPECT_FALSE(user().user());
    EXPECT_FALSE(storedUser());
    // The local state is checked as soon as the route has opened, but the service's record of the
    // deletion is waited for.
    ASSERT_TRUE(spinUntil([this] { return !service.accounts().deletions().isEmpty(); }));
    EXPECT_EQ(service.accounts().deletions()[0].tid, tokenId);
    EXPECT_TRUE(service.accounts().find(QStringLiteral("tester"))->devices.isEmpty());
}

TEST_P(SignInEndToEnd, AnAccountAtItsLimitSignsInInPlaceOfTheChosenDevice) {
    ASSERT_NO_FATAL_FAILURE(startToHome());
    ASSERT_NO_FATAL_FAILURE(signInAs(QStringLiteral("crowded")));
    ASSERT_TRUE(spinUntil([] { return routeName() == QLatin1String("unbind"); }, 20s))
        << logMessages().join('\n').toStdString();
    auto* devices = window->findChild<account::DevicesPage*>();
    ASSERT_NE(devices, nullptr);
    EXPECT_TRUE(devices->limitMode());
    const auto buttons = devices->findChildren<QAbstractButton*>(QStringLiteral("unbind_button"));
    ASSERT_EQ(buttons.size(), 2);
    // Read before the click, since the page may be gone once the sign-in goes on.
    const QString chosen = buttons[1]->property("tokenId").toString();
    QTest::mouseClick(buttons[1], Qt::LeftButton);
    ASSERT_TRUE(spinUntil([this] { return signedInAtHome(); }, 20s)) << qPrintable(routeName());
    QStringList left;
    for (const auto& device : service.accounts().find(QStringLiteral("crowded"))->devices) {
        left << QString::number(device.tokenId);
    }
    EXPECT_FALSE(left.contains(chosen));
    // Two devices, less the chosen one, plus the one now signing in: 2 - 1 + 1 = 2. The check
    // above alone would also pass if the new device had not been recorded.
    EXPECT_EQ(left.size(), 2);
    ASSERT_TRUE(storedUser());
}

INSTANTIATE_TEST_SUITE_P(Backends, SignInEndToEnd,
                         ::testing::Values(Backend::PacketTunnel, Backend::HelperTool),
                         testing::backendName);

}  // namespace
}  // namespace kestro
