/*
 * Paints a pill-shaped switch from two fields, the on flag and the active colour, whose setters
 * store the value and ask for a repaint. The on flag is kept apart from the button's own checked
 * state, so a click leaves the picture as it is until setOn is called.
 */
#include "app/ui_kit/toggle_switch.h"

#include <QPainter>
#include <QPainterPath>

namespace kestro::ui_kit {

namespace {

constexpr int kToggleSwitchWidth = 40;
constexpr int kToggleSwitchHeight = 22;
constexpr int kToggleSwitchKnobInset = 3;
constexpr QRgb kToggleSwitchTrackOff = 0xFFBDBDBD;
constexpr QRgb kToggleSwitchKnob = 0xFFFFFFFF;

}  // namespace

// The active colour starts as the off grey, so until setActiveColor runs the two states differ by
// knob position alone.
ToggleSwitch::ToggleSwitch(QWidget* parent)
    : QAbstractButton(parent), activeColor_(QColor::fromRgba(kToggleSwitchTrackOff)) {
    setCheckable(false);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ToggleSwitch::setOn(bool on) {
    if (on_ == on) return;
    on_ = on;
    update();
}

void ToggleSwitch::setActiveColor(const QColor& color) {
    activeColor_ = color;
    update();
}

QSize ToggleSwitch::sizeHint() const { return {kToggleSwitchWidth, kToggleSwitchHeight}; }

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = track.height() / 2;
    painter.setPen(hasFocus() ? QPen(palette().highlight(), 1.5) : Qt::NoPen);
    painter.setBrush(on_ ? activeColor_ : QColor::fromRgba(kToggleSwitchTrackOff));
    painter.drawRoundedRect(track, radius, radius);
    // At 40 × 22 the track is 39 × 21, so the knob is 21 - 6 = 15 wide, and x is 3.5 when off and
    // 39.5 - 3 - 15 = 21.5 when on.
    const qreal knob = track.height() - 2 * kToggleSwitchKnobInset;
    const qreal x =
        on_ ? track.right() - kToggleSwitchKnobInset - knob : track.left() + kToggleSwitchKnobInset;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(kToggleSwitchKnob));
    painter.drawEllipse(QRectF(x, track.top() + kToggleSwitchKnobInset, knob, knob));
}

}  // namespace kestro::ui_kit
