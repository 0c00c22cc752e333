#include "app/service/pages/world_map_view.h"

#include "tests/support/run_task.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <gtest/gtest.h>

namespace kestro::service {
namespace {

using namespace std::chrono_literals;

// The land columns of one row, as ranges.
std::string landColumnsOf(int row) {
    std::string out;
    for (int j = 0; j < kLandColumns; ++j) {
        if (!isLandCell(row, j)) continue;
        int end = j;
        while (end + 1 < kLandColumns && isLandCell(row, end + 1)) ++end;
        if (!out.empty()) out += ", ";
        out += end == j ? std::to_string(j) : std::to_string(j) + "-" + std::to_string(end);
        j = end;
    }
    return out;
}

TEST(WorldMap, LandMaskHoldsTheReferenceRowsExactly) {
    ASSERT_EQ(landBitmap().size(), std::size_t(11250));
    EXPECT_TRUE(std::all_of(landBitmap().begin(), landBitmap().end(),
                            [](char c) { return c == '0' || c == '1'; }));
    for (int row : {0, 1, 73, 74}) EXPECT_EQ(landColumnsOf(row), "") << row;
    EXPECT_EQ(landColumnsOf(2), "42, 45-46, 57-64");
    EXPECT_EQ(landColumnsOf(3), "35-69, 94-95, 114-115");
    EXPECT_EQ(landColumnsOf(20), "23-45, 71-75, 78, 80-95, 97-128, 133");
    EXPECT_EQ(landColumnsOf(37), "41-54, 78-92, 116-118, 120-126, 128, 130");
    EXPECT_EQ(landColumnsOf(50), "45-53, 82-87, 123-138");
    EXPECT_EQ(landColumnsOf(72), "0-5, 7-148");
}

TEST(WorldMap, ProjectionMapsTheCornersAndTheMiddle) {
    const QSizeF size(300, 150);
    struct Case {
        double latitude, longitude;
        QPointF point;
    };
    for (const auto& c : {Case{0, 0, {150, 75}}, Case{90, -180, {0, 0}}, Case{-90, 180, {300, 150}},
                          Case{90, 180, {300, 0}}, Case{-90, -180, {0, 150}}}) {
        EXPECT_EQ(projectLatLon(c.latitude, c.longitude, size), c.point)
            << c.latitude << ", " << c.longitude;
    }
}

TEST(WorldMap, DotsStayRoundInCellsThatAreNotSquare) {
    // A box four times too wide: cells of 4 x 1 pixels give dots of radius 0.42.
    QImage image(600 * 2, 75 * 2, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    WorldMapPainter{Qt::black}.paint(painter, QSizeF(image.size()));
    painter.end();
    // Row 72, column 6 is sea between land; its centre stays clear and a land centre is filled.
    const double w = image.width() / 150.0;
    const double h = image.height() / 75.0;
    EXPECT_EQ(qAlpha(image.pixel(int(6.5 * w), int(72.5 * h))), 0);
    EXPECT_GT(qAlpha(image.pixel(int(10.5 * w), int(72.5 * h))), 0);
    // Halfway to the cell's side in x the wide cell is empty: the dot is not stretched.
    EXPECT_EQ(qAlpha(image.pixel(int(10.5 * w + w / 4), int(72.5 * h))), 0);
}

// The shown map at its size: a dot of `color` at the centre of every land cell checked and
// nothing at the sea cells.
void expectDotsAt(const QImage& image, QColor color) {
    const double w = image.width() / double(kLandColumns);
    const double h = image.height() / double(kLandRows);
    const auto pixelAt = [&](int row, int column) {
        return image.pixelColor(int((column + 0.5) * w), int((row + 0.5) * h));
    };
    // Land and sea cells of the reference rows.
    for (const auto& [row, column] : {std::pair{20, 30}, {37, 85}, {50, 130}, {72, 100}}) {
        const QColor pixel = pixelAt(row, column);
        EXPECT_GT(pixel.alpha(), 0) << row << ", " << column;
        EXPECT_EQ(pixel.rgb(), color.rgb()) << row << ", " << column;
    }
    for (const auto& [row, column] : {std::pair{0, 10}, {20, 60}, {50, 100}, {72, 6}}) {
        EXPECT_EQ(pixelAt(row, column).alpha(), 0) << row << ", " << column;
    }
}

TEST(WorldMap, ShownMapFollowsItsSizeAndDotColour) {
    QWidget window;
    window.setAttribute(Qt::WA_TranslucentBackground);
    auto* view = new WorldMapView(Qt::darkGreen, Qt::red, std::nullopt, std::nullopt, &window);
    window.resize(300, 150);
    view->setGeometry(0, 0, 300, 150);
    window.show();
    const auto shown = [&] {
        QImage image(view->size() * view->devicePixelRatioF(), QImage::Format_ARGB32);
        image.setDevicePixelRatio(view->devicePixelRatioF());
        image.fill(Qt::transparent);
        view->render(&image, {}, {}, QWidget::DrawChildren);
        return image.scaled(view->size());
    };
    expectDotsAt(shown(), Qt::darkGreen);

    // Made larger, the dots move to the cells of the new size.
    window.resize(600, 300);
    view->setGeometry(0, 0, 600, 300);
    ASSERT_TRUE(testing::spinUntil([&] { return view->size() == QSize(600, 300); }, 5s));
    expectDotsAt(shown(), Qt::darkGreen);

    // A new look's dot colour reaches the map at once.
    view->setValues(Qt::blue, Qt::red, std::nullopt, std::nullopt);
    expectDotsAt(shown(), Qt::blue);
}

TEST(WorldMap, PulseRunsOnlyWhileBothCoordinatesAreKnown) {
    WorldMapView view(Qt::gray, Qt::red, 10.0, std::nullopt);
    view.resize(300, 150);
    view.show();
    EXPECT_FALSE(view.pulseRunning());
    EXPECT_FALSE(view.markerLayer()->isVisible());

    view.setValues(Qt::gray, Qt::red, 10.0, 20.0);
    EXPECT_TRUE(view.pulseRunning());
    EXPECT_TRUE(view.markerLayer()->isVisible());
    EXPECT_TRUE(testing::spinUntil([&] { return view.pulsePhase() > 0.0; }, 2s));

    view.setValues(Qt::gray, Qt::red, std::nullopt, 20.0);
    EXPECT_FALSE(view.pulseRunning());
    EXPECT_FALSE(view.markerLayer()->isVisible());
}

TEST(WorldMap, MarkerPainterRepaintsForEveryInputAndMapPainterOnlyForItsColour) {
    const LocationMarkerPainter base{Qt::red, 1, 2, 0.5};
    EXPECT_FALSE(base.shouldRepaint(base));
    for (auto changed :
         {LocationMarkerPainter{Qt::blue, 1, 2, 0.5}, LocationMarkerPainter{Qt::red, 3, 2, 0.5},
          LocationMarkerPainter{Qt::red, 1, 3, 0.5}, LocationMarkerPainter{Qt::red, 1, 2, 0.6}}) {
        EXPECT_TRUE(changed.shouldRepaint(base));
    }
    EXPECT_FALSE(WorldMapPainter{Qt::red}.shouldRepaint({Qt::red}));
    EXPECT_TRUE(WorldMapPainter{Qt::red}.shouldRepaint({Qt::blue}));
}

}  // namespace
}  // namespace kestro::service
