/*
 * Turns a looping animation into an angle and paints a dashed ring at that angle around a centred
 * child. The animation's ticks ask for a repaint, and painting reads the angle, colour and dash
 * count afresh, so the colour and dash setters just store a value and call update(). options_
 * holds the requested state and rotation_ the time reached; resuming and changing direction in
 * mid-turn both go through restart().
 */
#include "app/ui_kit/spinning_ring.h"

#include "app/ui_kit/painters.h"

#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <numbers>

namespace kestro::ui_kit {

namespace {
constexpr int kTurnMs = 3000;
}  // namespace

SpinningRing::SpinningRing(SpinningRingOptions options, QWidget* child, QWidget* parent)
    : QWidget(parent), options_(options), rotation_(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("spinningRing"));
    setFixedSize(options_.size, options_.size);
    auto* layout = new QVBoxLayout(this);
    const int spacing = options_.innerSpacing;
    layout->setContentsMargins(spacing, spacing, spacing, spacing);
    if (child) layout->addWidget(child, 0, Qt::AlignCenter);

    rotation_->setDuration(kTurnMs);
    rotation_->setLoopCount(-1);
    // From -π to π is one full turn, so the end of a loop meets the start of the next without a
    // jump; at 1500 ms the angle is 0.
    rotation_->setStartValue(options_.reverse ? std::numbers::pi : -std::numbers::pi);
    rotation_->setEndValue(options_.reverse ? -std::numbers::pi : std::numbers::pi);
    connect(rotation_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    if (options_.spinning) rotation_->start();
}

void SpinningRing::setSpinning(bool spinning) {
    if (spinning == options_.spinning) return;
    options_.spinning = spinning;
    if (spinning) {
        restart();
    } else {
        rotation_->pause();
    }
}

void SpinningRing::setReverse(bool reverse) {
    if (reverse == options_.reverse) return;
    options_.reverse = reverse;
    // A resting ring keeps its angle here; the new direction is applied by the restart() in the
    // next setSpinning(true).
    if (options_.spinning) restart();
}

void SpinningRing::setColor(const QColor& color) {
    if (color == options_.color) return;
    options_.color = color;
    update();
}

void SpinningRing::setDashCount(int dashCount) {
    if (dashCount == options_.dashCount) return;
    options_.dashCount = dashCount;
    update();
}

void SpinningRing::restart() {
    // Keeps the point reached in the animation; only the direction follows the flag.
    const int reached = rotation_->currentTime() % kTurnMs;
    // start() rewinds a stopped animation to zero, so the time is read before this and put back
    // last. currentTime() also counts past loops: 7500 ms gives 1500.
    rotation_->stop();
    rotation_->setStartValue(options_.reverse ? std::numbers::pi : -std::numbers::pi);
    rotation_->setEndValue(options_.reverse ? -std::numbers::pi : std::numbers::pi);
    rotation_->start();
    rotation_->setCurrentTime(reached);
}

bool SpinningRing::isTurning() const { return rotation_->state() == QAbstractAnimation::Running; }

double SpinningRing::angle() const {
    const QVariant value = rotation_->currentValue();
    return value.isValid() ? value.toDouble() : rotation_->startValue().toDouble();
}

void SpinningRing::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    DashedRingPainter(options_.color, options_.strokeWidth, angle(), options_.dashCount)
        .paint(painter, size());
}

}  // namespace kestro::ui_kit
