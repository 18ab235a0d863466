// The map renderer onto the SVG surface: North Carolina's counties at first
// and cached drawing, a 1000 × 1000 GeoTIFF with its PNG, point grids of
// 10^5 and 10^6 cells by colour groups and through their image, and 100,000
// polygons with one colour each. `path_builds` counts the paths a drawing
// built (0 when the caches serve it); `peak_rss_MB` is the process's peak.
#include <benchmark/benchmark.h>
#include <gdal.h>
#include <ogr_srs_api.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "data/data_source.h"
#include "data/gdal_env.h"
#include "data/symbology.h"
#include "map/map_renderer.h"
#include "map/svg_surface.h"

namespace {

using kestrow::bench::peakRssMB;

using namespace kestrow;
using map::CGAffineTransform;
using map::CGRect;
using map::MapRenderer;

// Gives the transform that centres the extent in a w × h frame and shows all of it. The larger of
// the two ratios wins, so the tighter direction sets the scale. A geographic extent of 8° × 3°
// centred on 35.5° in 800 × 400 has k = 0.814, and max(0.00814, 0.0075) lets the width decide.
CGAffineTransform fitted(const CGRect& extent, bool geographic, double w, double h) {
  // A degree of longitude shrinks with the cosine of latitude. The floor of 0.1 takes over beyond
  // about 84° and keeps the width from vanishing near a pole.
  const double k = geographic ? std::max(0.1, std::cos(3.141592653589793 * extent.midY() / 180)) : 1.0;
  const double upp = std::max(extent.width * k / w, extent.height / h);
  return MapRenderer::transform({0, 0, w, h}, {extent.midX(), extent.midY()}, upp, geographic);
}

// The surface is new on each call, while the renderer belongs to the caller, so whatever it caches
// lasts from one drawing to the next. The time covers both drawing and writing out the SVG text.
std::string draw(MapRenderer& renderer, const std::vector<std::shared_ptr<data::Layer>>& layers,
                 const CGAffineTransform& t, double w, double h) {
  map::SVGSurface surface({w, h}, "Helvetica");
  renderer.clip = {0, 0, w, h};
  renderer.drawLayers(layers, surface, t);
  return surface.render(std::nullopt);
}

// The static initialiser runs once, so every call returns the same folder. mkdtemp replaces the
// six X's in place, which is why pattern is a mutable string.
std::filesystem::path scratch() {
  static const std::filesystem::path dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "maprender-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return std::filesystem::path(pattern);
  }();
  return dir;
}

// state.range(0): 0 draws with a fresh renderer, 1 with one whose caches are warm.
void BM_NorthCarolinaSVG(benchmark::State& state) {
  // Static, so the file is read and classed once, however often the benchmark function is entered.
  static const auto layer = [] {
    auto l = data::DataSource::loadVector(KESTROW_SOURCE_DIR "/bridge/map/testdata/nc.gpkg");
    l->updateStyle([](data::LayerStyle& s) {
      s.renderer = data::LayerStyle::Renderer::graduated;
      s.field = "SID74";
    });
    // Runs after the style is set, since the renderer kind and field must be in place before the
    // symbology is worked out.
    data::Symbology::apply(*l);
    return l;
  }();
  const auto t = fitted(layer->extent, true, 800, 400);
  MapRenderer warm;
  // Fills the caches off the clock with the same layer, transform and size that the timed passes
  // use.
  draw(warm, {layer}, t, 800, 400);
  std::int64_t builds = 0;
  for (auto _ : state) {
    // Built on each pass in both modes, so its construction costs both the same.
    MapRenderer fresh;
    MapRenderer& r = state.range(0) == 0 ? fresh : warm;
    const auto before = r.pathBuilds();
    benchmark::DoNotOptimize(draw(r, {layer}, t, 800, 400));
    // The difference leaves out what the warm-up and earlier passes built. The counter reports the
    // last pass alone.
    builds = r.pathBuilds() - before;
  }
  state.counters["path_builds"] = static_cast<double>(builds);
  state.counters["peak_rss_MB"] = peakRssMB();
}

void BM_RasterSVG(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  data::GDALEnv::setUp();
  const auto path = scratch() / ("r" + std::to_string(n) + ".tif");
  {
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), n, n, 1, GDT_Float32, nullptr);
    // The top left corner is (500000, 4000000) with 10 m cells. The negative height makes rows run
    // south, so n = 1000 reaches down to 3990000.
    double gt[6] = {500000, 10, 0, 4000000, 0, -10};
    GDALSetGeoTransform(ds, gt);
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(srs, 32631);
    GDALSetSpatialRef(ds, srs);
    OSRDestroySpatialReference(srs);
    std::vector<float> row(static_cast<std::size_t>(n));
    for (int r = 0; r < n; ++r) {
      // Values are whole numbers from 0 to 100. Neighbours in a row differ by 7 until the modulus
      // wraps: c = 14, r = 1 gives 98 + 3 = 101, hence 0.
      for (int c = 0; c < n; ++c) row[static_cast<std::size_t>(c)] = static_cast<float>((c * 7 + r * 3) % 101);
      if (GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, r, n, 1, row.data(), n, 1, GDT_Float32, 0, 0) != CE_None) {
        throw std::runtime_error("raster write failed");
      }
    }
    // Closing writes out what GDAL still holds in memory, so it must come before the file is
    // loaded below.
    GDALClose(ds);
  }
  const auto layer = data::DataSource::loadRaster(path, std::nullopt, "YlGnBu");
  const auto t = fitted(layer->extent, false, 600, 600);
  MapRenderer r;
  for (auto _ : state) benchmark::DoNotOptimize(draw(r, {layer}, t, 600, 600));
  state.SetItemsProcessed(state.iterations() * n * n);
  state.counters["peak_rss_MB"] = peakRssMB();
}

// A side × side lattice of unit cells in ten colours; state.range(1) 1 draws
// through the cell image, 0 by colour groups.
void BM_GridCells(benchmark::State& state) {
  const auto side = state.range(0);
  data::PointGrid g;
  g.cols = g.rows = side;
  g.dx = g.dy = 1;
  g.cells = side * side;
  std::vector<data::Feature> features(static_cast<std::size_t>(side * side));
  std::vector<std::optional<data::RGB>> colors;
  colors.reserve(features.size());
  for (std::int64_t c = 0; c < side * side; ++c) {
    // Feature c lies in cell c, counted row by row from the origin, matching the x and y worked
    // out below.
    g.cellOf.push_back(static_cast<std::int32_t>(c));
    const double x = static_cast<double>(c % side), y = static_cast<double>(c / side);
    features[static_cast<std::size_t>(c)].parts = {{map::CGPoint{x, y}}};
    features[static_cast<std::size_t>(c)].bbox = {x, y, 0, 0};
    // 7919 ends in 9, so the remainder counts down: cells 0, 1, 2 give 0, 9, 8, and red 0, 1,
    // 0.89. Cells next to each other in a row thus never share a colour. With side 1000 each
    // column has one colour; with side 316 the pattern shifts from row to row.
    colors.emplace_back(data::RGB{static_cast<double>((c * 7919) % 10) / 9.0, 0.5, 0.2});
  }
  // Taken before features is moved from, as the rows below need the count.
  const auto n = features.size();
  auto vd = std::make_shared<data::VectorData>(data::GeometryKind::point, std::vector<data::Field>{}, std::move(features),
                                               std::vector<std::vector<std::string>>(n),
                                               std::vector<std::optional<std::vector<double>>>{});
  vd->pointGrid = g;
  auto layer = data::Layer::make("grid", "/tmp/grid.csv", std::nullopt, "CSV", std::nullopt, vd, g.bounds());
  data::Rendering rendering;
  rendering.featureColors = colors;
  // The feature colours are set in both modes; only the image is added here, so the two runs
  // differ in nothing else.
  if (state.range(1) == 1) rendering.cellImage = g.image(data::RGB{0.6, 0.6, 0.6}, colors);
  layer->setRendering(rendering);
  const auto t = fitted(g.bounds(), false, 1000, 1000);
  MapRenderer r;
  for (auto _ : state) benchmark::DoNotOptimize(draw(r, {layer}, t, 1000, 1000));
  state.SetItemsProcessed(state.iterations() * side * side);
  state.counters["peak_rss_MB"] = peakRssMB();
}

void BM_PolygonsPerFeatureColours(benchmark::State& state) {
  const auto side = state.range(0);
  std::vector<data::Feature> features;
  std::vector<std::optional<data::RGB>> colors;
  for (std::int64_t i = 0; i < side * side; ++i) {
    const double x = static_cast<double>(i % side), y = static_cast<double>(i / side);
    data::Feature f;
    // Sides of 0.9 on a unit lattice leave gaps of 0.1, so no two squares touch. The ring lists
    // four corners without repeating the first.
    f.parts = {{{x, y}, {x + 0.9, y}, {x + 0.9, y + 0.9}, {x, y + 0.9}}};
    f.bbox = {x, y, 0.9, 0.9};
    features.push_back(std::move(f));
    // Five shades of red in turn: 0, 0.25, 0.5, 0.75 and 1.
    colors.emplace_back(data::RGB{static_cast<double>(i % 5) / 4.0, 0.3, 0.6});
  }
  const auto n = features.size();
  auto vd = std::make_shared<data::VectorData>(data::GeometryKind::polygon, std::vector<data::Field>{},
                                               std::move(features), std::vector<std::vector<std::string>>(n),
                                               std::vector<std::optional<std::vector<double>>>{});
  auto layer = data::Layer::make("squares", "/tmp/sq.gpkg", std::nullopt, "GPKG", std::nullopt, vd,
                                 CGRect{0, 0, static_cast<double>(side), static_cast<double>(side)});
  data::Rendering rendering;
  rendering.featureColors = colors;
  layer->setRendering(rendering);
  const auto t = fitted(layer->extent, false, 1000, 1000);
  MapRenderer r;
  for (auto _ : state) benchmark::DoNotOptimize(draw(r, {layer}, t, 1000, 1000));
  state.SetItemsProcessed(state.iterations() * side * side);
  state.counters["peak_rss_MB"] = peakRssMB();
}

}  // namespace

BENCHMARK(BM_NorthCarolinaSVG)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RasterSVG)->Arg(1000)->Unit(benchmark::kMillisecond);
// The first argument is the side, so 316 gives 99,856 cells and 1000 gives 1,000,000. The second
// picks colour groups (0) or the image (1).
BENCHMARK(BM_GridCells)->Args({316, 0})->Args({1000, 0})->Args({316, 1})->Args({1000, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PolygonsPerFeatureColours)->Arg(100)->Arg(316)->Unit(benchmark::kMillisecond);
