/*
 * Lists the plug-in names in a fixed order and gives the registry one registrar for each, all
 * sharing the same messenger and view.
 */
#include "host/generated_plugins.h"

#include "engine/plugin_registry.h"
#include "host/app_links_plugin.h"

namespace kestro::host {

QStringList generatedPluginNames() {
    // The order here is the order of registration, because the loop below walks this list from
    // front to back.
    return {QString::fromLatin1(kAppLinksPlugin),
            QStringLiteral("connectivity"),
            QStringLiteral("device_info"),
            QStringLiteral("file_selection"),
            QStringLiteral("analytics"),
            QStringLiteral("cloud_core"),
            QStringLiteral("cloud_messaging"),
            QStringLiteral("local_notifications"),
            QStringLiteral("secure_storage"),
            QStringLiteral("qr_scanner"),
            QStringLiteral("package_info"),
            QStringLiteral("directories"),
            QStringLiteral("screen_info"),
            QStringLiteral("error_reporting"),
            QStringLiteral("share"),
            QStringLiteral("preferences"),
            QStringLiteral("sqlite"),
            QStringLiteral("tray"),
            QStringLiteral("url_launching"),
            QStringLiteral("video_player"),
            QStringLiteral("window"),
            QStringLiteral("web_view")};
}

void registerGeneratedPlugins(engine::PluginRegistry& registry, engine::Messenger* messenger,
                              engine::EngineView* view) {
    // Only the name and the two pointers are handed on; no plug-in is constructed here, and the
    // registrar gets messenger and view exactly as they were passed.
    for (const auto& name : generatedPluginNames()) {
        registry.add(engine::PluginRegistrar{name, messenger, view});
    }
}

}  // namespace kestro::host
