/*
 * Fetches the tours of a language, files them by page and works out which of them the current user
 * should still see. loadTours has buildLanguageTours sort the fetched items into the catalog and,
 * once the loaded language is the current one, wakes those suspended in waitForToursReady. Lookups
 * are synchronous from then on: eligibleTours filters by seen nids and targets, mergeTours joins
 * what is left, and markToursSeen saves the nids so that the next lookup leaves them out. While
 * nothing is stored for the current language, lookups return nothing.
 */
#include "app/engagement/tour_catalog.h"

#include "app/account/account_hooks.h"
#include "app/account/user_model.h"
#include "app/core/base/app_log.h"
#include "app/core/base/execution_context.h"
#include "app/core/base/language_values.h"
#include "app/core/base/preference_store.h"
#include "app/core/base/service_registry.h"
#include "app/core/routing/app_router.h"
#include "app/engagement/web_content_load.h"
#include "app/service/api_client.h"
#include "app/service/freshness_marks.h"
#include "app/ui_kit/network_image_cache.h"

#include <QObject>

namespace kestro::engagement {

namespace {

const core::Logger tourCatalogLog("TourCatalog");
const core::ContextValue<TourCatalog> contextTourCatalog{};
const QString kTourAdminTarget = QStringLiteral("admin");
const QString kTourAdminExcludeTarget = QStringLiteral("admin_exclude");
const QString kTourFallbackSegment = QStringLiteral("free");

struct TourViewer {
    bool isAdmin = false;
    QString segment = kTourFallbackSegment;
};

TourViewer currentTourViewer() {
    TourViewer viewer;
    const auto& viewUser = account::accountHooks().viewUserModel;
    account::UserModel* model = viewUser ? viewUser() : nullptr;
    if (!model) return viewer;
    viewer.isAdmin = model->userHasRole(kTourAdminTarget);
    const QString segment = model->userSegment();
    if (!segment.isEmpty()) viewer.segment = segment;
    return viewer;
}

bool tourScreenShown() {
    auto* router = core::AppRouter::current();
    return router && router->contextWidget();
}

void precacheTourAddress(const QString& address) {
    const auto& precache = TourCatalog::current().precacheMedia;
    if (precache) {
        precache(address);
    } else {
        ui_kit::NetworkImageCache::current().precache(address);
    }
}

}  // namespace

TourCatalog& TourCatalog::current() { return contextTourCatalog.ref(); }

void markToursReady() {
    auto& catalog = TourCatalog::current();
    if (catalog.ready) return;
    // Set before anyone resumes, and the list is taken out of the catalog first: a waiter that
    // asks again as it resumes gets true at once and cannot change the vector this loop walks.
    catalog.ready = true;
    for (auto& waiter : std::exchange(catalog.readyWaiters, {})) waiter.completion.complete(true);
}

QCoro::Task<bool> waitForToursReady(const QObject* page, QString key) {
    auto& catalog = TourCatalog::current();
    if (catalog.ready) co_return true;
    auto& waiters = catalog.readyWaiters;
    // Ended waits go; so does an earlier wait of the same asker, which ends now.
    std::erase_if(waiters, [&](const TourCatalog::ReadyWaiter& waiter) {
        // Done entries go before the pointers are compared, since the entry of a destroyed page
        // still holds its old address, which a new page may have received.
        if (waiter.completion.isDone()) return true;
        const bool sameAsker = page ? waiter.page == page : !waiter.page && waiter.key == key;
        if (sameAsker) waiter.completion.complete(false);
        return sameAsker;
    });
    core::AsyncCompletion<bool> completion;
    waiters.push_back({page, key, completion});
    QMetaObject::Connection gone;
    if (page) {
        gone = QObject::connect(page, &QObject::destroyed,
                                [completion] { completion.complete(false); });
    }
    const bool ready = co_await completion;
    QObject::disconnect(gone);  // a no-op once the page has gone
    co_return ready;
}

// Each accepted item becomes one shared record, listed under each of its pages. With A on home and
// news and B on news, pages is home, news, and byPage holds A for home and A, B for news.
LanguageTours buildLanguageTours(const std::vector<WebContentItem>& items) {
    LanguageTours built;
    const auto audience = WebContentAudience::current();
    for (const auto& item : items) {
        if (contentFieldText(item, "nid").isEmpty()) continue;
        if (!passesSharedFilters(item, audience, true)) continue;
        auto record = tourRecordFromItem(item);
        if (!record) continue;
        auto tour = std::make_shared<const TourRecord>(std::move(*record));
        for (const QString& page : tour->pages) {
            // The test has to come before the append: operator[] creates the page's entry, and the
            // page would then never reach the ordered list.
            if (!built.byPage.contains(page)) built.pages.append(page);
            built.byPage[page].append(tour);
        }
    }
    return built;
}

QCoro::Task<bool> loadTours(core::OptionalLimit limit, QString language) {
    const QString current = core::currentLanguage.get();
    if (language.isEmpty()) language = current;
    WebContentLoad load;
    load.key = kToursContentKey;
    load.request = WebContentRequest{language, kToursContentKey, true, limit};
    load.freshness.language = language;
    load.freshness.maxAge = kToursMaxAge;
    load.freshness.freshWithoutMark = false;
    auto loadingList = loadWebContentList(std::move(load), [language](const auto& items) {
        TourCatalog::current().tours.insert(language, buildLanguageTours(items));
    });
    const WebContentLoadOutcome outcome = co_await loadingList;
    if (outcome.result == WebContentLoadResult::Failed) {
        tourCatalogLog.debug(QStringLiteral("tours not loaded: %1").arg(outcome.error));
    } else if (outcome.result == WebContentLoadResult::Incomplete) {
        tourCatalogLog.warning(
            QStringLiteral("a tours answer held an element that is no object; "
                           "the tours held before stay"));
    }
    if (outcome.result != WebContentLoadResult::Installed) co_return false;

    // Read again because the language may have changed while the load was suspended. If "de" was
    // loaded and "en" is now current, the "de" tours stay stored, but no waiter is woken; a second
    // call loads "en" and gives the result.
    const QString now = core::currentLanguage.get();
    if (language == now) {
        markToursReady();
        precacheAllTours();
        co_return true;
    }
    auto loading = loadTours(limit, now);
    const bool loaded = co_await loading;
    co_return loaded;
}

// The segment has to be listed in each case; the two admin words only narrow the match. For a
// viewer in "free", targets of free and admin match admins only, free and admin_exclude match
// everyone else, and admin alone matches nobody.
bool isTourTargeted(const TourRecord& tour, const QString& segment, bool isAdmin) {
    if (tour.targets.isEmpty() || !tour.targets.contains(segment)) return false;
    if (tour.targets.contains(kTourAdminTarget) && !isAdmin) return false;
    if (tour.targets.contains(kTourAdminExcludeTarget) && isAdmin) return false;
    return true;
}

// Seen nids are kept per page, so a tour on two pages that was seen on one of them is still
// eligible on the other.
QList<TourPtr> eligibleTours(const QString& pageId) {
    const TourViewer viewer = currentTourViewer();
    const QStringList seen = readSeenTours().value(pageId);
    const auto& catalog = TourCatalog::current();
    const auto language = catalog.tours.constFind(core::currentLanguage.get());
    if (language == catalog.tours.constEnd()) return {};
    const auto tours = language->byPage.constFind(pageId);
    if (tours == language->byPage.constEnd()) return {};
    QList<TourPtr> eligible;
    for (const auto& tour : *tours) {
        if (seen.contains(tour->nid)) continue;
        if (isTourTargeted(*tour, viewer.segment, viewer.isAdmin)) eligible.append(tour);
    }
    return eligible;
}

// The last tour's label stands here even when it is empty, because tourRecordFromItem writes this
// field into each record.
QString MergedPageTour::nextStepLabel() const {
    return contentFieldText(fields, "field_next_step_label");
}

QString MergedPageTour::nextStepPage() const {
    return contentFieldText(fields, "field_next_step_page");
}

// medias and configIndexList grow together. A tour with two pictures followed by one with a single
// picture gives the index list 0, 0, 1. A configuration is added even for a tour without pictures,
// since skipping it would shift the indexes of the tours after it.
MergedPageTour mergeTours(const QList<TourPtr>& tours) {
    MergedPageTour merged;
    for (int index = 0; index < tours.size(); ++index) {
        const TourRecord& tour = *tours[index];
        if (tour.fields.is_object()) {
            for (const auto& [key, value] : tour.fields.items()) merged.fields[key] = value;
        }
        if (!merged.nids.contains(tour.nid)) merged.nids.append(tour.nid);
        for (const QString& media : tour.medias) {
            merged.medias.append(media);
            merged.configIndexList.append(index);
        }
        merged.configs.push_back(tour.config);
    }
    // The field-by-field overwrite leaves only the last tour's pictures here; the full list is in
    // medias.
    merged.fields.erase("field_medias");
    return merged;
}

MergedPageTour mergePageTours(const QString& pageId) {
    MergedPageTour merged = mergeTours(eligibleTours(pageId));
    precacheTourMedia(merged);
    return merged;
}

// Runs the whole merge, so asking also starts warming the page's images. Eligible tours without
// pictures do not count.
bool pageHasTour(const QString& pageId) { return !mergePageTours(pageId).medias.isEmpty(); }

void precacheTourMedia(const MergedPageTour& merged) {
    if (!tourScreenShown()) return;
    for (const QString& media : merged.medias) {
        if (!media.isEmpty()) precacheTourAddress(media);
    }
}

void precacheAllTours() {
    const auto& catalog = TourCatalog::current();
    const auto language = catalog.tours.constFind(core::currentLanguage.get());
    if (language == catalog.tours.constEnd()) return;
    const QStringList pages = language->pages;
    for (const QString& page : pages) {
        const auto merged = mergePageTours(page);
        Q_UNUSED(merged);
    }
}

QHash<QString, QStringList> readSeenTours() {
    QHash<QString, QStringList> seen;
    auto* store = core::readyPreferenceStore();
    if (!store) return seen;
    const QString text = store->getPreferenceString(kSeenToursKey).value_or(QStringLiteral("{}"));
    auto decoded = core::parseJson(text);
    if (!decoded || !decoded->is_object()) return seen;
    for (const auto& [page, list] : decoded->items()) {
        // One page entry that is no list discards the whole map, pages already read included.
        if (!list.is_array()) return {};
        QStringList nids;
        for (const auto& nid : list) nids.append(core::jsonText(nid));
        seen.insert(core::fromStd(page), nids);
    }
    return seen;
}

// All pages share one preference, so the whole map is read and written back; saving this page
// alone would erase the others. With 3 stored for the page and nids 3 and 7 merged, 3 and 7 are
// saved.
QCoro::Task<> markToursSeen(QString pageId, MergedPageTour merged) {
    if (merged.nids.isEmpty()) co_return;
    auto* store = core::readyPreferenceStore();
    if (!store) co_return;
    auto seen = readSeenTours();
    QStringList& list = seen[pageId];
    for (const QString& nid : merged.nids) {
        if (!list.contains(nid)) list.append(nid);
    }
    core::Json map = core::Json::object();
    for (auto it = seen.cbegin(); it != seen.cend(); ++it) {
        core::Json nids = core::Json::array();
        for (const QString& nid : it.value()) nids.push_back(core::toStd(nid));
        map[core::toStd(it.key())] = std::move(nids);
    }
    const bool saved = co_await store->setPreference(kSeenToursKey, core::dumpJson(map));
    if (!saved) tourCatalogLog.debug(QStringLiteral("the seen tours were not saved"));
}

}  // namespace kestro::engagement
