#include "app/connection/tray_connection.h"

#include "app/connection/node_controller.h"
#include "app/connection/vpn_controller.h"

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
    facts.selectedRegion = [nodes = std::move(nodes)] {
        const NodeController* selection = nodes ? nodes() : nullptr;
        return selection ? selection->selection.value(QStringLiteral("region")).toString()
                         : QString();
    };
    facts.disconnectVpn = []() -> QCoro::Task<> {
        if (auto* controller = vpnController()) co_await disconnectVpn(*controller);
    };
    return facts;
}

}  // namespace kestro::connection
