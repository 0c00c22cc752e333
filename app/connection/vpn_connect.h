#pragma once

#include <QCoroTask>

namespace kestro::connection {

class VpnController;

// Switches the tunnel on under the connection lock. For now it sends "on" alone: the pushes
// before it, the status poll and the internet test come with the connect flow.
QCoro::Task<> connectVpn(VpnController& controller, bool reconnect = false);

}  // namespace kestro::connection
