// Raster to grid on a Float32 GeoTIFF, alone and with a second raster in
// another system, beside a bare GDAL loop writing the same points and field in
// one transaction; join of 100,000 features with a 100,000-row table and a
// calculated field over 100,000 features, beside copying the layer through
// the writer. peakMB is the process's peak: run one benchmark per process to
// compare peaks.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <gdal.h>
#include <ogr_api.h>

#include "data/crs.h"
#include "data/data_tools.h"
#include "data/gdal_env.h"
#include "data/gdal_handles.h"

namespace {

namespace fs = std::filesystem;
using namespace kestrow::data;

fs::path folder() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("kestrow-bench-grid-" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

void peak(benchmark::State& state) {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  state.counters["peakMB"] = static_cast<double>(u.ru_maxrss) / 1024;
}

// A side × side Float32 raster of 30 m cells in UTM 31N, or the same area in
// degrees (EPSG:4326) at about the same resolution.
fs::path raster(int side, bool degrees) {
  const fs::path path = folder() / ((degrees ? "deg-" : "utm-") + std::to_string(side) + ".tif");
  if (fs::exists(path)) return path;
  GDALEnv::setUp();
  DatasetHandle ds(GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), side, side, 1, GDT_Float32, nullptr));
  double gt[6] = {500000, 30, 0, 4000000 + 30.0 * side, 0, -30};
  if (degrees) {
    const double cell = 30.0 / 111000;
    double g[6] = {2.999, cell, 0, 36.14 + cell * side, 0, -cell};
    std::copy(g, g + 6, gt);
  }
  GDALSetGeoTransform(ds.get(), gt);
  SpatialReferenceHandle srs(OSRNewSpatialReference(nullptr));
  OSRImportFromEPSG(srs.get(), degrees ? 4326 : 32631);
  GDALSetSpatialRef(ds.get(), srs.get());
  std::vector<float> row(static_cast<std::size_t>(side));
  for (int r = 0; r < side; ++r) {
    for (int c = 0; c < side; ++c) row[static_cast<std::size_t>(c)] = static_cast<float>(std::sin(r * 0.01) + c * 0.001);
    if (GDALRasterIO(GDALGetRasterBand(ds.get(), 1), GF_Write, 0, r, side, 1, row.data(), side, 1, GDT_Float32, 0, 0) !=
        CE_None) {
      std::abort();
    }
  }
  return path;
}

void BM_RasterToGrid(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  std::vector<fs::path> urls{raster(side, false)};
  if (state.range(1)) urls.push_back(raster(side, true));
  for (auto _ : state) {
    fs::remove_all(folder() / "grid");
    benchmark::DoNotOptimize(DataTools::rasterToGrid(urls, folder() / "grid", "grid").featureCount);
  }
  state.counters["points"] = benchmark::Counter(static_cast<double>(side) * side, benchmark::Counter::kIsIterationInvariantRate);
  peak(state);
}

// What any grid writer must do: one point and one Real field per cell.
void BM_BareGridLoop(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  const fs::path in = raster(side, false);
  for (auto _ : state) {
    const fs::path out = folder() / "bare.gpkg";
    fs::remove(out);
    DatasetHandle src = GDALEnv::open(in.string(), GDAL_OF_RASTER);
    std::vector<double> values(static_cast<std::size_t>(side) * side);
    if (GDALRasterIO(GDALGetRasterBand(src.get(), 1), GF_Read, 0, 0, side, side, values.data(), side, side, GDT_Float64, 0,
                     0) != CE_None) {
      std::abort();
    }
    DatasetHandle ds(GDALCreate(GDALGetDriverByName("GPKG"), out.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
    SpatialReferenceHandle srs(OSRNewSpatialReference(nullptr));
    OSRImportFromEPSG(srs.get(), 32631);
    OGRLayerH lyr = GDALDatasetCreateLayer(ds.get(), "bare", srs.get(), wkbPoint, nullptr);
    OGRFieldDefnH f = OGR_Fld_Create("v", OFTReal);
    OGR_L_CreateField(lyr, f, TRUE);
    OGR_Fld_Destroy(f);
    GDALDatasetStartTransaction(ds.get(), FALSE);
    for (int r = 0; r < side; ++r) {
      for (int c = 0; c < side; ++c) {
        FeatureHandle feature(OGR_F_Create(OGR_L_GetLayerDefn(lyr)));
        OGRGeometryH p = OGR_G_CreateGeometry(wkbPoint);
        OGR_G_SetPoint_2D(p, 0, 500000 + 30 * (c + 0.5), 4000000 + 30.0 * side - 30 * (r + 0.5));
        OGR_F_SetGeometryDirectly(feature.get(), p);
        OGR_F_SetFieldDouble(feature.get(), 0, values[static_cast<std::size_t>(r) * side + c]);
        if (OGR_L_CreateFeature(lyr, feature.get()) != OGRERR_NONE) std::abort();
      }
    }
    GDALDatasetCommitTransaction(ds.get());
  }
  state.counters["points"] = benchmark::Counter(static_cast<double>(side) * side, benchmark::Counter::kIsIterationInvariantRate);
  peak(state);
}

constexpr int kFeatures = 100000;

// 100,000 points with an integer key and two reals, and a CSV table keyed
// by the same numbers in another order.
fs::path points() {
  const fs::path path = folder() / "points.gpkg";
  if (fs::exists(path)) return path;
  GDALEnv::setUp();
  DatasetHandle ds(GDALCreate(GDALGetDriverByName("GPKG"), path.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
  SpatialReferenceHandle srs(OSRNewSpatialReference(nullptr));
  OSRImportFromEPSG(srs.get(), 28992);
  OGRLayerH lyr = GDALDatasetCreateLayer(ds.get(), "points", srs.get(), wkbPoint, nullptr);
  for (const char* n : {"key", "a", "b"}) {
    OGRFieldDefnH f = OGR_Fld_Create(n, n[0] == 'k' ? OFTInteger : OFTReal);
    OGR_L_CreateField(lyr, f, TRUE);
    OGR_Fld_Destroy(f);
  }
  std::mt19937_64 gen(1);
  std::uniform_real_distribution<double> u(0, 1);
  GDALDatasetStartTransaction(ds.get(), FALSE);
  for (int i = 0; i < kFeatures; ++i) {
    FeatureHandle f(OGR_F_Create(OGR_L_GetLayerDefn(lyr)));
    OGRGeometryH p = OGR_G_CreateGeometry(wkbPoint);
    OGR_G_SetPoint_2D(p, 0, 13000 + 265000 * u(gen), 306000 + 313000 * u(gen));
    OGR_F_SetGeometryDirectly(f.get(), p);
    OGR_F_SetFieldInteger(f.get(), 0, i);
    OGR_F_SetFieldDouble(f.get(), 1, 100 * u(gen));
    OGR_F_SetFieldDouble(f.get(), 2, u(gen));
    if (OGR_L_CreateFeature(lyr, f.get()) != OGRERR_NONE) std::abort();
  }
  GDALDatasetCommitTransaction(ds.get());
  std::ofstream table(folder() / "table.csv");
  table << "key,label,value\n";
  for (int i = kFeatures - 1; i >= 0; --i) table << i << ",row" << i << "," << i * 0.25 << "\n";
  return path;
}

void BM_Join(benchmark::State& state) {
  const fs::path in = points();
  for (auto _ : state) {
    fs::remove_all(folder() / "join");
    benchmark::DoNotOptimize(DataTools::join(VectorSource(in), "key", VectorSource::csvTable(folder() / "table.csv"), "key",
                                             std::nullopt, folder() / "join", "join")
                                 .featureCount);
  }
  peak(state);
}

void BM_Calculate(benchmark::State& state) {
  const fs::path in = points();
  for (auto _ : state) {
    fs::remove_all(folder() / "calc");
    benchmark::DoNotOptimize(
        DataTools::calculate(VectorSource(in), "c", "log(a + 1) * b", folder() / "calc", "calc").featureCount);
  }
  peak(state);
}

// The layer copied through the writer unchanged: reprojection to its own system.
void BM_CopyThroughWriter(benchmark::State& state) {
  const fs::path in = points();
  const auto rd = CRS::fromUserInput("EPSG:28992");
  for (auto _ : state) {
    fs::remove_all(folder() / "copy");
    benchmark::DoNotOptimize(DataTools::reproject(VectorSource(in), *rd, folder() / "copy", "copy").featureCount);
  }
  peak(state);
}

BENCHMARK(BM_RasterToGrid)->Args({1000, 0})->Args({1000, 1})->Args({4000, 0})->Args({4000, 1})->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_BareGridLoop)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Join)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Calculate)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CopyThroughWriter)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
