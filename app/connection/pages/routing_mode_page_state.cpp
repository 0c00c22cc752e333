/*
 * Turns a chosen routing mode into changes of the controller's fields, and keeps the popup count
 * and the read-more answer. selectTunnelMode() drives the three setters in the order global,
 * proxy, filter, then applies the result and emits changed(). Each setter logs its own event when
 * it acts. Preference writes and the link check run as spawned coroutines, so a caller gets
 * control back without their results.
 */
#include "app/connection/pages/routing_mode_page_state.h"

#include "app/connection/nodes_tabs.h"
#include "app/connection/routing_modes.h"
#include "app/connection/split_rules.h"
#include "app/connection/vpn_controller.h"
#include "app/core/base/analytics_service.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/base/preference_store.h"
#include "app/core/base/service_registry.h"
#include "app/core/config/remote_config.h"
#include "app/engagement/link_opener.h"

namespace kestro::connection {

namespace {

const QString kRouteModePopupCountKey = QStringLiteral("routeModePopupCount");

}  // namespace

RoutingModePageState::RoutingModePageState(VpnController* controller, QObject* parent)
    : QObject(parent),
      vpn_(controller ? controller : vpnController()),
      preferences_(core::services().find<core::PreferenceStore>()) {}

void RoutingModePageState::initRoutingModePage() {
    loadSplitRouteRules();
    const auto link = core::RemoteConfig::current().value("routing_mode_read_more_link");
    if (!link) {
        readMoreAvailable_ = false;
        return;
    }
    // The page can close while the link check is pending, so the coroutine holds a weak pointer
    // and tests it after resuming. Pointer and task are passed as parameters because those live in
    // the coroutine's frame, whereas captures would die with the temporary lambda.
    QPointer<RoutingModePageState> self(this);
    core::spawnGuarded(
        [](QPointer<RoutingModePageState> self, QCoro::Task<bool> asking) -> QCoro::Task<> {
            const bool available = co_await asking;
            if (!self) co_return;
            self->readMoreAvailable_ = available;
            emit self->changed();
        }(self, engagement::canOpenLink(link)));
}

core::AnalyticsService* RoutingModePageState::analytics() {
    // A lookup that finds nothing is repeated on the next call, so a service registered later is
    // still picked up.
    if (!analytics_) analytics_ = core::services().find<core::AnalyticsService>();
    return analytics_;
}

bool RoutingModePageState::selectTunnelMode(const QString& name) {
    if (!vpn_ || name == tunnelMethodName(*vpn_)) return false;
    const TunnelModes modes = availableTunnelModes();
    // `info` points into `modes`, so the list has to stay alive to the end of this method.
    const TunnelModeInfo* info = findTunnelMode(modes, name);
    // A mode the server no longer offers changes nothing but the filter.
    if (info) selectGlobalMode(info->global);
    // "split_proxy_domain_excluded", for example, gives global false, proxy true and filter
    // "domain_excluded"; a "tun" or "net_ext" mode sets the proxy preference to false.
    if (info && !info->method.isEmpty()) {
        selectProxyPreference(info->method == QLatin1String("proxy"));
    }
    // The filter comes last because its event carries the full mode name, which is derived from
    // the global and proxy fields as well. Logged earlier, it would name a mix of the old and new
    // modes.
    selectSplitFilter(info ? info->filter : QString());
    core::spawnGuarded(applyRoutingMode(*vpn_, true));
    emit changed();
    return true;
}

void RoutingModePageState::selectGlobalMode(bool value) {
    if (!vpn_ || value == isGlobalMode(*vpn_)) return;
    // The field changes before the first suspension; the stored copy follows.
    core::spawnGuarded(setGlobalMode(*vpn_, value));
    if (auto* service = analytics())
        service->logAnalyticsEvent(QStringLiteral("global_mode_change"),
                                   core::Json{{"value", value}});
}

void RoutingModePageState::selectProxyPreference(bool value) {
    if (!vpn_ || value == vpn_->proxyPreferred()) return;
    setProxyPreferred(*vpn_, value);
    if (auto* service = analytics())
        service->logAnalyticsEvent(QStringLiteral("proxy_mode_change"),
                                   core::Json{{"value", vpn_->proxyPreferred()}});
}

void RoutingModePageState::selectSplitFilter(const QString& filter) {
    if (!vpn_) return;
    setSplitFilter(*vpn_, filter);
    if (auto* service = analytics())
        service->logAnalyticsEvent(QStringLiteral("routing_mode_change"),
                                   core::Json{{"value", core::toStd(tunnelMethodName(*vpn_))}});
}

int RoutingModePageState::routeModePopupCount() {
    // The store is read once and the count cached; a missing store or key counts as 0.
    if (!routeModePopupCount_) {
        const auto stored =
            preferences_ ? preferences_->getPreferenceInt(kRouteModePopupCountKey) : std::nullopt;
        routeModePopupCount_ = static_cast<int>(stored.value_or(0));
    }
    return *routeModePopupCount_;
}

bool RoutingModePageState::popupDue() {
    // With a limit of 3 the popup is due at counts 0 to 2 and no longer at 3; a limit of 0
    // suppresses it.
    return routeModePopupCount() < core::RemoteConfig::current().popupDisplayLimit;
}

void RoutingModePageState::countRouteModePopup() {
    // The cached count changes before the write is started, so popupDue() follows at once, even
    // without a store.
    routeModePopupCount_ = closedPopupCount(routeModePopupCount(), notShowAgain_,
                                            core::RemoteConfig::current().popupDisplayLimit);
    if (!preferences_) return;
    core::spawnGuarded([](QCoro::Task<bool> write) -> QCoro::Task<> {
        co_await write;
    }(preferences_->setPreferenceInt(kRouteModePopupCountKey, *routeModePopupCount_)));
}

void RoutingModePageState::toggleShowModes() {
    showModes_ = !showModes_;
    emit changed();
}

}  // namespace kestro::connection
