// Symbology of a million points and of 100,000 polygons with 10,000 distinct
// category texts (categories, quantile classes, a ramp), and switching the
// display system of a million-point layer against reading it plus its
// symbology. Peak memory is the process's high-water mark.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include "bench_support.h"
#include "data/data_source.h"
#include "data/gdal_env.h"
#include "data/map_document.h"
#include "data/symbology.h"

namespace {

using kestrow::bench::peakRssMB;

using namespace kestrow::data;
namespace fs = std::filesystem;

// Features, text rows and numeric values are parallel: index i is the same feature in all three.
// The fixed seed gives the same data on each run.
std::shared_ptr<VectorData> synthetic(std::size_t n, GeometryKind kind) {
  std::mt19937_64 gen(5);
  std::uniform_real_distribution<double> u(0, 1000);
  std::vector<Feature> features(n);
  std::vector<std::vector<std::string>> rows(n);
  std::vector<double> values(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double x = u(gen), y = u(gen);
    if (kind == GeometryKind::point) {
      features[i].parts = {{Point{x, y}}};
    } else {
      // A unit square as one closed ring; the fifth vertex is the first again.
      features[i].parts = {{Point{x, y}, Point{x + 1, y}, Point{x + 1, y + 1}, Point{x, y + 1}, Point{x, y}}};
    }
    // The product of two uniform draws crowds towards zero, so quantile breaks lie closer together
    // at the low end than equal steps would.
    values[i] = x * y;
    // A million points put about 100 features in each of the 10,000 names, and 100,000 polygons
    // about 10. The second cell is the text of the number kept in values.
    rows[i] = {"class " + std::to_string(gen() % 10000), std::to_string(values[i])};
  }
  // The last argument has one entry per field, in field order: none for the text field "name", the
  // numbers for "v". values is moved only here, after the loop has made its texts from it.
  return std::make_shared<VectorData>(
      kind, std::vector<Field>{Field{"name", Field::Kind::string, false}, Field{"v", Field::Kind::real, false}},
      std::move(features), std::move(rows),
      std::vector<std::optional<std::vector<double>>>{std::nullopt, std::move(values)});
}

// The first call builds both layers, whichever one is asked for, and they live until the process
// ends. The peak memory of a point run therefore includes the polygons as well.
const VectorData& data(int which) {
  static const auto points = synthetic(1'000'000, GeometryKind::point);
  static const auto polygons = synthetic(100'000, GeometryKind::polygon);
  return which == 0 ? *points : *polygons;
}

// 0 gives categories over the text field, 1 graduated classes and any other number a ramp, both
// over "v". The quantile method is set in all three cases.
LayerStyle styleFor(int renderer) {
  LayerStyle s;
  s.renderer = renderer == 0 ? LayerStyle::Renderer::categories
               : renderer == 1 ? LayerStyle::Renderer::graduated
                               : LayerStyle::Renderer::ramp;
  s.field = renderer == 0 ? "name" : "v";
  s.palette = renderer == 0 ? "Set2" : "YlGnBu";
  s.method = LayerStyle::Method::quantile;
  return s;
}

// Args: layer (0 points, 1 polygons), renderer (0 categories, 1 quantile, 2 ramp).
void BM_VectorSymbology(benchmark::State& state) {
  const auto& d = data(static_cast<int>(state.range(0)));
  const auto style = styleFor(static_cast<int>(state.range(1)));
  for (auto _ : state) benchmark::DoNotOptimize(Symbology::render(d, style));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(d.features().size()));
  // A high-water mark does not fall, so a later run reports at least the peak of the runs before
  // it.
  state.counters["peak_rss_MB"] = peakRssMB();
}
// Two layers times three renderers make six runs.
BENCHMARK(BM_VectorSymbology)->ArgsProduct({{0, 1}, {0, 1, 2}})->Unit(benchmark::kMillisecond);

// A GeoPackage of a million points in EPSG:28992, written once.
const fs::path& millionPoints() {
  static const fs::path path = [] {
    GDALEnv::setUp();
    fs::path p = fs::temp_directory_path() / ("kestrow-bench-" + std::to_string(::getpid()) + ".gpkg");
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GPKG"), p.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(srs, 28992);
    OGRLayerH layer = GDALDatasetCreateLayer(ds, "points", srs, wkbPoint, nullptr);
    OSRDestroySpatialReference(srs);
    OGRFieldDefnH f = OGR_Fld_Create("v", OFTReal);
    OGR_L_CreateField(layer, f, TRUE);
    OGR_Fld_Destroy(f);
    std::mt19937_64 gen(3);
    std::uniform_real_distribution<double> ux(13000, 278000), uy(306000, 619000);
    // All million inserts share one transaction, which spares a commit for each feature. A failure
    // to start, insert or commit aborts, so no partly written file is ever timed.
    if (OGR_L_StartTransaction(layer) != OGRERR_NONE) std::abort();
    for (int i = 0; i < 1'000'000; ++i) {
      OGRFeatureH feature = OGR_F_Create(OGR_L_GetLayerDefn(layer));
      const double x = ux(gen), y = uy(gen);
      OGR_F_SetFieldDouble(feature, 0, x + y);
      OGRGeometryH g = OGR_G_CreateGeometry(wkbPoint);
      OGR_G_SetPoint_2D(g, 0, x, y);
      OGR_F_SetGeometryDirectly(feature, g);
      if (OGR_L_CreateFeature(layer, feature) != OGRERR_NONE) std::abort();
      OGR_F_Destroy(feature);
    }
    if (OGR_L_CommitTransaction(layer) != OGRERR_NONE) std::abort();
    GDALClose(ds);
    // atexit takes a plain function pointer, so the lambda can capture nothing and builds the path
    // again from the process id. Both expressions must stay the same, or the file is left behind.
    std::atexit([] { fs::remove(fs::temp_directory_path() / ("kestrow-bench-" + std::to_string(::getpid()) + ".gpkg")); });
    return p;
  }();
  return path;
}

// The file is written before the loop starts. Each pass then reads it, converts it to EPSG:3857
// and computes the same ramp style that BM_SetDisplayCRSNow uses, which makes the two times
// comparable.
void BM_LoadAndCompute(benchmark::State& state) {
  const auto merc = CRS::fromUserInput("EPSG:3857");
  LayerStyle style = styleFor(2);
  const fs::path& file = millionPoints();
  for (auto _ : state) {
    auto layer = DataSource::loadVector(file, std::nullopt, merc);
    benchmark::DoNotOptimize(Symbology::compute(layer->content(), style));
  }
  state.counters["peak_rss_MB"] = peakRssMB();
}
BENCHMARK(BM_LoadAndCompute)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_SetDisplayCRSNow(benchmark::State& state) {
  const auto rd = CRS::fromUserInput("EPSG:28992"), merc = CRS::fromUserInput("EPSG:3857");
  MapDocument doc;
  // The layer starts in the file's own system, so the first switch, to EPSG:3857, is a real
  // change.
  auto layer = DataSource::loadVector(millionPoints(), std::nullopt, rd);
  doc.add(layer, false);
  layer->updateStyle([&](LayerStyle& s) { s = styleFor(2); });
  bool there = false;
  for (auto _ : state) {
    // The target alternates, so no pass asks for the system already shown. With two iterations one
    // pass goes to EPSG:3857 and the other back to EPSG:28992.
    doc.setDisplayCRSNow(there ? *rd : *merc);
    there = !there;
  }
  state.counters["peak_rss_MB"] = peakRssMB();
}
BENCHMARK(BM_SetDisplayCRSNow)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
