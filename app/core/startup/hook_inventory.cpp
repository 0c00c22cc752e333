/*
 * Builds one flat list that tells for each hook whether it is set, by reading the hook structures
 * in place and appending their states in a fixed order. It calls none of the hooks. The structures
 * are those of the moment of the call, so a list taken before the installers ran shows their hooks
 * as unset.
 */
#include "app/core/startup/hook_inventory.h"

#include "app/account/account_hooks.h"
#include "app/account/pages/login_page.h"
#include "app/connection/menu_config.h"
#include "app/connection/pages/home_page.h"
#include "app/connection/plan_gate.h"
#include "app/core/base/app_identity.h"
#include "app/core/base/device_facts.h"
#include "app/core/config/config_ports.h"
#include "app/core/config/remote_config_steps.h"
#include "app/core/config/translator.h"
#include "app/core/routing/route_extra_codec.h"
#include "app/core/routing/route_hooks.h"
#include "app/core/startup/app_root.h"
#include "app/core/startup/startup_hooks.h"
#include "app/service/host_discovery.h"
#include "app/service/public_ip.h"
#include "app/ui_kit/kit_environment.h"
#include "app/ui_kit/tray_controller.h"

namespace kestro::core {

namespace {

// The structure name is passed on to hookStates together with the structure. A new hook structure
// needs its own call in hookInventory to appear in the list.
template <typename Hooks>
void appendStates(std::vector<HookState>& states, const Hooks& hooks, const char* structure) {
    auto more = hookStates(hooks, QString::fromLatin1(structure));
    states.insert(states.end(), more.begin(), more.end());
}

}  // namespace

std::vector<HookState> hookInventory() {
    std::vector<HookState> states;
    appendStates(states, routeHooks(), "RouteHooks");
    appendStates(states, ui_kit::kitEnvironment(), "KitEnvironment");
    appendStates(states, account::accountHooks(), "AccountHooks");
    appendStates(states, Translator::instance().hooks, "TranslatorHooks");
    appendStates(states, remoteConfigSteps(), "RemoteConfigSteps");
    // Without a tray a default TrayConnection stands in, so its hooks are still listed instead of
    // dropping out of the result.
    const auto* tray = ui_kit::trayController();
    appendStates(states, tray ? tray->connection : ui_kit::TrayConnection{}, "TrayConnection");
    appendStates(states, consentHooks(), "ConsentHooks");
    appendStates(states, homeScreenHooks(), "HomeScreenHooks");
    appendStates(states, deviceFactSources(), "DeviceFactSources");
    // A single function, not a structure, so its state is added by hand.
    states.push_back(HookState{QStringLiteral("setThemeChooser"), isHookSet(themeChooser())});
    appendStates(states, service::HostDiscovery::current()->ports(), "DiscoveryPorts");
    appendStates(states, service::PublicIpLookup::current()->ports(), "PublicIpPorts");
    appendStates(states, configPortHooks(), "ConfigPortHooks");
    appendStates(states, account::loginQrHooks(), "LoginQrHooks");
    appendStates(states, connection::planGateHooks(), "PlanGateHooks");
    appendStates(states, connection::menuConfigHooks(), "MenuConfigHooks");
    // Not a hook slot but a registration, reported in the same form so that one list covers both.
    states.push_back(HookState{QStringLiteral("registerRouteValueType.PhoneNumber"),
                               isRouteValueTypeRegistered(QStringLiteral("PhoneNumber"))});
    return states;
}

}  // namespace kestro::core
