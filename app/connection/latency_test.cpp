#include "app/connection/latency_test.h"

namespace kestro::connection {

QCoro::Task<> testNode(NodeController&, ServerNode) { co_return; }

QCoro::Task<> autoSelectInRegionSilently(NodeController&, QString, QString,
                                         std::vector<ServerNode>) {
    co_return;
}

}  // namespace kestro::connection
