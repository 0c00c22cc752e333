/*
 * Looks up a page's route in the current router, to tell whether it has one or to remove it.
 */
#include "app/account/pages/page_presence.h"

#include "app/core/routing/app_router.h"

#include <QWidget>

namespace kestro::account {

bool pageShown(const QWidget* page) {
    auto* router = core::AppRouter::current();
    return page && router && router->routeOf(page);
}

void closePage(QWidget* page) {
    auto* router = core::AppRouter::current();
    core::Route* route = router ? router->routeOf(page) : nullptr;
    if (!route) return;
    // A route whose parent is not a Navigator stays in place.
    if (auto* navigator = qobject_cast<core::Navigator*>(route->parent())) navigator->remove(route);
}

}  // namespace kestro::account
