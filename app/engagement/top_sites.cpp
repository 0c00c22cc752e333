#include "app/engagement/top_sites.h"

#include "app/core/base/app_log.h"
#include "app/core/base/service_registry.h"
#include "app/core/config/remote_config.h"
#include "app/core/config/translator.h"
#include "app/core/routing/app_router.h"
#include "app/engagement/parental_lock_state.h"
#include "app/service/api_client.h"
#include "app/service/freshness_marks.h"
#include "app/ui_kit/network_image_cache.h"

#include <QHash>

#include <memory>

namespace kestro::engagement {

namespace {

const core::Logger topSitesLog("TopSites");

using BuildingSite = std::shared_ptr<core::TopSiteRecord>;

struct BuildingCategory {
    QString name;
    QList<BuildingSite> sites;
    QHash<QString, BuildingSite> byKey;  // title followed by the link -> the listed site
};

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

bool topSitesScreenShown() {
    auto* router = core::AppRouter::current();
    return router && router->contextWidget();
}

}  // namespace

core::TopSiteRecord normaliseTopSite(const WebContentItem& item) {
    core::TopSiteRecord site = item.is_object() ? item : core::Json::object();
    if (const auto logo = site.find("field_logo"); logo != site.end()) {
        const auto rewritten = rewriteWebContentLinks(*logo, false, false);
        *logo = rewritten ? core::Json(core::toStd(*rewritten)) : core::Json(nullptr);
    }
    const auto links = site.find("field_links");
    if (links != site.end() && links->is_string()) {
        const QString first = core::jsonText(*links).section(QLatin1Char('|'), 0, 0);
        const auto rewritten = rewriteWebContentLinks(core::Json(core::toStd(first)), false, true);
        site["field_links"] = rewritten ? core::Json(core::toStd(*rewritten)) : core::Json(nullptr);
    } else {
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
    categories.push_back({kFeaturedTopSites, {}, {}});
    positions.insert(kFeaturedTopSites, 0);

    for (const auto& item : items) {
        if (!isForThisApp(item, audience.brandKey)) continue;
        if (!isForThisChannel(item, audience.channel)) continue;
        auto site = std::make_shared<core::TopSiteRecord>(normaliseTopSite(item));
        const bool promoted =
            site->contains("promote") && core::isTruthyConfigValue((*site)["promote"]);
        const QString key = topSiteKey(*site);
        const bool flagged = hasRestrictedCategoryFlag(*site);
        for (const QString& name : topSiteCategoriesOf(*site, promoted)) {
            auto position = positions.constFind(name);
            if (position == positions.constEnd()) {
                position = positions.insert(name, categories.size());
                categories.push_back({name, {}, {}});
            }
            auto& category = categories[*position];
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
        if (category.name == kFeaturedTopSites && category.sites.isEmpty()) continue;
        core::TopSiteList sites;
        sites.reserve(category.sites.size());
        for (const auto& site : category.sites) sites.append(site);
        built->categories.push_back({category.name, std::move(sites)});
    }
    return built;
}

void precacheTopSiteLogos(const core::TopSitesMap& sites) {
    bool ok = false;
    const int perCategory = core::RemoteConfig::current()
                                .text("top_sites_precache_images", QStringLiteral("0"))
                                .toInt(&ok);
    if (!ok || perCategory <= 0 || !topSitesScreenShown()) return;
    for (const auto& category : sites.categories) {
        const auto count = std::min<qsizetype>(perCategory, category.sites.size());
        for (qsizetype index = 0; index < count; ++index) {
            const QString logo = contentFieldText(*category.sites[index], "field_logo");
            if (!logo.isEmpty()) ui_kit::NetworkImageCache::current().precache(logo);
        }
    }
}

QCoro::Task<> loadTopSites(bool force) {
    auto& translator = core::Translator::instance();
    const QString language = translator.language();
    auto* client = core::services().find<service::ApiClient>();
    if (!client) co_return;
    service::RefreshOptions freshness;
    freshness.language = language;
    freshness.useServerMark = !force;
    if (!service::needsRefresh(*client, kTopSitesContentKey, freshness)) co_return;

    service::setInFlight(*client, kTopSitesContentKey, true);
    WebContentRequest request;
    request.language = language;
    request.contentType = kTopSitesContentType;
    auto fetching = fetchWebContents(*client, std::move(request));
    auto fetched = co_await fetching;
    // The registry keeps the client for the whole context.
    client = core::services().find<service::ApiClient>();
    if (!client) co_return;
    if (!fetched.ok() || !fetched.data().complete) {
        service::setInFlight(*client, kTopSitesContentKey, false);
        core::Error error;
        if (fetched.ok()) {
            error.code = QStringLiteral("top_sites_incomplete");
            topSitesLog.warning(
                QStringLiteral("a top-sites answer held an element that is no object; the sites "
                               "held before stay"));
        } else {
            error.code = QStringLiteral("top_sites");
            error.message = fetched.error().message();
        }
        translator.handleTranslationLoadError(std::move(error));
        co_return;
    }
    service::MarkOptions mark;
    mark.language = language;
    service::markFetched(*client, kTopSitesContentKey, mark);
    auto built = buildTopSites(fetched.data().items, WebContentAudience::current());
    translator.topSitesByLanguage.insert(language, built);
    service::setInFlight(*client, kTopSitesContentKey, false);
    translator.notifyListeners();
    precacheTopSiteLogos(*built);
}

}  // namespace kestro::engagement
