#pragma once

#include "app/core/base/json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace kestro::core {

// One site of the portal's catalogue: the server's record with its links rewritten. A site
// listed in several categories is one object shared by all of them; the parental-lock
// filter tells sites apart by that identity.
using TopSiteRecord = Json;
using TopSitePtr = std::shared_ptr<const TopSiteRecord>;
using TopSiteList = QList<TopSitePtr>;

struct TopSiteCategory {
    QString name;
    TopSiteList sites;
};

// The categories of one language in their order ("featured" first when present). A loaded
// map is never changed: the next load replaces it whole, so one object means one content.
class TopSitesMap {
public:
    std::vector<TopSiteCategory> categories;

    // The category's sites; null when the map has no such category.
    [[nodiscard]] const TopSiteList* find(const QString& name) const;
    [[nodiscard]] bool contains(const QString& name) const { return find(name) != nullptr; }
    [[nodiscard]] QStringList names() const;
    [[nodiscard]] bool isEmpty() const { return categories.empty(); }
};
using TopSitesMapPtr = std::shared_ptr<const TopSitesMap>;

}  // namespace kestro::core
