/*
 * Draws a dotted world map with an optional pulsing marker on two stacked child widgets. The map
 * layer keeps its dots in a pixmap, so a pulse step repaints only the marker and at most copies
 * that pixmap beneath it. setValues() passes the colours and coordinates on, and
 * followCoordinates() shows or hides the marker and starts or stops the animation to match. Both
 * painters spread the full longitude and latitude range over the widget, which keeps marker and
 * dots aligned.
 */
#include "app/service/pages/world_map_view.h"

#include <QPainter>
#include <QPixmap>
#include <QResizeEvent>
#include <QVariantAnimation>

#include <algorithm>

namespace kestro::service {

namespace {

constexpr char kWorldLandMask[] =
#include "app/service/land_bitmap.inc"
    ;
// One character per cell, with the terminator left out of the count; a mask of another length
// would shift rows or be read past its end.
static_assert(sizeof(kWorldLandMask) - 1 == kLandRows * kLandColumns);

// The map layer: the dots drawn once into a pixmap per size and colour.
class WorldMapLayer : public QWidget {
public:
    explicit WorldMapLayer(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    void setPainter(WorldMapPainter painter) {
        if (!painter.shouldRepaint(painter_)) return;
        painter_ = painter;
        // The size test in paintEvent can't notice a new colour, so the pixmap is dropped here.
        cache_ = {};
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const qreal ratio = devicePixelRatioF();
        // The cache is measured in device pixels: a 200 by 100 widget at ratio 2 needs 400 by 200.
        // A resize or a move to a screen with another ratio thus redraws it.
        if (cache_.isNull() || cache_.size() != size() * ratio) {
            // Drawn in the screen's pixels: under a scale the rasteriser fills each dot as a
            // path, several times slower.
            cache_ = QPixmap(size() * ratio);
            cache_.fill(Qt::transparent);
            {
                // The inner scope ends this painter before the pixmap is changed and drawn below.
                QPainter into(&cache_);
                painter_.paint(into, QSizeF(cache_.size()));
            }
            // Set only after painting; set earlier, it would scale the painter. Now the pixmap is
            // drawn at the widget's logical size.
            cache_.setDevicePixelRatio(ratio);
        }
        QPainter(this).drawPixmap(0, 0, cache_);
    }

private:
    WorldMapPainter painter_;
    QPixmap cache_;
};

class LocationMarkerLayer : public QWidget {
public:
    explicit LocationMarkerLayer(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    void setPainter(LocationMarkerPainter painter) {
        if (!painter.shouldRepaint(painter_)) return;
        painter_ = painter;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setClipRect(rect());
        painter_.paint(painter, QSizeF(size()));
    }

private:
    LocationMarkerPainter painter_;
};

QColor withOpacity(QColor color, double opacity) {
    color.setAlphaF(std::clamp(color.alphaF() * opacity, 0.0, 1.0));
    return color;
}

}  // namespace

std::string_view landBitmap() { return {kWorldLandMask, sizeof(kWorldLandMask) - 1}; }

bool isLandCell(int row, int column) {
    // A cell outside the grid counts as not land, so callers need no range check.
    if (row < 0 || row >= kLandRows || column < 0 || column >= kLandColumns) return false;
    return kWorldLandMask[row * kLandColumns + column] == '1';
}

QPointF projectLatLon(double latitude, double longitude, QSizeF size) {
    // Both axes are linear: on a 360 by 180 map, latitude 45 and longitude 90 give (270, 45).
    // Coordinates out of range fall outside the map.
    return {(longitude + 180.0) / 360.0 * size.width(), (90.0 - latitude) / 180.0 * size.height()};
}

void WorldMapPainter::paint(QPainter& painter, QSizeF size) const {
    const double w = size.width() / kLandColumns;
    const double h = size.height() / kLandRows;
    // The diameter is 0.84 of the shorter cell side, which leaves a gap between neighbours: a 10
    // by 12 cell gets radius 4.2.
    const double radius = std::min(w, h) * 0.42;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(dotColor);
    // Each dot on its own: the dots never touch, and one path of four thousand ellipses costs
    // the rasteriser twenty times as much as the ellipses one by one.
    for (int i = 0; i < kLandRows; ++i) {
        for (int j = 0; j < kLandColumns; ++j) {
            if (!isLandCell(i, j)) continue;
            painter.drawEllipse(QPointF((j + 0.5) * w, (i + 0.5) * h), radius, radius);
        }
    }
}

void LocationMarkerPainter::paint(QPainter& painter, QSizeF size) const {
    const QPointF centre = projectLatLon(latitude, longitude, size);
    // The floor keeps the marker visible on small maps: a cell side of 2 gives 3.2, raised to 3.5,
    // while a side of 5 gives 8.
    const double base =
        std::max(std::min(size.width() / kLandColumns, size.height() / kLandRows) * 1.6, 3.5);
    const double t = pulsePhase;
    const double fade = std::clamp(1.0 - t, 0.0, 1.0);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The ring grows from base to 4.2 times base while it fades to nothing, so the jump back to
    // phase 0 isn't seen. With base 5, phase 0.5 gives radius 13 and opacity 0.175.
    const double ring = base + t * base * 3.2;
    painter.setBrush(withOpacity(markerColor, 0.35 * fade));
    painter.drawEllipse(centre, ring, ring);
    painter.setBrush(withOpacity(markerColor, 0.25));
    painter.drawEllipse(centre, base * 1.8, base * 1.8);
    painter.setBrush(markerColor);
    painter.drawEllipse(centre, base, base);
    QPen outline(withOpacity(Qt::white, 0.9));
    outline.setWidthF(std::max(base * 0.28, 1.2));
    painter.setPen(outline);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(centre, base, base);
}

WorldMapView::WorldMapView(QColor dotColor, QColor markerColor, std::optional<double> latitude,
                           std::optional<double> longitude, QWidget* parent)
    : QWidget(parent),
      mapLayer_(new WorldMapLayer(this)),
      markerLayer_(new LocationMarkerLayer(this)),
      pulse_(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("world_map"));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    pulse_->setStartValue(0.0);
    pulse_->setEndValue(1.0);
    pulse_->setDuration(kMarkerPulseMs);
    pulse_->setLoopCount(-1);
    connect(pulse_, &QVariantAnimation::valueChanged, this, [this](const QVariant&) {
        // Returns before the empty optionals would be dereferenced.
        if (!hasMarker()) return;
        static_cast<LocationMarkerLayer*>(markerLayer_)
            ->setPainter({markerColor_, *latitude_, *longitude_, pulsePhase()});
    });
    setValues(dotColor, markerColor, latitude, longitude);
}

void WorldMapView::setValues(QColor dotColor, QColor markerColor, std::optional<double> latitude,
                             std::optional<double> longitude) {
    markerColor_ = markerColor;
    latitude_ = latitude;
    longitude_ = longitude;
    // The fields above are set first because followCoordinates() reads them.
    static_cast<WorldMapLayer*>(mapLayer_)->setPainter({dotColor});
    followCoordinates();
}

bool WorldMapView::pulseRunning() const { return pulse_->state() == QAbstractAnimation::Running; }

double WorldMapView::pulsePhase() const {
    // A stopped animation keeps its last value; reporting 0 lets a new marker begin with the
    // smallest ring.
    return pulseRunning() ? pulse_->currentValue().toDouble() : 0.0;
}

void WorldMapView::followCoordinates() {
    markerLayer_->setVisible(hasMarker());
    if (hasMarker()) {
        static_cast<LocationMarkerLayer*>(markerLayer_)
            ->setPainter({markerColor_, *latitude_, *longitude_, pulsePhase()});
        // A pulse already under way keeps its phase when the coordinates change.
        if (!pulseRunning()) pulse_->start();
    } else if (pulseRunning()) {
        pulse_->stop();
    }
}

void WorldMapView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The layers are in no layout, so their geometry has to follow the widget here.
    mapLayer_->setGeometry(rect());
    markerLayer_->setGeometry(rect());
}

}  // namespace kestro::service
