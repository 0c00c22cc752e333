#pragma once

#include "app/ui_kit/app_style.h"

#include <QAbstractButton>
#include <QColor>
#include <QPointer>

#include <functional>
#include <optional>

class QVariantAnimation;

namespace kestro::ui_kit {
class CircularSpinner;
}

namespace kestro::membership {

// A look given in place of the button's own.
struct ProgressButtonDecoration {
    QColor fill;
    QColor border;
    double borderWidth = 0;
    ui_kit::ButtonShape shape = ui_kit::ButtonShape::RoundedRectangle;
    int cornerRadius = 8;
};

struct ProgressButtonOptions {
    QString label;
    std::function<void()> onPressed;
    // The page's animation, running from 0 to 1: forward when its request starts, backward
    // when it ends. The button narrows over the first 0.15 of it.
    QVariantAnimation* controller = nullptr;
    int labelSize = 20;
    std::optional<ProgressButtonDecoration> decoration;
    std::optional<QColor> labelColor;
};

// The submit button of the account forms: 50 high and 400 wide, centred, narrowing to 50
// while the page's request runs. Wider than 75 it shows its label (bold, two lines at
// most); narrower, a turning spinner. A tap, Enter or Space runs the action.
class ProgressButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr double kWideWidth = 400;
    static constexpr double kNarrowWidth = 50;
    static constexpr double kLabelMinWidth = 75;
    static constexpr double kNarrowingEnd = 0.15;
    static constexpr int kHeight = 50;

    explicit ProgressButton(ProgressButtonOptions options, QWidget* parent = nullptr);

    // The width for a controller value: 400 at 0, 50 from 0.15 on, linear between.
    [[nodiscard]] static double widthAt(double controllerValue);

    [[nodiscard]] double currentWidth() const { return width_; }
    [[nodiscard]] bool showsLabel() const { return width_ > kLabelMinWidth; }
    [[nodiscard]] bool isHovered() const { return hovered_; }
    // The area that takes taps: the current width, centred.
    [[nodiscard]] QRect buttonRect() const;
    [[nodiscard]] ui_kit::CircularSpinner* spinner() const { return spinner_; }
    // The colours in use: fill, border and the label's (or the spinner's).
    [[nodiscard]] ProgressButtonDecoration currentDecoration() const;
    [[nodiscard]] QColor contentColor() const;

    [[nodiscard]] QSize sizeHint() const override;

    [[nodiscard]] const QString& label() const { return options_.label; }
    void setLabel(const QString& label);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    [[nodiscard]] bool hitButton(const QPoint& pos) const override;

private:
    void followController();
    void refreshContent();
    void paintLabel(QPainter& painter, const QRect& area) const;

    ProgressButtonOptions options_;
    QPointer<QVariantAnimation> controller_;
    ui_kit::CircularSpinner* spinner_;
    double width_ = kWideWidth;
    bool hovered_ = false;
};

}  // namespace kestro::membership
