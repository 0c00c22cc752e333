/*
 * Loads the portal's sites for the current language and stores them in the translator.
 * `loadTopSites` hands the request to `loadWebContentList`, whose callback builds and stores the
 * map; the outcome then decides between notifying listeners, doing nothing and reporting an error.
 * After an install the first logos of each category may be fetched ahead.
 */
#include "app/engagement/top_sites.h"

#include "app/core/base/app_log.h"
#include "app/core/base/service_registry.h"
#include "app/core/config/remote_config.h"
#include "app/core/config/translator.h"
#include "app/core/routing/app_router.h"
#include "app/engagement/web_content_load.h"
#include "app/service/api_client.h"
#include "app/service/freshness_marks.h"
#include "app/ui_kit/network_image_cache.h"

#include <QPointer>

namespace kestro::engagement {

namespace {

const core::Logger topSitesLog("TopSites");

bool topSitesScreenShown() {
    auto* router = core::AppRouter::current();
    return router && router->contextWidget();
}

}  // namespace

// The remote value counts logos per category: 3 with only two sites listed takes both. A missing
// value, zero, a negative number or text that is no number turns this off.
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
    WebContentLoad load;
    load.key = kTopSitesContentKey;
    load.request.language = language;
    load.request.contentType = kTopSitesContentType;
    load.freshness.language = language;
    // A forced load leaves the server's freshness mark out of the decision.
    load.freshness.useServerMark = !force;
    QPointer<core::Translator> owner(&translator);
    core::TopSitesMapPtr built;
    // `built` is captured by reference and lives in this coroutine's frame, which is suspended
    // while the callback runs. The language is the one read before the wait, so a switch meanwhile
    // cannot file the sites under the wrong one.
    auto loadingList = loadWebContentList(std::move(load), [&, owner, language](const auto& items) {
        built = buildTopSites(items, WebContentAudience::current());
        if (owner) owner->topSitesByLanguage.insert(language, built);
    });
    const WebContentLoadOutcome outcome = co_await loadingList;
    // Must come before any further use of `translator`, a plain reference that does not keep its
    // object alive.
    if (!owner) co_return;
    if (outcome.result == WebContentLoadResult::Installed) {
        translator.notifyListeners();
        // `built` is dereferenced unchecked, so Installed has to mean that the callback ran.
        precacheTopSiteLogos(*built);
        co_return;
    }
    if (outcome.result == WebContentLoadResult::Fresh) co_return;
    core::Error error;
    // This case carries its own code and no message, and is the one logged here; other failures
    // pass on the load's error text.
    if (outcome.result == WebContentLoadResult::Incomplete) {
        error.code = QStringLiteral("top_sites_incomplete");
        topSitesLog.warning(
            QStringLiteral("a top-sites answer held an element that is no object; the sites "
                           "held before stay"));
    } else {
        error.code = QStringLiteral("top_sites");
        error.message = outcome.error;
    }
    translator.handleTranslationLoadError(std::move(error));
}

}  // namespace kestro::engagement
