// Coordinate conversion in one call against a call per point, the lattice test
// on a million points, the coordinate-system catalogue, and the map's extent
// in longitude and latitude that the display menu asks on every reply.

#include <benchmark/benchmark.h>

#include <random>
#include <span>
#include <vector>

#include "data/crs.h"
#include "data/crs_catalog.h"
#include "data/earth_cut.h"
#include "data/layer.h"
#include "data/map_document.h"
#include "data/point_grid.h"
#include "data/reprojector.h"

namespace {

using namespace kestrow::data;

// Points over the Netherlands in EPSG:28992.
void dutchPoints(std::size_t n, std::vector<double>& x, std::vector<double>& y) {
  std::mt19937_64 gen(7);
  std::uniform_real_distribution<double> ux(13000, 278000), uy(306000, 619000);
  x.resize(n);
  y.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    x[i] = ux(gen);
    y[i] = uy(gen);
  }
}

std::unique_ptr<Reprojector> rdToWgs() {
  return Reprojector::make(*CRS::fromUserInput("EPSG:28992"), *CRS::fromUserInput("EPSG:4326"));
}

void BM_TransformOneCall(benchmark::State& state) {
  auto r = rdToWgs();
  std::vector<double> x0, y0;
  dutchPoints(static_cast<std::size_t>(state.range(0)), x0, y0);
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<double> x = x0, y = y0;
    state.ResumeTiming();
    r->transform(x, y);
    benchmark::DoNotOptimize(x.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TransformOneCall)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_TransformPerPoint(benchmark::State& state) {
  auto r = rdToWgs();
  std::vector<double> x0, y0;
  dutchPoints(static_cast<std::size_t>(state.range(0)), x0, y0);
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<double> x = x0, y = y0;
    state.ResumeTiming();
    for (std::size_t i = 0; i < x.size(); ++i) r->transform(std::span(&x[i], 1), std::span(&y[i], 1));
    benchmark::DoNotOptimize(x.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TransformPerPoint)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_ExamineLattice(benchmark::State& state) {
  const auto side = static_cast<std::size_t>(state.range(0));
  std::vector<double> x, y;
  x.reserve(side * side);
  y.reserve(side * side);
  // Row by row from the top, as grids exported from rasters are ordered.
  for (std::size_t r = side; r-- > 0;) {
    for (std::size_t c = 0; c < side; ++c) {
      x.push_back(150000 + 25.0 * static_cast<double>(c));
      y.push_back(400000 + 25.0 * static_cast<double>(r));
    }
  }
  for (auto _ : state) {
    auto e = PointGrid::examine(x, y);
    if (!e.grid) state.SkipWithError("not recognised as a grid");
    benchmark::DoNotOptimize(e);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(x.size()));
}
BENCHMARK(BM_ExamineLattice)->Arg(1000)->Unit(benchmark::kMillisecond);

// A world grid of points in degrees every 0.5° (720 columns from -180°,
// `rows` rows up from the equator's south), its cells placed on a world map:
// each is cut at the seam and, as wider than nothing, checked for bending and
// tearing. 139 rows make 100,080 points, 278 twice as many, so that time per
// cell shows whether the work grows faster than the grid.
void BM_ProjectWorldGrid(benchmark::State& state) {
  const auto rows = static_cast<std::size_t>(state.range(0));
  const char* display = state.range(1) == 0 ? "+proj=robin" : "EPSG:3857";
  std::vector<double> x, y;
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t c = 0; c < 720; ++c) {
      x.push_back(-180 + 0.5 * static_cast<double>(c));
      y.push_back(-0.25 * static_cast<double>(rows) + 0.5 * static_cast<double>(r));
    }
  }
  const auto grid = PointGrid::examine(x, y, 360).grid;
  const auto degrees = CRS::fromUserInput("EPSG:4326");
  const auto shown = CRS::fromUserInput(display);
  const auto cut = EarthCut::make(*degrees, *shown);
  const auto by = Reprojector::make(*degrees, *shown);
  if (!grid || !cut || !by) {
    state.SkipWithError("no grid or no conversion");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(grid->projected(*by, &*cut));
  state.SetLabel(display);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(x.size()));
}
BENCHMARK(BM_ProjectWorldGrid)->Args({139, 0})->Args({278, 0})->Args({139, 1})->Args({278, 1})->Unit(benchmark::kMillisecond);

// The catalogue is built once per process: the first iteration is the build.
void BM_CatalogBuild(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(CRSCatalog::all().size());
}
BENCHMARK(BM_CatalogBuild)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_CatalogSearch(benchmark::State& state) {
  CRSCatalog::all();
  for (auto _ : state) benchmark::DoNotOptimize(CRSCatalog::search("wgs 84 utm 50n", 300));
}
BENCHMARK(BM_CatalogSearch)->Unit(benchmark::kMillisecond);

// A map of many run outputs, each in EPSG:28992 over its own square: every
// reply's display menu unites their rectangles in longitude and latitude.
void BM_MapLonLatExtent(benchmark::State& state) {
  MapDocument document;
  const auto rd = CRS::fromUserInput("EPSG:28992");
  for (std::int64_t i = 0; i < state.range(0); ++i) {
    auto content = std::make_shared<VectorData>(GeometryKind::point, std::vector<Field>{}, std::vector<Feature>{},
                                                std::vector<std::vector<std::string>>{},
                                                std::vector<std::optional<std::vector<double>>>{});
    const Rect extent{180000.0 + 10.0 * static_cast<double>(i), 330000, 4000, 5000};
    auto layer = Layer::make("strata " + std::to_string(i), "strata.gpkg", std::nullopt, "GPKG", rd, content, extent);
    layer->fileExtent = extent;
    document.add(layer, false);
  }
  for (auto _ : state) benchmark::DoNotOptimize(document.lonLatExtent());
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MapLonLatExtent)->Arg(10)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
