#include "app/engagement/top_sites.h"

#include "app/core/base/app_log.h"
#include "app/core/base/service_registry.h"
#include "app/core/config/remote_config.h"
#include "app/core/config/translator.h"
#include "app/core/routing/app_router.h"
#include "app/service/api_client.h"
#include "app/service/freshness_marks.h"
#include "app/ui_kit/network_image_cache.h"

namespace kestro::engagement {

namespace {

const core::Logger topSitesLog("TopSites");

bool topSitesScreenShown() {
    auto* router = core::AppRouter::current();
    return router && router->contextWidget();
}

}  // namespace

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
