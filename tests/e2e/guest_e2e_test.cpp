/*
 * Takes a signed-out device from a press of the home button to a running tunnel as a guest, and
 * then off again, once per back-end. The fixture gives the test service its node and the guest
 * switch before the host starts; the case then presses the button, accepts the trial, closes the
 * sites portal and waits for the home to read connected. Only then does it compare the user, the
 * recorded guest request, the node choice and the tunnel, since these settle during the connect.
 */
#include "app/account/pages/guest_dialogs.h"
#include "app/account/user_model.h"
#include "app/connection/node_controller.h"
#include "app/connection/pages/home_page.h"
#include "app/connection/vpn_controller.h"
#include "app/core/routing/app_router.h"
#include "app/core/startup/shared_models.h"
#include "app/ui_kit/glow_button.h"
#include "tests/e2e/connection_e2e_fixture.h"

#include <QPushButton>

namespace kestro {
namespace {

using namespace std::chrono_literals;

// A signed-out device with guest mode switched on and one "free" node that answers the
// latency probe, through the real host and each back-end.
class GuestEndToEnd : public testing::HostAppEndToEnd {
protected:
    // The order counts: the probe server starts first because its port goes into the node, and the
    // service's contents are set before startHost() so that the first data the application loads
    // already hold them. The base SetUp() writes the profile that startHost() reads.
    void SetUp() override {
        ASSERT_TRUE(probes.start());
        connection::ServerNode node =
            testing::e2eProbeNode(QStringLiteral("fast.nodes.test"), probes.serverPort());
        node.type = QStringLiteral("free");
        node.region = QStringLiteral("jp");
        core::Json list = core::Json::array({connection::serverNodeToJson(node)});
        service.nodeContent().nodes = QByteArray::fromStdString(list.dump());
        service.configContent().config.insert(QStringLiteral("en"), R"({"guest_mode_status":"1"})");
        // The simulated tunnel is reached through shared() and does not belong to the fixture, so
        // it is reset here to keep an earlier case from leaving its state behind.
        tunnel::SimulatedTunnel::shared().reset();
        HostAppEndToEnd::SetUp();
        startHost();
        ASSERT_NO_FATAL_FAILURE(agreeToConsent());
        ASSERT_TRUE(reachedFirstScreen()) << logMessages().join('\n').toStdString();
    }

    // Null while no home page shows, so callers wait for it or check it.
    [[nodiscard]] connection::HomePage* home() const {
        for (auto* page : window->findChildren<connection::HomePage*>()) {
            if (page->isVisibleTo(window.get())) return page;
        }
        return nullptr;
    }
    // A failed assertion only returns from this helper, so cases call it inside
    // ASSERT_NO_FATAL_FAILURE to stop there as well.
    void pressConnect() {
        connection::HomePage* page = nullptr;
        ASSERT_TRUE(testing::spinUntil([&] { return (page = home()) != nullptr; }));
        auto* button = page->findChild<ui_kit::GlowButton*>(QStringLiteral("connect_button"));
        ASSERT_NE(button, nullptr);
        testing::spinFor(200ms);  // presses right after a toggle are ignored
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    }
    // The word alone is not enough: the page must also have stopped being busy, so that the next
    // press does not fall into a running toggle. False without a visible page, which makes it fit
    // for polling.
    [[nodiscard]] bool homeReads(const char* word) const {
        auto* page = home();
        return page && page->statusWord() == QLatin1String(word) && !page->busy();
    }

    // A member and not a local of SetUp(), so that it goes on answering for the length of the
    // case.
    testservice::NodeProbeServer probes;
};

TEST_P(GuestEndToEnd, TheConnectButtonStartsAGuestOnAFreeNode) {
    ASSERT_FALSE(core::sharedModels().user->user());
    ASSERT_NO_FATAL_FAILURE(pressConnect());
    QPushButton* trial = nullptr;
    // The panel appears some time after the press, so the search is repeated on each turn, and the
    // wait ends only when the button found is visible and can be clicked.
    ASSERT_TRUE(testing::spinUntil(
        [&] {
            for (auto* panel : window->findChildren<account::GuestWelcomePanel*>()) {
                trial = panel->findChild<QPushButton*>(QStringLiteral("guestTrialButton"));
            }
            return trial && trial->isVisible();
        },
        20s))
        << logMessages().join('\n').toStdString();
    trial->click();

    // The tunnel up, the sites portal opens over the home; the guest leaves it by its Back.
    ASSERT_NO_FATAL_FAILURE(closeSitesPortalOpenedOnConnect());
    ASSERT_TRUE(testing::spinUntil([&] { return homeReads("connected"); }, 60s))
        << (home() ? home()->statusWord().toStdString() : "no home") << "\n"
        << logMessages().join('\n').toStdString();
    auto* user = core::sharedModels().user;
    ASSERT_TRUE(user->user());
    // Exactly one guest for one press. It is an assertion because front() below needs a filled
    // list.
    ASSERT_EQ(service.guests().tokens.size(), 1u);
    EXPECT_EQ(user->user()->token, service.guests().tokens.front());
    // A guest has a user and a token and still does not count as logged in.
    EXPECT_FALSE(user->isLoggedInAndValid());
    // The request carried the tunnel core's values, read through the VPN channel.
    const core::Json& body = service.guests().requests.front();
    // The empty default makes a missing field fail in the same way as an empty one.
    EXPECT_FALSE(body.value("sign", "").empty());
    EXPECT_FALSE(body.value("security_version", "").empty());
    const auto& selection = core::sharedModels().nodes->selection;
    ASSERT_TRUE(selection && selection->selected);
    EXPECT_EQ(selection->type, QStringLiteral("free"));
    EXPECT_EQ(selection->selected->host, QStringLiteral("fast.nodes.test"));
    EXPECT_TRUE(connection::vpnController()->connected);
    // The helper daemon is a process of its own, so its work is read from the operations it
    // recorded; the simulated tunnel lives in this process and is asked directly.
    if (GetParam() == testing::Backend::HelperTool) {
        EXPECT_TRUE(daemon.operations().contains(QStringLiteral("iosOn")));
    } else {
        EXPECT_TRUE(tunnel::SimulatedTunnel::shared().isUp());
    }
    EXPECT_TRUE(window->findChildren<account::GuestSuccessDialog*>().isEmpty());

    // With time and traffic left the guest's next tap just switches the tunnel off.
    ASSERT_NO_FATAL_FAILURE(pressConnect());
    ASSERT_TRUE(testing::spinUntil([&] { return homeReads("disconnected"); }, 40s));
    EXPECT_FALSE(connection::vpnController()->connected);
    // Still one request: switching off must not ask for another guest.
    EXPECT_EQ(service.guests().requests.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Backends, GuestEndToEnd,
                         ::testing::Values(testing::Backend::PacketTunnel,
                                           testing::Backend::HelperTool),
                         testing::backendName);

}  // namespace
}  // namespace kestro
