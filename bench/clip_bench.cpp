// The clip tools at realistic sizes: 100,000 small squares and 1,000,000
// points clipped by nc's counties and by a mask of 10,000 16-gons, beside the
// bare loop of a prepared test and an intersection per square. peakMB is the
// process's peak: run one benchmark per process to compare peaks.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include <gdal.h>
#include <ogr_api.h>

#include "data/data_tools.h"
#include "data/gdal_env.h"
#include "data/gdal_handles.h"

namespace {

namespace fs = std::filesystem;
using namespace kestrow::data;

fs::path folder() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("kestrow-bench-clip-" + std::to_string(::getpid()));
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

// n features over nc's extent in NAD27: squares of 0.01 degrees, or points,
// or 16-gons of radius 0.02 degrees.
enum class Shape { square, point, sixteen };

fs::path layer(Shape shape, int n) {
  const std::string name = std::to_string(static_cast<int>(shape)) + "-" + std::to_string(n) + ".gpkg";
  const fs::path path = folder() / name;
  if (fs::exists(path)) return path;
  GDALEnv::setUp();
  DatasetHandle ds(GDALCreate(GDALGetDriverByName("GPKG"), path.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
  SpatialReferenceHandle srs(OSRNewSpatialReference(nullptr));
  OSRImportFromEPSG(srs.get(), 4267);
  OSRSetAxisMappingStrategy(srs.get(), OAMS_TRADITIONAL_GIS_ORDER);
  OGRLayerH lyr = GDALDatasetCreateLayer(ds.get(), path.stem().c_str(), srs.get(),
                                         shape == Shape::point ? wkbPoint : wkbPolygon, nullptr);
  OGRFieldDefnH f = OGR_Fld_Create("v", OFTReal);
  OGR_L_CreateField(lyr, f, TRUE);
  OGR_Fld_Destroy(f);
  std::mt19937_64 gen(n);
  std::uniform_real_distribution<double> ux(-84.3, -75.5), uy(33.9, 36.6), u(0, 1);
  GDALDatasetStartTransaction(ds.get(), FALSE);
  for (int i = 0; i < n; ++i) {
    FeatureHandle feature(OGR_F_Create(OGR_L_GetLayerDefn(lyr)));
    const double x = ux(gen), y = uy(gen);
    OGRGeometryH g;
    if (shape == Shape::point) {
      g = OGR_G_CreateGeometry(wkbPoint);
      OGR_G_SetPoint_2D(g, 0, x, y);
    } else {
      OGRGeometryH ring = OGR_G_CreateGeometry(wkbLinearRing);
      const int k = shape == Shape::square ? 4 : 16;
      const double r = shape == Shape::square ? 0.007 : 0.02;
      for (int j = 0; j <= k; ++j) {
        const double a = 2 * M_PI * (j % k) / k + M_PI / 4;
        OGR_G_AddPoint_2D(ring, x + r * std::cos(a), y + r * std::sin(a));
      }
      g = OGR_G_CreateGeometry(wkbPolygon);
      OGR_G_AddGeometryDirectly(g, ring);
    }
    OGR_F_SetGeometryDirectly(feature.get(), g);
    OGR_F_SetFieldDouble(feature.get(), 0, u(gen));
    if (OGR_L_CreateFeature(lyr, feature.get()) != OGRERR_NONE) std::abort();
  }
  GDALDatasetCommitTransaction(ds.get());
  return path;
}

void clip(benchmark::State& state, Shape shape, int n, bool countyMask) {
  const fs::path in = layer(shape, n);
  const fs::path mask = countyMask ? fs::path(KESTROW_SOURCE_DIR "/bridge/data/testdata/nc.gpkg") : layer(Shape::sixteen, 10000);
  std::int64_t written = 0;
  for (auto _ : state) {
    const fs::path out = folder() / "out";
    fs::remove_all(out);
    written = DataTools::clip(VectorSource(in), VectorSource(mask), out, "clip").featureCount;
  }
  state.counters["features"] = n;
  state.counters["written"] = static_cast<double>(written);
  state.counters["usPerFeature"] = benchmark::Counter(n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  peak(state);
}

void BM_ClipSquaresByCounties(benchmark::State& s) { clip(s, Shape::square, static_cast<int>(s.range(0)), true); }
void BM_ClipPointsByCounties(benchmark::State& s) { clip(s, Shape::point, static_cast<int>(s.range(0)), true); }
void BM_ClipSquaresBy10kMask(benchmark::State& s) { clip(s, Shape::square, static_cast<int>(s.range(0)), false); }
void BM_ClipPointsBy10kMask(benchmark::State& s) { clip(s, Shape::point, static_cast<int>(s.range(0)), false); }

// The least any polygon clip must do: a prepared test and an intersection
// per square against the merged counties, reading the squares, writing nothing.
void BM_BarePreparedLoop(benchmark::State& state) {
  const fs::path in = layer(Shape::square, static_cast<int>(state.range(0)));
  GDALEnv::setUp();
  DatasetHandle nc = GDALEnv::open(KESTROW_SOURCE_DIR "/bridge/data/testdata/nc.gpkg", GDAL_OF_VECTOR);
  GeometryHandle all(OGR_G_CreateGeometry(wkbMultiPolygon));
  OGRLayerH counties = GDALDatasetGetLayer(nc.get(), 0);
  while (OGRFeatureH f = OGR_L_GetNextFeature(counties)) {
    OGRGeometryH g = OGR_F_GetGeometryRef(f);
    for (int i = 0; i < OGR_G_GetGeometryCount(g); ++i) OGR_G_AddGeometry(all.get(), OGR_G_GetGeometryRef(g, i));
    OGR_F_Destroy(f);
  }
  GeometryHandle merged(OGR_G_UnionCascaded(all.get()));
  OGRPreparedGeometryH prepared = OGRCreatePreparedGeometry(merged.get());
  for (auto _ : state) {
    DatasetHandle ds = GDALEnv::open(in.string(), GDAL_OF_VECTOR);
    OGRLayerH lyr = GDALDatasetGetLayer(ds.get(), 0);
    while (OGRFeatureH f = OGR_L_GetNextFeature(lyr)) {
      OGRGeometryH g = OGR_F_GetGeometryRef(f);
      if (OGRPreparedGeometryIntersects(prepared, g)) OGR_G_DestroyGeometry(OGR_G_Intersection(g, merged.get()));
      OGR_F_Destroy(f);
    }
  }
  OGRDestroyPreparedGeometry(prepared);
  peak(state);
}

BENCHMARK(BM_ClipSquaresByCounties)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_BarePreparedLoop)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ClipPointsByCounties)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ClipSquaresBy10kMask)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ClipPointsBy10kMask)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
