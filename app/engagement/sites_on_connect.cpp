/*
 * Opens the "topSites" route with the parameter "afterConnect" set to true, and completes when the
 * awaited opening does.
 */
#include "app/engagement/sites_on_connect.h"

#include "app/core/routing/open_route.h"

#include <QVariantMap>

namespace kestro::engagement {

QCoro::Task<> showSitesOnConnect(QWidget* context) {
    core::OpenRouteOptions options;
    options.parameters = QVariantMap{{QStringLiteral("afterConnect"), true}};
    auto opening = core::openRoute(QStringLiteral("topSites"), context, std::move(options));
    co_await opening;
}

}  // namespace kestro::engagement
