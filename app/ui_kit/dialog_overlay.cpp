/*
 * Shows a dialog as an overlay route and waits for its answer. present() wraps the dialog, pushes
 * the overlay and awaits the route's result; buttons, barrier taps and Escape all end in close(),
 * which removes the route with that result. place() sets the dialog's geometry on construction,
 * resize and layout requests. Marks stored as dynamic properties choose its sizing mode and are
 * read afresh each time, so a mark set late takes effect only at the next placement.
 */
#include "app/ui_kit/dialog_overlay.h"

#include "app/core/routing/navigator.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace kestro::ui_kit {

namespace {
// Black at alpha 0x8A, 138 of 255, dims the page by about 54 percent.
constexpr QRgb kBarrier = 0x8A000000;
constexpr char kCardProperty[] = "dialogCard";
constexpr char kSheetProperty[] = "dialogSheet";
// A card that is its own dialog keeps this far from the window's edges.
constexpr int kCardInsetX = kDialogInsetX;
constexpr int kCardInsetY = kDialogInsetY;
constexpr int kCardMinimumWidth = 280;

// The height `widget` asks for at `width`.
int preferredHeight(const QWidget* widget, int width) {
    // Wrapped text grows taller as it gets narrower, so height-for-width is asked first; a
    // negative answer falls back to the size hint.
    int height = widget->hasHeightForWidth() ? widget->heightForWidth(width) : -1;
    if (height < 0) height = widget->sizeHint().height();
    return std::max(height, widget->minimumHeight());
}
}  // namespace

// Reparenting hands the dialog's ownership to the overlay. This first placement uses the overlay's
// initial size, and resizeEvent() repeats it with the real one.
DialogOverlay::DialogOverlay(QWidget* dialog, DialogPresentation presentation)
    : dialog_(dialog), presentation_(presentation) {
    setObjectName(QStringLiteral("dialogOverlay"));
    setFocusPolicy(Qt::StrongFocus);
    dialog_->setParent(this);
    place();
}

void DialogOverlay::markCard(QWidget* card) { card->setProperty(kCardProperty, true); }

void DialogOverlay::markSheet(QWidget* dialog) { dialog->setProperty(kSheetProperty, true); }

QList<QWidget*> DialogOverlay::markedCards() const {
    QList<QWidget*> cards;
    for (QWidget* widget : dialog_->findChildren<QWidget*>()) {
        if (widget->property(kCardProperty).toBool()) cards.append(widget);
    }
    return cards;
}

QRegion DialogOverlay::cardArea() const {
    const QList<QWidget*> cards = markedCards();
    if (cards.isEmpty()) return QRegion(dialog_->geometry());
    QRegion area;
    for (QWidget* card : cards) {
        // Visibility is judged relative to the overlay, so the answer holds even before the
        // overlay itself is on screen. If every marked card is hidden, the area is empty and any
        // tap is outside.
        if (!card->isVisibleTo(this)) continue;
        area += QRect(card->mapTo(this, QPoint(0, 0)), card->size());
    }
    return area;
}

void DialogOverlay::place() {
    const QRect area = rect();
    if (dialog_->property(kSheetProperty).toBool()) {
        const int height = std::min(preferredHeight(dialog_, area.width()), area.height() * 3 / 4);
        // QRect::bottom() is the last row inside, hence the + 1: in a window 800 high, a sheet
        // capped at 600 starts at 799 + 1 - 600 = 200.
        dialog_->setGeometry(0, area.bottom() + 1 - height, area.width(), height);
        return;
    }
    if (!markedCards().isEmpty()) {
        // The dialog centres its card itself, within its own largest size.
        const QSize size = area.size().boundedTo(dialog_->maximumSize());
        QRect placed(QPoint(0, 0), size);
        placed.moveCenter(area.center());
        dialog_->setGeometry(placed);
        return;
    }
    const int roomX = std::max(0, area.width() - 2 * kCardInsetX);
    const int roomY = std::max(0, area.height() - 2 * kCardInsetY);
    const QSize hint = dialog_->sizeHint().expandedTo(dialog_->minimumSizeHint());
    // std::clamp needs its lower bound at or below the upper. A window 300 wide leaves room for
    // 220, so the minimum of 280 drops to 220 as well.
    int width = std::clamp(hint.width(), std::min(kCardMinimumWidth, roomX), roomX);
    // The dialog's own minimum width wins over the room available; the upper bound is raised to it
    // to keep the clamp valid.
    width = std::clamp(width, dialog_->minimumWidth(), std::max(dialog_->minimumWidth(),
                                                                std::min(roomX, dialog_->maximumWidth())));
    const int height = std::min({preferredHeight(dialog_, width), roomY, dialog_->maximumHeight()});
    QRect placed(0, 0, width, height);
    placed.moveCenter(area.center());
    dialog_->setGeometry(placed);
}

bool DialogOverlay::event(QEvent* event) {
    // A dialog whose content changed asks again for its size.
    if (event->type() == QEvent::LayoutRequest) place();
    return QWidget::event(event);
}

void DialogOverlay::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

QCoro::Task<std::optional<QVariant>> DialogOverlay::present(core::Navigator& navigator,
                                                            QWidget* dialog,
                                                            DialogPresentation presentation) {
    auto* overlay = new DialogOverlay(dialog, presentation);
    overlay->navigator_ = &navigator;
    core::Route* route = navigator.push(overlay, core::Route::Kind::Overlay);
    // Known only after the push; until then close() does nothing.
    overlay->route_ = route;
    // The completion outlives the route: a navigator that is torn down finishes it too.
    const auto result = route->result();
    co_return co_await result;
}

DialogOverlay* DialogOverlay::of(QWidget* inside) {
    // The search starts at the widget itself, so an overlay finds itself and null yields null.
    for (QWidget* widget = inside; widget; widget = widget->parentWidget()) {
        if (auto* overlay = qobject_cast<DialogOverlay*>(widget)) return overlay;
    }
    return nullptr;
}

void DialogOverlay::closeFrom(QWidget* inside, std::optional<QVariant> result) {
    if (auto* overlay = of(inside)) overlay->close(std::move(result));
}

void DialogOverlay::close(std::optional<QVariant> result) {
    // Both are QPointers that turn null when their object is destroyed, so a late close is
    // ignored.
    if (navigator_ && route_) navigator_->remove(route_, std::move(result));
}

void DialogOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgba(kBarrier));
}

void DialogOverlay::mousePressEvent(QMouseEvent* event) {
    const bool outside = !cardArea().contains(event->position().toPoint());
    if (outside && presentation_.barrierDismissible) close(std::nullopt);
    event->accept();  // nothing below the barrier is reachable
}

void DialogOverlay::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        if (presentation_.backCloses) close(std::nullopt);
        // Escape is consumed even when it may not close the dialog, so it does not travel on to
        // parent widgets.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace kestro::ui_kit
