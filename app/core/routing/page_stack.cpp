/*
 * Keeps routes in a vector from bottom to top, stretched over the host widget, with everything
 * below the topmost page hidden. Pops and removals end in take(), and the layout is brought up to
 * date before a signal goes out.
 */
#include "app/core/routing/page_stack.h"

#include <QEvent>

#include <algorithm>

namespace kestro::core {

PageStack::PageStack(QWidget* host, QObject* parent) : Navigator(parent), host_(host) {
    host_->installEventFilter(this);
}

PageStack::~PageStack() {
    // Routes still standing end without a result, so their waiters are released; no routePopped is
    // sent.
    for (auto* route : routes_) route->finish(std::nullopt);
}

Route* PageStack::push(QWidget* widget, Route::Kind kind) {
    // A screen built into this navigator already has its styles; handing it over again would
    // work out the style sheets of its whole tree once more.
    if (widget->parentWidget() != host_) widget->setParent(host_);
    auto* route = new Route(widget, kind, this);
    routes_.push_back(route);
    relayout();
    widget->show();
    widget->raise();
    // Keys should reach the dialog, not the page still visible below it.
    if (kind == Route::Kind::Overlay) widget->setFocus(Qt::OtherFocusReason);
    emit routePushed(route);
    return route;
}

bool PageStack::pop(std::optional<QVariant> result) {
    if (!canPop()) return false;
    take(routes_.back(), std::move(result));
    return true;
}

void PageStack::remove(Route* route, std::optional<QVariant> result) {
    // take() needs a route that is in the stack, as erasing the end iterator is undefined.
    if (std::find(routes_.begin(), routes_.end(), route) == routes_.end()) return;
    take(route, std::move(result));
}

bool PageStack::isCurrent(const Route* route) const {
    return route && !routes_.empty() && routes_.back() == route;
}

Route* PageStack::currentRoute() const { return routes_.empty() ? nullptr : routes_.back(); }

void PageStack::popToFirst() {
    while (canPop()) pop();
}

void PageStack::take(Route* route, std::optional<QVariant> result) {
    routes_.erase(std::find(routes_.begin(), routes_.end(), route));
    if (auto* widget = route->widget()) {
        widget->hide();
        // Deleted later, so a page can close itself from its own handler.
        widget->deleteLater();
    }
    relayout();
    // The result is delivered before the route object goes, so a waiter sees it at once.
    route->finish(std::move(result));
    emit routePopped(route, currentRoute());
    route->deleteLater();
}

void PageStack::relayout() {
    bool covered = false;
    // From the top: over pages A and B, a dialog and B are visible, A is hidden.
    for (auto it = routes_.rbegin(); it != routes_.rend(); ++it) {
        QWidget* widget = (*it)->widget();
        if (!widget) continue;
        widget->setGeometry(host_->rect());
        widget->setVisible(!covered);
        if ((*it)->kind() == Route::Kind::Page) covered = true;
    }
}

bool PageStack::eventFilter(QObject* watched, QEvent* event) {
    if (watched == host_ && event->type() == QEvent::Resize) relayout();
    return Navigator::eventFilter(watched, event);
}

}  // namespace kestro::core
