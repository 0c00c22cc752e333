#include "tests/e2e/host_app_fixture.h"

namespace kestro {
namespace {

using namespace std::chrono_literals;
using testing::Backend;

using StartupEndToEnd = testing::HostAppEndToEnd;

TEST_P(StartupEndToEnd, StartsToTheFirstScreenWithEveryMarkerInOrder) {
    startHost();
    ASSERT_NO_FATAL_FAILURE(agreeToConsent());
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
    ASSERT_TRUE(testing::spinUntil([] { return logMessages().contains(QStringLiteral("acsacfes")); }));
    const QStringList messages = logMessages();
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

INSTANTIATE_TEST_SUITE_P(Backends, StartupEndToEnd,
                         ::testing::Values(Backend::PacketTunnel, Backend::HelperTool),
                         testing::backendName);

}  // namespace
}  // namespace kestro
