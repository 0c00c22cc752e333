#pragma once

#include <array>

namespace kestro::core {

// A hook whose owner is not built yet, and the subsystem it waits for.
struct WaitingHook {
    const char* hook;       // "<structure>.<member>", as the wiring check names it
    const char* subsystem;  // the subsystem that will set it
};

// The one list of hooks that the composition root leaves at their defaults because the
// subsystem that owns them is not built yet. Every other hook is set when the application
// has started, and the wiring test holds the two against each other: a hook set by its
// subsystem leaves this list in the same change.
inline constexpr std::array kWaitingHooks = {
    WaitingHook{"RouteHooks.phoneEntryFromRouteArgs", "sign-in (account)"},
    WaitingHook{"AccountHooks.forceLogout", "sign-in (account)"},
    WaitingHook{"RouteHooks.deleteAccount", "account deletion (account)"},
    WaitingHook{"AccountHooks.findPlanAccess", "plans (membership)"},
    WaitingHook{"AccountHooks.resetPlans", "plans (membership)"},
    WaitingHook{"AccountHooks.refreshCheckInStatus", "plans (membership)"},
    WaitingHook{"RouteHooks.openLink", "links and ads (engagement)"},
    WaitingHook{"KitEnvironment.openLink", "links and ads (engagement)"},
    WaitingHook{"RemoteConfigSteps.loadAds", "links and ads (engagement)"},
    WaitingHook{"RemoteConfigSteps.clearFailedAdUnits", "links and ads (engagement)"},
    WaitingHook{"AccountHooks.preloadAds", "links and ads (engagement)"},
    WaitingHook{"TranslatorHooks.precacheImage", "links and ads (engagement)"},
    WaitingHook{"DiscoveryPorts.failedAdUnits", "links and ads (engagement)"},
    WaitingHook{"AccountHooks.clearChatToken", "support chat"},
    WaitingHook{"RemoteConfigSteps.refreshInAppMessages", "in-app messages (engagement)"},
    WaitingHook{"AccountHooks.refreshInAppMessages", "in-app messages (engagement)"},
    WaitingHook{"AccountHooks.readMessageReadState", "in-app messages (engagement)"},
    WaitingHook{"RemoteConfigSteps.loadTours", "product tours (engagement)"},
    WaitingHook{"RemoteConfigSteps.scheduleConfiguredNotifications",
                "scheduled notifications (engagement)"},
    WaitingHook{"RouteHooks.menuItemRoute", "server-driven menus (connection)"},
    WaitingHook{"RouteHooks.showNotice", "server-driven menus (connection)"},
    WaitingHook{"RouteHooks.toursReset", "server-driven menus (connection)"},
    WaitingHook{"RemoteConfigSteps.loadMenuConfig", "server-driven menus (connection)"},
    WaitingHook{"AccountHooks.loadMenuGroups", "server-driven menus (connection)"},
    WaitingHook{"RouteHooks.wrapShell", "navigation shell (connection)"},
    WaitingHook{"RouteHooks.repairNetwork", "network repair (connection)"},
    WaitingHook{"KitEnvironment.failedFlagCodes", "node list (connection)"},
    WaitingHook{"TrayConnection.regionName", "node list (connection)"},
    WaitingHook{"RemoteConfigSteps.refreshRegionNames", "node list (connection)"},
    WaitingHook{"RemoteConfigSteps.applySplitConfig", "routing modes (connection)"},
    WaitingHook{"AccountHooks.pushCredentialsToVpn", "tunnel credentials (connection)"},
    WaitingHook{"RouteHooks.backupDomain", "backup-domain page (interface kit)"},
};

}  // namespace kestro::core
