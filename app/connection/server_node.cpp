/*
 * Converts VPN nodes between JSON objects and the ServerNode struct, and tells whether two entries
 * mean the same node. Reading assigns the fields one after another into a node the caller already
 * holds, so an exception ends it without losing the earlier ones. Writing uses the same key names,
 * which lets the reader take the stored form too.
 */
#include "app/connection/server_node.h"

#include <cmath>
#include <exception>

namespace kestro::connection {

namespace {

using core::Json;

// A missing key and a null both give none, while an empty string stays a present, empty text.
std::optional<QString> nodeText(const Json& object, const char* key) {
    if (!object.contains(key) || object.at(key).is_null()) return std::nullopt;
    return core::jsonText(object.at(key));
}

Json nodeTextOrNull(const std::optional<QString>& value) {
    return value ? Json(core::toStd(*value)) : Json(nullptr);
}

// Going through double accepts forms such as "1e3" (1000) and "12.9" (12, the cast drops the
// fraction). The bounds lie just inside the qint64 limit of about 9.22e18, because casting a
// double beyond that limit is undefined.
qint64 nodeMaxOnline(const std::optional<QString>& text) {
    if (!text) return 0;
    bool ok = false;
    const double value = text->trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value)) return 0;
    if (value >= 9.2e18 || value <= -9.2e18) return 0;
    return static_cast<qint64>(value);
}

void readServerNode(const Json& object, ServerNode& node) {
    // The presence of "mode" decides, not its value: a null "mode" gives no type even when "type"
    // is filled.
    node.type = object.contains("mode") ? nodeText(object, "mode") : nodeText(object, "type");
    node.id = nodeText(object, "id");
    node.name = nodeText(object, "name");
    node.host = nodeText(object, "host");
    node.ip = nodeText(object, "ip");
    node.status_ip = nodeText(object, "status_ip");
    if (!node.status_ip || node.status_ip->isEmpty()) node.status_ip = node.ip;
    node.port = nodeText(object, "port");
    node.region = nodeText(object, "region");
    node.provider = nodeText(object, "provider");
    node.max_online = nodeMaxOnline(nodeText(object, "max_online"));
    node.tls_mode = nodeText(object, "tls_mode");
    node.version = nodeText(object, "version");
    // An empty object gives an empty map, whereas a missing value or another shape leaves the
    // versions at none.
    if (object.contains("core_versions") && object.at("core_versions").is_object()) {
        QMap<QString, QString> versions;
        for (const auto& [key, value] : object.at("core_versions").items())
            versions.insert(core::fromStd(key), core::jsonText(value));
        node.core_versions = versions;
    }
    node.dns_protocol = nodeText(object, "dns_protocol");
    node.linkup_limit = nodeText(object, "linkup_limit");
    node.linkdown_limit = nodeText(object, "linkdown_limit");
    // None never equals a text, so a missing key reads as false, as does any spelling other than
    // "true".
    node.ipv6_enable = nodeText(object, "ipv6_enable") == QStringLiteral("true");
    node.status = nodeText(object, "status");
    // Needs `status` from the line before: an offline node is disabled even when "disable" says
    // "false".
    node.disable = nodeText(object, "disable") == QStringLiteral("true") ||
                   node.status == QStringLiteral("offline");
    if (const auto isp = nodeText(object, "isp")) {
        // "a, ,b" becomes the two parts "a" and "b". A text of commas alone gives a present but
        // empty list, not none.
        QStringList parts;
        for (const auto& part : isp->split(QLatin1Char(','))) {
            const QString trimmed = part.trimmed();
            if (!trimmed.isEmpty()) parts.push_back(trimmed);
        }
        node.isp = parts;
    }
}

}  // namespace

ServerNode serverNodeFromJson(const Json& object) {
    ServerNode node;
    if (!object.is_object()) return node;
    try {
        readServerNode(object, node);
    } catch (const std::exception&) {
        // the fields read so far stay
    }
    return node;
}

Json serverNodeToJson(const ServerNode& node) {
    Json versions = nullptr;
    if (node.core_versions) {
        versions = Json::object();
        for (auto it = node.core_versions->begin(); it != node.core_versions->end(); ++it)
            versions[core::toStd(it.key())] = core::toStd(it.value());
    }
    // Joined with the same comma the reader splits at; an empty list is written as an empty text
    // and so stays distinct from null.
    const Json isp = node.isp ? Json(core::toStd(node.isp->join(QLatin1Char(',')))) : Json(nullptr);
    return Json{{"type", nodeTextOrNull(node.type)},
                {"id", nodeTextOrNull(node.id)},
                {"name", nodeTextOrNull(node.name)},
                {"host", nodeTextOrNull(node.host)},
                {"ip", nodeTextOrNull(node.ip)},
                {"status_ip", nodeTextOrNull(node.status_ip)},
                {"port", nodeTextOrNull(node.port)},
                {"region", nodeTextOrNull(node.region)},
                {"provider", nodeTextOrNull(node.provider)},
                {"max_online", node.max_online},
                {"tls_mode", nodeTextOrNull(node.tls_mode)},
                {"version", nodeTextOrNull(node.version)},
                {"core_versions", versions},
                {"dns_protocol", nodeTextOrNull(node.dns_protocol)},
                {"linkup_limit", nodeTextOrNull(node.linkup_limit)},
                {"linkdown_limit", nodeTextOrNull(node.linkdown_limit)},
                {"ipv6_enable", node.ipv6_enable},
                {"disable", node.disable},
                {"status", nodeTextOrNull(node.status)},
                {"isp", isp}};
}

bool sameNode(const ServerNode& a, const ServerNode& b) {
    // Two missing values compare equal, so nodes that both lack a port can still match. Name,
    // status and test results play no part, unlike in operator==.
    return a.id == b.id && a.host == b.host && a.ip == b.ip && a.port == b.port;
}

}  // namespace kestro::connection
