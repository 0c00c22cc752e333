#include "app/ui_kit/glow_button.h"

#include "app/ui_kit/app_theme.h"

#include <QGraphicsDropShadowEffect>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace kestro::ui_kit {

namespace {
constexpr int kAnimationMs = 300;
constexpr int kRadius = 150;
}  // namespace

GlowButton::GlowButton(QSize size, QColor glowColor, double glowBlur, QWidget* label,
                       std::function<void()> onTap, QWidget* parent)
    : QPushButton(parent),
      glow_(new QGraphicsDropShadowEffect(this)),
      animation_(new QVariantAnimation(this)),
      size_(size),
      color_(glowColor),
      blur_(glowBlur) {
    setObjectName(QStringLiteral("glowButton"));
    setFixedSize(size);
    setCursor(Qt::PointingHandCursor);
    const int radius = std::min(kRadius, std::min(size.width(), size.height()) / 2);
    setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none;"
                                 " border-radius: %1px; }"
                                 " QPushButton:hover, QPushButton:focus { background: %2; }")
                      .arg(radius)
                      .arg(currentTheme().focusColor().name(QColor::HexArgb)));
    if (label) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(label, 0, Qt::AlignCenter);
    }
    glow_->setOffset(0, 0);
    glow_->setColor(glowColor);
    glow_->setBlurRadius(glowBlur);
    glow_->setEnabled(glowBlur > 0);
    setGraphicsEffect(glow_);
    if (onTap) connect(this, &QPushButton::clicked, this, [onTap] { onTap(); });

    animation_->setDuration(kAnimationMs);
    animation_->setEasingCurve(QEasingCurve::Linear);
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
}

void GlowButton::setGlow(QSize size, QColor glowColor, double glowBlur) {
    const QSize fromSize = this->size();
    const QColor fromColor = glow_->color();
    const double fromBlur = glow_->blurRadius();
    size_ = size;
    color_ = glowColor;
    blur_ = glowBlur;
    animation_->stop();
    disconnect(animation_, &QVariantAnimation::valueChanged, this, nullptr);
    connect(animation_, &QVariantAnimation::valueChanged, this, [=, this](const QVariant& value) {
        const double t = value.toDouble();
        auto mix = [t](double a, double b) { return a + (b - a) * t; };
        setFixedSize(QSize(qRound(mix(fromSize.width(), size.width())),
                           qRound(mix(fromSize.height(), size.height()))));
        glow_->setColor(QColor::fromRgbF(mix(fromColor.redF(), glowColor.redF()),
                                         mix(fromColor.greenF(), glowColor.greenF()),
                                         mix(fromColor.blueF(), glowColor.blueF()),
                                         mix(fromColor.alphaF(), glowColor.alphaF())));
        const double blur = mix(fromBlur, glowBlur);
        glow_->setBlurRadius(blur);
        glow_->setEnabled(blur > 0);
    });
    animation_->start();
}

}  // namespace kestro::ui_kit
