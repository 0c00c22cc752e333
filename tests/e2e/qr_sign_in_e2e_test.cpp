/*
 * Signs in a signed-out application by QR code, with the test playing the second device through
 * direct calls on the service's account store. The token goes from the service to the login page,
 * is read back from the drawn picture, and is confirmed with a session of the same account. After
 * that the application has to notice the confirmation by itself and move to the home screen.
 */
#include "app/account/pages/login_page.h"
#include "app/account/user_model.h"
#include "app/account/widgets/qr_code_view.h"
#include "app/core/routing/open_route.h"
#include "app/core/startup/shared_models.h"
#include "app/platform/qr_scanner.h"
#include "tests/e2e/host_app_fixture.h"

#include <QAbstractButton>
#include <QPainter>

namespace kestro {
namespace {

using namespace std::chrono_literals;
using testing::Backend;
using testing::runTask;
using testing::spinUntil;

// A signed-out app signs in by showing a QR code that another device confirms.
class QrSignInEndToEnd : public testing::HostAppEndToEnd {
protected:
    // These look up the current router and user on each call, so they are usable only after
    // startHost.
    static core::AppRouter& router() { return *core::AppRouter::current(); }
    static account::UserModel& user() { return *core::sharedModels().user; }
    static QString routeName() { return router().currentRouteName(); }
};

TEST_P(QrSignInEndToEnd, TheCodeOnTheLoginPageIsConfirmedByAnotherDevice) {
    startHost();
    ASSERT_NO_FATAL_FAILURE(agreeToConsent());
    ASSERT_TRUE(reachedFirstScreen()) << logMessages().join('\n').toStdString();
    // A user left from before would make the final wait prove nothing.
    ASSERT_FALSE(user().user());
    ASSERT_TRUE(runTask(core::openRoute(QStringLiteral("login"), router().contextWidget())));
    auto* page = window->findChild<account::LoginPage*>();
    ASSERT_NE(page, nullptr);
    auto* qrTab = page->findChild<QAbstractButton*>(QStringLiteral("qr_tab"));
    ASSERT_NE(qrTab, nullptr);
    QTest::mouseClick(qrTab, Qt::LeftButton);

    // The code the page draws is the token the service issued.
    auto* code = page->findChild<account::QrCodeView*>();
    ASSERT_NE(code, nullptr);
    // The view exists before its token does, so an empty text means that the code has not arrived
    // yet.
    ASSERT_TRUE(spinUntil([code] { return !code->text().isEmpty(); }, 20s))
        << logMessages().join('\n').toStdString();
    const QString token = code->text();
    EXPECT_EQ(token, service.accounts().lastQrToken());
    // Adds a white margin of 20 pixels on each side, since QR readers need a quiet zone around the
    // code: a view of 200 by 200 gives an image of 240 by 240.
    QImage shown(code->size() + QSize(40, 40), QImage::Format_RGB32);
    shown.fill(Qt::white);
    {
        // The painter is confined to this block so that it has finished with the image before the
        // decoder reads it.
        QPainter painter(&shown);
        painter.drawPixmap(20, 20, code->grab());
    }
    EXPECT_EQ(platform::QrScanner::decodeQrCodes(shown), QStringList{token});

    // The other device, signed in to the account, confirms the code it scanned.
    const QString session = service.accounts().issueToken(QStringLiteral("tester"), "other-mac");
    // Two tokens take part: the QR token names the sign-in that waits, and the session token says
    // which account approves it.
    const core::Json confirmed = service.accounts().confirmQrToken(
        core::Json{{"qr_token", core::toStd(token)}, {"token", core::toStd(session)}});
    ASSERT_EQ(confirmed["status"], "ok") << core::dumpJson(confirmed).toStdString();

    // Both are awaited together, as the route and the user need not change at the same moment.
    ASSERT_TRUE(spinUntil(
        [] { return routeName() == QLatin1String("home") && user().isLoggedInAndValid(); }, 30s))
        << qPrintable(routeName()) << "\n"
        << logMessages().join('\n').toStdString();
    EXPECT_EQ(user().user()->uid, QStringLiteral("1001"));
}

INSTANTIATE_TEST_SUITE_P(Backends, QrSignInEndToEnd, ::testing::Values(Backend::PacketTunnel),
                         testing::backendName);

}  // namespace
}  // namespace kestro
