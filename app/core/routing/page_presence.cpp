#include "app/core/routing/page_presence.h"

#include "app/core/routing/app_router.h"

#include <QWidget>

namespace kestro::core {

bool pageShown(const QWidget* page) {
    auto* router = AppRouter::current();
    return page && router && router->routeOf(page);
}

void closePage(QWidget* page) {
    auto* router = AppRouter::current();
    Route* route = router ? router->routeOf(page) : nullptr;
    if (!route) return;
    if (auto* navigator = qobject_cast<Navigator*>(route->parent())) navigator->remove(route);
}

}  // namespace kestro::core
