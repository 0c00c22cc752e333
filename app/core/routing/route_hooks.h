#pragma once

#include "app/core/base/hook.h"

#include <QCoroTask>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>

namespace kestro::core {

// What routing asks of the subsystems above it (the signed-in user, links, the named
// actions, the screens). Each subsystem sets its entries when it starts; until then the
// defaults below apply: nobody is signed in and every action does nothing.
struct RouteHooks {
    std::function<bool()> isLoggedInAndValid =
        unsetHook("RouteHooks.isLoggedInAndValid", [] { return false; });
    std::function<QCoro::Task<>()> logout =
        unsetHook("RouteHooks.logout", []() -> QCoro::Task<> { co_return; });
    // Opens a link outside or as an internal route; `analyticsType` names the event type.
    std::function<void(const QString& link, const QString& analyticsType)> openLink =
        unsetHook("RouteHooks.openLink", [](const QString&, const QString&) {});
    // The "route" of the menu entry made from {"route": name}; none when it has none.
    std::function<std::optional<QString>(const QString& name)> menuItemRoute =
        unsetHook("RouteHooks.menuItemRoute",
                  [](const QString&) -> std::optional<QString> { return std::nullopt; });
    // The phone entry the sign-up forms read from their arguments; invalid when none.
    std::function<QVariant(const QVariantMap& arguments)> phoneEntryFromRouteArgs = unsetHook(
        "RouteHooks.phoneEntryFromRouteArgs", [](const QVariantMap&) { return QVariant(); });
    // Named actions of `openRoute`.
    // Asks first over the page `context`; true when the user said yes (the repair then runs
    // on its own).
    std::function<QCoro::Task<bool>(QWidget* context)> repairNetwork = unsetHook(
        "RouteHooks.repairNetwork", [](QWidget*) -> QCoro::Task<bool> { co_return false; });
    std::function<QCoro::Task<>()> showNotice =
        unsetHook("RouteHooks.showNotice", []() -> QCoro::Task<> { co_return; });
    std::function<QCoro::Task<>()> toursReset =
        unsetHook("RouteHooks.toursReset", []() -> QCoro::Task<> { co_return; });
    std::function<QCoro::Task<>()> backupDomain =
        unsetHook("RouteHooks.backupDomain", []() -> QCoro::Task<> { co_return; });
    std::function<QCoro::Task<>()> deleteAccount =
        unsetHook("RouteHooks.deleteAccount", []() -> QCoro::Task<> { co_return; });
    // The screen for a location no route matches, or whose screen cannot be built.
    std::function<QWidget*()> notFoundScreen =
        unsetHook("RouteHooks.notFoundScreen", []() -> QWidget* { return new QWidget; });
    // The view around the shell navigator (the navigation shell); null: a plain frame.
    std::function<QWidget*(QWidget* shellNavigatorHost)> wrapShell =
        unsetHook("RouteHooks.wrapShell", [](QWidget*) -> QWidget* { return nullptr; });

    // Every hook by name, for the wiring check.
    template <typename Visit>
    static constexpr void forEachHook(Visit&& visit) {
        visit("isLoggedInAndValid", &RouteHooks::isLoggedInAndValid);
        visit("logout", &RouteHooks::logout);
        visit("openLink", &RouteHooks::openLink);
        visit("menuItemRoute", &RouteHooks::menuItemRoute);
        visit("phoneEntryFromRouteArgs", &RouteHooks::phoneEntryFromRouteArgs);
        visit("repairNetwork", &RouteHooks::repairNetwork);
        visit("showNotice", &RouteHooks::showNotice);
        visit("toursReset", &RouteHooks::toursReset);
        visit("backupDomain", &RouteHooks::backupDomain);
        visit("deleteAccount", &RouteHooks::deleteAccount);
        visit("notFoundScreen", &RouteHooks::notFoundScreen);
        visit("wrapShell", &RouteHooks::wrapShell);
    }
};
static_assert(listsEveryHook<RouteHooks>());

// The hooks of the calling thread's execution context.
[[nodiscard]] RouteHooks& routeHooks();

}  // namespace kestro::core
