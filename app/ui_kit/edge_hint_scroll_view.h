#pragma once

#include <QScrollArea>

class QLabel;

namespace kestro::ui_kit {

// A vertical scroll view whose arrows hint at content hidden above or below.
class EdgeHintScrollView : public QScrollArea {
    Q_OBJECT
public:
    EdgeHintScrollView(int innerSpacing, QWidget* child, QWidget* parent = nullptr);

    [[nodiscard]] bool atTop() const { return atTop_; }
    [[nodiscard]] bool atBottom() const { return atBottom_; }
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    // As tall as the content at that width; the layout above bounds it.
    [[nodiscard]] int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateEdges();
    void placeArrows();

    QLabel* topArrow_;
    QLabel* bottomArrow_;
    bool atTop_ = true;
    bool atBottom_ = true;
};

}  // namespace kestro::ui_kit
