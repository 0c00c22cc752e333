#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

namespace kestro::ui_kit {

// An indeterminate circular progress indicator: an arc that turns while the widget is
// shown, its stroke drawn inside the widget's box.
class CircularSpinner : public QWidget {
    Q_OBJECT
public:
    CircularSpinner(int size, double strokeWidth, QColor color, QWidget* parent = nullptr);

    [[nodiscard]] QColor color() const { return color_; }
    void setColor(const QColor& color);
    [[nodiscard]] double strokeWidth() const { return strokeWidth_; }
    [[nodiscard]] bool isTurning() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    double strokeWidth_;
    QColor color_;
    QVariantAnimation* turn_;
};

}  // namespace kestro::ui_kit
