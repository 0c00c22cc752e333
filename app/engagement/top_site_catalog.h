#pragma once

#include "app/core/config/top_sites_map.h"
#include "app/engagement/web_contents.h"

#include <QString>

#include <vector>

namespace kestro::engagement {

inline const QString kFeaturedTopSites = QStringLiteral("featured");

// The categories of fetched items: items for this app and channel, promoted ones under
// "featured" first, the others in the order of first appearance; a repeated title and link
// is listed once per category and passes its restriction flag on to the first.
[[nodiscard]] core::TopSitesMapPtr buildTopSites(const std::vector<WebContentItem>& items,
                                                 const WebContentAudience& audience);

// The server record as the portal keeps it: title as text, links rewritten, only the first
// of several links.
[[nodiscard]] core::TopSiteRecord normaliseTopSite(const WebContentItem& item);

}  // namespace kestro::engagement
