#pragma once

#include <QLayout>
#include <QList>
#include <QRect>

namespace kestro::support_chat {

// The message list's column: items stacked top to bottom at their own heights, the whole
// stack at the bottom while it is shorter than the space. Unlike a box layout it moves and
// sizes only the items whose place changed, so one new row at the end costs one row, not all.
class ChatListLayout : public QLayout {
public:
    explicit ChatListLayout(QWidget* parent);
    ~ChatListLayout() override;

    void insertWidget(int index, QWidget* widget);

    void addItem(QLayoutItem* item) override;
    [[nodiscard]] QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    [[nodiscard]] int count() const override;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSize() const override;
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] Qt::Orientations expandingDirections() const override { return {}; }
    void invalidate() override;
    void setGeometry(const QRect& rect) override;

private:
    // The items' heights at a content width (margins left out), and their sum with spacing.
    void measure(int width) const;

    QList<QLayoutItem*> items_;
    QList<QRect> placed_;  // what each item was last given; empty: not yet placed
    mutable int measuredWidth_ = -1;
    mutable QList<int> heights_;
    mutable int stackHeight_ = 0;
    mutable int widest_ = 0;
};

}  // namespace kestro::support_chat
