/*
 * Decides where a navigation is diverted, from two pieces of state kept per execution context: the
 * start-up signal and the route hooks. The general redirect and the one for "/init" test the same
 * condition with opposite outcomes, so they do not send a navigation back and forth.
 */
#include "app/core/routing/route_redirect.h"

#include "app/core/base/execution_context.h"
#include "app/core/routing/route_hooks.h"
#include "app/core/routing/route_names.h"

namespace kestro::core {

namespace {
const ContextValue<std::shared_ptr<OneShotSignal>> initializedSignal{
    ContextValue<std::shared_ptr<OneShotSignal>>::Factory{
        [] { return std::make_shared<OneShotSignal>(); }}};
const ContextValue<RouteHooks> routeHookSlot;

// Adapts `signedInRedirect` to the `RouteRedirect` signature; the extra plays no part.
std::optional<QString> signedInRedirectOf(const QVariant&) { return signedInRedirect(); }
}  // namespace

RouteHooks& routeHooks() { return routeHookSlot.ref(); }

OneShotSignal& appInitialized() { return *initializedSignal.ref(); }

std::shared_ptr<OneShotSignal> appInitializedHandle() { return initializedSignal.get(); }

// Replaces the signal rather than clearing it, so holders of an earlier handle keep the old one,
// fired or not.
void resetAppInitialized() { initializedSignal.set(std::make_shared<OneShotSignal>()); }

bool isInitializedExtra(const QVariant& extra) {
    if (extra.typeId() != QMetaType::QVariantMap) return false;
    const QVariant flag = extra.toMap().value(QStringLiteral("initialized"));
    // Only a real boolean counts; the text "true" or the number 1 does not.
    return flag.typeId() == QMetaType::Bool && flag.toBool();
}

std::optional<QString> routeRedirect(const QString&, const QVariant& extra) {
    if (appInitialized().hasFired() || isInitializedExtra(extra)) return std::nullopt;
    return kInitLocation;
}

std::optional<QString> initRouteRedirect(const QVariant& extra) {
    // Before start-up is done, the result is empty and "/init" stays open.
    if (appInitialized().hasFired() || isInitializedExtra(extra)) return kHomeLocation;
    return std::nullopt;
}

std::optional<QString> signedInRedirect() {
    if (routeHooks().isLoggedInAndValid()) return QStringLiteral("/account");
    return std::nullopt;
}

RouteRedirect routeRedirectFor(const QString& name) {
    if (name == QLatin1String("init")) return &initRouteRedirect;
    if (name == QLatin1String("login") || name == QLatin1String("code") ||
        name == QLatin1String("register")) {
        return &signedInRedirectOf;
    }
    return nullptr;
}

}  // namespace kestro::core
