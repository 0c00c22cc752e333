/*
 * Checks the core's C-style functions and the packet tunnel provider against the one simulated
 * tunnel of the process. That tunnel is shared state, so the tests that depend on its settings
 * reset it first. The provider is driven the way an extension is: start with options, app messages
 * as JSON, then stop.
 */
#include "tunnel/core/simulated_tunnel.h"
#include "tunnel/core/tunnel_core.h"
#include "tunnel/core/tunnel_property_keys.h"
#include "tunnel/extension/packet_tunnel_provider.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <cstring>

namespace kestro::tunnel {
namespace {

// Texts handed out must outlive later calls: the pointer read before the second TunnelInit still
// says "kestro", while a new query says "other".
TEST(TunnelCore, ReturnsTextsItOwnsAndKeepsValid) {
    SimulatedTunnel::shared().reset();
    EXPECT_STREQ(TunnelVersion(), kCoreVersion);
    EXPECT_EQ(TunnelVersion(), TunnelVersion());  // same memory, never freed by the caller
    TunnelInit("kestro", nullptr, "apple", "", "12");
    // A null name given to TunnelInit reads back as an empty text, whereas an unknown property
    // gives a null pointer.
    const char* name = TunnelProperty("device_name");
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "");
    const char* app = TunnelProperty("device_app");
    TunnelInit("other", "n", "b", "m", "o");
    EXPECT_STREQ(app, "kestro");  // an earlier answer stays readable
    EXPECT_STREQ(TunnelProperty("device_app"), "other");
    EXPECT_EQ(TunnelProperty("unknown"), nullptr);
    EXPECT_EQ(TunnelProperty(nullptr), nullptr);
    EXPECT_STREQ(TunnelProperty("connected"), "false");
}

TEST(TunnelCore, AnswersTheTwoPropertySelectors) {
    EXPECT_STREQ(TunnelProperty(kSecurityVersionSelector), kCoreSecurityVersion);
    EXPECT_STREQ(TunnelProperty(kTunnelSignSelector), kCoreSign);
    for (const char* selector : {kSecurityVersionSelector, kTunnelSignSelector}) {
        EXPECT_EQ(std::strlen(selector), 32u);
        // strspn counts the leading characters from the set, so 32 means that the whole selector
        // is lowercase hex.
        EXPECT_EQ(std::strspn(selector, "0123456789abcdef"), 32u);
    }
}

TEST(PacketTunnelExtension, DrivesTheSharedTunnelAndAnswersMessages) {
    SimulatedTunnel::shared().reset();
    PacketTunnelProvider provider;
    PacketTunnelProvider::Options options{{"ip", "1.1.1.1"}, {"port", "1"}, {"hive", "h"},
                                          {"app", "a"}, {"uid", "u"}, {"token", "t"}};
    // startTunnel returns something that tests true on failure, hence EXPECT_TRUE for a refused
    // start and EXPECT_FALSE for a good one.
    EXPECT_TRUE(provider.startTunnel(options));  // "device" missing
    EXPECT_FALSE(SimulatedTunnel::shared().isUp());
    options.insert("device", "d");
    EXPECT_FALSE(provider.startTunnel(options));
    EXPECT_TRUE(SimulatedTunnel::shared().isUp());

    provider.handleAppMessage(R"({"cmd":"setforce","state":"off"})");
    EXPECT_EQ(SimulatedTunnel::shared().setting("force"), "off");
    // An array is valid JSON but no command object; the answer is still an object, with an "error"
    // in it.
    const auto unknown = QJsonDocument::fromJson(provider.handleAppMessage("[]")).object();
    EXPECT_TRUE(unknown.contains("error"));
    const auto stun = QJsonDocument::fromJson(
                          provider.handleAppMessage(R"({"cmd":"stun","id":"AB","server":"","port":"1"})"))
                          .object();
    // The id comes back even in a failed answer, so the asker can match it to its request.
    EXPECT_EQ(stun.value("id").toString(), QStringLiteral("AB"));
    EXPECT_TRUE(stun.contains("error"));
    provider.stopTunnel();
    EXPECT_FALSE(SimulatedTunnel::shared().isUp());
}

}  // namespace
}  // namespace kestro::tunnel
