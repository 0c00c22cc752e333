/*
 * Fills the function slots of lower layers with calls into the connection subsystem and registers
 * two route screens. The slots look up the router, the VPN controller and the shared models when
 * they are called, not at installation, so those objects may be created or replaced later. Slots
 * that start a task spawn it and return without waiting.
 */
#include "app/core/startup/connection_hooks.h"

#include "app/account/account_hooks.h"
#include "app/connection/internet_test.h"
#include "app/connection/network_repair.h"
#include "app/connection/node_controller.h"
#include "app/connection/node_regions.h"
#include "app/connection/node_settings.h"
#include "app/connection/pages/nodes_page.h"
#include "app/connection/pages/routing_mode_page.h"
#include "app/connection/routing_modes.h"
#include "app/connection/vpn_controller.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/config/remote_config_steps.h"
#include "app/core/routing/app_router.h"
#include "app/core/routing/route_hooks.h"
#include "app/core/routing/route_table.h"
#include "app/core/startup/shared_models.h"
#include "app/ui_kit/kit_environment.h"

namespace kestro::core {

void installConnectionHooks() {
    auto& steps = remoteConfigSteps();
    // True only when a router exists and has a context widget; either one missing counts as no
    // screen.
    steps.screenShown = [] {
        auto* router = AppRouter::current();
        return router && router->contextWidget();
    };
    steps.refreshRegionNames = [](QString language, OptionalLimit limit) {
        spawnGuarded(connection::refreshRegionNames(*sharedModels().nodes, std::nullopt, language,
                                                    false, limit));
    };
    // Without a controller the call does nothing, so the account code may call it at any time.
    account::accountHooks().pushCredentialsToVpn = [] {
        if (auto* controller = connection::vpnController())
            spawnGuarded(connection::pushTokenConfig(*controller));
    };
    routeHooks().repairNetwork = connection::askAndRepairNetwork;
    auto& kit = ui_kit::kitEnvironment();
    kit.failedFlagCodes = [] { return sharedModels().nodes->failedFlags.values(); };
    kit.regionMasking = [] { return connection::regionMaskingEnabled(); };
    // Nodes and user are fetched when the route opens, so the page gets the models current at that
    // moment.
    registerRouteScreen(QStringLiteral("nodes"), [](const QVariantMap& arguments, QWidget* parent) {
        const SharedModels& models = sharedModels();
        return new connection::NodesPage(arguments, models.nodes, models.user, parent);
    });
    registerRouteScreen(QStringLiteral("routingMode"),
                        [](const QVariantMap&) { return new connection::RoutingModePage; });
}

}  // namespace kestro::core
