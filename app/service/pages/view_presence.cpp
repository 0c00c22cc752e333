/*
 * Answers, through the current router, whether a view is on a route and where dialogs open.
 */
#include "app/service/pages/view_presence.h"

#include "app/core/routing/app_router.h"

#include <QWidget>

namespace kestro::service {

bool viewShown(const QWidget* view) {
    auto* router = core::AppRouter::current();
    if (!router) return false;
    // Climbs the parents because the route may belong to an enclosing page; null gives false.
    for (const QWidget* at = view; at; at = at->parentWidget()) {
        if (router->routeOf(at)) return true;
    }
    return false;
}

core::Navigator* dialogNavigator() {
    auto* router = core::AppRouter::current();
    return router ? &router->rootNavigator() : nullptr;
}

}  // namespace kestro::service
