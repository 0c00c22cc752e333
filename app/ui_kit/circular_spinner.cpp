/*
 * A looping 0 to 360 degree animation is the spinner's only clock. Each value change just requests
 * a repaint, and the paint handler reads the angle back from the animation, so no second copy of
 * it can drift. Show and hide events start and stop the animation, which keeps a hidden spinner
 * from ticking.
 */
#include "app/ui_kit/circular_spinner.h"

#include <QPainter>
#include <QVariantAnimation>

namespace kestro::ui_kit {

namespace {
constexpr int kSpinnerTurnMs = 1200;
constexpr double kSpinnerArcDegrees = 270;
constexpr int kQtDegreeSteps = 16;  // QPainter counts arcs in sixteenths of a degree
}  // namespace

CircularSpinner::CircularSpinner(int size, double strokeWidth, QColor color, QWidget* parent)
    : QWidget(parent),
      strokeWidth_(strokeWidth),
      color_(std::move(color)),
      turn_(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("circularSpinner"));
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    turn_->setStartValue(0.0);
    turn_->setEndValue(360.0);
    turn_->setDuration(kSpinnerTurnMs);
    // Loops until stop(). The arc looks the same at 360 and at 0, so the wrap is not seen.
    turn_->setLoopCount(-1);
    connect(turn_, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void CircularSpinner::setColor(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    update();
}

bool CircularSpinner::isTurning() const { return turn_->state() == QAbstractAnimation::Running; }

void CircularSpinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    turn_->start();
}

void CircularSpinner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    turn_->stop();
}

void CircularSpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color_, strokeWidth_, Qt::SolidLine, Qt::FlatCap));
    // A pen straddles its path: with a stroke of 4 in a box of 40, a circle 36 wide keeps the
    // outer edge inside.
    const double inset = strokeWidth_ / 2;
    const QRectF circle = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    const double start = -turn_->currentValue().toDouble();
    // Qt's positive angles run counter-clockwise, so both are negated: a turn of 90 starts at
    // -1440.
    painter.drawArc(circle, static_cast<int>(start * kQtDegreeSteps),
                    static_cast<int>(-kSpinnerArcDegrees * kQtDegreeSteps));
}

}  // namespace kestro::ui_kit
