/*
 * Orders and groups region keys for a list, and builds the texts of its node rows. The functions
 * share no state: the output of orderRegionKeys() can go straight into groupRegionKeys(), which
 * keeps the order it is given.
 */
#include "app/connection/region_list_model.h"

#include <algorithm>

namespace kestro::connection {

QString regionGroupKey(const QString& regionKey) {
    // A key without "_" is returned whole: "US_east" gives "us" and "DE" gives "de".
    return regionKey.section(QLatin1Char('_'), 0, 0).toLower();
}

QStringList orderRegionKeys(QStringList keys, const QMap<QString, qint64>& weights) {
    // With weights us_east 5 and de 2, the keys us_east, FR, de become de, us_east, FR. Keys that
    // still compare equal, differing only in case, keep their incoming order because the sort is
    // stable.
    std::stable_sort(keys.begin(), keys.end(), [&weights](const QString& a, const QString& b) {
        const bool aWeighted = weights.contains(a);
        const bool bWeighted = weights.contains(b);
        if (aWeighted != bWeighted) return aWeighted;
        if (aWeighted && weights.value(a) != weights.value(b))
            return weights.value(a) < weights.value(b);
        return a.toLower() < b.toLower();
    });
    return keys;
}

std::vector<RegionGroup> groupRegionKeys(const QStringList& sortedKeys) {
    std::vector<RegionGroup> groups;
    for (const QString& key : sortedKeys) {
        const QString country = regionGroupKey(key);
        // The search covers all groups, since weights can separate regions of one country: us_a,
        // de_a, us_b gives us with both its regions, then de.
        auto group = std::find_if(groups.begin(), groups.end(), [&country](const RegionGroup& g) {
            return g.country == country;
        });
        if (group == groups.end()) {
            groups.push_back(RegionGroup{country, {key}});
        } else {
            group->regions << key;
        }
    }
    return groups;
}

QStringList nodeDiagnosticLines(const ServerNode& node) {
    QStringList lines;
    if (node.disable) lines << QStringLiteral("Disabled");
    if (node.isp && !node.isp->isEmpty())
        lines << QStringLiteral("isp: ") + node.isp->join(QStringLiteral(", "));
    const bool hasTls = node.tls_mode && !node.tls_mode->isEmpty();
    if (hasTls || node.version) {
        QStringList parts;
        if (hasTls) parts << QStringLiteral("tls: ") + *node.tls_mode;
        if (node.version) parts << QStringLiteral("ver: ") + *node.version;
        lines << parts.join(QStringLiteral("  "));
    }
    // A single core version is left out; the line appears from two entries on.
    if (node.core_versions && node.core_versions->size() >= 2) {
        QStringList hops;
        for (auto it = node.core_versions->begin(); it != node.core_versions->end(); ++it) {
            hops << it.key() + QLatin1Char(' ') + it.value();
        }
        lines << QStringLiteral("hops: ") + hops.join(QStringLiteral(", "));
    }
    // A total of 0 or less drops the whole timing line, including the delay and the mismatch.
    if (node.testTotalMs > 0) {
        QString line = QStringLiteral("total: %1ms  delay: %2ms")
                           .arg(node.testTotalMs)
                           .arg(node.serverDelayMs);
        // The test is for presence, so a penalty of 0 still prints "+0ms".
        if (node.ispPenaltyMs) line += QStringLiteral("  mismatch: +%1ms").arg(*node.ispPenaltyMs);
        lines << line;
    }
    if (node.testError) lines << *node.testError;
    return lines;
}

QString nodeRowTitle(const ServerNode& node) {
    // The fallback applies to absent values only; a name that is present but empty is used as it
    // is.
    QString title = node.name.value_or(node.id.value_or(node.ip.value_or(QString())));
    if (node.provider && !node.provider->isEmpty())
        title += QStringLiteral(" (") + *node.provider + QLatin1Char(')');
    return title;
}

}  // namespace kestro::connection
