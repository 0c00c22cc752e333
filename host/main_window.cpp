/*
 * Sets up the application's main window in two stages. The constructor only names and sizes it;
 * awake() fills it once the messenger, plug-in registry, profile and strings are at hand. The
 * engine view goes in first because the plug-in registrations take it, and the links, VPN and
 * update channels then share the same messenger.
 */
#include "host/main_window.h"

#include "engine/engine_context.h"
#include "engine/engine_view.h"
#include "engine/method_channel.h"
#include "engine/plugin_registry.h"
#include "host/app_links_plugin.h"
#include "host/generated_plugins.h"
#include "host/helper_tool_link.h"
#include "host/in_app_update.h"
#include "host/vpn_plugin.h"

namespace kestro::host {

namespace {
constexpr QSize kInitialSize(420, 720);
}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("mainWindow"));
    resize(kInitialSize);
}

// Defined here because the header only forward-declares AppLinksPlugin, and destroying the
// unique_ptr needs the complete type.
MainWindow::~MainWindow() = default;

void MainWindow::awake(engine::Messenger* messenger, engine::PluginRegistry* registry,
                       const HostProfile& profile, const HostStrings& strings, VPNPlugin* vpn) {
    engineView_ = new engine::EngineView(this);
    // Installing the engine view must not change the window's frame.
    const QRect frame = geometry();
    setCentralWidget(engineView_);
    setGeometry(frame);

    registerGeneratedPlugins(*registry, messenger, engineView_);
    appLinks_ = std::make_unique<AppLinksPlugin>(messenger);

    // The entry has to be added before find() can look it up by the same name; the registrar found
    // supplies the channel's name and messenger below.
    registry->add({QString::fromLatin1(engine::kVpnChannel), messenger, engineView_});
    const auto* registrar = registry->find(QString::fromLatin1(engine::kVpnChannel));
    if (vpn) {
        vpn->attachChannel(std::make_shared<engine::MethodChannel>(
            registrar->name, registrar->messenger, engine::Side::Host));
    } else {
        VPNPlugin::registerWithRegistrar(*registrar, VpnPluginSetup::fromProfile(profile, strings));
    }
    registry->add({QString::fromLatin1(engine::kUpdateChannel), messenger, engineView_});
    InAppUpdate::registerUpdateChannel(*registry->find(QString::fromLatin1(engine::kUpdateChannel)),
                                       HelperSite::fromProfile(profile));
}

}  // namespace kestro::host
