/*
 * Builds a VPN plug-in over its own tunnel system and lets a test call it as the app would. A call
 * enters at the app end of the harness's messenger, reaches the plug-in attached at the host end,
 * and is waited for before it returns. Configurations are kept in a temporary folder, so harnesses
 * share none of them. The map builders give complete argument sets, which tests use whole or spoil
 * on purpose.
 */
#pragma once

#include "engine/engine_context.h"
#include "engine/method_channel.h"
#include "host/helper_link.h"
#include "host/system/tunnel_provider_system.h"
#include "host/vpn_manager.h"
#include "host/vpn_plugin.h"
#include "tests/support/run_task.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <memory>

namespace kestro::host::testing {

using kestro::testing::runTask;
using kestro::testing::spinUntil;

// Makes each value a QString. A test that needs a number or a null value has to build its map by
// hand.
inline QVariantMap texts(std::initializer_list<std::pair<const char*, const char*>> pairs) {
    QVariantMap map;
    for (const auto& [key, value] : pairs) map.insert(QString::fromLatin1(key), QString::fromLatin1(value));
    return map;
}

inline QVariantMap fullHive() {
    return texts({{"ip", "10.9.8.7"}, {"port", "443"}, {"hive", "h1"}});
}

inline QVariantMap fullToken() {
    return texts({{"app", "kestro"}, {"uid", "42"}, {"token", "secret-token"}, {"device", "d1"},
                  {"version", "3.2.1"}});
}

inline QVariantMap device() {
    return texts({{"app", "kestro"}, {"device_name", "box"}, {"device_brand", "apple"},
                  {"device_model", "x86"}, {"device_os_version", "12"}});
}

// Bytes that are not a JSON object give an empty object, so a broken message shows up as missing
// members in the caller's checks.
inline QJsonObject json(const QByteArray& message) {
    return QJsonDocument::fromJson(message).object();
}

// A plug-in over its own tunnel system, called from the app side of one messenger.
struct VpnHarness {
    explicit VpnHarness(bool packetTunnel = true, std::shared_ptr<HelperLink> link = nullptr,
                        VpnPluginLimits limits = {}) {
        system = std::make_shared<TunnelProviderSystem>(dir.filePath("configurations.json"));
        VpnPluginSetup setup;
        setup.hasPacketTunnel = packetTunnel;
        setup.dylib = QStringLiteral("/opt/kestro/libcore.so");
        setup.xpcService = shippedHelperVersion();
        setup.system = system;
        setup.helperLink = link ? link : std::make_shared<UnavailableHelperLink>();
        setup.limits = limits;
        plugin = std::make_unique<VPNPlugin>(setup);
        plugin->attachChannel(std::make_shared<engine::MethodChannel>(
            QString::fromLatin1(engine::kVpnChannel), &messenger, engine::Side::Host));
    }
    // Runs before the members are destroyed, so work still pending in the tunnel system finishes
    // while the plug-in and messenger exist.
    ~VpnHarness() { system->waitForIdle(); }

    engine::MethodResult call(const QString& method, const QVariant& arguments = {}) {
        auto result = runTask(app.call(method, arguments));
        // A timeout becomes a failed result, so the caller's isSuccess check fails and no empty
        // optional is read.
        if (!result) return engine::MethodResult::failed(QStringLiteral("no answer in time"));
        return *result;
    }

    // The tunnel as far as "on" needs it.
    void prepareTunnel() {
        call(QStringLiteral("access"));
        call(QStringLiteral("init"), device());
        call(QStringLiteral("set_token"), fullToken());
        call(QStringLiteral("set_hive"), fullHive());
        call(QStringLiteral("set_force_routing"), texts({{"state", "on"}}));
    }

    bool statusBecomes(bool connected) {
        // Asks again on each try, since the status may change only after the call that caused it
        // has answered.
        return spinUntil([&] {
            return call(QStringLiteral("get_status")).value() == QVariant(connected);
        });
    }

    // Declared first and so destroyed last: the folder goes only after the system that keeps its
    // file there. The messenger likewise outlives the channel and plug-in declared below it.
    QTemporaryDir dir;
    engine::Messenger messenger;
    engine::MethodChannel app{QString::fromLatin1(engine::kVpnChannel), &messenger,
                              engine::Side::App};
    std::shared_ptr<TunnelProviderSystem> system;
    std::unique_ptr<VPNPlugin> plugin;
};

}  // namespace kestro::host::testing
