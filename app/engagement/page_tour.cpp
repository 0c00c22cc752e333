/*
 * Turns the merged tour data of a page into steps and shows them in an overlay on the router's
 * overlay layer. `showPageTour` waits for the tours, checks that nothing else is in the way and
 * calls `startTourOverlay`, which builds the steps and gives the overlay its finish and skip
 * actions. The shared mark `TourCatalog::current().showing` keeps a second tour from starting. It
 * is set before the tour is built, so a way out that leaves no tour on screen has to clear it
 * again.
 */
#include "app/engagement/page_tour.h"

#include "app/core/base/app_log.h"
#include "app/core/base/device_facts.h"
#include "app/core/base/execution_context.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/config/translator.h"
#include "app/core/routing/app_router.h"
#include "app/core/routing/open_route.h"
#include "app/core/routing/route_names.h"
#include "app/engagement/ad_view_state.h"
#include "app/engagement/outside_route.h"

#include <QPointer>
#include <QTimer>

#include <stdexcept>

namespace kestro::engagement {

namespace {

const core::Logger pageTourLog("PageTour");
// Held through a QPointer, so that `shownTourOverlay` gives null once the overlay has been
// destroyed.
const core::ContextValue<QPointer<TourOverlay>> contextShownTour{};

const core::Json& pageTourContentDefaults() {
    static const core::Json defaults = {{"top", 0}, {"bottom", 0}, {"right", 0}, {"left", 0}};
    return defaults;
}
const core::Json& pageTourSkipDefaults() {
    static const core::Json defaults = {{"top", 0}, {"right", 0}};
    return defaults;
}
const core::Json& pageTourControllerDefaults() {
    static const core::Json defaults = {{"bottom", 0}};
    return defaults;
}

// A step past the end of the index list takes the list's last entry, and that entry is clamped to
// the configurations there are. With the list {0, 2} and two configurations, step 5 reads the
// entry 2 and gets configuration 1. An empty list means configuration 0. The result refers into
// `merged`, which must outlive it.
const core::Json& stepConfigOf(int index, const MergedPageTour& merged) {
    static const core::Json empty = core::Json::object();
    int configIndex = 0;
    if (!merged.configIndexList.isEmpty()) {
        configIndex =
            merged.configIndexList[std::min<qsizetype>(index, merged.configIndexList.size() - 1)];
    }
    if (merged.configs.empty()) return empty;
    const auto last = int(merged.configs.size()) - 1;
    return merged.configs[std::clamp(configIndex, 0, last)];
}

// A missing key and a configuration that is not an object both give JSON null, so callers have one
// form of "not set" to deal with.
core::Json configMember(const core::Json& config, const char* key) {
    if (!config.is_object()) return core::Json(nullptr);
    const auto found = config.find(key);
    return found == config.end() ? core::Json(nullptr) : *found;
}

QString tourText(const QString& key) { return core::Translator::instance().translate(key); }

// The page is the one on top: the location of its route name is the top-most one.
bool pageIsOnTop(core::AppRouter& router, const QString& pageId) {
    // An unknown page id is a failure, not a "no": the exception travels through
    // `startTourOverlay` to the handler in `showPageTour`, which logs it.
    if (!core::routeTableNames().contains(pageId)) {
        throw std::runtime_error("the page id names no route");
    }
    return router.currentRouteName() == pageId;
}

void finishTour(const QString& pageId, const MergedPageTour& merged, const QString& nextPage) {
    auto& catalog = TourCatalog::current();
    core::spawnGuarded(markToursSeen(pageId, merged));
    // Cleared before the next page opens, because `showPageTour` for that page gives up while the
    // mark is set. Storing the tours as seen is only started above and not waited for.
    catalog.showing = false;
    if (nextPage.isEmpty()) return;
    auto* router = core::AppRouter::current();
    if (!router) return;
    core::OpenRouteOptions options;
    options.replace = true;
    // The next page is named by tour data, so it goes the way of outside names and a sign-out
    // would still ask first.
    core::spawnGuarded(openOutsideRoute(nextPage, router->contextWidget(), options));
}

void skipTour(const QString& pageId, const MergedPageTour& merged) {
    core::spawnGuarded(markToursSeen(pageId, merged));
    TourCatalog::current().showing = false;
}

// Steps 4 to 10 of showing; throws on a failure, which clears the showing mark.
void startTourOverlay(const QString& pageId) {
    auto& catalog = TourCatalog::current();
    auto* router = core::AppRouter::current();
    // Without a router or its context widget this test is skipped. With no router at all, a tour
    // that has media then ends in the exception for the missing layer below.
    if (router && router->contextWidget() && !pageIsOnTop(*router, pageId)) return;
    catalog.showing = true;
    const MergedPageTour merged = mergePageTours(pageId);
    if (merged.medias.isEmpty()) {
        catalog.showing = false;
        return;
    }
    QString nextPage = merged.nextStepPage();
    // A next page that is this page or has no tour is dropped. The last button then reads
    // "tours_close", and `finishTour` opens nothing.
    if (nextPage == pageId || !pageHasTour(nextPage)) nextPage.clear();

    // The overlay as a whole takes its shadow and opacity from the first configuration, while each
    // step gets a shadow of its own from the configuration chosen for it in `buildTourStep`.
    const core::Json first = merged.configs.empty() ? core::Json::object() : merged.configs.front();
    const QColor shadow = QColor::fromRgba(
        tourColorValue(configMember(first, "backgroundColor")).value_or(kTourDefaultShadow));
    const double opacity =
        tourNumberValue(configMember(first, "backgroundOpacity")).value_or(kTourDefaultOpacity);
    std::vector<TourStep> steps;
    for (int index = 0; index < merged.medias.size(); ++index) {
        steps.push_back(buildTourStep(index, merged.medias[index], merged, nextPage));
    }
    QWidget* layer = router ? router->overlay() : nullptr;
    if (!layer) throw std::runtime_error("no overlay layer to show the tour in");
    auto* overlay = new TourOverlay(std::move(steps), shadow, opacity, layer);
    // The actions hold copies, since `merged` and `nextPage` are locals that are gone by the time
    // the person finishes or skips.
    overlay->setFinishAction([pageId, merged, nextPage] { finishTour(pageId, merged, nextPage); });
    overlay->setSkipAction([pageId, merged] { skipTour(pageId, merged); });
    contextShownTour.set(QPointer<TourOverlay>(overlay));
    QPointer<TourOverlay> shown(overlay);
    // On a later pass of the event loop the mark is set to what the overlay itself reports, so a
    // tour that did not come up, or is already destroyed, does not block the next one.
    QTimer::singleShot(0, layer,
                       [shown] { TourCatalog::current().showing = shown && shown->isShowing(); });
}

}  // namespace

QString tourNextButtonLabel(bool lastStep, const QString& nextPage, const QString& nextLabel) {
    if (!lastStep) return tourText(QStringLiteral("tours_next"));
    if (nextPage.isEmpty()) return tourText(QStringLiteral("tours_close"));
    if (!nextLabel.isEmpty()) return nextLabel;
    return tourText(QStringLiteral("tours_next"));
}

TourStep buildTourStep(int index, const QString& media, const MergedPageTour& merged,
                       const QString& nextPage) {
    const core::Json& config = stepConfigOf(index, merged);
    TourStep step;
    step.media = media;
    step.content = readStepPosition(configMember(config, "contentPosition"),
                                    pageTourContentDefaults(), TourVerticalEdge::Top, false);
    step.skip = readStepPosition(configMember(config, "skipPosition"), pageTourSkipDefaults(),
                                 TourVerticalEdge::Top, true);
    step.controller =
        readStepPosition(configMember(config, "controllerPosition"), pageTourControllerDefaults(),
                         TourVerticalEdge::Bottom, false);
    step.shadow = QColor::fromRgba(
        tourColorValue(configMember(config, "backgroundColor")).value_or(kTourDefaultShadow));
    step.fit = core::isLargeScreen.get()
                   ? TourImageFit::Contain
                   : tourImageFitOf(core::jsonText(configMember(config, "fit")));
    // Only the last step can carry the tour's own label: with three media, indexes 0 and 1 get
    // "tours_next", and index 2 depends on `nextPage`.
    const bool last = index + 1 >= merged.medias.size();
    step.nextLabel = tourNextButtonLabel(last, nextPage, merged.nextStepLabel());
    step.previousLabel = tourText(QStringLiteral("tours_prev"));
    return step;
}

TourOverlay* shownTourOverlay() { return contextShownTour.get().data(); }

QCoro::Task<> showPageTour(QString pageId, QObject* page) {
    QPointer<QObject> asking(page);
    // Tells a caller that passed no page, for whom the wait is never abandoned on that ground,
    // from one whose page was destroyed during the wait; `asking` is null in both cases.
    const bool hadPage = page != nullptr;
    auto waiting = waitForToursReady(page, pageId);
    const bool ready = co_await waiting;
    if (!ready || (hadPage && !asking)) co_return;
    auto& catalog = TourCatalog::current();
    // Checked after the wait, since another tour or an ad dialog may have opened in the meantime.
    if (catalog.showing || openAdDialogCount() >= 1) co_return;
    try {
        startTourOverlay(pageId);
    } catch (const std::exception& error) {
        catalog.showing = false;
        pageTourLog.warning(
            QStringLiteral("no tour for %1: %2").arg(pageId, QString::fromUtf8(error.what())));
    }
}

}  // namespace kestro::engagement
