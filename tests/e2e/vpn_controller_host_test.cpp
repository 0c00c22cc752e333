/*
 * Drives a VpnController through access request, start-up, status poll and disconnect against the
 * host plug-in and a simulated tunnel. The tunnel is switched on through the harness and not
 * through the controller, which therefore has to learn of it by polling.
 */
#include "app/connection/vpn_controller.h"
#include "app/core/base/execution_context.h"
#include "tests/host/vpn_fixture.h"
#include "tunnel/core/simulated_tunnel.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

using host::testing::texts;
using host::testing::VpnHarness;
using kestro::testing::runTask;
using kestro::testing::spinUntil;

// The controller over the host program's real plug-in and the tunnel core stand-in.
TEST(VpnControllerWithHost, StartsUpReadsTheCoreAndSwitchesTheTunnelOff) {
    core::ExecutionContext context(QStringLiteral("vpn-host-test"));
    core::ExecutionContext::Scope scope(context);
    // The simulated tunnel is shared by the whole process, so state left by an earlier test is
    // cleared first.
    tunnel::SimulatedTunnel::shared().reset();
    connection::setPacketTunnelAvailable(true);
    VpnHarness harness(true);
    connection::VpnController vpn(nullptr, &harness.messenger);

    ASSERT_TRUE(runTask(connection::requestVpnAccess(vpn)));
    EXPECT_FALSE(vpn.accessResult.has_value());  // the packet-tunnel back-end answers none
    EXPECT_FALSE(connection::hasVpnAccessError(vpn));

    int refreshes = 0;
    ASSERT_TRUE(runTask(connection::initVpnNative([&] { ++refreshes; }, &vpn)));
    EXPECT_EQ(refreshes, 2);
    EXPECT_FALSE(vpn.connected);
    // Only the sign is waited for; the security version checked next must have arrived by then.
    ASSERT_TRUE(spinUntil([&] { return !vpn.tunnelSign.isEmpty(); }));
    EXPECT_EQ(vpn.securityVersion, QString::fromLatin1(tunnel::kCoreSecurityVersion));
    EXPECT_EQ(vpn.tunnelSign, QString::fromLatin1(tunnel::kCoreSign));

    harness.prepareTunnel();
    ASSERT_EQ(harness.call(QStringLiteral("on"), texts({{"tlsMode", "31"}, {"dnsMode", "hide"}})).value(),
              QVariant(QStringLiteral("0")));
    ASSERT_TRUE(harness.statusBecomes(true));
    // One poll has to be enough: the harness has already seen the status change.
    ASSERT_TRUE(runTask(connection::pollVpnStatus(vpn)));
    EXPECT_TRUE(vpn.connected);

    ASSERT_TRUE(runTask(connection::disconnectVpn(vpn), std::chrono::seconds(20)));
    EXPECT_FALSE(vpn.connected);
    EXPECT_FALSE(tunnel::SimulatedTunnel::shared().isUp());
}

}  // namespace
}  // namespace kestro
