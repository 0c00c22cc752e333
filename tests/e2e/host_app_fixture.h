#pragma once

#include "app/account/pages/login_page.h"
#include "app/account/user_model.h"
#include "app/core/base/app_log.h"
#include "app/core/base/execution_context.h"
#include "app/core/base/interface_context_override.h"
#include "app/core/base/log_file_output.h"
#include "app/core/base/secure_store.h"
#include "app/core/routing/app_router.h"
#include "app/core/routing/open_route.h"
#include "app/core/routing/route_redirect.h"
#include "app/core/startup/app_root.h"
#include "app/core/startup/shared_models.h"
#include "app/core/startup/startup_values.h"
#include "app/engagement/home_notice_dialog.h"
#include "app/engagement/pages/sites_portal_page.h"
#include "app/membership/widgets/progress_button.h"
#include "app/platform/engine_host.h"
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
#include "host/vpn_plugin.h"
#include "tests/host/helper_daemon_fixture.h"
#include "tests/support/data_directories.h"
#include "tests/support/loopback_profile.h"
#include "tests/support/run_task.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <unistd.h>

namespace kestro::testing {

enum class Backend { PacketTunnel, HelperTool };

// The host program with the application library, the test service and, in helper mode,
// the helper daemon stand-in, all in this process but the daemon; over a gtest base.
template <typename TestBase>
class HostAppFixture : public TestBase {
protected:
    [[nodiscard]] virtual Backend backend() const = 0;

    void SetUp() override {
        ASSERT_TRUE(service.start()) << service.error().toStdString();
        auto profile = kestro::testing::loopbackProfile(service);
        if (backend() == Backend::HelperTool) {
            ASSERT_TRUE(daemon.start());
            // The installed copy the host looks for; the daemon above serves its socket.
            const QString installed = home.filePath(QStringLiteral("helper"));
            ASSERT_TRUE(QFile::copy(kestro::testing::binDir() + QStringLiteral("/kestro-helper"),
                                    installed));
            profile["packet_tunnel"] = false;
            profile["helper_socket"] = daemon.socketPath().toStdString();
            profile["helper_install_path"] = installed.toStdString();
            profile["helper_core_path"] =
                (kestro::testing::binDir() + QStringLiteral("/libcore.so")).toStdString();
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
    // The widgets of type T (named `name`, when given) that show in the window now.
    template <typename T>
    QList<T*> shown(const char* name = nullptr) const {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QList<T*> out;
        const auto all =
            name ? window->findChildren<T*>(QLatin1String(name)) : window->findChildren<T*>();
        for (auto* widget : all) {
            if (widget->isVisibleTo(window.get())) out << widget;
        }
        return out;
    }
    QStringList shownTexts(const char* name) const {
        QStringList texts;
        for (auto* label : shown<QLabel>(name)) texts << label->text();
        return texts;
    }
    // Clicks the last shown widget of type T named `name` once there is one.
    template <typename T>
    void clickShown(const char* name) {
        T* target = nullptr;
        ASSERT_TRUE(kestro::testing::spinUntil([&] {
            const auto found = shown<T>(name);
            target = found.isEmpty() ? nullptr : found.last();
            return target != nullptr && target->isEnabled();
        })) << name;
        QTest::mouseClick(target, Qt::LeftButton);
    }
    // The world's home notice comes once the signed-in home has settled; it is closed as a
    // person closes it, without following its link.
    void closeHomeNotice() {
        engagement::HomeNoticeDialog* notice = nullptr;
        ASSERT_TRUE(kestro::testing::spinUntil([&] {
            const auto dialogs = shown<engagement::HomeNoticeDialog>();
            notice = dialogs.isEmpty() ? nullptr : dialogs.last();
            return notice != nullptr;
        })) << "no home notice";
        auto* close = notice->findChild<QAbstractButton*>(QStringLiteral("dialogCloseButton"));
        if (!close)
            close = notice->findChild<QAbstractButton*>(QStringLiteral("popup_dismiss_button"));
        ASSERT_NE(close, nullptr);
        QTest::mouseClick(close, Qt::LeftButton);
        ASSERT_TRUE(kestro::testing::spinUntil(
            [&] { return shown<engagement::HomeNoticeDialog>().isEmpty(); }));
    }

    void startHost() {
        core::setSecureStorage(std::make_shared<platform::MemorySecureStorage>());
        if (beforeLibraryRun) beforeLibraryRun();
        window = std::make_unique<host::MainWindow>();
        QString profileError;
        const auto profile = host::HostProfile::read(&profileError);
        ASSERT_TRUE(profile) << profileError.toStdString();
        // A process makes its one VPN plug-in from its own profile; each case is such a
        // process, with its own back-end and helper socket.
        vpnPlugin = std::make_unique<host::VPNPlugin>(
            host::VpnPluginSetup::fromProfile(*profile, host::HostStrings()));
        window->awake(&messenger, &plugins, *profile, host::HostStrings(), vpnPlugin.get());
        library = std::make_unique<host::AppLibrary>(kestro::testing::binDir() +
                                                     QStringLiteral("/libAppTesting.so"));
        QString error;
        ASSERT_TRUE(library->load(&error)) << error.toStdString();
        context.messenger = &messenger;
        context.view = window->engineView();
        context.plugins = &plugins;
        window->engineView()->runEntry([this] { library->run(&context); });
        window->show();
    }

    // A first start asks for consent once the first data are in; the user agrees.
    void agreeToConsent() {
        QAbstractButton* agree = nullptr;
        ASSERT_TRUE(kestro::testing::spinUntil(
            [&] {
                for (auto* dialog : window->findChildren<core::PrivacyConsentDialog*>()) {
                    const auto buttons = dialog->findChildren<QAbstractButton*>();
                    for (auto* button : buttons) {
                        if (button->isVisible()) agree = button;
                    }
                }
                return agree != nullptr;
            },
            std::chrono::seconds(30)))
            << logMessages().join('\n').toStdString();
        QTest::mouseClick(agree, Qt::LeftButton);
    }

    [[nodiscard]] static bool reachedFirstScreen() {
        return kestro::testing::spinUntil(
            [] {
                auto* router = core::AppRouter::current();
                return router && core::appInitialized().hasFired() &&
                       router->currentRouteName() == QLatin1String("home");
            },
            std::chrono::seconds(30));
    }

    // Opens the login page, types the credentials into its fields as a user does (once the
    // saved ones are read, which would overwrite them) and presses the button.
    void pressSignIn(const QString& account, const QString& password) {
        auto& router = *core::AppRouter::current();
        ASSERT_TRUE(kestro::testing::runTask(
            core::openRoute(QStringLiteral("login"), router.contextWidget())));
        auto* page = window->findChild<account::LoginPage*>();
        ASSERT_NE(page, nullptr);
        auto* accountField = page->findChild<QLineEdit*>(QStringLiteral("email_field"));
        auto* passwordField = page->findChild<QLineEdit*>(QStringLiteral("password_field"));
        ASSERT_TRUE(accountField && passwordField);
        ASSERT_TRUE(kestro::testing::spinUntil([page] { return page->savedCredentialsRead(); }));
        accountField->clear();
        QTest::keyClicks(accountField, account);
        passwordField->clear();
        QTest::keyClicks(passwordField, password);
        auto* button = page->findChild<membership::ProgressButton*>(QStringLiteral("login_button"));
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton, {}, button->buttonRect().center());
    }
    // The same, then waits until the signed-in user is at home.
    void signInToHome(const QString& account, const QString& password) {
        ASSERT_NO_FATAL_FAILURE(pressSignIn(account, password));
        ASSERT_TRUE(kestro::testing::spinUntil(
            [] {
                return core::AppRouter::current()->currentRouteName() == QLatin1String("home") &&
                       core::sharedModels().user->isLoggedInAndValid();
            },
            std::chrono::seconds(20)))
            << logMessages().join('\n').toStdString();
    }

    // Once a tunnel the home button started is up, the sites portal opens over the home screen
    // (the menus hold it); back closes it.
    void closeSitesPortalOpenedOnConnect() {
        engagement::SitesPortalPage* portal = nullptr;
        ASSERT_TRUE(kestro::testing::spinUntil(
            [&] {
                portal = window->findChild<engagement::SitesPortalPage*>();
                return portal && portal->isVisibleTo(window.get());
            },
            std::chrono::seconds(40)))
            << logMessages().join('\n').toStdString();
        EXPECT_TRUE(portal->openedOnConnect());
        portal->requestBack();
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

    // Runs once the encrypted entries are in place and before the library starts.
    std::function<void()> beforeLibraryRun;
    QTemporaryDir home;
    kestro::testing::ScopedDataDirectories folders{home.path()};
    testservice::TestService service;
    kestro::testing::HelperDaemonProcess daemon;
    engine::Messenger messenger;
    // Goes after the window and the library, before the messenger it answers on.
    std::unique_ptr<host::VPNPlugin> vpnPlugin;
    engine::PluginRegistry plugins;
    engine::EngineContext context;
    // The application's hold on this engine ends with the case, before the engine goes:
    // what of it still runs then finds no engine rather than a freed one.
    struct EngineRelease {
        ~EngineRelease() { platform::setEngineContext(nullptr); }
    } engineRelease;
    // Each case starts the program as a new process would, in an interface context of its
    // own; it goes after the window and the library, and whatever of the application still
    // runs then meets a context that is gone, as at the program's end.
    core::ExecutionContext appContext{QStringLiteral("interface")};
    core::InterfaceContextOverride asInterface{appContext};
    std::unique_ptr<host::MainWindow> window;
    std::unique_ptr<host::AppLibrary> library;
};

// The same for both back-ends, as a parameter.
class HostAppEndToEnd : public HostAppFixture<::testing::TestWithParam<Backend>> {
protected:
    [[nodiscard]] Backend backend() const override { return GetParam(); }
};

// One start with the packet-tunnel back-end, for tests that care for no back-end.
class PacketTunnelHostApp : public HostAppFixture<::testing::Test> {
protected:
    [[nodiscard]] Backend backend() const override { return Backend::PacketTunnel; }
};

inline std::string backendName(const ::testing::TestParamInfo<Backend>& info) {
    return info.param == Backend::HelperTool ? std::string("HelperTool")
                                             : std::string("PacketTunnel");
}

}  // namespace kestro::testing
