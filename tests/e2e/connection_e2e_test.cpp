/*
 * Runs the connect toggle directly as a task, once per back-end, and checks the outcome on
 * separate sides: the controller's connected flag, the tunnel itself and the method names the
 * observer recorded. The node choice must be in place before the first toggle. Both directions
 * share one case, so the second toggle relies on the tunnel the first one left up.
 */
#include "app/connection/connect_flow.h"
#include "app/connection/vpn_controller.h"
#include "app/core/config/translator.h"
#include "app/core/routing/app_router.h"
#include "app/core/routing/open_route.h"
#include "app/core/startup/shared_models.h"
#include "tests/e2e/connection_e2e_fixture.h"

namespace kestro {
namespace {

using namespace std::chrono_literals;
using testing::ConnectionEndToEnd;
using testing::RecordingHome;

TEST_P(ConnectionEndToEnd, TheFastNodeIsChosenAndTheTunnelGoesOnAndOff) {
    ASSERT_NO_FATAL_FAILURE(chooseInRegion());
    const auto& selection = core::sharedModels().nodes->selection;
    ASSERT_TRUE(selection && selection->selected);
    EXPECT_EQ(selection->selected->host, QStringLiteral("fast.nodes.test"));

    RecordingHome home;
    // Marks the end of what is recorded so far, so that since(before) holds only what the first
    // toggle sends.
    const qsizetype before = observer.methods.size();
    ASSERT_TRUE(testing::runTask(connection::toggleConnection(home), 60s));
    EXPECT_TRUE(home.steps.isEmpty()) << home.steps.join(',').toStdString();
    auto* vpn = connection::vpnController();
    ASSERT_TRUE(vpn);
    EXPECT_TRUE(vpn->connected);
    EXPECT_TRUE(tunnelUp());
    const QStringList sent = observer.since(before);
    ASSERT_TRUE(sent.contains(QStringLiteral("on")));
    // What went out ahead of "on". The assertion above matters here: without an "on", indexOf
    // gives -1, and mid(0, -1) would return the whole list.
    const QStringList pushes = sent.mid(0, sent.indexOf(QStringLiteral("on")));
    for (const char* push : {"set_token", "set_hive"}) {
        EXPECT_TRUE(pushes.contains(QLatin1String(push))) << push;
    }
    // The routing switch goes out only when it changes: by now at the latest.
    EXPECT_TRUE(observer.methods.mid(0, before + sent.indexOf(QStringLiteral("on")))
                    .contains(QStringLiteral("set_force_routing")));
    EXPECT_LT(pushes.indexOf(QStringLiteral("set_token")),
              pushes.indexOf(QStringLiteral("set_hive")));
    if (backend() == testing::Backend::HelperTool) {
        EXPECT_TRUE(daemon.operations().contains(QStringLiteral("iosOn")));
    }

    // A second mark, taken after connecting; otherwise the "on" of the first toggle would fail the
    // last check.
    const qsizetype connectedAt = observer.methods.size();
    ASSERT_TRUE(testing::runTask(connection::toggleConnection(home), 60s));
    EXPECT_FALSE(vpn->connected);
    EXPECT_FALSE(tunnelUp());
    EXPECT_TRUE(observer.since(connectedAt).contains(QStringLiteral("off")));
    EXPECT_FALSE(observer.since(connectedAt).contains(QStringLiteral("on")));
}

INSTANTIATE_TEST_SUITE_P(Backends, ConnectionEndToEnd,
                         ::testing::Values(testing::Backend::PacketTunnel,
                                           testing::Backend::HelperTool),
                         testing::backendName);

}  // namespace
}  // namespace kestro
