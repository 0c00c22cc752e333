#pragma once

#include "app/core/base/hook.h"

#include <vector>

namespace kestro::core {

// Every hook of every hook structure of the calling execution context, and whether it is set:
// routing, the interface kit, the account state, the translator, the configuration steps,
// the tray, consent, the home screen, device facts, the theme, host discovery, the public
// address lookup, the configuration ports and the route value types.
[[nodiscard]] std::vector<HookState> hookInventory();

}  // namespace kestro::core
