/*
 * Draws the search logo, a dashed line and a dashed ring with plain QPainter calls, scaled to the
 * box passed in. Each painter saves and restores the QPainter state around its work, so pens,
 * brushes and hints do not leak to the caller. The logo and the ring share drawArc().
 */
#include "app/ui_kit/painters.h"

#include <QPainter>
#include <QPainterPath>

#include <numbers>

namespace kestro::ui_kit {

namespace {

// Angles here run clockwise from the x axis in radians; Qt's run anticlockwise in degrees.
void drawArc(QPainter& painter, const QRectF& rect, double start, double sweep) {
    QPainterPath path;
    const double startDegrees = -start * 180.0 / std::numbers::pi;
    const double sweepDegrees = -sweep * 180.0 / std::numbers::pi;
    // Moves to the arc's start first; otherwise arcTo() would add a line from the path's origin. A
    // start of 3.5 becomes about -200.5 degrees.
    path.arcMoveTo(rect, startDegrees);
    path.arcTo(rect, startDegrees, sweepDegrees);
    painter.drawPath(path);
}

}  // namespace

void SearchEngineLogoPainter::paint(QPainter& painter, QSizeF box) const {
    const double w = box.width();
    const double h = box.height();
    // As wide as the box and centred vertically, even if the box is not square.
    const QRectF square(0, h / 2 - w / 2, w, w);
    const double stroke = w / 4.5;
    struct Arc {
        QRgb color;
        double start;
        double sweep;
    };
    // The four arcs meet or slightly overlap, and leave a gap at the upper right from 5.4 to about
    // 6.1 radians.
    constexpr Arc kArcs[] = {{0xFFF44336, 3.5, 1.9},
                             {0xFFFFC107, 2.5, 1.0},
                             {0xFF4CAF50, 0.9, 1.6},
                             {0xFF2196F3, -0.18, 1.1}};
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    // The arcs run on the circle inscribed in the square.
    const QRectF circle = square;
    for (const Arc& arc : kArcs) {
        painter.setPen(QPen(QColor::fromRgba(arc.color), stroke, Qt::SolidLine, Qt::FlatCap));
        drawArc(painter, circle, arc.start, arc.sweep);
    }
    const QPointF centre = square.center();
    // For a width of 45 the stroke is 10, so the bar ends at 45 + 5 - 4 = 46.
    const double right = square.right() + stroke / 2 - 4;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(0xFF2196F3));
    painter.drawRect(QRectF(centre.x(), centre.y() - stroke / 2, right - centre.x(), stroke));
    painter.restore();
}

void DashedLinePainter::paint(QPainter& painter, QSizeF box) const {
    constexpr double kDash = 4;
    constexpr double kPeriod = 8;
    painter.save();
    painter.setPen(QPen(color_, 1));
    const double y = box.height() / 2;
    for (double x = 0; x < box.width(); x += kPeriod) {
        // The last dash is cut at the edge: a width of 10 gives 0 to 4 and 8 to 10.
        painter.drawLine(QPointF(x, y), QPointF(std::min(x + kDash, box.width()), y));
    }
    painter.restore();
}

void DashedRingPainter::paint(QPainter& painter, QSizeF box) const {
    // Also guards the divisions by the count below.
    if (dashCount_ <= 0) return;
    const double radius = std::min(box.width(), box.height()) / 2;
    const QPointF centre(box.width() / 2, box.height() / 2);
    const QRectF circle(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    // Half of each dash's share of the circle, less a bit that grows with the count: 8 dashes give
    // 0.393 - 0.08 = 0.313 radians.
    const double sweep = std::numbers::pi / dashCount_ - dashCount_ / 100.0;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color_, strokeWidth_, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    for (int i = 0; i < dashCount_; ++i) {
        drawArc(painter, circle, 2 * std::numbers::pi * i / dashCount_ + angle_, sweep);
    }
    painter.restore();
}

}  // namespace kestro::ui_kit
