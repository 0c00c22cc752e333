#pragma once

#include "app/core/config/top_sites_map.h"
#include "app/engagement/web_contents.h"

#include <QCoroTask>
#include <QString>

#include <vector>

namespace kestro::engagement {

inline const QString kTopSitesContentKey = QStringLiteral("top_sites");
inline const QString kTopSitesContentType = QStringLiteral("top-sites");
inline const QString kFeaturedTopSites = QStringLiteral("featured");

// Loads the top sites of the translator's current language into its map when they were
// never loaded or the server changed them since (`force`: unless a load runs). A failed or
// partial answer keeps the sites held before. Never throws.
QCoro::Task<> loadTopSites(bool force = false);

// The categories of fetched items: items for this app and channel, promoted ones under
// "featured" first, the others in the order of first appearance; a repeated title and link
// is listed once per category and passes its restriction flag on to the first.
[[nodiscard]] core::TopSitesMapPtr buildTopSites(const std::vector<WebContentItem>& items,
                                                 const WebContentAudience& audience);

// The server record as the portal keeps it: title as text, links rewritten, only the first
// of several links.
[[nodiscard]] core::TopSiteRecord normaliseTopSite(const WebContentItem& item);

// Starts loading the first logos of every category into the image cache, as many as the
// remote value "top_sites_precache_images" says (none when it is missing or no number).
void precacheTopSiteLogos(const core::TopSitesMap& sites);

}  // namespace kestro::engagement
