/*
 * Wraps a child in a padded, transparent scroll area with two arrow labels laid over it. Scroll
 * bar signals and resizes lead to updateEdges(), which compares both ends with the cached flags
 * and touches the arrows only on a change. The size hints report the full content height, so the
 * surrounding layout decides how far the view shrinks and whether it scrolls.
 */
#include "app/ui_kit/edge_hint_scroll_view.h"

#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/icon_codes.h"
#include "app/ui_kit/material_icons.h"

#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>

namespace kestro::ui_kit {

namespace {
constexpr uint kUpArrow = icons::kKeyboardDoubleArrowUp;
constexpr uint kDownArrow = icons::kKeyboardDoubleArrowDown;
constexpr int kArrowSize = 24;
}  // namespace

EdgeHintScrollView::EdgeHintScrollView(int innerSpacing, QWidget* child, QWidget* parent)
    : QScrollArea(parent) {
    setObjectName(QStringLiteral("edgeHintScrollView"));
    setFrameShape(QFrame::NoFrame);
    // Makes the content follow the viewport's width. With the horizontal bar off, content left at
    // its own width could be cut off at the side.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setObjectName(QStringLiteral("edgeHintViewport"));
    setStyleSheet(QStringLiteral(
        "QScrollArea, #edgeHintViewport, #edgeHintContent { background: transparent; }"));
    viewport()->setAutoFillBackground(false);

    auto* padded = new QWidget;
    padded->setObjectName(QStringLiteral("edgeHintContent"));
    padded->setAutoFillBackground(false);
    padded->setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(padded);
    layout->setContentsMargins(innerSpacing, innerSpacing, innerSpacing, innerSpacing);
    // Placed before the child is in: placed with it, the child's whole size would be worked
    // out here and again once the view is in its dialog.
    setWidget(padded);
    layout->addWidget(child);

    const QColor accent = currentTheme().accentColor();
    // The arrows are children of the view, not of the scrolled content, so they stay in place
    // while it moves.
    topArrow_ = MaterialIcons::label(kUpArrow, kArrowSize, accent, this);
    topArrow_->setObjectName(QStringLiteral("topArrow"));
    bottomArrow_ = MaterialIcons::label(kDownArrow, kArrowSize, accent, this);
    bottomArrow_->setObjectName(QStringLiteral("bottomArrow"));
    // Hidden to agree with both flags starting as true; updateEdges() skips unchanged states and
    // would not correct a mismatch.
    topArrow_->hide();
    bottomArrow_->hide();

    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &EdgeHintScrollView::updateEdges);
    // Growing content moves the maximum while the value stays put, so valueChanged alone would
    // miss it.
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, &EdgeHintScrollView::updateEdges);
}

// QScrollArea caps its own hint at a size based on the font, which would make a long dialog scroll
// too early.
QSize EdgeHintScrollView::sizeHint() const {
    // As short as its content.
    const QSize content = widget() ? widget()->sizeHint() : QSize();
    return {content.width(), content.height() + 2 * frameWidth()};
}

int EdgeHintScrollView::heightForWidth(int width) const {
    if (!widget()) return 0;
    const int inner = width - 2 * frameWidth();
    const int height = widget()->hasHeightForWidth() ? widget()->heightForWidth(inner)
                                                     : widget()->sizeHint().height();
    return height + 2 * frameWidth();
}

void EdgeHintScrollView::updateEdges() {
    const QScrollBar* bar = verticalScrollBar();
    // Content that fits has equal minimum and maximum, so both ends are reached and no arrow
    // shows. At value 0 of 0 to 300 only the bottom arrow does.
    const bool top = bar->value() <= bar->minimum();
    const bool bottom = bar->value() >= bar->maximum();
    if (top == atTop_ && bottom == atBottom_) return;
    atTop_ = top;
    atBottom_ = bottom;
    topArrow_->setVisible(!atTop_);
    bottomArrow_->setVisible(!atBottom_);
    placeArrows();
}

void EdgeHintScrollView::placeArrows() {
    // Four pixels of slack on each side of the icon; in a view 200 wide, the 32 pixel box starts
    // at x = 84.
    const QSize size(kArrowSize + 8, kArrowSize + 8);
    topArrow_->setGeometry(QRect(QPoint((width() - size.width()) / 2, 0), size));
    bottomArrow_->setGeometry(
        QRect(QPoint((width() - size.width()) / 2, height() - size.height()), size));
    topArrow_->raise();
    bottomArrow_->raise();
}

void EdgeHintScrollView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    // Called directly because updateEdges() returns before placing the arrows when neither flag
    // changed.
    placeArrows();
    updateEdges();
}

}  // namespace kestro::ui_kit
