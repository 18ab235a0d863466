// Opening a project at user size: 20 styled layers, one of them a GeoPackage
// of 1,000,000 points, and 1,000 past runs. The whole open beside its two
// costly parts alone, the loading of the layers and their symbology, so the
// share of the application itself (which must add no pass over the
// features) is the difference.
#include <benchmark/benchmark.h>
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/app.h"
#include "bench_support.h"
#include "data/gdal_env.h"
#include "data/layer_style.h"
#include "data/symbology.h"
#include "project/project_bundle.h"
#include "run/data_loading.h"

namespace {

namespace fs = std::filesystem;
namespace data = kestrow::data;
namespace project = kestrow::project;
using kestrow::app::App;

// Must stay a multiple of 1,000 for writePoints to fill whole grid rows.
constexpr std::int64_t kPoints = 1000000;
// With the points layer these make the 20 layers of the project.
constexpr int kSmallLayers = 19;
constexpr int kRuns = 1000;

// Points on a 1,000 x 1,000 grid with one value each, written in a single
// transaction and without a spatial index, which the loader never reads.
void writePoints(const fs::path& file) {
  // Zero size, zero bands and GDT_Unknown are how GDAL is asked for a dataset with vector layers
  // only.
  GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GPKG"), file.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
  OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(srs, 28992);
  char* options[] = {const_cast<char*>("SPATIAL_INDEX=NO"), nullptr};
  OGRLayerH layer = GDALDatasetCreateLayer(ds, "points", srs, wkbPoint, options);
  // The layer keeps what it needs of the reference system, so the caller's handle is released
  // here.
  OSRDestroySpatialReference(srs);
  OGRFieldDefnH field = OGR_Fld_Create("v", OFTReal);
  if (OGR_L_CreateField(layer, field, TRUE) != OGRERR_NONE) throw std::runtime_error("points.gpkg");
  OGR_Fld_Destroy(field);
  GDALDatasetStartTransaction(ds, FALSE);
  OGRFeatureDefnH definition = OGR_L_GetLayerDefn(layer);
  OGRFeatureH feature = OGR_F_Create(definition);
  OGRGeometryH point = OGR_G_CreateGeometry(wkbPoint);
  for (std::int64_t i = 0; i < kPoints; ++i) {
    // Fills the grid row by row at 5 m spacing: i = 1,234 gives x = 181170 and y = 330005, and the
    // last point lies at 184995, 334995.
    const double x = 180000 + static_cast<double>(i % 1000) * 5, y = 330000 + static_cast<double>(i / 1000) * 5;
    OGR_G_SetPoint_2D(point, 0, x, y);
    // Copies the geometry into the feature, which is why one point object can serve every row.
    OGR_F_SetGeometry(feature, point);
    // 7919 shares no factor with 1000, so each full thousand of consecutive points takes every
    // value from 0 to 999 once, in scattered order: 0, 919, 838. The product passes 32 bits near
    // the end, hence the 64-bit index.
    OGR_F_SetFieldDouble(feature, 0, static_cast<double>((i * 7919) % 1000));
    // OGR_L_CreateFeature stores the id it assigned in the feature. Without the reset, the next
    // insert would ask for that same id again and fail.
    OGR_F_SetFID(feature, OGRNullFID);
    if (OGR_L_CreateFeature(layer, feature) != OGRERR_NONE) throw std::runtime_error("points.gpkg");
  }
  OGR_G_DestroyGeometry(point);
  // The feature refers to the layer's definition, so it goes before the dataset is closed.
  OGR_F_Destroy(feature);
  GDALDatasetCommitTransaction(ds);
  GDALClose(ds);
}

// Goes through JSON because a project entry stores its style as a JSON value; only the renderer
// and the field differ from the defaults.
kestrow::toolkit::JSONValue rampOn(const std::string& field) {
  data::LayerStyle style;
  style.renderer = data::LayerStyle::Renderer::ramp;
  style.field = field;
  return kestrow::toolkit::JSONValue::fromJSON(style.toJSON());
}

// The project on disk and the App that opens it. The mutex is declared before the App constructed
// with it, so it is also destroyed after it.
struct Fixture {
  kestrow::bench::Scratch scratch;
  std::mutex lock;
  std::unique_ptr<App> app;
  fs::path bundle;
  std::vector<project::ProjectLayer> entries;

  Fixture() {
    ::setenv("MORVEX_TOOLS", KESTROW_SOURCE_DIR "/tools", 1);
    // Has to precede writePoints, which looks up the GPKG driver by name, and GDAL finds only
    // registered drivers.
    data::GDALEnv::setUp();
    app = std::make_unique<App>(lock, nullptr);
    bundle = scratch.path / "large.kestrow";
    fs::create_directories(bundle / "data");
    writePoints(bundle / "data/points.gpkg");
    project::Project doc("large", std::chrono::system_clock::now());
    doc.displayCRS = "EPSG:28992";
    // Source paths are relative to the bundle; the benchmarks below resolve them with
    // dataSourcePath.
    project::ProjectLayer big("P", "points", project::LayerSource("data/points.gpkg", std::nullopt, std::nullopt), true,
                              1);
    big.style = rampOn("v");
    doc.layers.push_back(big);
    for (int i = 0; i < kSmallLayers; ++i) {
      const std::string name = "nc" + std::to_string(i);
      // Each small layer gets a file of its own, so the open has 20 separate data sources to read.
      fs::copy_file(KESTROW_SOURCE_DIR "/bridge/data/testdata/nc.gpkg", bundle / "data" / (name + ".gpkg"));
      project::ProjectLayer small(name, name,
                                  project::LayerSource("data/" + name + ".gpkg", std::nullopt, std::nullopt), true, 1);
      small.style = rampOn("AREA");
      doc.layers.push_back(small);
    }
    const project::ProjectBundle b = project::ProjectBundle::create(bundle, doc);
    for (int i = 0; i < kRuns; ++i) {
      // One second apart, from 1700000000 to 1700000999, so no two runs share a date. The record
      // and its folder are given the same one.
      const auto date = project::Timestamp::Seconds(std::chrono::seconds(1700000000 + i));
      b.writeRun(project::RunRecord(
                     project::RunRecord::Tool("opgd", "1"),
                     project::RunRecord::EngineInfo(kestrow::toolkit::Engine::Kind::morvexcore, "opgd", std::nullopt),
                     date, 1.5, project::RunRecord::Status::ok, {}, {}, {}),
                 b.makeRunFolder("opgd", date));
    }
    // Kept so that the loading and symbology benchmarks go through the same layers and styles as
    // the full open.
    entries = doc.layers;
  }
  // The first benchmark to call this builds the project, and does so ahead of its timed loop, so
  // the building is not in its figures.
  static Fixture& shared() {
    static Fixture* f = new Fixture();  // built once for all three benchmarks
    return *f;
  }
};

void BM_OpenProject(benchmark::State& state) {
  Fixture& f = Fixture::shared();
  for (auto _ : state) {
    f.app->openProject(f.bundle, false);
    // Empties what the open left in effects, so it does not carry over into the next iteration.
    f.app->effects.clear();
    benchmark::DoNotOptimize(f.app->document.layers().size());
  }
  state.counters["layers"] = static_cast<double>(f.app->document.layers().size());
  state.counters["peakRSS_MiB"] = kestrow::bench::peakRssMB();
}
BENCHMARK(BM_OpenProject)->Unit(benchmark::kMillisecond)->Iterations(3);

// The loading share: every layer read as the open reads it.
void BM_OpenProjectLoading(benchmark::State& state) {
  Fixture& f = Fixture::shared();
  const project::ProjectBundle b(f.bundle);
  // The same system as the project's displayCRS, so that the layers are loaded for the display the
  // full open uses.
  const std::optional<data::CRS> display = data::CRS::fromUserInput("EPSG:28992");
  for (auto _ : state) {
    for (const project::ProjectLayer& e : f.entries) {
      benchmark::DoNotOptimize(
          kestrow::run::DataLoading::load(b.dataSourcePath(e.source.path), std::nullopt, std::nullopt, display));
    }
  }
}
BENCHMARK(BM_OpenProjectLoading)->Unit(benchmark::kMillisecond)->Iterations(3);

// The symbology share: the stored styles computed on layers already read.
void BM_OpenProjectSymbology(benchmark::State& state) {
  // Loads every layer and decodes its style before the loop, leaving only Symbology::compute in
  // the timing. Reading e.style without a check relies on the fixture having given each entry a
  // style.
  Fixture& f = Fixture::shared();
  const project::ProjectBundle b(f.bundle);
  const std::optional<data::CRS> display = data::CRS::fromUserInput("EPSG:28992");
  std::vector<std::pair<std::shared_ptr<data::Layer>, data::LayerStyle>> layers;
  for (const project::ProjectLayer& e : f.entries) {
    layers.emplace_back(
        kestrow::run::DataLoading::load(b.dataSourcePath(e.source.path), std::nullopt, std::nullopt, display),
        data::LayerStyle::fromJSON(e.style->toJSON()));
  }
  for (auto _ : state) {
    for (const auto& [layer, style] : layers) benchmark::DoNotOptimize(data::Symbology::compute(layer->content(), style));
  }
}
BENCHMARK(BM_OpenProjectSymbology)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
