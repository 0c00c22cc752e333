#include "app/core/base/secure_store.h"
#include "app/core/routing/app_router.h"
#include "app/core/startup/hook_inventory.h"
#include "app/core/startup/startup_values.h"
#include "app/core/startup/waiting_hooks.h"
#include "app/platform/secure_storage.h"
#include "engine/engine_context.h"
#include "engine/engine_view.h"
#include "engine/messenger.h"
#include "engine/plugin_registry.h"
#include "host/app_library.h"
#include "host/host_profile.h"
#include "host/host_strings.h"
#include "host/main_window.h"
#include "tests/support/data_directories.h"
#include "tests/support/loopback_profile.h"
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
class WiringEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(service.start()) << service.error().toStdString();
        auto profile = testing::loopbackProfile(service);
        profile["packet_tunnel"] = true;
        const QString profilePath = home.filePath(QStringLiteral("profile.json"));
        QFile file(profilePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(profile.dump()));
        file.close();
        qputenv("KESTRO_PROFILE", profilePath.toUtf8());

        core::setSecureStorage(std::make_shared<platform::MemorySecureStorage>());
        window = std::make_unique<host::MainWindow>();
        QString profileError;
        const auto hostProfile = host::HostProfile::read(&profileError);
        ASSERT_TRUE(hostProfile) << profileError.toStdString();
        window->awake(&messenger, &plugins, *hostProfile, host::HostStrings());
        library =
            std::make_unique<host::AppLibrary>(testing::binDir() + QStringLiteral("/libApp.so"));
        QString error;
        ASSERT_TRUE(library->load(&error)) << error.toStdString();
        context.messenger = &messenger;
        context.view = window->engineView();
        context.plugins = &plugins;
        window->engineView()->runEntry([this] { library->run(&context); });
        window->show();
    }

    QTemporaryDir home;
    testing::ScopedDataDirectories folders{home.path()};
    testservice::TestService service;
    engine::Messenger messenger;
    engine::PluginRegistry plugins;
    engine::EngineContext context;
    std::unique_ptr<host::MainWindow> window;
    std::unique_ptr<host::AppLibrary> library;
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
