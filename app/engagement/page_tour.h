#pragma once

#include "app/engagement/tour_catalog.h"
#include "app/engagement/tour_overlay.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

namespace kestro::engagement {

// Shows the product tour of a page ("home", "account", "share", "myPlans", ...) over the
// root navigator when that page is on top and has a tour not yet seen. It waits until the
// tours of the current language have loaded, and gives up when `page` (the asking page) goes
// away first. Never throws; a failure just leaves no tour on screen.
QCoro::Task<> showPageTour(QString pageId, QObject* page = nullptr);

// The label of the next button: "tours_next" before the last step; on the last step
// "tours_close" without a next page, else the tour's own label, else "tours_next".
[[nodiscard]] QString tourNextButtonLabel(bool lastStep, const QString& nextPage,
                                          const QString& nextLabel);

// The step of one media entry of a merged tour: its configuration, positions, shadow colour,
// fit (always "contain" on a large screen) and button labels.
[[nodiscard]] TourStep buildTourStep(int index, const QString& media, const MergedPageTour& merged,
                                     const QString& nextPage);

// The tour on screen now, if any.
[[nodiscard]] TourOverlay* shownTourOverlay();

}  // namespace kestro::engagement
