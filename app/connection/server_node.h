#pragma once

#include "app/core/base/json.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestro::connection {

// One VPN server of the node list. Texts are none when the server sent no value; the last
// five fields hold latency-test results and are neither stored nor written out.
struct ServerNode {
    std::optional<QString> type;
    std::optional<QString> id;
    std::optional<QString> name;
    std::optional<QString> host;
    std::optional<QString> ip;
    std::optional<QString> status_ip;
    std::optional<QString> port;
    std::optional<QString> region;
    std::optional<QString> provider;
    qint64 max_online = 0;
    std::optional<QString> tls_mode;
    std::optional<QString> version;
    std::optional<QMap<QString, QString>> core_versions;
    std::optional<QString> dns_protocol;
    std::optional<QString> linkup_limit;
    std::optional<QString> linkdown_limit;
    bool ipv6_enable = false;
    bool disable = false;
    std::optional<QString> status;
    std::optional<QStringList> isp;

    qint64 testStartedAt = 0;
    qint64 testTotalMs = 0;
    qint64 serverDelayMs = 0;
    std::optional<qint64> ispPenaltyMs;
    std::optional<QString> testError;

    bool operator==(const ServerNode&) const = default;
};

// Reads a node object of the server (or the stored form); a value that breaks the reading
// leaves the fields after it unset.
[[nodiscard]] ServerNode serverNodeFromJson(const core::Json& object);
// The 20 stored keys, in order; missing values as null.
[[nodiscard]] core::Json serverNodeToJson(const ServerNode& node);

// Equal `id`, `host`, `ip` and `port`.
[[nodiscard]] bool sameNode(const ServerNode& a, const ServerNode& b);

}  // namespace kestro::connection
