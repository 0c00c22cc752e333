#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <cstddef>
#include <functional>

namespace kestro::core {

class AppRouter;

// What a navigation hands the route it lands on.
struct RouteState {
    QString location;   // path and query, such as "/login?name=ada"
    QVariantMap query;  // the location's query parameters
    QVariant extra;     // the navigation's extra, as given
};

// The navigation's extra when it is a map, otherwise the location's query parameters.
[[nodiscard]] QVariantMap routeScreenArguments(const RouteState& state);

// The arguments the screen of `name` reads, converted and defaulted as its row says;
// absent ones are left out. Throws nothing.
[[nodiscard]] QVariantMap readRouteArguments(const QString& name, const RouteState& state);

// Builds the screen of one route from its converted arguments, as a child of `parent` (the
// widget of the navigator that will show it; may be null).
using RouteScreenFactory =
    std::function<QWidget*(const QVariantMap& arguments, QWidget* parent)>;

// The subsystem that owns a screen registers it here for its route name. A screen built into
// its navigator from the start has its style sheets worked out once, not again on the push;
// the large screens of the main road take the parent, the others may leave it to the push.
void registerRouteScreen(const QString& name, RouteScreenFactory factory);
void registerRouteScreen(const QString& name,
                         std::function<QWidget*(const QVariantMap& arguments)> factory);
// No screen: the route shows `NotFoundPage`.
void registerRouteScreen(const QString& name, std::nullptr_t);
void unregisterRouteScreen(const QString& name);
// The names with a registered screen: those of the table in its order, then any others
// sorted (their routes show `NotFoundPage`).
[[nodiscard]] QStringList registeredRouteScreenNames();

// The route table: the screen of `name`; `NotFoundPage` for a name without a row, a row
// whose screen is not registered, or any failure while reading arguments or building.
[[nodiscard]] QWidget* buildRouteScreen(const QString& name, const RouteState& state,
                                        QWidget* parent = nullptr);

}  // namespace kestro::core
