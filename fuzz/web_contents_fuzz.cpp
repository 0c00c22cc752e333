// A web-contents answer as the loaders read it: the first line says the host kind ("qvn" for
// an own-TCP host), the rest is the body as the request path decodes it. The items go
// through the ad reader and the top-sites grouping.
#include "app/engagement/ad_record.h"
#include "app/engagement/parental_lock_state.h"
#include "app/engagement/top_site_catalog.h"
#include "app/engagement/web_contents.h"
#include "app/service/api_client.h"
#include "fuzz/support/fuzz_support.h"

#include <QSet>

using namespace kestro;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [kind, body] = fuzz::splitHeaderLine(fuzz::inputBytes(data, size));
    const bool ownTcp = kind.trimmed() == "qvn";
    const auto decoded = service::decodeJsonBody(service::decodeBody(body, "application/json"));
    if (!decoded.answer) return 0;
    const auto list = engagement::webContentsFromAnswer(*decoded.answer, ownTcp);
    for (const auto& item : list.items) {
        FUZZ_CHECK(item.is_object());
        const auto ad = engagement::adRecordFromItem(item);
        if (!ad) continue;
        FUZZ_CHECK(ad->frequency >= 1 && ad->displayTime >= 0 && ad->autoDismissTime >= 0);
        FUZZ_CHECK(ad->extraConfig && ad->extraConfig->is_object());
        FUZZ_CHECK(!ad->regions.isEmpty());
    }
    const engagement::WebContentAudience audience{"brix", "seo", "2.0.0"};
    const auto sites = engagement::buildTopSites(list.items, audience);
    FUZZ_CHECK(sites);
    QSet<QString> names;
    for (const auto& category : sites->categories) {
        FUZZ_CHECK(!category.name.isEmpty() && !names.contains(category.name));
        names.insert(category.name);
        FUZZ_CHECK(!category.sites.isEmpty());
        for (const auto& site : category.sites) {
            FUZZ_CHECK(site && site->is_object() && site->at("title").is_string());
            (void)engagement::hasRestrictedCategoryFlag(*site);
            (void)engagement::isAgeRestrictedSite(*site);
        }
    }
    if (!sites->isEmpty() && sites->categories.front().name != engagement::kFeaturedTopSites)
        FUZZ_CHECK(!sites->contains(engagement::kFeaturedTopSites));
    if (!list.complete) FUZZ_CHECK(!ownTcp);
    return 0;
}
