/*
 * Fills a table of callbacks through which the tray reads the tunnel state and the selected
 * region, and can switch the tunnel off. Nothing is captured but the `nodes` getter, so
 * controllers are looked up at call time and a missing one gives a neutral value. The callbacks
 * may therefore outlive both controllers.
 */
#include "app/connection/tray_connection.h"

#include "app/connection/node_controller.h"
#include "app/connection/vpn_controller.h"
#include "app/core/config/translator.h"

namespace kestro::connection {

ui_kit::TrayConnection trayConnection(std::function<const NodeController*()> nodes) {
    ui_kit::TrayConnection facts;
    facts.connected = [] {
        const auto* controller = vpnController();
        return controller && controller->connected;
    };
    facts.tunnelStatus = [] {
        const auto* controller = vpnController();
        return controller ? controller->tunnelStatus : 0;
    };
    facts.internetChecksRunning = [] {
        const auto* controller = vpnController();
        return controller && controller->runningInternetChecks > 0;
    };
    facts.failureActionDisconnects = [] { return internetTestSettings().disconnectOnTestFail; };
    facts.selectedRegion = [nodes] {
        const NodeController* held = nodes ? nodes() : nullptr;
        return held && held->selection ? held->selection->region : QString();
    };
    // The region names of the interface language, as the node list last fetched them.
    facts.regionName = [nodes](const QString& code) -> std::optional<QString> {
        // Gives no name in three cases: no node controller, no names held for the current
        // language, or a code that language lacks. Testing the iterators keeps an unknown code
        // apart from a name that is empty.
        const NodeController* held = nodes ? nodes() : nullptr;
        if (!held) return std::nullopt;
        const auto names = held->regionNames.constFind(core::translatorOf().language());
        if (names == held->regionNames.constEnd()) return std::nullopt;
        const auto name = names->constFind(code);
        if (name == names->constEnd()) return std::nullopt;
        return *name;
    };
    facts.disconnectVpn = []() -> QCoro::Task<> {
        auto* controller = vpnController();
        if (!controller) co_return;
        auto off = disconnectVpn(*controller);
        co_await off;
    };
    return facts;
}

}  // namespace kestro::connection
