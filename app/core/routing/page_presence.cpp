/*
 * Tells whether a page still stands on a navigator, and closes pages from the inside by walking up
 * from a widget. It all goes through the current router, so without one the queries give false and
 * the closes do nothing.
 */
#include "app/core/routing/page_presence.h"

#include "app/core/routing/app_router.h"
#include "app/core/routing/page_stack.h"

#include <QWidget>

namespace kestro::core {

// The pointer is compared, not followed.
bool pageShown(const QWidget* page) {
    auto* router = AppRouter::current();
    return page && router && router->routeOf(page);
}

// Unlike closeEnclosingPage, this takes out a first route too.
void closePage(QWidget* page) {
    auto* router = AppRouter::current();
    Route* route = router ? router->routeOf(page) : nullptr;
    if (route) router->close(route);
}

namespace {

// The route of the nearest page around `widget`; null when it stands on no navigator.
Route* enclosingRoute(const QWidget* widget) {
    auto* router = AppRouter::current();
    if (!router) return nullptr;
    // Going outwards meets a page inside the shell before the shell's own frame.
    for (const QWidget* at = widget; at; at = at->parentWidget()) {
        if (Route* route = router->routeOf(at)) return route;
    }
    return nullptr;
}

bool standsFirst(const Route* route) {
    auto* navigator = qobject_cast<const PageStack*>(route->parent());
    return !navigator || navigator->routes().empty() || navigator->routes().front() == route;
}

}  // namespace

bool closeEnclosingPage(QWidget* widget) {
    Route* route = enclosingRoute(widget);
    if (!route || standsFirst(route)) return false;
    AppRouter::current()->close(route);
    return true;
}

bool enclosingPageStandsFirst(const QWidget* widget) {
    const Route* route = enclosingRoute(widget);
    return route && standsFirst(route);
}

}  // namespace kestro::core
