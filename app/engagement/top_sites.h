#pragma once

#include "app/core/config/top_sites_map.h"
#include "app/engagement/top_site_catalog.h"

#include <QCoroTask>
#include <QString>

namespace kestro::engagement {

inline const QString kTopSitesContentKey = QStringLiteral("top_sites");
inline const QString kTopSitesContentType = QStringLiteral("top-sites");

// Loads the top sites of the translator's current language into its map when they were
// never loaded or the server changed them since (`force`: unless a load runs). A failed or
// partial answer keeps the sites held before. Never throws.
QCoro::Task<> loadTopSites(bool force = false);

// Starts loading the first logos of every category into the image cache, as many as the
// remote value "top_sites_precache_images" says (none when it is missing or no number).
void precacheTopSiteLogos(const core::TopSitesMap& sites);

}  // namespace kestro::engagement
