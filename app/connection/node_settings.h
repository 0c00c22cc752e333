#pragma once

#include "app/connection/server_node.h"

#include <QCoroTask>
#include <QMap>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace kestro::account {
class UserModel;
}

namespace kestro::connection {

class VpnController;

// The arguments of "set_token": "app", "token", "uid", "device", "version".
using TokenConfig = QMap<QString, QString>;
// The arguments of "set_hive": "ip", "port", "hive", "dnsProtocol", "ipv6Enable",
// "uploadSpeedLimit", "downloadSpeedLimit".
using HiveConfig = QMap<QString, QString>;

[[nodiscard]] TokenConfig buildTokenConfig(const account::UserModel* user);
// The settings of `node` (none: the defaults) with the remote limits; "ip" not yet resolved.
[[nodiscard]] HiveConfig buildHiveConfig(VpnController& controller,
                                         const std::optional<ServerNode>& node);
// The node's TLS mode, else the remote "tls_mode", else "31".
[[nodiscard]] QString tlsModeOf(const std::optional<ServerNode>& node);
// An integer text keeps its form, a decimal one its usual text; anything else gives `fallback`.
[[nodiscard]] std::optional<QString> normalizedNumber(const std::optional<QString>& text);

// "set_token" with the signed-in user's credentials, under the connection lock.
QCoro::Task<> pushTokenConfig(VpnController& controller);
// "set_hive" for `node` (when given), then for the selected node. Runs under the connection
// lock of its caller.
QCoro::Task<> pushHiveConfig(VpnController& controller,
                             std::optional<ServerNode> node = std::nullopt);
// Applies a node change: a connected tunnel goes off, gets the settings and comes on again.
QCoro::Task<> applySelectedNode(VpnController& controller,
                                std::optional<ServerNode> node = std::nullopt);

}  // namespace kestro::connection
