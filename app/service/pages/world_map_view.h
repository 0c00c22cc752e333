#pragma once

#include <QColor>
#include <QPointF>
#include <QSizeF>
#include <QWidget>

#include <optional>
#include <string_view>

class QPainter;
class QVariantAnimation;

namespace kestro::service {

// The land mask: 75 rows of 150 cells of 2.4 degrees, row 0 at the northern edge and column 0
// at 180 degrees west; the character of row i and column j at i * 150 + j, "1" for land.
inline constexpr int kLandRows = 75;
inline constexpr int kLandColumns = 150;
[[nodiscard]] std::string_view landBitmap();
[[nodiscard]] bool isLandCell(int row, int column);

// The equirectangular projection of the land mask onto a box of `size`.
[[nodiscard]] QPointF projectLatLon(double latitude, double longitude, QSizeF size);

// Draws the land dots; repaints only when the dot colour changes.
struct WorldMapPainter {
    QColor dotColor;

    void paint(QPainter& painter, QSizeF size) const;
    [[nodiscard]] bool shouldRepaint(const WorldMapPainter& old) const {
        return old.dotColor != dotColor;
    }
};

// Draws the marker with its growing, fading ring at `pulsePhase` (0 to 1).
struct LocationMarkerPainter {
    QColor markerColor;
    double latitude = 0;
    double longitude = 0;
    double pulsePhase = 0;

    void paint(QPainter& painter, QSizeF size) const;
    [[nodiscard]] bool shouldRepaint(const LocationMarkerPainter& old) const {
        return old.pulsePhase != pulsePhase || old.markerColor != markerColor ||
               old.latitude != latitude || old.longitude != longitude;
    }
};

inline constexpr int kMarkerPulseMs = 1800;

// A small dotted world map, twice as wide as high, with an optional pulsing marker at one
// position. The map layer is drawn once per dot colour; the pulse repaints the marker layer
// alone.
class WorldMapView : public QWidget {
    Q_OBJECT
public:
    WorldMapView(QColor dotColor, QColor markerColor, std::optional<double> latitude,
                 std::optional<double> longitude, QWidget* parent = nullptr);

    // The view built again with new values: the pulse starts when both coordinates are now
    // known, and stops when one is missing.
    void setValues(QColor dotColor, QColor markerColor, std::optional<double> latitude,
                   std::optional<double> longitude);

    [[nodiscard]] bool hasMarker() const { return latitude_.has_value() && longitude_.has_value(); }
    [[nodiscard]] bool pulseRunning() const;
    [[nodiscard]] double pulsePhase() const;
    [[nodiscard]] QWidget* markerLayer() const { return markerLayer_; }

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override { return width / 2; }
    [[nodiscard]] QSize sizeHint() const override { return {360, 180}; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void followCoordinates();

    QColor markerColor_;
    std::optional<double> latitude_;
    std::optional<double> longitude_;
    QWidget* mapLayer_;
    QWidget* markerLayer_;
    QVariantAnimation* pulse_;
};

}  // namespace kestro::service
