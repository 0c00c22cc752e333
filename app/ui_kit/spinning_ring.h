#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

namespace kestro::ui_kit {

struct SpinningRingOptions {
    QColor color;
    int size = 100;
    double strokeWidth = 2;
    int innerSpacing = 0;
    int dashCount = 12;
    bool spinning = false;
    bool reverse = false;
};

// A size × size box holding a child under a dashed ring that turns once every 3 s while
// spinning.
class SpinningRing : public QWidget {
    Q_OBJECT
public:
    SpinningRing(SpinningRingOptions options, QWidget* child = nullptr, QWidget* parent = nullptr);

    // Off freezes the ring where it is; on continues from there in the current direction.
    void setSpinning(bool spinning);
    void setReverse(bool reverse);
    void setColor(const QColor& color);
    void setDashCount(int dashCount);
    [[nodiscard]] const SpinningRingOptions& options() const { return options_; }
    [[nodiscard]] bool isTurning() const;
    // The current rotation in radians.
    [[nodiscard]] double angle() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void restart();

    SpinningRingOptions options_;
    QVariantAnimation* rotation_;
};

}  // namespace kestro::ui_kit
