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

private:
    QGraphicsDropShadowEffect* glow_;
    QVariantAnimation* animation_;
    QSize size_;
    QColor color_;
    double blur_;
};

}  // namespace kestro::ui_kit
