#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace kestro::connection {

class VpnController;

// Switches the tunnel on under the connection lock: "on", then the status polls until the
// tunnel is up (one at once, at most 30 more), then the internet test in the background.
// None or "0" when the tunnel is on (or already was), else the result code ("2007" when it
// never came up). A call that broke without an answer throws VpnCallFailed.
QCoro::Task<std::optional<QString>> connectVpn(VpnController& controller, bool reconnect = false);

// Switches the tunnel on again after it was switched off to apply a change. When it does not
// come back, everyone is told it is off and VpnController::reconnectFailed carries the code.
QCoro::Task<> reconnectAfterChange(VpnController& controller);

}  // namespace kestro::connection
