// The data tools against ogr2ogr making the same file: a 1,000,000-row CSV
// with NA cells as points, and 100,000 polygons reprojected. peakMB is the
// process's peak (children's for ogr2ogr): run one benchmark per process to
// compare peaks.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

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

namespace {

namespace fs = std::filesystem;
using namespace kestrow::data;

fs::path folder() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("kestrow-bench-datatools-" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

void peak(benchmark::State& state, int who) {
  rusage u{};
  getrusage(who, &u);
  state.counters["peakMB"] = static_cast<double>(u.ru_maxrss) / 1024;
}

constexpr int kRows = 1000000;
constexpr int kPolygons = 100000;

// Coordinates in EPSG:28992, one row in 100 with NA in om, one in 1000 with NA x.
fs::path csv() {
  const fs::path path = folder() / "points.csv";
  if (fs::exists(path)) return path;
  std::ofstream out(path);
  std::mt19937_64 gen(3);
  std::uniform_real_distribution<double> u(0, 1);
  out << "x,y,zinc,om,landuse\n";
  char line[160];
  for (int i = 0; i < kRows; ++i) {
    const double x = 13000 + 265000 * u(gen), y = 306000 + 313000 * u(gen);
    const double om = 20 * u(gen), zinc = 100 + 1800 * u(gen);
    if (i % 1000 == 999) {
      std::snprintf(line, sizeof line, "NA,%.2f,%.1f,%.2f,Ah\n", y, zinc, om);
    } else if (i % 100 == 7) {
      std::snprintf(line, sizeof line, "%.2f,%.2f,%.1f,NA,Ga\n", x, y, zinc);
    } else {
      std::snprintf(line, sizeof line, "%.2f,%.2f,%.1f,%.2f,W\n", x, y, zinc, om);
    }
    out << line;
  }
  return path;
}

fs::path polygons() {
  const fs::path path = folder() / "polygons.gpkg";
  if (fs::exists(path)) return path;
  GDALEnv::setUp();
  GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GPKG"), path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
  OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(srs, 28992);
  OGRLayerH layer = GDALDatasetCreateLayer(ds, "polygons", srs, wkbPolygon, nullptr);
  OSRDestroySpatialReference(srs);
  OGRFieldDefnH f = OGR_Fld_Create("v", OFTReal);
  OGR_L_CreateField(layer, f, TRUE);
  OGR_Fld_Destroy(f);
  std::mt19937_64 gen(5);
  std::uniform_real_distribution<double> u(0, 1);
  GDALDatasetStartTransaction(ds, FALSE);
  for (int i = 0; i < kPolygons; ++i) {
    OGRFeatureH feature = OGR_F_Create(OGR_L_GetLayerDefn(layer));
    OGRGeometryH ring = OGR_G_CreateGeometry(wkbLinearRing);
    const double cx = 13000 + 265000 * u(gen), cy = 306000 + 313000 * u(gen);
    for (int k = 0; k <= 16; ++k) {
      const double a = 2 * M_PI * (k % 16) / 16;
      OGR_G_AddPoint_2D(ring, cx + 200 * std::cos(a), cy + 200 * std::sin(a));
    }
    OGRGeometryH polygon = OGR_G_CreateGeometry(wkbPolygon);
    OGR_G_AddGeometryDirectly(polygon, ring);
    OGR_F_SetGeometryDirectly(feature, polygon);
    OGR_F_SetFieldDouble(feature, 0, u(gen));
    if (OGR_L_CreateFeature(layer, feature) != OGRERR_NONE) std::abort();
    OGR_F_Destroy(feature);
  }
  GDALDatasetCommitTransaction(ds);
  GDALClose(ds);
  return path;
}

void BM_CSVToPointsMillion(benchmark::State& state) {
  const fs::path in = csv();
  for (auto _ : state) {
    const fs::path out = folder() / "tool-points";
    fs::remove_all(out);
    auto r = DataTools::csvToPoints(in, "x", "y", "EPSG:28992", out, "points");
    benchmark::DoNotOptimize(r.featureCount);
  }
  state.counters["rows"] = kRows;
  peak(state, RUSAGE_SELF);
}

void BM_Ogr2ogrCSVMillion(benchmark::State& state) {
  const fs::path in = csv();
  for (auto _ : state) {
    const fs::path out = folder() / "ogr2ogr-points.gpkg";
    fs::remove(out);
    const std::string command = "ogr2ogr -f GPKG -a_srs EPSG:28992 -oo X_POSSIBLE_NAMES=x -oo Y_POSSIBLE_NAMES=y "
                                "-oo KEEP_GEOM_COLUMNS=YES -oo AUTODETECT_TYPE=YES -oo AUTODETECT_SIZE_LIMIT=0 '" +
                                out.string() + "' '" + in.string() + "'";
    if (std::system(command.c_str()) != 0) state.SkipWithError("ogr2ogr failed");
  }
  peak(state, RUSAGE_CHILDREN);
}

void BM_ReprojectPolygons(benchmark::State& state) {
  const fs::path in = polygons();
  const auto target = CRS::fromUserInput("EPSG:4326");
  for (auto _ : state) {
    const fs::path out = folder() / "tool-reprojected";
    fs::remove_all(out);
    auto r = DataTools::reproject(VectorSource(in), *target, out, "polygons");
    benchmark::DoNotOptimize(r.featureCount);
  }
  state.counters["polygons"] = kPolygons;
  peak(state, RUSAGE_SELF);
}

void BM_Ogr2ogrReprojectPolygons(benchmark::State& state) {
  const fs::path in = polygons();
  for (auto _ : state) {
    const fs::path out = folder() / "ogr2ogr-reprojected.gpkg";
    fs::remove(out);
    const std::string command = "ogr2ogr -f GPKG -t_srs EPSG:4326 '" + out.string() + "' '" + in.string() + "'";
    if (std::system(command.c_str()) != 0) state.SkipWithError("ogr2ogr failed");
  }
  peak(state, RUSAGE_CHILDREN);
}

BENCHMARK(BM_CSVToPointsMillion)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Ogr2ogrCSVMillion)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ReprojectPolygons)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Ogr2ogrReprojectPolygons)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
