/*
 * Sends method calls through the app end of a channel into a host plug-in, then checks the answer,
 * the settings the plug-in stored and the messages that reached its tunnel system. Each dispatch
 * test builds its own harness, so settings do not leak between tests. The core behind the version
 * and property calls is shared and has to be reset by hand. Answers are judged in two steps:
 * whether the call succeeded, and whether its value is null. The last two tests skip the channel
 * and check plain functions, one for error codes and one for the choice of back end.
 */
#include "tests/host/vpn_fixture.h"
#include "tunnel/core/simulated_tunnel.h"

#include <gtest/gtest.h>

namespace kestro::host::testing {
namespace {

TEST(VpnDispatch, OnlyExactMethodNamesAreMethods) {
    VpnHarness harness;
    // Several of these miss an accepted name narrowly: set_rules without its last letter, access
    // and get_status in other letter case, "on" with a trailing space. A lookup that trimmed or
    // folded case would fail here.
    for (const char* name : {"set_rule", "Access", "GET_STATUS", "on ", "", "vpn_helper_unavailable"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(harness.call(QString::fromLatin1(name)).isNotImplemented());
    }
    EXPECT_TRUE(harness.call(QStringLiteral("print")).isSuccess());
}

TEST(VpnDispatch, ArgumentsThatAreNotAllTextClearTheMethodsSettings) {
    VpnHarness harness;
    QVariantMap hive = fullHive();
    hive.insert(QStringLiteral("dnsProtocol"), QStringLiteral("udp"));
    harness.call(QStringLiteral("set_hive"), hive);
    ASSERT_EQ(harness.plugin->storedSetting(QStringLiteral("dnsProtocol")), QStringLiteral("udp"));

    // The first map fails on a number among texts, the second on a null value, and the last two
    // are not maps at all. One bad value is enough to lose the valid ip and hive beside it.
    const QVariant badMaps[] = {
        QVariantMap{{"ip", "1.2.3.4"}, {"port", 443}, {"hive", "h"}},
        QVariantMap{{"ip", "1.2.3.4"}, {"port", QVariant()}, {"hive", "h"}},
        QVariant(QStringLiteral("ip=1.2.3.4")),
        QVariant(),
    };
    for (const auto& arguments : badMaps) {
        // Stores a full set again in each round, so that the empty settings seen below come from
        // this bad call and not from the one before.
        harness.call(QStringLiteral("set_hive"), hive);
        const auto result = harness.call(QStringLiteral("set_hive"), arguments);
        EXPECT_TRUE(result.isSuccess());
        EXPECT_TRUE(result.value().isNull());
        // None of the bad maps names dnsProtocol, yet it must go too: the method's whole group is
        // cleared, not just the keys that were sent.
        for (const char* field : {"ip", "port", "hive", "dnsProtocol"}) {
            EXPECT_FALSE(harness.plugin->storedSetting(QString::fromLatin1(field))) << field;
        }
    }
    // Another method's settings are untouched.
    harness.call(QStringLiteral("set_token"), fullToken());
    harness.call(QStringLiteral("set_hive"), QVariantMap{{"ip", 1}});
    EXPECT_EQ(harness.plugin->storedSetting(QStringLiteral("token")), QStringLiteral("secret-token"));
}

TEST(VpnDispatch, UseProxyIsTrueForAnyNonEmptyText) {
    VpnHarness harness;
    struct Case {
        QVariant arguments;
        bool want;
    };
    // The text is tested for being empty and is not parsed, so "0" and "false" count as true.
    // Missing arguments count as false.
    const Case cases[] = {{QVariant(), false},
                          {texts({{"useProxy", ""}}), false},
                          {texts({{"useProxy", "0"}}), true},
                          {texts({{"useProxy", "false"}}), true},
                          {texts({{"useProxy", "1"}}), true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.toMap().value("useProxy").toString().toStdString());
        harness.call(QStringLiteral("on"), c.arguments);
        EXPECT_EQ(harness.plugin->useProxy(), c.want);
    }
}

TEST(VpnDispatch, SettingsMissingARequiredValueAnswerNullAndSendNothing) {
    VpnHarness harness;
    harness.prepareTunnel();
    harness.call(QStringLiteral("on"));
    ASSERT_TRUE(harness.statusBecomes(true));
    // Counted once the tunnel is up, because settings are sent on only while connected. Without a
    // connection the comparison at the end would hold whatever the plug-in did.
    const int sentBefore = harness.system->sentMessages().size();

    QVariantMap token = fullToken();
    token.remove(QStringLiteral("device"));
    // The first call lacks ip, the second lacks device, and set_rules gets only a key it does not
    // use. The other two carry no arguments.
    const std::pair<const char*, QVariant> calls[] = {
        {"set_hive", texts({{"port", "443"}, {"hive", "h1"}, {"dnsProtocol", "udp"}})},
        {"set_token", token},
        {"set_force_routing", QVariant()},
        {"set_rules", texts({{"other", "x"}})},
        {"set_cidr_rules", QVariant()},
    };
    for (const auto& [method, arguments] : calls) {
        SCOPED_TRACE(method);
        const auto result = harness.call(QString::fromLatin1(method), arguments);
        EXPECT_TRUE(result.isSuccess());
        EXPECT_TRUE(result.value().isNull());
    }
    harness.system->waitForIdle();
    EXPECT_EQ(harness.system->sentMessages().size(), sentBefore);
    // prepareTunnel had stored an ip. The incomplete call replaced the whole group, so the old ip
    // is gone while dnsProtocol from the same call is kept.
    EXPECT_FALSE(harness.plugin->storedSetting(QStringLiteral("ip")));
    EXPECT_EQ(harness.plugin->storedSetting(QStringLiteral("dnsProtocol")), QStringLiteral("udp"));
    EXPECT_FALSE(harness.plugin->storedSetting(QStringLiteral("state")));
}

TEST(VpnDispatch, StunPrefersIpv6OnlyForTheExactTextTrue) {
    VpnHarness harness;
    harness.call(QStringLiteral("access"));
    TunnelSystemFaults faults;
    // The prepared reply means no server has to listen on port 3478. It carries no id, so it
    // cannot match a request; the call results are ignored and only the outgoing messages count.
    faults.messageReply = std::optional<QByteArray>(QByteArray("{}"));
    harness.system->setFaults(faults);
    for (const char* value : {"true", "TRUE", "1", "yes"}) {
        harness.call(QStringLiteral("get_stun_ip"),
                     texts({{"server", "127.0.0.1"}, {"port", "3478"}, {"prefer_ipv6", value}}));
    }
    const auto sent = harness.system->sentMessages();
    ASSERT_EQ(sent.size(), 4);
    EXPECT_TRUE(json(sent[0]).value("prefer_ipv6").toBool());
    for (int i = 1; i < 4; ++i) {
        // toBool also gives false for a missing member, so this check is needed to show that the
        // flag is really sent as a JSON boolean.
        EXPECT_TRUE(json(sent[i]).value("prefer_ipv6").isBool());
        EXPECT_FALSE(json(sent[i]).value("prefer_ipv6").toBool());
    }
}

TEST(VpnDispatch, CoreCallsServeBothModes) {
    for (const bool packetTunnel : {true, false}) {
        SCOPED_TRACE(packetTunnel);
        // Clears what an earlier round or test left in the shared core, which could otherwise
        // answer the property calls below.
        tunnel::SimulatedTunnel::shared().reset();
        VpnHarness harness(packetTunnel);
        EXPECT_EQ(harness.call(QStringLiteral("get_tunnel_version")).value(),
                  QVariant(QString::fromLatin1(tunnel::kCoreVersion)));
        harness.call(QStringLiteral("init"), device());
        EXPECT_EQ(harness.call(QStringLiteral("tunnel_property"), texts({{"key", "device_name"}})).value(),
                  QVariant(QStringLiteral("box")));
        const auto unknown = harness.call(QStringLiteral("tunnel_property"), texts({{"key", "nope"}}));
        EXPECT_TRUE(unknown.isSuccess());
        EXPECT_TRUE(unknown.value().isNull());
        // Without a key the core is asked for the empty key.
        EXPECT_TRUE(harness.call(QStringLiteral("tunnel_property")).value().isNull());
        EXPECT_FALSE(harness.plugin->storedSetting(QStringLiteral("property")));
    }
}

TEST(VpnErrorCode, MapsTheFrameworksConfigurationErrors) {
    const QString domain = QString::fromLatin1(kVpnErrorDomain);
    struct Case {
        std::optional<TunnelError> error;
        const char* want;
    };
    // "2006" is the text for code 6 and also the fallback: code 0 in this domain and code 2 from
    // another domain both give it. No error gives "0".
    const Case cases[] = {{std::nullopt, "0"},
                          {TunnelError{domain, 1, {}}, "2008"},
                          {TunnelError{domain, 2, {}}, "2005"},
                          {TunnelError{domain, 3, {}}, "2009"},
                          {TunnelError{domain, 4, {}}, "2010"},
                          {TunnelError{domain, 5, {}}, "2011"},
                          {TunnelError{domain, 6, {}}, "2006"},
                          {TunnelError{domain, 0, {}}, "2006"},
                          {TunnelError{QStringLiteral("other"), 2, {}}, "2006"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(vpnErrorCode(c.error), QString::fromLatin1(c.want));
    }
}

TEST(BackEndChoice, LayoutDecidesUnlessTheProfileForcesIt) {
    QTemporaryDir withExtension;
    QDir(withExtension.path()).mkpath(QStringLiteral("PlugIns/PacketTunnel.appex"));
    QTemporaryDir without;
    EXPECT_TRUE(engine::bundleCarriesPacketTunnel(withExtension.path()));
    EXPECT_FALSE(engine::bundleCarriesPacketTunnel(without.path()));
    EXPECT_FALSE(engine::bundleCarriesPacketTunnel(QString()));
    // A plain file there counts as well; the application asks the same rule.
    QTemporaryDir withFile;
    QDir(withFile.path()).mkpath(QStringLiteral("PlugIns"));
    QFile marker(withFile.filePath(QStringLiteral("PlugIns/PacketTunnel.appex")));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    EXPECT_TRUE(engine::bundleCarriesPacketTunnel(withFile.path()));
    // A forced choice wins in both directions, true over a bare folder and false over one with the
    // extension. Only nullopt leaves the decision to the layout.
    EXPECT_TRUE(engine::choosePacketTunnel(without.path(), true));
    EXPECT_FALSE(engine::choosePacketTunnel(withExtension.path(), false));
    EXPECT_TRUE(engine::choosePacketTunnel(withExtension.path(), std::nullopt));
}

}  // namespace
}  // namespace kestro::host::testing
