/*
 * Draws a push button whose glow takes one of two forms, told apart by the sign of reserve_. While
 * it is negative, a drop shadow effect makes the glow and one animation moves size, colour and
 * blur together. After useSpreadGlow the widget paints its own ellipses and hit testing follows
 * the face. Call useSpreadGlow before relying on setSpreadGlow, since painting ignores the spread
 * while reserve_ is negative.
 */
#include "app/ui_kit/glow_button.h"

#include "app/ui_kit/app_theme.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>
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
    // Half the shorter side gives round ends, capped at kRadius: 200 x 60 gives 30, while 400 x
    // 400 gives 150 instead of 200.
    const int radius = std::min(kRadius, std::min(size.width(), size.height()) / 2);
    setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none;"
                                 " border-radius: %1px; }"
                                 " QPushButton:hover, QPushButton:focus { background: %2; }")
                      .arg(radius)
                      .arg(currentTheme().focusColor().name(QColor::HexArgb)));
    if (label) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        // Mouse events over the label go to the button beneath it.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(label, 0, Qt::AlignCenter);
    }
    glow_->setOffset(0, 0);
    glow_->setColor(glowColor);
    glow_->setBlurRadius(glowBlur);
    // At zero blur the effect is switched off, or a sharp copy of the button's shape would stay
    // under it.
    glow_->setEnabled(glowBlur > 0);
    setGraphicsEffect(glow_);
    if (onTap) connect(this, &QPushButton::clicked, this, [onTap] { onTap(); });

    animation_->setDuration(kAnimationMs);
    animation_->setEasingCurve(QEasingCurve::Linear);
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
}

// Starts from what is shown now, not from the stored targets, so a call during a running animation
// goes on without a jump. The targets are stored at once, so glowBlur() gives the new value before
// the animation gets there.
void GlowButton::setGlow(QSize size, QColor glowColor, double glowBlur) {
    const QSize fromSize = this->size();
    const QColor fromColor = glow_->color();
    const double fromBlur = glow_->blurRadius();
    size_ = size;
    color_ = glowColor;
    blur_ = glowBlur;
    animation_->stop();
    // The earlier handler still holds its own start and end values; left connected, both would
    // write to the effect at every step.
    disconnect(animation_, &QVariantAnimation::valueChanged, this, nullptr);
    connect(animation_, &QVariantAnimation::valueChanged, this, [=, this](const QVariant& value) {
        const double t = value.toDouble();
        // Linear mix: a width going from 100 to 140 is 110 at t = 0.25.
        auto mix = [t](double a, double b) { return a + (b - a) * t; };
        setFixedSize(QSize(qRound(mix(fromSize.width(), size.width())),
                           qRound(mix(fromSize.height(), size.height()))));
        glow_->setColor(QColor::fromRgbF(mix(fromColor.redF(), glowColor.redF()),
                                         mix(fromColor.greenF(), glowColor.greenF()),
                                         mix(fromColor.blueF(), glowColor.blueF()),
                                         mix(fromColor.alphaF(), glowColor.alphaF())));
        const double blur = mix(fromBlur, glowBlur);
        glow_->setBlurRadius(blur);
        // In a fade to 0 the effect stays on until the step that reaches 0.
        glow_->setEnabled(blur > 0);
    });
    animation_->start();
}

void GlowButton::useSpreadGlow(int reserve) {
    reserve_ = std::max(0, reserve);
    glow_->setEnabled(false);
    setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; }"));
    // The widget grows so that the face keeps its size: a 100 x 100 face with a reserve of 20
    // needs 140 x 140, and faceRect() takes the 20 off each side again.
    setFixedSize(size_ + QSize(2 * reserve_, 2 * reserve_));
    if (auto* inner = layout()) inner->setContentsMargins(reserve_, reserve_, reserve_, reserve_);
}

void GlowButton::setSpreadGlow(QColor color, double spread) {
    color_ = color;
    // A spread wider than the reserve is cut off at the widget's edge.
    spread_ = std::max(0.0, spread);
    blur_ = 0;
    update();
}

QRectF GlowButton::faceRect() const {
    const int margin = std::max(0, reserve_);
    return QRectF(rect()).adjusted(margin, margin, -margin, -margin);
}

void GlowButton::paintEvent(QPaintEvent* event) {
    if (reserve_ < 0) {
        QPushButton::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF face = faceRect();
    if (spread_ > 0 && color_.alpha() > 0) {
        painter.setBrush(color_);
        // This is a filled ellipse, not a ring, so the colour lies under the face too. A spread of
        // 8 around a face 100 wide draws it 116 wide.
        painter.drawEllipse(face.adjusted(-spread_, -spread_, spread_, spread_));
    }
    if (hasFocus() || underMouse()) {
        painter.setBrush(currentTheme().focusColor());
        painter.drawEllipse(face);
    }
}

// With a reserve, the corners of the widget and the glow band do not count as the button.
bool GlowButton::hitButton(const QPoint& pos) const {
    if (reserve_ < 0) return QPushButton::hitButton(pos);
    QPainterPath circle;
    circle.addEllipse(faceRect());
    return circle.contains(QPointF(pos));
}

}  // namespace kestro::ui_kit
