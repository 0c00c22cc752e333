/*
 * Searches the categories in stored order; among equal names find() returns the first, while
 * names() repeats each one.
 */
#include "app/core/config/top_sites_map.h"

namespace kestro::core {

const TopSiteList* TopSitesMap::find(const QString& name) const {
    for (const auto& category : categories) {
        if (category.name == name) return &category.sites;
    }
    return nullptr;
}

QStringList TopSitesMap::names() const {
    QStringList names;
    for (const auto& category : categories) names.append(category.name);
    return names;
}

}  // namespace kestro::core
