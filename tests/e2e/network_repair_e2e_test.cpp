/*
 * Brings a tunnel up in a chosen region, then runs the network repair through its dialog and
 * checks the order of the operations the daemon recorded. The order must be switch off, DNS reset,
 * token and hive pushes, switch on, with the controller connected at the end. The case is
 * parameterised by backend and runs for the helper tool alone.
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

class NetworkRepairEndToEnd : public ConnectionEndToEnd {};

TEST_P(NetworkRepairEndToEnd, RepairSwitchesOffResetsPushesAndSwitchesOnAgain) {
    ASSERT_NO_FATAL_FAILURE(chooseInRegion());
    RecordingHome home;
    ASSERT_TRUE(testing::runTask(connection::toggleConnection(home), 60s));
    ASSERT_TRUE(tunnelUp());
    // Marks where the connect's operations end, so that its own switch-on can't satisfy the checks
    // on the repair.
    const qsizetype connectedAt = daemon.operations().size();

    auto* router = core::AppRouter::current();
    // The task is held, not awaited, because the dialog has to be answered while it is pending.
    auto opening = core::openRoute(QStringLiteral("repairNetwork"), router->contextWidget());
    const QString title = core::Translator::instance().translateFirstOf(
        {QStringLiteral("repair_network_title"), QStringLiteral("repair_network")});
    ASSERT_TRUE(testing::spinUntil([&] { return shownTexts("dialogTitle").contains(title); }));
    ASSERT_NO_FATAL_FAILURE(pressShown("popup_dismiss_button"));
    ASSERT_TRUE(testing::runTask(std::move(opening)));

    const QString success =
        core::Translator::instance().translate(QStringLiteral("repair_network_success_title"));
    ASSERT_TRUE(
        testing::spinUntil([&] { return shownTexts("dialogTitle").contains(success); }, 40s))
        << daemon.operations().join(',').toStdString();
    const QStringList after = daemon.operations().mid(connectedAt);
    // An absent operation gives -1, which would pass as the smaller side of a comparison; hence
    // iosOff is asserted present first.
    const auto at = [&after](const char* operation) {
        return after.indexOf(QLatin1String(operation));
    };
    ASSERT_GE(at("iosOff"), 0) << after.join(',').toStdString();
    EXPECT_LT(at("iosOff"), at("resetDNS"));
    // The routing switch is pushed only when it changes, which a repair does not do.
    for (const char* push : {"setToken", "setHive"}) {
        // The search starts at the reset: with resetDNS at 2 and setToken at 1 and 4, it finds 4.
        // A push missing after the reset gives -1 and fails.
        EXPECT_LT(at("resetDNS"), after.indexOf(QLatin1String(push), at("resetDNS")))
            << push << ": " << after.join(',').toStdString();
    }
    // Status reads may follow; the last switch is on.
    EXPECT_GT(after.lastIndexOf(QStringLiteral("iosOn")), after.lastIndexOf(QStringLiteral("iosOff")))
        << after.join(',').toStdString();
    EXPECT_GT(after.lastIndexOf(QStringLiteral("iosOn")), after.indexOf(QStringLiteral("setHive")))
        << after.join(',').toStdString();
    EXPECT_TRUE(connection::vpnController()->connected);
}

// The network reset is the helper tool's.
INSTANTIATE_TEST_SUITE_P(Backends, NetworkRepairEndToEnd,
                         ::testing::Values(testing::Backend::HelperTool), testing::backendName);

}  // namespace
}  // namespace kestro
