/*
 * Exercises how the settings sent to the VPN host are built and in which order they reach it. The
 * first tests call the builders directly with nodes parsed from JSON and compare the resulting
 * strings, changing the shared remote configuration between checks to move from one fallback to
 * the next. The later ones run whole tasks on the fixture's controller against a scripted host,
 * then read the recorded calls and the controller's signals. Host handlers have to be registered
 * before the task runs, because the task is what calls them.
 */
#include "app/connection/node_settings.h"

#include "app/account/user_model.h"
#include "app/connection/routing_modes.h"
#include "app/core/config/remote_config.h"
#include "tests/app/connection/vpn_fixture.h"

#include <memory>

namespace kestro::connection::testing {
namespace {

using core::Json;

class NodeSettingsTest : public VpnTest {
protected:
    static ServerNode node(const char* json) { return serverNodeFromJson(Json::parse(json)); }
    static QString valueOf(const HiveConfig& config, const char* key) {
        return config.value(QString::fromLatin1(key));
    }
};

// A number from the node wins, then the remote value, then a built-in default. The upload limit
// "fast" is present but no number, so it gives the built-in 6400 and not the remote 1200. Numbers
// are also tidied: " 300 " becomes "300" and the remote "2.50" becomes "2.5".
TEST_F(NodeSettingsTest, HiveConfigTakesTheNodeThenTheRemoteDefaults) {
    auto& values = core::RemoteConfig::current().values;
    values["core_upload_limit"] = "1200";
    values["core_download_limit"] = "2.50";
    struct Case {
        const char* json;
        const char* upload;
        const char* download;
        const char* dns;
        const char* ipv6;
    };
    const std::vector<Case> cases{
        {R"({"linkup_limit": "fast", "linkdown_limit": "10", "ipv6_enable": true})", "6400", "10",
         "tls", "on"},
        {R"({"dns_protocol": "udp", "linkdown_limit": "1.5"})", "1200", "1.5", "udp", "off"},
        {R"({"linkup_limit": " 300 "})", "300", "2.5", "tls", "off"},
    };
    for (const auto& c : cases) {
        const auto config = buildHiveConfig(*controller, node(c.json));
        EXPECT_EQ(valueOf(config, "uploadSpeedLimit"), c.upload) << c.json;
        EXPECT_EQ(valueOf(config, "downloadSpeedLimit"), c.download) << c.json;
        EXPECT_EQ(valueOf(config, "dnsProtocol"), c.dns) << c.json;
        EXPECT_EQ(valueOf(config, "ipv6Enable"), c.ipv6) << c.json;
    }
    // With the remote limits gone and no node given, the built-in values show: 6400 for upload, 0
    // for download, and empty strings for the address fields.
    values.erase("core_upload_limit");
    values.erase("core_download_limit");
    const auto none = buildHiveConfig(*controller, std::nullopt);
    EXPECT_EQ(none, (HiveConfig{{"ip", ""},
                                {"port", ""},
                                {"hive", ""},
                                {"dnsProtocol", "tls"},
                                {"ipv6Enable", "off"},
                                {"uploadSpeedLimit", "6400"},
                                {"downloadSpeedLimit", "0"}}));

    // Split routing turns IPv6 off.
    core::RemoteConfig::current().routingModes = Json{{"split_domain", "dynamic"}};
    // The routing modes must be in the remote configuration before they are applied to the
    // controller, and global mode must be off for the split to count.
    applySplitConfig(controller.get());
    runTask(setGlobalMode(*controller, false));
    EXPECT_EQ(
        valueOf(buildHiveConfig(*controller, node(R"({"ipv6_enable": "true"})")), "ipv6Enable"),
        "off");
}

TEST_F(NodeSettingsTest, TlsModeFallsBackToTheRemoteValueThen31) {
    EXPECT_EQ(tlsModeOf(node(R"({"tls_mode": "7"})")), "7");
    // Checked before the remote value is set below, since from then on "12" would take the place
    // of the built-in "31".
    EXPECT_EQ(tlsModeOf(std::nullopt), "31");
    core::RemoteConfig::current().values["tls_mode"] = "12";
    EXPECT_EQ(tlsModeOf(node("{}")), "12");
}

TEST_F(NodeSettingsTest, TokenConfigPrefersTheNameOverTheUid) {
    account::UserModel model;
    // A model without a user and no model at all both give empty strings, so callers can build the
    // config before anyone has signed in.
    EXPECT_EQ(buildTokenConfig(&model).value("uid"), "");
    EXPECT_EQ(buildTokenConfig(nullptr).value("token"), "");
    account::UserAccount user;
    user.token = "tk";
    user.uid = "42";
    model.setUser(user);
    EXPECT_EQ(buildTokenConfig(&model).value("uid"), "42");
    EXPECT_EQ(buildTokenConfig(&model).value("token"), "tk");
    user.name = "alice";
    // The name was set on the local account, so it has to be handed to the model again before the
    // config can show it.
    model.setUser(user);
    const auto config = buildTokenConfig(&model);
    EXPECT_EQ(config.value("uid"), "alice");
    EXPECT_EQ(config.keys(), (QStringList{"app", "device", "token", "uid", "version"}));
}

TEST_F(NodeSettingsTest, AGivenNodeIsSentBeforeTheSelectedOneWithItsNameResolved) {
    // This stored config stands for the selected node; the node passed to the push below is a
    // different one, told apart by its hive name.
    controller->hiveConfig = {{"ip", "127.0.0.1"}, {"hive", "selected"}};
    runTask(pushHiveConfig(*controller, node(R"({"ip": "localhost", "host": "given"})")));
    const auto sent = host.callsOf("set_hive");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].argument("hive").toString(), "given");
    const QString resolved = sent[0].argument("ip").toString();
    // The system's resolver decides whether localhost becomes an IPv4 or an IPv6 address, so
    // either loopback form is accepted.
    EXPECT_TRUE(resolved == "127.0.0.1" || resolved == "::1") << resolved.toStdString();
    EXPECT_EQ(sent[1].argument("hive").toString(), "selected");

    // Without a node the push sends the selected config alone, which takes the count from 2 to 3.
    runTask(pushHiveConfig(*controller));
    EXPECT_EQ(host.count("set_hive"), 3);
}

TEST_F(NodeSettingsTest, ANodeChangeWhileConnectedRunsOffHiveOn) {
    controller->connected = true;
    // The handler clears the connected flag itself, so the controller is already off when the rest
    // of the node change runs.
    host.on("off", [this](const engine::MethodCall&, const engine::MethodReply& r) {
        controller->connected = false;
        r.success();
    });
    int notified = 0;
    QObject::connect(controller.get(), &VpnController::changed, [&] { ++notified; });
    // Starts at -1 so that an "on" that was not called cannot pass for one that was called with
    // zero notices before it.
    int notifiedBeforeOn = -1;
    host.on("on", [&](const engine::MethodCall&, const engine::MethodReply& r) {
        notifiedBeforeOn = notified;
        r.success();
    });
    runTask(applySelectedNode(*controller));
    QStringList order;
    for (const auto& call : host.calls) {
        // Status queries are left out, as their number and place are not part of the order under
        // test.
        if (call.method != "get_status") order << call.method;
    }
    EXPECT_EQ(order, (QStringList{"off", "set_hive", "on"}));
    // The switch-off of a node change tells nobody; the tunnel coming up again does.
    EXPECT_EQ(notifiedBeforeOn, 0);
}

// A node change whose reconnect is refused leaves the tunnel off: everyone is told, with
// the refusal's code; a reconnect that works reports no failure.
TEST_F(NodeSettingsTest, AReconnectThatFailsAfterANodeChangeIsReported) {
    const struct {
        const char* onAnswer;
        bool failed;
    } cases[] = {{"2009", true}, {"0", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.onAnswer);
        host.calls.clear();
        controller->connected = true;
        // Both cases share one controller, so the "2009" left by the first must be cleared before
        // the second starts.
        controller->lastErrorCode.reset();
        // The tunnel as the host sees it: "off" ends it, an "on" that answers "0" starts it.
        auto tunnelUp = std::make_shared<bool>(true);
        const QString onAnswer = QString::fromLatin1(c.onAnswer);
        host.on("off", [tunnelUp](const engine::MethodCall&, const engine::MethodReply& r) {
            *tunnelUp = false;
            r.success();
        });
        host.on("on", [tunnelUp, onAnswer](const engine::MethodCall&,
                                           const engine::MethodReply& r) {
            *tunnelUp = onAnswer == QLatin1String("0");
            r.success(onAnswer);
        });
        host.on("get_status", [tunnelUp](const engine::MethodCall&,
                                         const engine::MethodReply& r) { r.success(*tunnelUp); });
        QStringList failures;
        bool offWhenTold = false;
        // Overwritten at each signal, so after the run it holds the state listeners saw at the
        // last one.
        QObject::connect(controller.get(), &VpnController::changed, controller.get(),
                         [&] { offWhenTold = !controller->connected; });
        const auto reported =
            QObject::connect(controller.get(), &VpnController::reconnectFailed, controller.get(),
                             [&](const QString& code) { failures << code; });
        runTask(applySelectedNode(*controller));
        // Both slots write to locals of this pass through references, so they must be disconnected
        // before those locals go out of scope.
        QObject::disconnect(reported);
        QObject::disconnect(controller.get(), &VpnController::changed, controller.get(), nullptr);
        if (c.failed) {
            // Comparing the whole list also proves that the failure was reported once and not
            // repeated.
            EXPECT_EQ(failures, QStringList{"2009"});
            EXPECT_FALSE(controller->connected);
            EXPECT_TRUE(offWhenTold);
            EXPECT_EQ(controller->lastErrorCode, QString("2009"));
        } else {
            EXPECT_TRUE(failures.isEmpty());
            EXPECT_TRUE(controller->connected);
        }
    }
}

}  // namespace
}  // namespace kestro::connection::testing
