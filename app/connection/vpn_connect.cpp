#include "app/connection/vpn_connect.h"

#include "app/connection/vpn_controller.h"
#include "app/core/base/async.h"

#include <QPointer>

namespace kestro::connection {

QCoro::Task<> connectVpn(VpnController& controller, bool) {
    QPointer<VpnController> self(&controller);
    auto locking = connectionLock().lock();
    auto lock = co_await locking;
    if (!self) co_return;
    auto on = invokeVpnMethod(QStringLiteral("on"), {}, self.data());
    co_await on;
}

}  // namespace kestro::connection
