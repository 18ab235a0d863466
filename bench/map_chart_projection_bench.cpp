// Map charts shown in another coordinate system: a million-cell tile map in
// four panels over one grid, against the one batch conversion of its points,
// and a polygon map of 100,000 ring texts.

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <string>
#include <vector>

#include "data/map_chart_geometry.h"
#include "data/map_display.h"
#include "data/reprojector.h"

namespace {

using kestrow::charts::ChartSpec;
using kestrow::charts::Column;
using kestrow::charts::Series;
using kestrow::data::CRS;

// The square, 1,000,000, and five times it still fit in an int, so the products below don't
// overflow.
constexpr int kSide = 1000;  // cells per grid side

kestrow::charts::MapStyle mapStyle(std::optional<kestrow::charts::MapStyle::Units> units) {
  return kestrow::charts::MapStyle(std::nullopt, std::nullopt, std::nullopt, units, std::string("EPSG:28992"),
                                   std::nullopt, std::nullopt);
}

// The x and y columns are stored once, in the figure. Each panel holds only its own v, yet its
// series names x and y, so the four panels share one grid of a million points.
ChartSpec tileFigure() {
  std::vector<double> x, y;
  x.reserve(kSide * kSide);
  y.reserve(kSide * kSide);
  for (int r = 0; r < kSide; ++r) {
    for (int c = 0; c < kSide; ++c) {
      // Columns vary fastest, at 40 m spacing: x runs from 150000 to 189960 within each row, and y
      // steps only when the row ends.
      x.push_back(150000 + 40.0 * c);
      y.push_back(400000 + 40.0 * r);
    }
  }
  ChartSpec figure("panels", kestrow::charts::ChartSize::double_,
                   kestrow::charts::ChartData({Column("x", std::move(x)), Column("y", std::move(y))}), {});
  std::vector<ChartSpec> panels;
  for (int p = 0; p < 4; ++p) {
    std::vector<double> v(kSide * kSide, p);
    ChartSpec panel("scatter", kestrow::charts::ChartSize(90, 60),
                    kestrow::charts::ChartData({Column("v", std::move(v))}),
                    {Series(Series::Mark::tile, "x", "y")});
    panel.map = mapStyle(kestrow::charts::MapStyle::Units::metres);
    panels.push_back(std::move(panel));
  }
  figure.panels = std::move(panels);
  return figure;
}

double peakMB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  // Linux gives ru_maxrss in kilobytes. It is a high-water mark for the whole process and never
  // falls, so a benchmark that ran earlier can set the figure.
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// The floor: the 5,000,000 points (centres and four corners) in one call.
void BM_OneConversionOfFiveMillionPoints(benchmark::State& state) {
  const auto rd = *CRS::fromUserInput("EPSG:28992");
  const auto wgs = *CRS::fromUserInput("EPSG:4326");
  const auto by = kestrow::data::Reprojector::make(rd, wgs);
  std::vector<double> x0(5 * kSide * kSide), y0(x0.size());
  for (std::size_t i = 0; i < x0.size(); ++i) {
    x0[i] = 150000 + 40.0 * static_cast<double>(i % kSide);
    // The second modulus wraps the rows, so the tile map's million positions repeat five times
    // instead of running beyond its extent. Point 1,001 is (150040, 400040), and point 1,000,000
    // is back at (150000, 400000).
    y0[i] = 400000 + 40.0 * static_cast<double>((i / kSide) % kSide);
  }
  for (auto _ : state) {
    state.PauseTiming();
    // Each pass starts from unconverted coordinates, since the last pass's vectors may hold
    // converted ones. Copying 80 MB is kept off the clock.
    auto x = x0, y = y0;
    state.ResumeTiming();
    by->transform(x, y);
    benchmark::DoNotOptimize(x.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(x0.size()));
}
BENCHMARK(BM_OneConversionOfFiveMillionPoints)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_TileMapInFourPanels(benchmark::State& state) {
  const auto figure = tileFigure();
  const auto wgs = *CRS::fromUserInput("EPSG:4326");
  for (auto _ : state) {
    auto out = kestrow::data::MapDisplay::project(figure, wgs);
    benchmark::DoNotOptimize(out.panels->size());
  }
  // Five points per cell, with the shared grid counted once and not once per panel, which puts the
  // rate on the same base as the single conversion's.
  state.SetItemsProcessed(state.iterations() * 5 * kSide * kSide);
  state.counters["peak_MB"] = peakMB();
}
BENCHMARK(BM_TileMapInFourPanels)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_PolygonMapOf100000Rings(benchmark::State& state) {
  std::vector<std::optional<std::string>> texts;
  std::size_t bytes = 0;
  for (int i = 0; i < 100000; ++i) {
    const double x = 150000 + 100.0 * (i % 300), y = 400000 + 100.0 * (i / 300);
    std::string t;
    for (int k = 0; k < 8; ++k) {
      if (k) t += ',';
      // The first four vertices run right along the bottom at x + 0 to x + 30. The last four run
      // back along the top, from x + 40 to x + 10, at y + 50.25. The first vertex isn't repeated
      // at the end, and rings 100 m apart don't overlap.
      t += kestrow::data::mapchart::ringNumber(x + (k < 4 ? 10.0 * k : 40 - 10.0 * (k - 4))) + " " +
           kestrow::data::mapchart::ringNumber(y + (k < 4 ? 0 : 50.25));
    }
    // The length is taken before the move below, after which t's content is unspecified.
    bytes += t.size();
    texts.emplace_back(std::move(t));
  }
  Series polygon(Series::Mark::polygon);
  // This must be set before the chart is built, because the series list takes a copy of polygon.
  polygon.rings = "rings";
  ChartSpec chart("scatter", kestrow::charts::ChartSize::single,
                  kestrow::charts::ChartData({Column("rings", std::move(texts))}), {polygon});
  chart.map = mapStyle(std::nullopt);
  const auto wgs = *CRS::fromUserInput("EPSG:4326");
  for (auto _ : state) {
    auto out = kestrow::data::MapDisplay::project(chart, wgs);
    benchmark::DoNotOptimize(out.data.columns.size());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_PolygonMapOf100000Rings)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
