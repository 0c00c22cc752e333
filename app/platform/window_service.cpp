/*
 * Carries out window requests on the top-level window that holds a given widget. Each request
 * looks the window up again through window() and skips its work when there is none, except that
 * destroy still quits the program. The coroutines finish without suspending.
 */
#include "app/platform/window_service.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

namespace kestro::platform {

QtWindowService::QtWindowService(QWidget* anyWidgetOfTheWindow) : widget_(anyWidgetOfTheWindow) {}

// The QPointer turns null when the widget dies, and asking anew follows a widget moved to another
// window.
QWidget* QtWindowService::window() const { return widget_ ? widget_->window() : nullptr; }

QCoro::Task<> QtWindowService::ensureInitialized() { co_return; }

QCoro::Task<> QtWindowService::setBounds(QSize size) {
    if (auto* w = window()) w->resize(size);
    co_return;
}

QCoro::Task<> QtWindowService::setMinimumSize(QSize size) {
    if (auto* w = window()) w->setMinimumSize(size);
    co_return;
}

QCoro::Task<> QtWindowService::setMaximumSize(QSize size) {
    if (auto* w = window()) w->setMaximumSize(size);
    co_return;
}

QCoro::Task<> QtWindowService::show() {
    if (auto* w = window()) {
        w->show();
        // A window already shown but covered needs these two to come to the front.
        w->raise();
        w->activateWindow();
    }
    co_return;
}

QCoro::Task<> QtWindowService::hide() {
    if (auto* w = window()) w->hide();
    co_return;
}

QCoro::Task<bool> QtWindowService::isVisible() {
    auto* w = window();
    co_return w && w->isVisible();
}

QCoro::Task<> QtWindowService::destroy() {
    // The host owns the window: close it and end the program, as destroying the last
    // window does on the platform the tray menu comes from.
    if (auto* w = window()) w->close();
    QCoreApplication::quit();
    co_return;
}

QCoro::Task<> QtWindowService::setTitle(QString title) {
    if (auto* w = window()) w->setWindowTitle(title);
    co_return;
}

}  // namespace kestro::platform
