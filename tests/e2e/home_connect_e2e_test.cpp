/*
 * Presses the home screen's connect button as a signed-in user and follows the result through the
 * page's status word, the button's look, the controller and the tray, once per back-end. The
 * fixture serves one node and brings the host to its first screen; the case signs in, waits for
 * the node list, selects that node and only then presses. Each press is followed by a wait until
 * the page is no longer busy, because the checks and the next press need a finished toggle.
 */
#include "app/account/pages/login_page.h"
#include "app/account/user_model.h"
#include "app/connection/node_controller.h"
#include "app/connection/node_selection.h"
#include "app/connection/pages/connect_button.h"
#include "app/connection/pages/home_page.h"
#include "app/connection/vpn_controller.h"
#include "app/core/base/service_registry.h"
#include "app/core/routing/app_router.h"
#include "app/core/routing/open_route.h"
#include "app/core/startup/shared_models.h"
#include "app/membership/widgets/progress_button.h"
#include "app/ui_kit/glow_button.h"
#include "app/ui_kit/tray_controller.h"
#include "tests/e2e/host_app_fixture.h"

#include <QLineEdit>

namespace kestro {
namespace {

using namespace std::chrono_literals;

// The home screen's connect button through the real host, with a signed-in test account and
// a node of its plan.
class HomeConnectEndToEnd : public testing::HostAppEndToEnd {
protected:
    // The node list is set before the host starts, so the first load already finds it. Signing in
    // is left to the case.
    void SetUp() override {
        // The case selects by the same "vip" and "jp" that stand here, so the two places change
        // together.
        service.nodeContent().nodes =
            R"([{"type":"vip","id":"21","name":"Tokyo","host":"jp1.nodes.test","ip":"127.0.0.1","port":"443","region":"jp"}])";
        HostAppEndToEnd::SetUp();
        startHost();
        ASSERT_NO_FATAL_FAILURE(agreeToConsent());
        ASSERT_TRUE(reachedFirstScreen()) << logMessages().join('\n').toStdString();
    }

    // Returns once the home route is current and the user is valid, or with a failure that the
    // caller has to pass on.
    void signIn() {
        ASSERT_NO_FATAL_FAILURE(signInToHome(QStringLiteral("tester@example.com"),
                                   testservice::AccountStore::kSamplePassword));
    }

    // Skips home pages that are in the window but not showing; null when none shows.
    [[nodiscard]] connection::HomePage* home() const {
        for (auto* page : window->findChildren<connection::HomePage*>()) {
            if (page->isVisibleTo(window.get())) return page;
        }
        return nullptr;
    }

    // Waits for a visible home page first, so it can be called while another page is still
    // closing.
    void pressConnect() {
        connection::HomePage* page = nullptr;
        ASSERT_TRUE(testing::spinUntil([&] { return (page = home()) != nullptr; }));
        auto* button = page->findChild<ui_kit::GlowButton*>(QStringLiteral("connect_button"));
        ASSERT_NE(button, nullptr);
        // The button ignores presses right after the end of the last toggle.
        testing::spinFor(200ms);
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    }
};

TEST_P(HomeConnectEndToEnd, TheHomeButtonConnectsAndDisconnects) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    auto* nodes = core::sharedModels().nodes;
    // Being signed in does not mean the nodes have arrived, and the lookup below needs a filled
    // list.
    ASSERT_TRUE(testing::spinUntil([&] { return !nodes->enabledNodes.empty(); }, 10s))
        << logMessages().join('\n').toStdString();
    // The result is a pointer and may be null, so it is checked before its first region is read.
    const auto* regions = connection::regionsOf(nodes->enabledNodes, QStringLiteral("vip"));
    ASSERT_TRUE(regions && !regions->empty());
    // A copy, so that the node does not depend on the list inside the model that selectNode() is
    // given to work on.
    const connection::ServerNode node = regions->front().second.front();
    ASSERT_TRUE(testing::runTask(
        connection::selectNode(*nodes, QStringLiteral("vip"), QStringLiteral("jp"), node)));

    ASSERT_NO_FATAL_FAILURE(pressConnect());
    ASSERT_NO_FATAL_FAILURE(closeSitesPortalOpenedOnConnect());
    ASSERT_TRUE(testing::spinUntil(
        [&] {
            auto* page = home();
            return page && page->statusWord() == QLatin1String("connected") && !page->busy();
        },
        40s))
        << (home() ? home()->statusWord().toStdString() : "no home") << "\n"
        << logMessages().join('\n').toStdString();
    // The look is checked apart from the status word: 30 dashes while connected, 12 once the
    // tunnel is off again.
    EXPECT_EQ(home()->connectButton()->look().dashCount, 30);
    EXPECT_TRUE(connection::vpnController()->connected);
    auto* tray = ui_kit::trayController();
    ASSERT_NE(tray, nullptr);
    // Only the start of the text is fixed, so whatever follows the status may vary.
    EXPECT_TRUE(tray->statusText().startsWith(QStringLiteral("Status: Connected")))
        << tray->statusText().toStdString();
    // The fixture starts the daemon for this back-end only, so the packet tunnel has no operations
    // to look at.
    if (GetParam() == testing::Backend::HelperTool) {
        EXPECT_TRUE(daemon.operations().contains(QStringLiteral("iosOn")))
            << daemon.operations().join(' ').toStdString();
    }

    ASSERT_NO_FATAL_FAILURE(pressConnect());
    // Waits for the word to change and the page to come to rest; before that the controller and
    // the button could still show the old state.
    ASSERT_TRUE(testing::spinUntil(
        [&] {
            auto* page = home();
            return page && page->statusWord() == QLatin1String("disconnected") && !page->busy();
        },
        40s))
        << (home() ? home()->statusWord().toStdString() : "no home");
    EXPECT_FALSE(connection::vpnController()->connected);
    EXPECT_EQ(home()->connectButton()->look().dashCount, 12);
}

INSTANTIATE_TEST_SUITE_P(Backends, HomeConnectEndToEnd,
                         ::testing::Values(testing::Backend::PacketTunnel,
                                           testing::Backend::HelperTool),
                         testing::backendName);

}  // namespace
}  // namespace kestro
