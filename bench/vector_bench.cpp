// Vector layers: loading a million points and 100,000 polygons (five fields)
// against a bare GDAL loop over the same file, describing a million points,
// and CSV import with NA cells against one bare GDAL read.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <gdal.h>
#include <ogr_api.h>

#include "data/csv_import.h"
#include "data/data_source.h"
#include "data/gdal_env.h"

namespace {

namespace fs = std::filesystem;
using namespace kestrow::data;

// The folder is made once per process: the first call sets the static and later calls return the
// same path. The process id in the name keeps runs that go on side by side from sharing files.
fs::path benchFolder() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("kestrow-bench-vector-" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

// A GeoPackage in EPSG:28992 with five fields: points, or squares of 5 vertices.
fs::path syntheticLayer(const std::string& name, std::size_t n, bool polygons) {
  const fs::path path = benchFolder() / (name + ".gpkg");
  // A file that exists is taken as it is, without a look at n or polygons, so a name has to stand
  // for one size and one kind. "points" goes with 1,000,000 and false in each call here.
  if (fs::exists(path)) return path;
  GDALEnv::setUp();
  // Zero width, height and bands with GDT_Unknown is how GDAL is asked for a dataset that holds
  // vector layers only.
  GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GPKG"), path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
  OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(srs, 28992);
  OGRLayerH layer = GDALDatasetCreateLayer(ds, name.c_str(), srs, polygons ? wkbPolygon : wkbPoint, nullptr);
  OSRDestroySpatialReference(srs);
  const char* names[] = {"a", "b", "c", "d", "label"};
  for (int i = 0; i < 5; ++i) {
    // Fields a, b and c are real, d is an integer and label is text. The layer keeps its own copy
    // of each definition, so this one can be destroyed at once.
    OGRFieldDefnH f = OGR_Fld_Create(names[i], i == 4 ? OFTString : (i == 3 ? OFTInteger : OFTReal));
    OGR_L_CreateField(layer, f, TRUE);
    OGR_Fld_Destroy(f);
  }
  std::mt19937_64 gen(3);
  std::uniform_real_distribution<double> ux(13000, 278000), uy(306000, 619000), uv(0, 100);
  // One transaction spans all the inserts. Without it SQLite would commit each feature on its own,
  // which is far slower.
  GDALDatasetStartTransaction(ds, FALSE);
  for (std::size_t i = 0; i < n; ++i) {
    OGRFeatureH f = OGR_F_Create(OGR_L_GetLayerDefn(layer));
    const double x = ux(gen), y = uy(gen);
    OGRGeometryH g;
    if (polygons) {
      g = OGR_G_CreateGeometry(wkbPolygon);
      OGRGeometryH ring = OGR_G_CreateGeometry(wkbLinearRing);
      // The fifth vertex repeats the first to close the ring. From 100000, 400000 it goes to
      // 100050, 400000, then 100050, 400050, then 100000, 400050 and back.
      for (auto [dx, dy] : {std::pair{0, 0}, {50, 0}, {50, 50}, {0, 50}, {0, 0}}) OGR_G_AddPoint_2D(ring, x + dx, y + dy);
      OGR_G_AddGeometryDirectly(g, ring);
    } else {
      g = OGR_G_CreateGeometry(wkbPoint);
      OGR_G_SetPoint_2D(g, 0, x, y);
    }
    // The "Directly" calls hand over ownership, ring to polygon and geometry to feature, so
    // OGR_F_Destroy below frees them all and nothing else here may free them.
    OGR_F_SetGeometryDirectly(f, g);
    for (int k = 0; k < 3; ++k) OGR_F_SetFieldDouble(f, k, uv(gen));
    OGR_F_SetFieldInteger(f, 3, static_cast<int>(i % 1000));
    OGR_F_SetFieldString(f, 4, i % 2 ? "clay" : "sand");
    if (OGR_L_CreateFeature(layer, f) != OGRERR_NONE) std::abort();
    OGR_F_Destroy(f);
  }
  GDALDatasetCommitTransaction(ds);
  GDALClose(ds);
  return path;
}

// Every feature's geometry and fields as text, nothing kept.
void bareGDAL(benchmark::State& state, const fs::path& path) {
  for (auto _ : state) {
    GDALDatasetH ds = GDALOpenEx(path.c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
    OGRLayerH layer = GDALDatasetGetLayer(ds, 0);
    const int fields = OGR_FD_GetFieldCount(OGR_L_GetLayerDefn(layer));
    std::size_t sum = 0;
    while (OGRFeatureH f = OGR_L_GetNextFeature(layer)) {
      OGRGeometryH g = OGR_F_GetGeometryRef(f);
      // A point counts one point and no sub-geometry, a polygon no points of its own and one ring,
      // so each feature adds 1 before its text lengths.
      sum += static_cast<std::size_t>(OGR_G_GetPointCount(g)) + static_cast<std::size_t>(OGR_G_GetGeometryCount(g));
      // Asking for text makes GDAL format the numbers too. Adding the lengths to sum, which is
      // kept from the optimizer below, makes the loop use every string.
      for (int i = 0; i < fields; ++i) sum += std::strlen(OGR_F_GetFieldAsString(f, i));
      OGR_F_Destroy(f);
    }
    GDALClose(ds);
    benchmark::DoNotOptimize(sum);
  }
}

// The target system is looked up once, outside the timing. Each pass reads the file anew and also
// pays for freeing the layer, which goes out of scope at the end of the loop body.
void load(benchmark::State& state, const fs::path& path, bool convert) {
  auto wgs = CRS::fromUserInput("EPSG:4326");
  for (auto _ : state) {
    auto layer = DataSource::loadVector(path, std::nullopt, convert ? wgs : std::nullopt);
    benchmark::DoNotOptimize(layer.get());
  }
}

// The file is built while the arguments are evaluated, before any timed loop starts. The three
// point benchmarks share one file, so whichever runs first writes it and the others find it there.
void BM_PointsBareGDAL(benchmark::State& s) { bareGDAL(s, syntheticLayer("points", 1000000, false)); }
void BM_PointsLoad(benchmark::State& s) { load(s, syntheticLayer("points", 1000000, false), false); }
void BM_PointsLoadConverted(benchmark::State& s) { load(s, syntheticLayer("points", 1000000, false), true); }
void BM_PolygonsBareGDAL(benchmark::State& s) { bareGDAL(s, syntheticLayer("polygons", 100000, true)); }
void BM_PolygonsLoad(benchmark::State& s) { load(s, syntheticLayer("polygons", 100000, true), false); }
void BM_PolygonsLoadConverted(benchmark::State& s) { load(s, syntheticLayer("polygons", 100000, true), true); }
BENCHMARK(BM_PointsBareGDAL)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PointsLoad)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PointsLoadConverted)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PolygonsBareGDAL)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PolygonsLoad)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PolygonsLoadConverted)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_LayerInfoMillionPoints(benchmark::State& state) {
  // Loading stays outside the loop, so only layerInfo is timed.
  auto layer = DataSource::loadVector(syntheticLayer("points", 1000000, false));
  for (auto _ : state) benchmark::DoNotOptimize(layer->layerInfo("points"));
}
BENCHMARK(BM_LayerInfoMillionPoints)->Unit(benchmark::kMillisecond)->Iterations(1);

fs::path syntheticCSV(std::size_t rows) {
  const fs::path path = benchFolder() / "rows.csv";
  if (fs::exists(path)) return path;
  std::ofstream f(path);
  f << "x,y,v,w,label\n";
  std::mt19937_64 gen(5);
  std::uniform_real_distribution<double> u(0, 1000);
  char line[160];
  for (std::size_t i = 0; i < rows; ++i) {
    // One row in fifty has NA for v: rows 7, 57, 107 and so on, which makes 20,000 of 1,000,000.
    if (i % 50 == 7) {
      std::snprintf(line, sizeof line, "%.3f,%.3f,NA,%.3f,site\n", u(gen), u(gen), u(gen));
    } else {
      std::snprintf(line, sizeof line, "%.3f,%.3f,%.3f,%.3f,site\n", u(gen), u(gen), u(gen), u(gen));
    }
    f << line;
  }
  return path;
}

void BM_CSVBareGDALRead(benchmark::State& state) {
  const fs::path path = syntheticCSV(1000000);
  // A size limit of 0 makes the CSV driver look through the whole file to settle the column types,
  // not just its start. The list must end in a null pointer.
  const char* options[] = {"X_POSSIBLE_NAMES=x", "Y_POSSIBLE_NAMES=y", "AUTODETECT_TYPE=YES", "AUTODETECT_SIZE_LIMIT=0", nullptr};
  for (auto _ : state) {
    GDALDatasetH ds = GDALOpenEx(path.c_str(), GDAL_OF_VECTOR, nullptr, options, nullptr);
    OGRLayerH layer = GDALDatasetGetLayer(ds, 0);
    std::size_t n = 0;
    while (OGRFeatureH f = OGR_L_GetNextFeature(layer)) {
      ++n;
      OGR_F_Destroy(f);
    }
    GDALClose(ds);
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_CSVBareGDALRead)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_CSVImportLoad(benchmark::State& state) {
  const fs::path path = syntheticCSV(1000000);
  for (auto _ : state) benchmark::DoNotOptimize(CSVImport::load(path, "x", "y", std::nullopt, std::nullopt).get());
  struct rusage u {};
  ::getrusage(RUSAGE_SELF, &u);
  // Linux gives ru_maxrss in KiB, so this is MiB. It is the peak of the whole process, so
  // benchmarks run earlier in the same process count towards it.
  state.counters["peakMB"] = static_cast<double>(u.ru_maxrss) / 1024;
}
BENCHMARK(BM_CSVImportLoad)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
