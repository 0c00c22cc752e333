#pragma once

#include <QColor>
#include <QPushButton>

#include <functional>

class QGraphicsDropShadowEffect;
class QVariantAnimation;

namespace kestro::ui_kit {

// A stadium-shaped tappable area with an animated glow around it.
class GlowButton : public QPushButton {
    Q_OBJECT
public:
    GlowButton(QSize size, QColor glowColor, double glowBlur, QWidget* label,
               std::function<void()> onTap, QWidget* parent = nullptr);

    // Changes are animated over 300 ms; a blur of 0 shows no glow.
    void setGlow(QSize size, QColor glowColor, double glowBlur);
    [[nodiscard]] double glowBlur() const { return blur_; }

    // Turns the glow into a solid band `spread` points wide around a circular face, without
    // blur; the button keeps `reserve` points around the face for it. Taps count on the face.
    void useSpreadGlow(int reserve);
    void setSpreadGlow(QColor color, double spread);
    [[nodiscard]] double glowSpread() const { return spread_; }
    [[nodiscard]] QColor glowColor() const { return color_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    [[nodiscard]] bool hitButton(const QPoint& pos) const override;

private:
    [[nodiscard]] QRectF faceRect() const;

    QGraphicsDropShadowEffect* glow_;
    QVariantAnimation* animation_;
    QSize size_;
    QColor color_;
    double blur_;
    int reserve_ = -1;  // negative: the blurred shadow
    double spread_ = 0;
};

}  // namespace kestro::ui_kit
