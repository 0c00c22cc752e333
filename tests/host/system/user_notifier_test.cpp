#include "host/system/user_notifier.h"

#include "tests/support/run_task.h"

#include <gtest/gtest.h>

namespace kestro::host {
namespace {

// Without a desktop notification service (none runs in tests), the tray shows the notice.
TEST(DesktopNotifier, FallsBackToTheTrayMessage) {
    QStringList shown;
    DesktopNotifier notifier(
        [&shown](const QString& title, const QString& body) { shown << title << body; });
    notifier.notify(QStringLiteral("vpn_helper_unavailable"), QStringLiteral("Title"),
                    QStringLiteral("Body"));
    ASSERT_TRUE(kestro::testing::spinUntil([&] { return !shown.isEmpty(); }));
    EXPECT_EQ(shown, (QStringList{"Title", "Body"}));
}

}  // namespace
}  // namespace kestro::host
