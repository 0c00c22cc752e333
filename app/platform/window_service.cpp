#include "app/platform/window_service.h"

#include <QPointer>
#include <QWidget>

namespace kestro::platform {

QtWindowService::QtWindowService(QWidget* anyWidgetOfTheWindow) : widget_(anyWidgetOfTheWindow) {}

QWidget* QtWindowService::window() const {
    return widget_ ? widget_->window() : nullptr;
}

QCoro::Task<> QtWindowService::ensureInitialized() {
    co_return;
}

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

}  // namespace kestro::platform
