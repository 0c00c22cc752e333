/*
 * Lists the routing modes the host and configuration allow, and derives the mode in force from the
 * controller's fields. applySplitConfig() turns the remote configuration into the shared split
 * flags, which availableTunnelModes() and splitFilter() then read, so it has to run before their
 * answers reflect that configuration. The mode name is not stored but put together by
 * tunnelMethodName() from scope, method and filter. The setters change the controller first, then
 * start the preference write and notify listeners.
 */
#include "app/connection/routing_modes.h"

#include "app/connection/vpn_controller.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/base/preference_store.h"
#include "app/core/config/remote_config.h"

#include <QSysInfo>

namespace kestro::connection {

namespace {

const QString kRoutingProxyPreferredKey = QStringLiteral("proxyPreferred");
const QString kRoutingSplitFilterKey = QStringLiteral("splitModeFilter");
const QString kRoutingIncluded = QStringLiteral("domain_included");
const QString kRoutingExcluded = QStringLiteral("domain_excluded");

// For "proxy" this adds "split_proxy_domain_included" and "split_proxy_domain_excluded". The first
// carries the flag for domain splitting at all, the second the flag for "dynamic" only. When
// splitting is not configurable, the included mode also gets the shorter translation key
// "split_proxy".
void addSplitModes(TunnelModes& modes, const QString& method, const SplitFlags& flags) {
    TunnelModeInfo included{false, method, kRoutingIncluded, flags.splitDomainModeEnabled, {}};
    if (flags.splitModeDefault) included.defaultTranslationKey = QStringLiteral("split_") + method;
    modes.emplace_back(QStringLiteral("split_%1_domain_included").arg(method), included);
    modes.emplace_back(
        QStringLiteral("split_%1_domain_excluded").arg(method),
        TunnelModeInfo{false, method, kRoutingExcluded, flags.splitDomainModeDynamic, {}});
}

void storeRoutingPreference(VpnController& controller, const QString& key, const QString& value) {
    // Without a store the value lives in the controller alone. The write task is a parameter so
    // that the coroutine's frame owns it until the write ends.
    if (auto* store = controller.preferences())
        core::spawnGuarded([](QCoro::Task<bool> write) -> QCoro::Task<> {
            co_await write;
        }(store->setPreference(key, value)));
}

}  // namespace

bool isWindows7Host() {
    return QSysInfo::prettyProductName().toLower().contains(QStringLiteral("windows 7"));
}

TunnelModes availableTunnelModes() {
    const auto& flags = splitFlags();
    const bool proxy = proxyMethodAvailable();
    const bool packetTunnel = packetTunnelAvailable();
    TunnelModes modes;
    // Leaving this mode out on Windows 7 agrees with usesProxyMethod(), which picks the proxy
    // there whenever it is available.
    if (proxy && !isWindows7Host())
        modes.emplace_back(QStringLiteral("global_tun"),
                           TunnelModeInfo{true, QStringLiteral("tun"), {}, {}, {}});
    if (proxy)
        modes.emplace_back(QStringLiteral("global_proxy"),
                           TunnelModeInfo{true, QStringLiteral("proxy"), {}, {}, {}});
    if (packetTunnel)
        modes.emplace_back(QStringLiteral("global_net_ext"),
                           TunnelModeInfo{true, QStringLiteral("net_ext"), {}, {}, {}});
    if (proxy) addSplitModes(modes, QStringLiteral("proxy"), flags);
    if (packetTunnel) addSplitModes(modes, QStringLiteral("net_ext"), flags);
    return modes;
}

// The pointer refers to an element of `modes` and is valid only while that list lives unchanged; a
// temporary list must not be passed if the result is kept.
const TunnelModeInfo* findTunnelMode(const TunnelModes& modes, const QString& name) {
    for (const auto& [modeName, info] : modes) {
        if (modeName == name) return &info;
    }
    return nullptr;
}

void applySplitConfig(VpnController* controller) {
    const auto& routing = core::RemoteConfig::current().routingModes;
    const core::Json domain =
        routing.is_object() ? routing.value("split_domain", core::Json()) : core::Json();
    // A missing or null entry gives an empty text, which counts as neither "off" nor "dynamic":
    // domain splitting is then enabled with the default included filter and is not configurable.
    // "dynamic" enables it and makes it configurable, and "off" clears all the domain flags.
    const QString d = domain.is_null() ? QString() : core::jsonText(domain).toLower();
    const core::Json app =
        routing.is_object() ? routing.value("split_app", core::Json(false)) : core::Json(false);
    auto& flags = splitFlags();
    flags.splitModeAvailable = d != QLatin1String("off");
    flags.splitAppModeEnabled = core::isTruthyConfigValue(app);
    flags.splitDomainModeEnabled = d != QLatin1String("off");
    flags.splitModeDefault = d != QLatin1String("dynamic");
    flags.splitDomainModeDynamic = d == QLatin1String("dynamic");
    flags.splitModeConfigurable = d == QLatin1String("dynamic");
    if (!flags.splitModeAvailable) return;

    if (!controller) controller = vpnController();
    if (!controller) return;
    // The filter is read after the flags are set because splitFilter() depends on
    // splitModeConfigurable.
    const QString filter = splitFilter(*controller);
    bool governing = false;
    if (filter == QLatin1String("apps_included") || filter == QLatin1String("apps_excluded")) {
        governing = flags.splitAppModeEnabled;
    } else if (filter == kRoutingIncluded || filter == kRoutingExcluded) {
        governing = flags.splitDomainModeEnabled;
    } else {
        return;
    }
    if (governing) return;
    // The filter's kind of splitting is switched off, so the controller returns to global routing.
    // Under "dynamic", a filter "apps_included" with split_app false ends up empty with global
    // mode on.
    setSplitFilter(*controller, QString());
    core::spawnGuarded(setGlobalMode(*controller, true));
}

void setProxyPreferred(VpnController& controller, bool value) {
    if (value == controller.proxyPreferred()) return;
    controller.setProxyPreferredValue(value);
    if (auto* store = controller.preferences())
        core::spawnGuarded([](QCoro::Task<bool> write) -> QCoro::Task<> {
            co_await write;
        }(store->setPreferenceBool(kRoutingProxyPreferredKey, value)));
    controller.notifyListeners();
}

QString splitFilter(VpnController& controller) {
    // The controller's own filter counts only when splitting is configurable. Otherwise it is
    // ignored, and the global flag alone decides between no filter and "domain_included".
    if (splitFlags().splitModeConfigurable) return controller.splitModeFilter();
    return isGlobalMode(controller) ? QString() : kRoutingIncluded;
}

void setSplitFilter(VpnController& controller, const QString& value) {
    if (value == controller.splitModeFilter()) return;
    controller.setSplitModeFilterValue(value);
    // What is stored is the effective filter, not `value`: when splitting is not configurable, a
    // controller outside global mode stores "domain_included" even for an empty value.
    storeRoutingPreference(controller, kRoutingSplitFilterKey, splitFilter(controller));
    controller.notifyListeners();
}

QString routingScope(VpnController& controller) {
    // A filter alone is enough for "split": in a configurable setup, a controller with the global
    // flag on and the filter "domain_excluded" is still split.
    return !isGlobalMode(controller) || !splitFilter(controller).isEmpty()
               ? QStringLiteral("split")
               : QStringLiteral("global");
}

bool usesProxyMethod(VpnController& controller) {
    // Outside global mode the proxy is used even when it is not preferred, in line with the mode
    // list, which has no split mode for "tun".
    return proxyMethodAvailable() &&
           (controller.proxyPreferred() || isWindows7Host() || !isGlobalMode(controller));
}

QString tunnelMethodName(VpnController& controller) {
    const QString method = usesProxyMethod(controller) ? QStringLiteral("proxy")
                           : packetTunnelAvailable()   ? QStringLiteral("net_ext")
                                                       : QStringLiteral("tun");
    // The result has to match the names built in availableTunnelModes(), because modes are looked
    // up and compared by it. With the proxy available, global mode off and the filter
    // "domain_excluded", it is "split_proxy_domain_excluded"; in global mode without a filter or
    // proxy preference it can be "global_tun".
    QString name = routingScope(controller) + QLatin1Char('_') + method;
    const QString filter = splitFilter(controller);
    if (!filter.isEmpty()) name += QLatin1Char('_') + filter;
    return name;
}

}  // namespace kestro::connection
