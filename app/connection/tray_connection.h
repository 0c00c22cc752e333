#pragma once

#include "app/ui_kit/tray_controller.h"

#include <functional>

namespace kestro::connection {

class NodeController;

// The tray's view of the tunnel: the registry's VPN controller and the selection of the
// node controller that `nodes` gives, both looked up at each call (the tunnel counts as off
// while there is no controller).
[[nodiscard]] ui_kit::TrayConnection trayConnection(std::function<const NodeController*()> nodes);

}  // namespace kestro::connection
