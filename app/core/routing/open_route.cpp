/*
 * Turns a name into a navigation or an action, tried in a fixed order: aliases are rewritten, home
 * and the openable screens go to the router, named actions run through the hooks, and what is left
 * is opened as a link if allowed. Navigations finish without waiting, while the hook actions are
 * awaited and may outlast the widget that asked.
 */
#include "app/core/routing/open_route.h"

#include "app/core/base/analytics_service.h"
#include "app/core/base/service_registry.h"
#include "app/core/routing/app_router.h"
#include "app/core/routing/route_hooks.h"
#include "app/core/routing/route_names.h"

#include <QPointer>

namespace kestro::core {

namespace {

QVariant extraOf(const std::optional<QVariantMap>& parameters) {
    // Missing parameters give an invalid QVariant, an empty map a valid one.
    return parameters ? QVariant(*parameters) : QVariant();
}

void popOnce(bool pop) {
    if (!pop) return;
    // The router is looked up afresh, as this can run after a wait; canPop() keeps the last page.
    if (auto* router = AppRouter::current(); router && router->canPop()) router->pop();
}

}  // namespace

QCoro::Task<> openRoute(QString name, QWidget* context, OpenRouteOptions options) {
    // Name and options are copies that live through the waits; the widget is not, so it is tracked
    // here.
    QPointer<QWidget> alive(context);
    if (!alive || !AppRouter::current()) co_return;
    AppRouter& router = *AppRouter::current();

    name = normalizeRouteName(name);
    if (name == QLatin1String("nodesRegular") || name == QLatin1String("nodesVip")) {
        // Parameters from the caller are kept as they are; the type is filled in when there are
        // none.
        if (!options.parameters) {
            options.parameters = QVariantMap{
                {QStringLiteral("type"), name == QLatin1String("nodesVip") ? "vip" : "regular"}};
        }
        name = QStringLiteral("nodes");
    }
    // The menus put the configured chat link in the place of "liveChat"; without one, the
    // support chat is the one in the app.
    if (name == QLatin1String("liveChat")) name = QStringLiteral("liveChatInApp");
    const QVariant extra = extraOf(options.parameters);

    if (name == QLatin1String("home")) {
        router.goNamed(name, extra);
        co_return;
    }
    if (openableScreenNames().contains(name)) {
        // replace wins when pop is set too.
        if (options.replace) {
            router.goNamed(name, extra);
        } else if (options.pop) {
            router.pushReplacementNamed(name, extra);
        } else {
            router.pushNamed(name, extra);
        }
        co_return;
    }

    RouteHooks& hooks = routeHooks();
    if (name == QLatin1String("logout")) {
        // The local copy keeps the callable and its captures alive until the wait ends.
        auto logout = hooks.logout;
        co_await logout();
        // If the asking page is gone by now, a pop would hit some other page.
        if (alive) popOnce(options.pop);
    } else if (name == QLatin1String("repairNetwork")) {
        auto repair = hooks.repairNetwork;
        auto asking = repair(alive.data());
        co_await asking;
    } else if (name == QLatin1String("notice")) {
        logRegisteredAnalyticsEvent(QStringLiteral("show_all_notices"));
        auto notice = hooks.showNotice;
        co_await notice();
    } else if (name == QLatin1String("toursReset")) {
        auto reset = hooks.toursReset;
        co_await reset();
    } else if (name == QLatin1String("backupDomain")) {
        auto backup = hooks.backupDomain;
        co_await backup();
    } else if (name == QLatin1String("deleteAccount")) {
        auto remove = hooks.deleteAccount;
        co_await remove();
    } else if (options.external) {
        hooks.openLink(name, QStringLiteral("launch_url_route"));
        popOnce(options.pop);
    }
}

}  // namespace kestro::core
