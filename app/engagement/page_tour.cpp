#include "app/engagement/page_tour.h"

#include "app/core/base/app_log.h"

namespace kestro::engagement {

namespace {
const core::Logger pageTourLog("PageTour");
}

QCoro::Task<> showPageTour(QString pageId) {
    // The tour catalogue and its overlay come with the engagement screens; until then no
    // page has a tour to show.
    pageTourLog.debug(QStringLiteral("no tour for the page ") + pageId);
    co_return;
}

}  // namespace kestro::engagement
