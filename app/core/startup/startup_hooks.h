#pragma once

#include "app/connection/pages/home_page.h"
#include "app/ui_kit/tray_controller.h"

namespace kestro::core {

// Plugs the start-up flow and the subsystems above the core into the layers below them: the
// "/init" and home screens, the consent's continuation, the kit's reload buttons, the theme
// chooser, the translator's language switch and the router's
// and account state's questions. Hooks whose owner is not built yet stay at their defaults
// and are listed in waiting_hooks.h.
void installStartupHooks();

// The hooks of every execution context, interface or background run: the steps of applying
// a configuration (notifications and menus included), the device facts, the configuration
// ports of the service road and the tunnel state host discovery asks for. Run by
// registerServices.
void installServiceHooks();

// What the tray shows of the tunnel and the node selection, handed to it when it is set up.
[[nodiscard]] ui_kit::TrayConnection trayConnectionFacts();

// What the home screen is built with.
[[nodiscard]] connection::HomeScreenHooks homeScreenHooks();

}  // namespace kestro::core
