/*
 * Starts the app against the test service, once per backend, and checks what is in place when the
 * first screen has been reached. One test follows the log markers of the startup and the service
 * host that was chosen; the other seeds three nodes and checks how the shared model sorts them and
 * that the secure store receives them. With the helper tool, both also wait for an operation to
 * arrive at the daemon.
 */
#include "app/connection/node_controller.h"
#include "app/core/base/app_log.h"
#include "app/core/base/log_file_output.h"
#include "app/core/base/secure_store.h"
#include "app/core/routing/app_router.h"
#include "app/core/routing/route_redirect.h"
#include "app/core/startup/app_root.h"
#include "app/core/startup/shared_models.h"
#include "app/core/startup/startup_values.h"
#include "app/platform/secure_storage.h"
#include "app/service/host_state.h"
#include "engine/engine_context.h"
#include "engine/engine_view.h"
#include "engine/messenger.h"
#include "engine/plugin_registry.h"
#include "host/app_library.h"
#include "host/host_profile.h"
#include "host/host_strings.h"
#include "host/main_window.h"
#include "tests/e2e/host_app_fixture.h"
#include "tests/host/helper_daemon_fixture.h"
#include "tests/support/data_directories.h"
#include "tests/support/loopback_profile.h"
#include "tests/support/run_task.h"
#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <unistd.h>

namespace kestro {
namespace {

using namespace std::chrono_literals;
using testing::Backend;

using StartupEndToEnd = testing::HostAppEndToEnd;

TEST_P(StartupEndToEnd, StartsToTheFirstScreenWithEveryMarkerInOrder) {
    startHost();
    ASSERT_NO_FATAL_FAILURE(agreeToConsent());
    // The failure text names the stage and the location where startup stopped; the router may not
    // exist that early, hence the check.
    ASSERT_TRUE(reachedFirstScreen()) << "stage " << core::startupStage.get() << " at "
                                      << (core::AppRouter::current()
                                              ? core::AppRouter::current()->currentLocation().toStdString()
                                              : std::string("no router"))
                                      << "\n" << logMessages().join('\n').toStdString();
    EXPECT_TRUE(service::validHost());
    EXPECT_EQ(service::chosenHost(), service.baseUrl().toString());
    EXPECT_DOUBLE_EQ(core::startupStage.get(), 34.0);

    const QStringList expected = {"----------PROD LOGS----------", "SDpgc", "RSc", "Iarc", "Ssc",
                                  "WI", "Brc", "Str()", "r()e", "acsacfes"};
    // The last marker can be logged after the first screen is up, so it is awaited before the
    // messages are copied for the order check.
    ASSERT_TRUE(testing::spinUntil([] { return logMessages().contains(QStringLiteral("acsacfes")); }));
    const QStringList messages = logMessages();
    // Each search starts behind the previous hit: with one marker at index 4, the next is sought
    // from 5. A missing marker gives -1, which fails the check but leaves the position alone, so
    // the later markers are still tested.
    qsizetype at = 0;
    for (const QString& marker : expected) {
        const qsizetype found = messages.indexOf(marker, at);
        EXPECT_GE(found, at) << marker.toStdString() << " missing or out of order in:\n"
                             << messages.join('\n').toStdString();
        if (found >= 0) at = found + 1;
    }
    if (GetParam() == Backend::HelperTool) {
        EXPECT_TRUE(testing::spinUntil([this] { return daemon.operations().contains(QStringLiteral("tunnelInit")); }))
            << daemon.operations().join(' ').toStdString();
    }
}

TEST_P(StartupEndToEnd, TheFirstScreenHasTheServiceNodesAndTheRoutingState) {
    // One free and one vip node that are usable, and a free one that is offline; each lies in its
    // own region.
    service.nodeContent().nodes =
        R"([{"type":"free","id":"1","name":"Tokyo","host":"jp1.test","ip":"127.0.0.1","port":"443","region":"jp"},)"
        R"({"type":"vip","id":"2","name":"Ohio","host":"us1.test","ip":"127.0.0.2","port":"443","region":"us_oh"},)"
        R"({"type":"free","id":"3","name":"Off","ip":"127.0.0.3","region":"nl","status":"offline"}])";
    startHost();
    agreeToConsent();
    ASSERT_TRUE(reachedFirstScreen()) << logMessages().join('\n').toStdString();
    auto* nodes = core::sharedModels().nodes;
    // The list is loaded after the first screen appears. The awaited 3 matches the regions jp,
    // us_oh and nl.
    ASSERT_TRUE(testing::spinUntil([&] { return nodes->regionKeys.size() == 3; }, 10s))
        << logMessages().join('\n').toStdString();
    // Two groups, free and vip. The indices below go from type to region to node; the offline node
    // is found under disabledNodes, while rawNodes keeps all three.
    ASSERT_EQ(nodes->enabledNodes.size(), 2u);
    EXPECT_EQ(nodes->enabledNodes[0].first, "free");
    EXPECT_EQ(nodes->enabledNodes[0].second[0].second[0].name, "Tokyo");
    EXPECT_EQ(nodes->disabledNodes.size(), 1u);
    EXPECT_EQ(nodes->rawNodes.size(), 3u);
    std::optional<core::Json> stored;
    ASSERT_TRUE(testing::spinUntil(
        [&] {
            // Saving may finish after the model is filled, so the entry is read anew on each pass.
            // A failed read counts as not there yet.
            stored = testing::runTask(core::secureStoreReadJson(QStringLiteral("nodes")))
                         .value_or(std::nullopt);
            return stored && stored->is_array() && stored->size() == 3;
        },
        10s));
    if (GetParam() == Backend::HelperTool) {
        EXPECT_TRUE(testing::spinUntil([this] {
            return daemon.operations().contains(QStringLiteral("setForce"));
        })) << daemon.operations().join(' ').toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, StartupEndToEnd,
                         ::testing::Values(Backend::PacketTunnel, Backend::HelperTool),
                         testing::backendName);

}  // namespace
}  // namespace kestro
