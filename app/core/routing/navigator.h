#pragma once

#include "app/core/routing/route.h"

#include <QObject>
#include <QVariant>

#include <optional>

class QWidget;

namespace kestro::core {

// A stack of routes. The router fills this with its root and shell navigators; the
// dialogs and pages of the interface kit only use what is declared here.
class Navigator : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Puts `widget` on top; the navigator takes ownership of it. The route lives until it is
    // popped or removed.
    virtual Route* push(QWidget* widget, Route::Kind kind) = 0;
    // Pops the top route with `result` (none: closed without a result). False when only
    // the first route is left or the stack is empty.
    virtual bool pop(std::optional<QVariant> result = std::nullopt) = 0;
    // Takes `route` out wherever it is in the stack, with `result`.
    virtual void remove(Route* route, std::optional<QVariant> result = std::nullopt) = 0;
    [[nodiscard]] virtual bool canPop() const = 0;
    [[nodiscard]] virtual bool isCurrent(const Route* route) const = 0;
    [[nodiscard]] virtual Route* currentRoute() const = 0;
    // Pops every route above the first one.
    virtual void popToFirst() = 0;

signals:
    void routePushed(kestro::core::Route* route);
    // `route` has left the stack; `revealed` (possibly null) is the route now on top.
    void routePopped(kestro::core::Route* route, kestro::core::Route* revealed);
};

}  // namespace kestro::core
