#pragma once

#include <QColor>
#include <QSizeF>

class QPainter;

namespace kestro::ui_kit {

// The four-colour round search logo.
class SearchEngineLogoPainter {
public:
    void paint(QPainter& painter, QSizeF box) const;
};

// A horizontal dashed line through the middle of the box.
class DashedLinePainter {
public:
    explicit DashedLinePainter(QColor color) : color_(color) {}
    void paint(QPainter& painter, QSizeF box) const;

private:
    QColor color_;
};

// Dashes with round caps on the circle inscribed in the box, turned by `angle` radians.
class DashedRingPainter {
public:
    DashedRingPainter(QColor color, double strokeWidth, double angle, int dashCount)
        : color_(color), strokeWidth_(strokeWidth), angle_(angle), dashCount_(dashCount) {}
    void paint(QPainter& painter, QSizeF box) const;

private:
    QColor color_;
    double strokeWidth_;
    double angle_;
    int dashCount_;
};

}  // namespace kestro::ui_kit
