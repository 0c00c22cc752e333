#pragma once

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
    std::function<bool()> isLoggedInAndValid = [] { return false; };
    std::function<QCoro::Task<>()> logout = []() -> QCoro::Task<> { co_return; };
    // Opens a link outside or as an internal route; `analyticsType` names the event type.
    std::function<void(const QString& link, const QString& analyticsType)> openLink =
        [](const QString&, const QString&) {};
    // The "route" of the menu entry made from {"route": name}; none when it has none.
    std::function<std::optional<QString>(const QString& name)> menuItemRoute = [](const QString&) {
        return std::nullopt;
    };
    // The phone entry the sign-up forms read from their arguments; invalid when none.
    std::function<QVariant(const QVariantMap& arguments)> phoneEntryFromRouteArgs =
        [](const QVariantMap&) { return QVariant(); };
    // Named actions of `openRoute`.
    // Asks first; true when the user said yes and the repair ran.
    std::function<QCoro::Task<bool>()> repairNetwork = []() -> QCoro::Task<bool> {
        co_return false;
    };
    std::function<QCoro::Task<>()> showNotice = []() -> QCoro::Task<> { co_return; };
    std::function<QCoro::Task<>()> toursReset = []() -> QCoro::Task<> { co_return; };
    std::function<QCoro::Task<>()> backupDomain = []() -> QCoro::Task<> { co_return; };
    std::function<QCoro::Task<>()> deleteAccount = []() -> QCoro::Task<> { co_return; };
    // The view around the shell navigator (the navigation shell); null: a plain frame.
    std::function<QWidget*(QWidget* shellNavigatorHost)> wrapShell;
};

// The hooks of the calling thread's execution context.
[[nodiscard]] RouteHooks& routeHooks();

}  // namespace kestro::core
