#include "app/connection/node_controller.h"

namespace kestro::connection {

NodeController::NodeController(VpnController* vpn, QObject* parent) : QObject(parent), vpn_(vpn) {}

QCoro::Task<> refreshNodeList(NodeController&, bool, std::optional<std::chrono::milliseconds>) {
    co_return;
}

}  // namespace kestro::connection
