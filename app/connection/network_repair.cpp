#include "app/connection/network_repair.h"

#include "app/connection/vpn_controller.h"
#include "app/platform/connectivity.h"

namespace kestro::connection {

// The native repair and its result dialog come with the connectivity watch; until then the
// tunnel is switched off and the answer is whether a connection exists.
QCoro::Task<bool> repairNetwork() {
    if (auto* controller = vpnController()) co_await disconnectVpn(*controller);
    co_return !platform::connectivity().currentKinds().contains(QStringLiteral("none"));
}

}  // namespace kestro::connection
