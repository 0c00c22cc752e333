// The check-IP card's dotted world map: the land dots drawn into the layer's pixmap at the
// sizes and pixel ratios a window gives it (done once per size and colour), and the pulsing
// marker drawn over it on every frame of the pulse.
#include "app/service/pages/world_map_view.h"
#include "bench/bench_support.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <benchmark/benchmark.h>

namespace {

using namespace kestro;

// The map's box in logical pixels and the screen's pixel ratio: the layer draws the dots at
// the box's size in the screen's pixels.
void BM_WorldMapDots(benchmark::State& state) {
    const QSize box(int(state.range(0)), int(state.range(0)) / 2);
    const qreal ratio = qreal(state.range(1));
    QPixmap pixmap(box * ratio);
    const service::WorldMapPainter dots{QColor(0, 0, 0, 46)};
    for (auto _ : state) {
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        dots.paint(painter, QSizeF(pixmap.size()));
    }
}
BENCHMARK(BM_WorldMapDots)
    ->Args({360, 1})
    ->Args({360, 2})
    ->Args({720, 1})
    ->Unit(benchmark::kMillisecond);

void BM_WorldMapMarkerFrame(benchmark::State& state) {
    const QSize box(360, 180);
    QImage image(box, QImage::Format_ARGB32_Premultiplied);
    double phase = 0;
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        service::LocationMarkerPainter{Qt::red, 35.7, 139.7, phase}.paint(painter, QSizeF(box));
        phase = phase >= 1 ? 0 : phase + 0.01;
    }
}
BENCHMARK(BM_WorldMapMarkerFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return kestro::bench::runBenchmarks<QApplication>(argc, argv); }
