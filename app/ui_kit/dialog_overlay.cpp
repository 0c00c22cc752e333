#include "app/ui_kit/dialog_overlay.h"

#include "app/core/routing/navigator.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace kestro::ui_kit {

namespace {
constexpr QRgb kBarrier = 0x8A000000;
}  // namespace

DialogOverlay::DialogOverlay(QWidget* dialog, DialogPresentation presentation)
    : dialog_(dialog), presentation_(presentation) {
    setObjectName(QStringLiteral("dialogOverlay"));
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    dialog_->setParent(this);
    layout->addWidget(dialog_);
}

QCoro::Task<std::optional<QVariant>> DialogOverlay::present(core::Navigator& navigator,
                                                            QWidget* dialog,
                                                            DialogPresentation presentation) {
    auto* overlay = new DialogOverlay(dialog, presentation);
    overlay->navigator_ = &navigator;
    core::Route* route = navigator.push(overlay, core::Route::Kind::Overlay);
    overlay->route_ = route;
    // The completion outlives the route: a navigator that is torn down finishes it too.
    const auto result = route->result();
    co_return co_await result;
}

DialogOverlay* DialogOverlay::of(QWidget* inside) {
    for (QWidget* widget = inside; widget; widget = widget->parentWidget()) {
        if (auto* overlay = qobject_cast<DialogOverlay*>(widget)) return overlay;
    }
    return nullptr;
}

void DialogOverlay::closeFrom(QWidget* inside, std::optional<QVariant> result) {
    if (auto* overlay = of(inside)) overlay->close(std::move(result));
}

void DialogOverlay::close(std::optional<QVariant> result) {
    if (navigator_ && route_) navigator_->remove(route_, std::move(result));
}

void DialogOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgba(kBarrier));
}

void DialogOverlay::mousePressEvent(QMouseEvent* event) {
    const bool outside = !dialog_->geometry().contains(event->position().toPoint());
    if (outside && presentation_.barrierDismissible) close(std::nullopt);
    event->accept();  // nothing below the barrier is reachable
}

void DialogOverlay::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        if (presentation_.backCloses) close(std::nullopt);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace kestro::ui_kit
