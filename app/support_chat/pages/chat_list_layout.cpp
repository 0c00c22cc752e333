/*
 * Stacks items in one column and remembers two things to keep updates cheap: the heights measured
 * for the last width, and the rectangle each item was last given. Size queries and setGeometry()
 * both go through measure(), which does its work once per width until invalidate() drops the
 * result. items_ and placed_ run in parallel, so whatever adds or takes an item must change both
 * at the same index.
 */
#include "app/support_chat/pages/chat_list_layout.h"

#include <QWidget>

#include <algorithm>

namespace kestro::support_chat {

ChatListLayout::ChatListLayout(QWidget* parent) : QLayout(parent) {}

// The layout owns its items, not their widgets. takeAt() returns null once the list is empty,
// which ends the loop.
ChatListLayout::~ChatListLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void ChatListLayout::insertWidget(int index, QWidget* widget) {
    addChildWidget(widget);
    // An index out of range lands at the nearest end: with 3 items, -1 becomes 0 and 9 becomes 3.
    index = std::clamp(index, 0, int(items_.size()));
    items_.insert(index, new QWidgetItemV2(widget));
    placed_.insert(index, QRect());
    invalidate();
}

void ChatListLayout::addItem(QLayoutItem* item) {
    items_.append(item);
    placed_.append(QRect());
    invalidate();
}

QLayoutItem* ChatListLayout::itemAt(int index) const {
    return index >= 0 && index < items_.size() ? items_[index] : nullptr;
}

QLayoutItem* ChatListLayout::takeAt(int index) {
    if (index < 0 || index >= items_.size()) return nullptr;
    QLayoutItem* item = items_.takeAt(index);
    placed_.removeAt(index);
    invalidate();
    return item;
}

int ChatListLayout::count() const { return int(items_.size()); }

void ChatListLayout::invalidate() {
    measuredWidth_ = -1;
    QLayout::invalidate();
}

void ChatListLayout::measure(int width) const {
    if (width == measuredWidth_) return;
    measuredWidth_ = width;
    heights_.resize(items_.size());
    stackHeight_ = 0;
    widest_ = 0;
    int shown = 0;
    for (qsizetype i = 0; i < items_.size(); ++i) {
        const QLayoutItem* item = items_[i];
        // Hidden widgets make an item empty: it gets no height and, not being counted in `shown`,
        // no spacing.
        if (item->isEmpty()) {
            heights_[i] = 0;
            continue;
        }
        // Each item's own measures are cached by its layout item; only reading them is left.
        const QSize hint = item->sizeHint();
        int height = item->hasHeightForWidth() ? item->heightForWidth(width) : hint.height();
        // std::clamp needs its bounds in order, so the upper one is raised to the minimum when an
        // item's maximum is smaller.
        height = std::clamp(height, item->minimumSize().height(),
                            std::max(item->minimumSize().height(), item->maximumSize().height()));
        heights_[i] = height;
        stackHeight_ += height;
        widest_ = std::max(widest_, item->minimumSize().width());
        ++shown;
    }
    // Spacing goes only between shown items: heights 20, 30 and 40 with spacing 12 give 90 + 24 =
    // 114.
    if (shown > 1) stackHeight_ += spacing() * (shown - 1);
}

int ChatListLayout::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    measure(std::max(0, width - margins.left() - margins.right()));
    return stackHeight_ + margins.top() + margins.bottom();
}

QSize ChatListLayout::sizeHint() const {
    const QMargins margins = contentsMargins();
    // The last measured width is preferred, so a size query does not throw the heights away. After
    // invalidate() the current geometry is used, and 0 before there is one.
    const int width =
        measuredWidth_ >= 0
            ? measuredWidth_
            : (geometry().isValid() ? geometry().width() - margins.left() - margins.right() : 0);
    measure(width);
    return {widest_ + margins.left() + margins.right(),
            stackHeight_ + margins.top() + margins.bottom()};
}

QSize ChatListLayout::minimumSize() const { return sizeHint(); }

void ChatListLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const QRect inner = rect.marginsRemoved(contentsMargins());
    measure(inner.width());
    // Shorter than the space: the stack sits at the bottom, the newest message above the input.
    int y = inner.top() + std::max(0, inner.height() - stackHeight_);
    for (qsizetype i = 0; i < items_.size(); ++i) {
        QLayoutItem* item = items_[i];
        if (item->isEmpty()) continue;
        const QRect place(inner.left(), y, inner.width(), heights_[i]);
        // placed_ outlives invalidate(), so after a new measure only items whose rectangle really
        // differs are touched.
        if (place != placed_[i]) {
            placed_[i] = place;
            item->setGeometry(place);
        }
        y += heights_[i] + spacing();
    }
}

}  // namespace kestro::support_chat
