/*
 * Turns fetched web content into the category lists of the sites portal. `buildTopSites` drops
 * items meant for another app or channel, normalises the rest and files each under its categories.
 * One record is shared by all the categories it appears in, so a change to it shows in each of
 * them. Categories keep the order in which they were first met, apart from the featured one, which
 * leads.
 */
#include "app/engagement/top_site_catalog.h"

#include "app/core/config/remote_config.h"
#include "app/engagement/parental_lock_state.h"

#include <QHash>

#include <memory>

namespace kestro::engagement {

namespace {

using BuildingSite = std::shared_ptr<core::TopSiteRecord>;

// `sites` holds the display order and `byKey` finds repeats; a site must be added to both
// together.
struct BuildingCategory {
    QString name;
    QList<BuildingSite> sites;
    QHash<QString, BuildingSite> byKey;  // title followed by the link -> the listed site
};

// A promoted site with the field "News | Sport||" gives "featured", "News", "Sport": parts are
// trimmed and empty ones skipped.
QStringList topSiteCategoriesOf(const core::TopSiteRecord& site, bool promoted) {
    QStringList categories;
    if (promoted) categories.append(kFeaturedTopSites);
    const QString field = htmlToText(contentFieldText(site, "field_category"));
    for (const QString& part : field.split(QLatin1Char('|'))) {
        const QString name = part.trimmed();
        if (!name.isEmpty()) categories.append(name);
    }
    return categories;
}

QString topSiteKey(const core::TopSiteRecord& site) {
    return contentFieldText(site, "title") + contentFieldText(site, "field_links");
}

}  // namespace

core::TopSiteRecord normaliseTopSite(const WebContentItem& item) {
    // An item that is no object becomes an empty one, so the member access below stays valid.
    core::TopSiteRecord site = item.is_object() ? item : core::Json::object();
    if (const auto logo = site.find("field_logo"); logo != site.end()) {
        const auto rewritten = rewriteWebContentLinks(*logo, false, false);
        *logo = rewritten ? core::Json(core::toStd(*rewritten)) : core::Json(nullptr);
    }
    const auto links = site.find("field_links");
    if (links != site.end() && links->is_string()) {
        // Cut before the rewriting, so that it sees a single link: "one|two" becomes "one".
        const QString first = core::jsonText(*links).section(QLatin1Char('|'), 0, 0);
        const auto rewritten = rewriteWebContentLinks(core::Json(core::toStd(first)), false, true);
        site["field_links"] = rewritten ? core::Json(core::toStd(*rewritten)) : core::Json(nullptr);
    } else {
        // The member exists afterwards in either case, as null when there was no text to take a
        // link from.
        site["field_links"] = nullptr;
    }
    site["title"] = core::toStd(htmlToText(contentFieldText(item, "title")));
    if (const auto body = site.find("body"); body != site.end()) {
        const auto rewritten = rewriteWebContentLinks(*body, true);
        *body = rewritten ? core::Json(core::toStd(*rewritten)) : core::Json(nullptr);
    }
    return site;
}

core::TopSitesMapPtr buildTopSites(const std::vector<WebContentItem>& items,
                                   const WebContentAudience& audience) {
    std::vector<BuildingCategory> categories;
    QHash<QString, size_t> positions;
    // Placed at index 0 before any item is read, so it leads even when the first promoted item
    // comes last.
    categories.push_back({kFeaturedTopSites, {}, {}});
    positions.insert(kFeaturedTopSites, 0);

    for (const auto& item : items) {
        if (!isForThisApp(item, audience.brandKey)) continue;
        if (!isForThisChannel(item, audience.channel)) continue;
        auto site = std::make_shared<core::TopSiteRecord>(normaliseTopSite(item));
        const bool promoted =
            site->contains("promote") && core::isTruthyConfigValue((*site)["promote"]);
        // Built from the normalised record, so items that differ only in their further links count
        // as repeats.
        const QString key = topSiteKey(*site);
        const bool flagged = hasRestrictedCategoryFlag(*site);
        for (const QString& name : topSiteCategoriesOf(*site, promoted)) {
            auto position = positions.constFind(name);
            if (position == positions.constEnd()) {
                position = positions.insert(name, categories.size());
                categories.push_back({name, {}, {}});
            }
            // Taken after the `push_back` above, which may move the vector's elements; `positions`
            // stores indexes for the same reason.
            auto& category = categories[*position];
            // The first record wins. If it is listed under "News" and "Sport" and a flagged repeat
            // comes under "News" alone, the flag lands on the shared record and so counts in both.
            const auto listed = category.byKey.constFind(key);
            if (listed == category.byKey.constEnd()) {
                category.byKey.insert(key, site);
                category.sites.append(site);
            } else if (flagged && !hasRestrictedCategoryFlag(**listed)) {
                (**listed)["field_category_restricted"] = "true";
            }
        }
    }

    auto built = std::make_shared<core::TopSitesMap>();
    for (auto& category : categories) {
        // Only the featured category can be empty, as the others are created together with their
        // first site.
        if (category.name == kFeaturedTopSites && category.sites.isEmpty()) continue;
        core::TopSiteList sites;
        sites.reserve(category.sites.size());
        for (const auto& site : category.sites) sites.append(site);
        built->categories.push_back({category.name, std::move(sites)});
    }
    return built;
}

}  // namespace kestro::engagement
