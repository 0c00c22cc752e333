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

enum class Backend { PacketTunnel, HelperTool };

// The host program with the application library, the test service and, in helper mode,
// the helper daemon stand-in, all in this process but the daemon.
class StartupEndToEnd : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        ASSERT_TRUE(service.start()) << service.error().toStdString();
        auto profile = testing::loopbackProfile(service);
        if (GetParam() == Backend::HelperTool) {
            ASSERT_TRUE(daemon.start());
            // The installed copy the host looks for; the daemon above serves its socket.
            const QString installed = home.filePath(QStringLiteral("helper"));
            ASSERT_TRUE(QFile::copy(testing::binDir() + QStringLiteral("/kestro-helper"), installed));
            profile["packet_tunnel"] = false;
            profile["helper_socket"] = daemon.socketPath().toStdString();
            profile["helper_install_path"] = installed.toStdString();
            profile["helper_core_path"] = (testing::binDir() + QStringLiteral("/libcore.so")).toStdString();
            profile["helper_allowed_uids"] = {::getuid()};
        } else {
            profile["packet_tunnel"] = true;
        }
        const QString profilePath = home.filePath(QStringLiteral("profile.json"));
        QFile file(profilePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(profile.dump()));
        file.close();
        qputenv("KESTRO_PROFILE", profilePath.toUtf8());
    }

    // What host/main.cpp does, without the single-instance socket. The encrypted entries stay
    // in this process: test processes run side by side and would share a keychain.
    void startHost() {
        core::setSecureStorage(std::make_shared<platform::MemorySecureStorage>());
        window = std::make_unique<host::MainWindow>();
        QString profileError;
        const auto profile = host::HostProfile::read(&profileError);
        ASSERT_TRUE(profile) << profileError.toStdString();
        window->awake(&messenger, &plugins, *profile, host::HostStrings());
        library = std::make_unique<host::AppLibrary>(testing::binDir() + QStringLiteral("/libApp.so"));
        QString error;
        ASSERT_TRUE(library->load(&error)) << error.toStdString();
        context.messenger = &messenger;
        context.view = window->engineView();
        context.plugins = &plugins;
        window->engineView()->runEntry([this] { library->run(&context); });
        window->show();
    }

    [[nodiscard]] static bool reachedFirstScreen() {
        return testing::spinUntil([] {
            auto* router = core::AppRouter::current();
            return router && core::appInitialized().hasFired() &&
                   router->currentRouteName() == QLatin1String("home");
        }, 30s);
    }

    // A first start asks for consent once the first data are in; the user agrees.
    void agreeToConsent() {
        QAbstractButton* agree = nullptr;
        ASSERT_TRUE(testing::spinUntil(
            [&] {
                for (auto* dialog : window->findChildren<core::PrivacyConsentDialog*>()) {
                    for (auto* button : dialog->findChildren<QAbstractButton*>()) {
                        if (button->isVisible()) agree = button;
                    }
                }
                return agree != nullptr;
            },
            30s))
            << logMessages().join('\n').toStdString();
        QTest::mouseClick(agree, Qt::LeftButton);
    }

    // The messages of the log file's records, in order.
    [[nodiscard]] static QStringList logMessages() {
        auto* output = core::logFileOutput();
        QFile file(output ? output->path() : QString());
        QStringList messages;
        if (!file.open(QIODevice::ReadOnly)) return messages;
        for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            if (line.startsWith(QStringLiteral("│ 🐛 "))) messages << line.mid(5);
        }
        return messages;
    }

    QTemporaryDir home;
    testing::ScopedDataDirectories folders{home.path()};
    testservice::TestService service;
    testing::HelperDaemonProcess daemon;
    engine::Messenger messenger;
    engine::PluginRegistry plugins;
    engine::EngineContext context;
    std::unique_ptr<host::MainWindow> window;
    std::unique_ptr<host::AppLibrary> library;
};

TEST_P(StartupEndToEnd, StartsToTheFirstScreenWithEveryMarkerInOrder) {
    startHost();
    // A first start asks for consent once the first data are in; the user agrees.
    QAbstractButton* agree = nullptr;
    ASSERT_TRUE(testing::spinUntil([&] {
        for (auto* dialog : window->findChildren<core::PrivacyConsentDialog*>()) {
            const auto buttons = dialog->findChildren<QAbstractButton*>();
            for (auto* button : buttons) {
                if (button->isVisible()) agree = button;
            }
        }
        return agree != nullptr;
    }, 30s)) << logMessages().join('\n').toStdString();
    QTest::mouseClick(agree, Qt::LeftButton);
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

TEST_P(StartupEndToEnd, TheFirstScreenHasTheServiceNodesAndTheRoutingState) {
    service.nodeContent().nodes =
        R"([{"type":"free","id":"1","name":"Tokyo","host":"jp1.test","ip":"127.0.0.1","port":"443","region":"jp"},)"
        R"({"type":"vip","id":"2","name":"Ohio","host":"us1.test","ip":"127.0.0.2","port":"443","region":"us_oh"},)"
        R"({"type":"free","id":"3","name":"Off","ip":"127.0.0.3","region":"nl","status":"offline"}])";
    startHost();
    agreeToConsent();
    ASSERT_TRUE(reachedFirstScreen()) << logMessages().join('\n').toStdString();
    auto* nodes = core::sharedModels().nodes;
    ASSERT_TRUE(testing::spinUntil([&] { return nodes->regionKeys.size() == 3; }, 10s))
        << logMessages().join('\n').toStdString();
    ASSERT_EQ(nodes->enabledNodes.size(), 2u);
    EXPECT_EQ(nodes->enabledNodes[0].first, "free");
    EXPECT_EQ(nodes->enabledNodes[0].second[0].second[0].name, "Tokyo");
    EXPECT_EQ(nodes->disabledNodes.size(), 1u);
    EXPECT_EQ(nodes->rawNodes.size(), 3u);
    std::optional<core::Json> stored;
    ASSERT_TRUE(testing::spinUntil(
        [&] {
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
                         [](const auto& info) {
                             return info.param == Backend::HelperTool ? std::string("HelperTool")
                                                                      : std::string("PacketTunnel");
                         });

}  // namespace
}  // namespace kestro
