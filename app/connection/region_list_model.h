#pragma once

#include "app/connection/server_node.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <vector>

namespace kestro::connection {

// The regions of one country key (a region key up to its first "_", lower-cased), in order.
struct RegionGroup {
    QString country;
    QStringList regions;
};

// The country key of a region key.
[[nodiscard]] QString regionGroupKey(const QString& regionKey);
// Lowest weight first; regions without a weight last; ties by lower-cased key.
[[nodiscard]] QStringList orderRegionKeys(QStringList keys, const QMap<QString, qint64>& weights);
// Groups sorted keys by country key, groups in the order of their first region.
[[nodiscard]] std::vector<RegionGroup> groupRegionKeys(const QStringList& sortedKeys);
// The diagnostic lines of an admin's node row, in order; the first is "Disabled" for a
// disabled node.
[[nodiscard]] QStringList nodeDiagnosticLines(const ServerNode& node);
// An admin node row's title when names are not masked: name (else id, else ip) and
// " (provider)" when there is one.
[[nodiscard]] QString nodeRowTitle(const ServerNode& node);

}  // namespace kestro::connection
