#pragma once

#include "app/core/base/async.h"

#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

namespace kestro::core {

// Fires once start-up has opened the first screen; until then navigations land on "/init".
[[nodiscard]] OneShotSignal& appInitialized();
// The same signal, kept alive for a waiter that may outlast a reset.
[[nodiscard]] std::shared_ptr<OneShotSignal> appInitializedHandle();
// Tests start each case from a fresh signal.
void resetAppInitialized();

// Whether `extra` is a map whose "initialized" is true.
[[nodiscard]] bool isInitializedExtra(const QVariant& extra);

// Every navigation: "/init" until start-up is done, unless the extra says it is.
[[nodiscard]] std::optional<QString> routeRedirect(const QString& location, const QVariant& extra);
// "/init" itself: home once start-up is done (or the extra says so).
[[nodiscard]] std::optional<QString> initRouteRedirect(const QVariant& extra);
// Sign-in and sign-up screens: a valid signed-in user goes to "account".
[[nodiscard]] std::optional<QString> signedInRedirect();

using RouteRedirect = std::optional<QString> (*)(const QVariant& extra);
// The redirect of the route named `name`, or null.
[[nodiscard]] RouteRedirect routeRedirectFor(const QString& name);

}  // namespace kestro::core
