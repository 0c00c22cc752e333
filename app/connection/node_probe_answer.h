#pragma once

#include "app/connection/server_node.h"

#include <QByteArray>

namespace kestro::connection {

// Takes a node's answer to "GET /system/state" (the whole response text) into `node`: the
// body after the first blank line must be a JSON object echoing the node's host as "t".
// False when it is not the node's answer ("server down"); the node is then unchanged.
bool takeProbeAnswer(ServerNode& node, const QByteArray& answer);

}  // namespace kestro::connection
