#pragma once

#include "app/connection/node_probe_answer.h"
#include "app/connection/server_node.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kestro::connection {

class NodeController;

// A node under test: the test writes its results into it.
using NodeHandle = std::shared_ptr<ServerNode>;

// Why a node test failed.
struct NodeTestError {
    enum class Kind { Socket, TimedOut, Tls, ServerDown };
    Kind kind = Kind::Socket;
    QString message;  // the node's `testError`
    int osError = 0;
};

using NodeTestSuccess = std::function<void(NodeHandle)>;
using NodeTestFailure = std::function<void(std::optional<NodeTestError>)>;

// Probes one node over TLS ("GET /system/state") and takes its answer into the node. True when
// the node answered correctly. A newer test of the same node makes this one give up with
// "Speed test cancelled" at its next wait.
QCoro::Task<bool> testNode(NodeController& nodes, NodeHandle node, NodeTestSuccess onSuccess = {},
                           NodeTestFailure onFailure = {}, bool firstAttempt = true,
                           std::optional<qint64> startedAt = std::nullopt);

// The probe's request text for `node`, with the query values of this context.
[[nodiscard]] QByteArray nodeProbeRequest(NodeController& nodes, const ServerNode& node);
// Percent-encodes a query value as UTF-8, keeping letters, digits and - _ . ! ~ * ' ( ).
[[nodiscard]] QString encodeProbeValue(const QString& value);

// The selected node's settings before its test, to see what the test changed.
struct TestedSelection {
    QString type;
    QString region;
    std::vector<ServerNode> regionNodes;  // the region's enabled nodes
    ServerNode before;
};

// Tests the selected node; on failure or a requested delay another node of its region may
// replace it silently.
void testSelectedNode(NodeController& nodes);
QCoro::Task<> checkSelectedNodeReachable(NodeController& nodes, TestedSelection tested,
                                         std::optional<NodeTestError> error);
QCoro::Task<> applyTestedSelection(NodeController& nodes, TestedSelection tested, NodeHandle node);

}  // namespace kestro::connection
