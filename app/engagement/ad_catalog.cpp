/*
 * Keeps the fetched ads by language and region and decides which one a region shows next. loadAds
 * fetches a list and has buildLanguageAds sort it into shared records under their regions;
 * pickAdForRegion then narrows a region's list to what the viewer may see and chooses by weight.
 * All state between calls sits in the AdCatalog of the current execution context. A pick leaves
 * the counters alone: adShown advances the rotation and marks the region occupied, so it needs a
 * matching adHidden before the region yields an unforced pick again.
 */
#include "app/engagement/ad_catalog.h"

#include "app/account/account_hooks.h"
#include "app/account/user_model.h"
#include "app/core/base/app_log.h"
#include "app/core/base/execution_context.h"
#include "app/core/base/language_values.h"
#include "app/core/base/service_registry.h"
#include "app/core/routing/app_router.h"
#include "app/engagement/web_content_load.h"
#include "app/service/api_client.h"
#include "app/service/freshness_marks.h"
#include "app/ui_kit/network_image_cache.h"

namespace kestro::engagement {

namespace {

const core::Logger adCatalogLog("AdCatalog");
const core::ContextValue<AdCatalog> contextAdCatalog{};
const QString kAdminTarget = QStringLiteral("admin");
const QString kAdminExcludeTarget = QStringLiteral("admin_exclude");
const QString kFallbackSegment = QStringLiteral("free");

struct AdViewer {
    bool isAdmin = false;
    QString segment = kFallbackSegment;
};

// Without the account hook or a user model the viewer counts as a non-admin in the segment "free",
// so ads can still be chosen before anyone is known.
AdViewer currentViewer() {
    AdViewer viewer;
    const auto& viewUser = account::accountHooks().viewUserModel;
    account::UserModel* model = viewUser ? viewUser() : nullptr;
    if (!model) return viewer;
    viewer.isAdmin = model->userHasRole(kAdminTarget);
    viewer.segment = model->userSegment();
    return viewer;
}

bool screenIsShown() {
    auto* router = core::AppRouter::current();
    return router && router->contextWidget();
}

void preloadMediaOf(const AdRecord& ad) {
    const auto& preload = AdCatalog::current().preloadMedia;
    if (preload) {
        preload(ad);
    } else {
        preCacheAdMedia(ad);
    }
}

}  // namespace

AdCatalog& AdCatalog::current() { return contextAdCatalog.ref(); }

LanguageAds buildLanguageAds(const std::vector<WebContentItem>& items) {
    LanguageAds built;
    const auto audience = WebContentAudience::current();
    for (const auto& item : items) {
        auto record = adRecordFromItem(item);
        if (!record || !passesSharedFilters(item, audience, true)) continue;
        auto ad = std::make_shared<AdRecord>(std::move(*record));
        for (const QString& region : ad->regions) {
            // The contains check must come before the append, because operator[] creates the
            // region's entry and the region would then never enter the ordered list.
            if (!built.byRegion.contains(region)) built.regions.append(region);
            built.byRegion[region].append(ad);
        }
    }
    return built;
}

QCoro::Task<bool> loadAds(core::OptionalLimit limit, QString language) {
    const QString current = core::currentLanguage.get();
    if (language.isEmpty()) language = current;
    WebContentLoad load;
    load.key = kAdsContentKey;
    load.request = WebContentRequest{language, kAdsContentKey, true, limit};
    load.freshness.language = language;
    load.freshness.maxAge = kAdsMaxAge;
    load.freshness.freshWithoutMark = false;
    auto loadingList = loadWebContentList(std::move(load), [language](const auto& items) {
        // The new lists replace the language's entry as a whole. Records of the former load live
        // on only while a view or pick still shares them.
        AdCatalog::current().ads.insert(language, buildLanguageAds(items));
    });
    const WebContentLoadOutcome outcome = co_await loadingList;
    if (outcome.result == WebContentLoadResult::Failed) {
        adCatalogLog.debug(QStringLiteral("ads not loaded: %1").arg(outcome.error));
    } else if (outcome.result == WebContentLoadResult::Incomplete) {
        adCatalogLog.warning(
            QStringLiteral("an ads answer held an element that is no object; "
                           "the ads held before stay"));
    }
    if (outcome.result != WebContentLoadResult::Installed) co_return false;

    const QString now = core::currentLanguage.get();
    if (language == now) {
        preloadAds();
        co_return true;
    }
    // The language may have changed during the wait, or the caller asked for another one. The load
    // then repeats for the current language, and its result is what the caller gets, even though
    // the first list was installed.
    auto loading = loadAds(limit, now);
    const bool loaded = co_await loading;
    co_return loaded;
}

// The two admin words only narrow the audience; the segment itself must be listed as well. With
// targets {"admin", "free"} an admin in "free" sees the ad, while a non-admin in "free" does not.
bool isAdEligible(const AdRecord& ad, bool isAdmin, const QString& segment) {
    if (ad.targets.contains(kAdminTarget) && !isAdmin) return false;
    if (ad.targets.contains(kAdminExcludeTarget) && isAdmin) return false;
    return ad.targets.contains(segment);
}

QList<AdPtr> eligibleAds(const QString& region) {
    const auto& catalog = AdCatalog::current();
    const auto language = catalog.ads.constFind(core::currentLanguage.get());
    if (language == catalog.ads.constEnd()) return {};
    const auto ads = language->byRegion.constFind(region);
    if (ads == language->byRegion.constEnd()) return {};
    const AdViewer viewer = currentViewer();
    QList<AdPtr> eligible;
    for (const auto& ad : *ads) {
        if (isAdEligible(*ad, viewer.isAdmin, viewer.segment)) eligible.append(ad);
    }
    return eligible;
}

// Lays the weights end to end as running sums and finds the stretch that holds the counter.
// Weights {1, 3} give sums {1, 4}: counter 5 becomes slot 1, which chooses entry 1 and keeps it as
// next; counter 3 also chooses entry 1, but its stretch ends there, so next wraps to entry 0.
RotationChoice weightedRotation(const QList<int>& weights, qint64 counter) {
    RotationChoice choice;
    if (weights.isEmpty()) return choice;
    QList<qint64> sums;
    qint64 sum = 0;
    for (int weight : weights) {
        sum += std::max(1, weight);
        sums.append(sum);
    }
    // Adding the sum before the second modulo keeps a negative counter in range: with sum 4,
    // counter -1 gives slot 3.
    const qint64 slot = counter >= 0 && counter < sum ? counter : ((counter % sum) + sum) % sum;
    int chosen = 0;
    while (slot >= sums[chosen]) ++chosen;
    choice.chosen = chosen;
    choice.next = slot + 1 < sums[chosen] ? chosen : int((chosen + 1) % weights.size());
    return choice;
}

std::optional<AdPick> pickAdForRegion(const QString& region, bool force) {
    if (isAdRegionActive(region) && !force) return std::nullopt;
    const QList<AdPtr> eligible = eligibleAds(region);
    if (eligible.isEmpty()) return std::nullopt;
    QList<int> weights;
    for (const auto& ad : eligible) weights.append(ad->frequency);
    // The counter moves only when an ad is shown, so repeated picks in between give the same ad
    // while the eligible list stays the same.
    const auto choice = weightedRotation(weights, AdCatalog::current().rotation.value(region));
    preloadMediaOf(*eligible[choice.chosen]);
    if (choice.next != choice.chosen) preloadMediaOf(*eligible[choice.next]);
    return AdPick{region, eligible[choice.chosen]};
}

bool isAdRegionActive(const QString& region) {
    return AdCatalog::current().active.value(region) > 0;
}

void adShown(const QString& region) {
    auto& catalog = AdCatalog::current();
    catalog.active[region] += 1;
    catalog.rotation[region] += 1;
}

void adHidden(const QString& region) {
    auto& active = AdCatalog::current().active;
    const auto held = active.find(region);
    // A region that was never shown has no entry, and hiding it creates none.
    if (held != active.end()) *held -= 1;
}

void preCacheAdMedia(const AdRecord& ad) {
    if (!ad.isImage() || !ad.remoteMedia || ad.remoteMedia->isEmpty()) return;
    if (!screenIsShown()) return;
    ui_kit::NetworkImageCache::current().precache(*ad.remoteMedia);
}

void preloadAds() {
    const auto& catalog = AdCatalog::current();
    const auto language = catalog.ads.constFind(core::currentLanguage.get());
    if (language == catalog.ads.constEnd()) return;
    const QStringList regions = language->regions;
    for (const QString& region : regions) {
        // Forced, because a region with an ad on screen would otherwise be skipped; the pick
        // itself is dropped, as only its downloads are wanted.
        const auto pick = pickAdForRegion(region, true);
        Q_UNUSED(pick);
    }
}

void clearFailedAdUnits() { AdCatalog::current().failedAdUnits = core::Json::object(); }

QStringList failedAdUnitIds() {
    QStringList ids;
    const core::Json& failed = AdCatalog::current().failedAdUnits;
    if (!failed.is_object()) return ids;
    for (const auto& [unit, entry] : failed.items()) ids.append(core::fromStd(unit));
    return ids;
}

}  // namespace kestro::engagement
