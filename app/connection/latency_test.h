#pragma once

#include "app/connection/server_node.h"

#include <QCoroTask>
#include <QString>

#include <vector>

namespace kestro::connection {

class NodeController;

// The latency test of one node. Not built yet: it tests nothing.
QCoro::Task<> testNode(NodeController& nodes, ServerNode node);
// A silent automatic choice within one region. Not built yet: it chooses nothing.
QCoro::Task<> autoSelectInRegionSilently(NodeController& nodes, QString type, QString region,
                                         std::vector<ServerNode> candidates);

}  // namespace kestro::connection
