#pragma once

#include "app/connection/node_controller.h"

#include <QCoroTask>

namespace kestro::connection {

// Replaces the selection; sets the analytics parameters of the previous node and pushes the
// new node's settings when they differ while the tunnel is off. Neither stores nor notifies.
void setNodeSelection(NodeController& nodes, std::optional<NodeSelection> selection);
// Selects, applies and stores; false when the node settings could not be applied.
QCoro::Task<bool> selectNode(NodeController& nodes, QString type, QString region, ServerNode node);
// While an API host answers: disconnects, forgets the selection and its stored copy.
QCoro::Task<> clearNodeSelection(NodeController& nodes);
// The stored selection and masked labels of the last run.
QCoro::Task<> restoreNodeSelection(NodeController& nodes);
// Checks the selection against the node list after a refresh.
QCoro::Task<> revalidateSelection(NodeController& nodes, bool testSelected,
                                  bool clearWhenEmpty = true);

// The stored form of a selection: {"type", "region", "selected"}.
[[nodiscard]] core::Json nodeSelectionToJson(const NodeSelection& selection);

}  // namespace kestro::connection
