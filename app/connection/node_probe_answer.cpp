/*
 * Reads a node's raw probe answer, text headers followed by a JSON body, into the node's fields.
 * The body counts only if its "t" echoes the node's host; until that check has passed the node is
 * left untouched. After it, the plain fields are overwritten even when the answer lacks them,
 * whereas the core versions are replaced only if the answer names some.
 */
#include "app/connection/node_probe_answer.h"

#include "app/core/base/json.h"

#include <QStringList>

#include <cmath>

namespace kestro::connection {

namespace {

std::optional<QString> probeAnswerText(const core::Json& answer, const char* key) {
    const auto it = answer.find(key);
    if (it == answer.end() || it->is_null()) return std::nullopt;
    return core::jsonText(*it);
}

// A delay beyond this (about 31 years) is no delay a node can mean: read as none.
constexpr double kProbeDelayLimitMs = 1e12;

qint64 truncatedProbeDelay(double value) {
    // The range is tested before the cast, because converting a NaN or a double too large for
    // qint64 is undefined. Fractions are cut towards zero: 42.9 gives 42.
    if (!std::isfinite(value) || std::abs(value) > kProbeDelayLimitMs) return 0;
    return static_cast<qint64>(std::trunc(value));
}

qint64 probeAnswerDelay(const core::Json& answer) {
    const auto it = answer.find("delay");
    if (it == answer.end()) return 0;
    if (it->is_number()) return truncatedProbeDelay(it->get<double>());
    // A delay sent as text is accepted too: " 42.7 " is trimmed, parsed and cut to 42, while
    // "fast" falls through to 0.
    if (it->is_string()) {
        bool ok = false;
        const double value = core::fromStd(it->get<std::string>()).trimmed().toDouble(&ok);
        if (ok) return truncatedProbeDelay(value);
    }
    return 0;
}

void takeProbeCoreVersions(ServerNode& node, const core::Json& answer) {
    const auto tree = answer.find("node_tree");
    if (tree == answer.end() || !tree->is_object()) return;
    QMap<QString, QString> versions;
    for (const auto& [name, member] : tree->items()) {
        if (member.is_object() && member.contains("version")) {
            versions.insert(core::fromStd(name), core::jsonText(member["version"]));
        }
    }
    if (versions.isEmpty()) return;
    node.core_versions = versions;
    const QString hostname =
        answer.contains("hostname") ? core::jsonText(answer["hostname"]) : QString();
    // The entry named like the answer's hostname supplies the version; failing that, a single
    // entry does. With two entries and no match the version is emptied, since neither can be
    // preferred.
    if (versions.contains(hostname)) {
        node.version = versions.value(hostname);
    } else if (versions.size() == 1) {
        node.version = versions.first();
    } else {
        node.version = std::nullopt;
    }
}

}  // namespace

bool takeProbeAnswer(ServerNode& node, const QByteArray& answer) {
    const QString text = QString::fromUtf8(answer);
    const QStringList pieces = text.split(QStringLiteral("\r\n\r\n"));
    // The body is the piece between the first blank line and the next, if there is one. Without a
    // blank line "{}" stands in, which parses but has no "t" and so is rejected.
    const QString body = pieces.size() < 2 ? QStringLiteral("{}") : pieces.at(1);
    const auto parsed = core::parseJsonObject(body.toUtf8());
    if (!parsed) return false;
    const auto echo = parsed->find("t");
    if (echo == parsed->end() || !echo->is_string() ||
        core::fromStd(echo->get<std::string>()) != node.host.value_or(QString())) {
        return false;
    }
    node.tls_mode = probeAnswerText(*parsed, "tls_mode");
    node.dns_protocol = probeAnswerText(*parsed, "dns_protocol");
    node.linkup_limit = probeAnswerText(*parsed, "linkup_limit");
    node.linkdown_limit = probeAnswerText(*parsed, "linkdown_limit");
    node.ipv6_enable = probeAnswerText(*parsed, "ip6").value_or(QString()) == QLatin1String("true");
    node.serverDelayMs = probeAnswerDelay(*parsed);
    takeProbeCoreVersions(node, *parsed);
    return true;
}

}  // namespace kestro::connection
