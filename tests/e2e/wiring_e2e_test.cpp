#include "app/core/routing/app_router.h"
#include "app/core/startup/hook_inventory.h"
#include "app/core/startup/startup_values.h"
#include "app/core/startup/waiting_hooks.h"
#include "tests/e2e/host_app_fixture.h"
#include "tests/support/run_task.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kestro {
namespace {

using namespace std::chrono_literals;

// The host program loads the application library and starts it as the program does; once
// the root view is up, every hook of every hook structure is set by the application's own
// code, except those the one waiting list names.
class WiringEndToEnd : public testing::PacketTunnelHostApp {
protected:
    void SetUp() override {
        PacketTunnelHostApp::SetUp();
        startHost();
    }
};

TEST_F(WiringEndToEnd, EveryHookIsSetExceptTheOnesWaitingForALaterSubsystem) {
    ASSERT_TRUE(testing::spinUntil([] { return core::AppRouter::current() != nullptr; }, 30s))
        << "stage " << core::startupStage.get();

    QSet<QString> known;
    QStringList unexpectedlyUnset;
    QSet<QString> unset;
    QSet<QString> waiting;
    for (const auto& entry : core::kWaitingHooks) waiting.insert(QString::fromLatin1(entry.hook));
    for (const auto& state : core::hookInventory()) {
        known.insert(state.name);
        if (state.set) continue;
        unset.insert(state.name);
        if (!waiting.contains(state.name)) unexpectedlyUnset << state.name;
    }
    EXPECT_TRUE(unexpectedlyUnset.isEmpty())
        << "left at their defaults: " << unexpectedlyUnset.join(", ").toStdString();

    // The list shrinks as subsystems land: an entry that is set, or that names no hook, goes.
    QStringList stale;
    for (const auto& entry : core::kWaitingHooks) {
        const QString name = QString::fromLatin1(entry.hook);
        if (!known.contains(name)) {
            stale << name + QStringLiteral(" (no such hook)");
        } else if (!unset.contains(name)) {
            stale << name + QStringLiteral(" (set by ") + QString::fromLatin1(entry.subsystem) +
                         QStringLiteral(" now)");
        }
    }
    EXPECT_TRUE(stale.isEmpty()) << "stale waiting entries: " << stale.join(", ").toStdString();
}

}  // namespace
}  // namespace kestro
