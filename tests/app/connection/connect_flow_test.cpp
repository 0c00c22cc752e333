/*
 * Runs toggleConnection() from the press to its end against a fake host and a recording home
 * screen. The flow's requests to the screen land in `steps`, its commands to the engine in
 * host.calls and its events in the analytics log. The tests compare these lists whole, so the
 * order of the flow is under test as much as its content. The flag `up` ties "on" and "off" to
 * "get_status", so the flow sees the tunnel follow its own commands.
 */
#include "app/connection/connect_flow.h"

#include "app/connection/node_controller.h"
#include "app/connection/routing_modes.h"
#include "app/core/config/remote_config.h"
#include "app/service/host_state.h"
#include "tests/app/connection/vpn_fixture.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace kestro::connection::testing {
namespace {

using core::Json;

// The home screen's side of the connect button, recording what the flow asks of it.
class RecordingHome : public ConnectFlowHome {
public:
    // Both pointers are borrowed; the controllers must outlive this object.
    RecordingHome(VpnController* vpn, NodeController* nodes) : vpn_(vpn), nodes_(nodes) {}

    [[nodiscard]] bool busy() const override { return busy_; }
    void markConnectBusy() override {
        busy_ = true;
        steps << QStringLiteral("busy");
    }
    void clearConnectBusy() override {
        busy_ = false;
        steps << QStringLiteral("idle");
    }
    [[nodiscard]] bool mounted() const override { return true; }
    // Without a user model the flow treats the press as a guest's, which is why the expired-plan
    // step reads "plan expired guest" below.
    [[nodiscard]] QWidget* context() const override { return nullptr; }
    [[nodiscard]] account::UserModel* userModel() const override { return nullptr; }
    [[nodiscard]] NodeController* nodeController() const override { return nodes_; }
    [[nodiscard]] VpnController* vpnController() const override { return vpn_; }
    void showConnectionFailedDialog() override { steps << QStringLiteral("failed dialog"); }
    void showNoLocationDialog() override { steps << QStringLiteral("no location"); }
    void showPlanExpiredPopup(bool signedIn) override {
        steps << (signedIn ? QStringLiteral("plan expired") : QStringLiteral("plan expired guest"));
    }
    [[nodiscard]] bool menuHasTopSites() const override { return false; }
    void sitesOnConnectPopup() override { steps << QStringLiteral("sites"); }
    void reloadAppStateQuietly() override { steps << QStringLiteral("reload"); }
    void requestHapticFeedback() override { steps << QStringLiteral("haptic"); }
    void setLastToggleEnd(QDateTime when) override { lastToggleEnd = when; }

    // Sets the flag without recording a step, so a test can start out busy and still expect an
    // empty list.
    void holdBusy() { busy_ = true; }

    QStringList steps;
    // Empty until the flow reports an end, so a press that was ignored can be told from one that
    // ran.
    std::optional<QDateTime> lastToggleEnd;

private:
    VpnController* vpn_;
    NodeController* nodes_;
    bool busy_ = false;
};

ServerNode flowNode() {
    ServerNode node;
    node.id = QStringLiteral("n1");
    node.name = QStringLiteral("n1");
    node.host = QStringLiteral("n1.nodes.test");
    node.ip = QStringLiteral("127.0.0.1");
    node.port = QStringLiteral("443");
    node.type = QStringLiteral("free");
    node.region = QStringLiteral("us");
    return node;
}

// The connect button's flow over the fake host, in split mode with rules to send.
class ConnectFlowTest : public VpnTest {
protected:
    void SetUp() override {
        VpnTest::SetUp();
        // Without a valid host the flow does not stop at the traffic check. With one, a guest
        // would get no further than the expired-plan popup.
        service::setValidHost(false);
        auto& remote = core::RemoteConfig::current();
        // The remote values are in place before applySplitConfig() runs. After that global mode
        // goes off and the domain filter is chosen, so that the flow has both domain and CIDR
        // rules to push.
        remote.values["split_routing_cidr_included_rules"] = "9.9.9.9";
        remote.values["split_routing_domain_included_rules"] = "S";
        remote.routingModes = Json{{"split_app", false}, {"split_domain", "dynamic"}};
        applySplitConfig(controller.get());
        ASSERT_TRUE(runTask(setGlobalMode(*controller, false)));
        setSplitFilter(*controller, QStringLiteral("domain_included"));
        nodes = std::make_unique<NodeController>(controller.get());
        // With the selection empty the flow would end in the no-location dialog instead of
        // connecting.
        nodes->selection = NodeSelection{QStringLiteral("free"), QStringLiteral("us"), flowNode()};
        home = std::make_unique<RecordingHome>(controller.get(), nodes.get());
        // The tunnel follows "on" and "off".
        host.on(QStringLiteral("on"), [this](const auto&, const engine::MethodReply& r) {
            // Changed before the reply goes out, so a status request made on receiving the reply
            // already sees the new state.
            up = true;
            r.success(QStringLiteral("0"));
        });
        host.on(QStringLiteral("off"), [this](const auto&, const engine::MethodReply& r) {
            up = false;
            r.success();
        });
        // Reads `up` at the time of each request, not once when the handler is set.
        host.on(QStringLiteral("get_status"),
                [this](const auto&, const engine::MethodReply& r) { r.success(up); });
    }

    // Names of the commands sent, in order. Status requests are left out, so the expected lists
    // hold however often the flow asks for the state.
    [[nodiscard]] QStringList sent() const {
        QStringList names;
        for (const auto& call : host.calls) {
            if (call.method != QLatin1String("get_status")) names << call.method;
        }
        return names;
    }

    // Parameters of the click events in the order they were logged. An event without parameters
    // counts as an empty object, so the size is still the number of clicks.
    [[nodiscard]] std::vector<Json> clicks() const {
        std::vector<Json> types;
        for (const auto& event : analyticsLog->events) {
            if (event.name == QLatin1String("connection_click"))
                types.push_back(event.parameters.value_or(Json::object()));
        }
        return types;
    }

    bool up = false;
    std::unique_ptr<NodeController> nodes;
    // Declared after `nodes`, whose raw pointer it holds, so it is destroyed first.
    std::unique_ptr<RecordingHome> home;
};

TEST_F(ConnectFlowTest, PushesEverySettingInOrderThenSwitchesOnAndOffAgain) {
    ASSERT_TRUE(runTask(toggleConnection(*home)));
    // Every setting has to reach the engine before "on".
    EXPECT_EQ(sent(), (QStringList{"set_token", "set_hive", "set_force_routing", "set_rules",
                                   "set_cidr_rules", "on"}));
    EXPECT_TRUE(controller->connected);
    EXPECT_EQ(eventCount(QStringLiteral("connection_on")), 1);
    // Without a working host the app state is reloaded once the tunnel is up.
    EXPECT_EQ(home->steps, (QStringList{"busy", "reload", "idle", "haptic"}));
    EXPECT_TRUE(home->lastToggleEnd);

    // The second press gets lists of its own. The analytics log is not cleared, so clicks() below
    // returns both presses.
    host.calls.clear();
    home->steps.clear();
    ASSERT_TRUE(runTask(toggleConnection(*home)));
    // Switching off pushes no settings again.
    EXPECT_EQ(sent(), (QStringList{"off"}));
    EXPECT_FALSE(controller->connected);
    EXPECT_EQ(eventCount(QStringLiteral("connection_off")), 1);
    EXPECT_EQ(home->steps, (QStringList{"busy", "idle", "haptic"}));
    const auto types = clicks();
    ASSERT_EQ(types.size(), 2u);
    EXPECT_EQ(types[0]["type"], "on");
    EXPECT_EQ(types[1]["type"], "off");
}

// The busy check comes before everything else: no host call, no step, no end time and not even a
// click event.
TEST_F(ConnectFlowTest, APressWhileBusyDoesNothing) {
    home->holdBusy();
    ASSERT_TRUE(runTask(toggleConnection(*home)));
    EXPECT_TRUE(host.calls.empty());
    EXPECT_TRUE(home->steps.isEmpty());
    EXPECT_FALSE(home->lastToggleEnd);
    EXPECT_TRUE(clicks().empty());
}

TEST_F(ConnectFlowTest, NoTrafficLeftStopsTheFlowOnlyWhileAHostAnswers) {
    // Without a signed-in user the traffic left reads "0 B".
    struct Case {
        bool validHost;
        QStringList steps;
        bool connects;
    };
    // A flow that stops early records "idle" twice, one that connects records it once; the other
    // tests show the same pattern.
    const std::vector<Case> cases{
        {true, {"busy", "plan expired guest", "idle", "idle", "haptic"}, false},
        {false, {"busy", "reload", "idle", "haptic"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.validHost);
        // Both cases share one fixture, so calls, steps and the tunnel state start afresh here.
        // The analytics log runs on through both: the single cancel comes from the first case, the
        // last event from the second.
        host.calls.clear();
        home->steps.clear();
        up = false;
        controller->connected = false;
        service::setValidHost(c.validHost);
        ASSERT_TRUE(runTask(toggleConnection(*home)));
        EXPECT_EQ(home->steps, c.steps);
        EXPECT_EQ(controller->connected, c.connects);
        EXPECT_EQ(sent().contains(QStringLiteral("on")), c.connects);
        EXPECT_EQ(sent().contains(QStringLiteral("set_token")), c.connects);
    }
    EXPECT_EQ(eventCount(QStringLiteral("connection_cancel")), 1);
    EXPECT_EQ(analyticsLog->events.back().name, QStringLiteral("connection_on"));
}

TEST_F(ConnectFlowTest, WithoutANodeTheNoLocationDialogStandsInForTheConnect) {
    nodes->selection.reset();
    ASSERT_TRUE(runTask(toggleConnection(*home)));
    EXPECT_EQ(home->steps, (QStringList{"busy", "no location", "idle", "idle", "haptic"}));
    EXPECT_TRUE(sent().isEmpty());
    for (const auto& event : analyticsLog->events) {
        if (event.name == QLatin1String("connection_cancel")) {
            EXPECT_EQ(event.parameters.value_or(Json::object())["type"], "invalid node");
        }
    }
    // The loop above checks nothing when no cancel was logged, so the count is needed to prove
    // there was one.
    EXPECT_EQ(eventCount(QStringLiteral("connection_cancel")), 1);
}

TEST_F(ConnectFlowTest, ATunnelThatStaysDownShowsTheFailureDialog) {
    // Replaces the fixture's handler: the start is accepted with "0" but `up` stays false, so the
    // status keeps saying down. An accepted start is therefore not enough, and the flow ends with
    // error 2007. It waits for the tunnel before giving up, hence the longer limit below.
    host.on(QStringLiteral("on"),
            [](const auto&, const engine::MethodReply& r) { r.success(QStringLiteral("0")); });
    ASSERT_TRUE(runTask(toggleConnection(*home), std::chrono::seconds(10)));
    EXPECT_FALSE(controller->connected);
    EXPECT_EQ(controller->lastErrorCode, QStringLiteral("2007"));
    EXPECT_EQ(home->steps, (QStringList{"busy", "failed dialog", "idle", "idle", "haptic"}));
    EXPECT_EQ(eventCount(QStringLiteral("connection_on")), 0);
}

}  // namespace
}  // namespace kestro::connection::testing
