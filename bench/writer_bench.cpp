// Writing results and exports: a derived GeoPackage of a million points with
// five result columns, exports to GeoPackage, shapefile and GeoJSON against
// ogr2ogr, a 1,000,000 × 10 CSV table, and a 10000 × 10000 raster loaded
// against `gdalinfo -mm`.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include <gdal.h>
#include <ogr_api.h>

#include "data/data_source.h"
#include "data/gdal_env.h"
#include "data/result_writer.h"
#include "workerclient/bridge_table.h"

namespace {

namespace fs = std::filesystem;
using namespace kestrow::data;
using kestrow::workerclient::BridgeColumn;
using kestrow::workerclient::BridgeTable;

// Set up on the first call and the same for the rest of the process. Inputs and outputs of all the
// benchmarks here go into it, told apart by file name.
fs::path folder() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("kestrow-bench-writer-" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

// Shared by the point file and the result table of BM_WriteDerivedMillionPoints, so that the table
// has one row for each feature.
const std::size_t kPoints = 1000000;

fs::path points() {
  const fs::path path = folder() / "points.gpkg";
  if (fs::exists(path)) return path;
  GDALEnv::setUp();
  GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GPKG"), path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
  OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(srs, 28992);
  OGRLayerH layer = GDALDatasetCreateLayer(ds, "points", srs, wkbPoint, nullptr);
  OSRDestroySpatialReference(srs);
  for (const char* name : {"a", "b", "c", "d", "label"}) {
    // Only "label" begins with l, so it becomes the text field and a to d become reals. Their
    // indexes, 0 to 3 and 4, are the ones used when the features are filled.
    OGRFieldDefnH f = OGR_Fld_Create(name, name[0] == 'l' ? OFTString : OFTReal);
    OGR_L_CreateField(layer, f, TRUE);
    OGR_Fld_Destroy(f);
  }
  std::mt19937_64 gen(9);
  std::uniform_real_distribution<double> u(0, 1);
  GDALDatasetStartTransaction(ds, FALSE);
  for (std::size_t i = 0; i < kPoints; ++i) {
    OGRFeatureH f = OGR_F_Create(OGR_L_GetLayerDefn(layer));
    OGRGeometryH g = OGR_G_CreateGeometry(wkbPoint);
    // A draw from 0 to 1 is stretched over the extent: x runs from 13000 to 278000 and y from
    // 306000 to 619000. A draw of 0.5 gives x = 145500.
    OGR_G_SetPoint_2D(g, 0, 13000 + 265000 * u(gen), 306000 + 313000 * u(gen));
    OGR_F_SetGeometryDirectly(f, g);
    for (int k = 0; k < 4; ++k) OGR_F_SetFieldDouble(f, k, u(gen));
    OGR_F_SetFieldString(f, 4, "clay");
    if (OGR_L_CreateFeature(layer, f) != OGRERR_NONE) std::abort();
    OGR_F_Destroy(f);
  }
  GDALDatasetCommitTransaction(ds);
  // Closing flushes the file and frees the dataset; it has to come before the path is handed to a
  // reader.
  GDALClose(ds);
  return path;
}

// Columns are named r0, r1 and so on and filled from a fixed seed. Each vector is moved into its
// column, so the numbers are not copied there, and the row count is passed along explicitly.
BridgeTable resultColumns(std::size_t rows, std::size_t columns) {
  std::mt19937_64 gen(1);
  std::uniform_real_distribution<double> u(0, 1000);
  std::vector<BridgeColumn> cols;
  for (std::size_t c = 0; c < columns; ++c) {
    std::vector<double> v(rows);
    for (auto& x : v) x = u(gen);
    cols.emplace_back("r" + std::to_string(c), BridgeColumn::Doubles{std::move(v)});
  }
  return BridgeTable("t", std::move(cols), static_cast<std::int64_t>(rows));
}

void BM_WriteDerivedMillionPoints(benchmark::State& state) {
  auto layer = DataSource::loadVector(points());
  const auto table = resultColumns(kPoints, 5);
  for (auto _ : state) ResultWriter::writeDerived(*layer, table, folder() / "derived.gpkg", "derived");
}
BENCHMARK(BM_WriteDerivedMillionPoints)->Unit(benchmark::kMillisecond)->Iterations(1);

// The layer is loaded before the loop, so this times writing alone. The ogr2ogr runs also pay for
// starting a process and reading the input, which matters when the two are compared.
void exportTo(benchmark::State& state, ResultWriter::LayerFormat format, const char* ext) {
  auto layer = DataSource::loadVector(points());
  for (auto _ : state) ResultWriter::exportLayer(*layer, format, folder() / (std::string("export.") + ext));
}
void ogr2ogr(benchmark::State& state, const char* driver, const char* ext) {
  const fs::path in = points();
  for (auto _ : state) {
    const fs::path out = folder() / (std::string("ogr2ogr.") + ext);
    // Without an overwrite option ogr2ogr does not replace an existing output, so the file of an
    // earlier pass goes first. Removing a file that is not there does no harm.
    fs::remove(out);
    // The driver name is quoted because "ESRI Shapefile" holds a space.
    const std::string command = "ogr2ogr -f \"" + std::string(driver) + "\" '" + out.string() + "' '" + in.string() + "'";
    // system waits for the command to end, so the wall time covers it. The work happens in a child
    // process and hardly shows in the benchmark's own CPU time.
    if (std::system(command.c_str()) != 0) state.SkipWithError("ogr2ogr failed");
  }
}
void BM_ExportGeoPackage(benchmark::State& s) { exportTo(s, ResultWriter::LayerFormat::geopackage, "gpkg"); }
void BM_Ogr2ogrGeoPackage(benchmark::State& s) { ogr2ogr(s, "GPKG", "gpkg"); }
void BM_ExportShapefile(benchmark::State& s) { exportTo(s, ResultWriter::LayerFormat::shapefile, "shp"); }
void BM_Ogr2ogrShapefile(benchmark::State& s) { ogr2ogr(s, "ESRI Shapefile", "shp"); }
void BM_ExportGeoJSON(benchmark::State& s) { exportTo(s, ResultWriter::LayerFormat::geojson, "geojson"); }
void BM_Ogr2ogrGeoJSON(benchmark::State& s) { ogr2ogr(s, "GeoJSON", "geojson"); }
BENCHMARK(BM_ExportGeoPackage)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Ogr2ogrGeoPackage)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ExportShapefile)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Ogr2ogrShapefile)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ExportGeoJSON)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Ogr2ogrGeoJSON)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_WriteCSVMillionByTen(benchmark::State& state) {
  const auto table = resultColumns(1000000, 10);
  for (auto _ : state) ResultWriter::writeCSV(table, folder() / "table.csv");
  // Each pass writes the same table to the same path, so the size of the last file times the
  // iterations is the total written.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(folder() / "table.csv")));
}
BENCHMARK(BM_WriteCSVMillionByTen)->Unit(benchmark::kMillisecond)->Iterations(2);

fs::path bigRaster() {
  const fs::path path = folder() / "big.tif";
  if (fs::exists(path)) return path;
  const char* options[] = {"TILED=YES", nullptr};
  GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), 10000, 10000, 1, GDT_Float32, const_cast<char**>(options));
  // North-up grid with pixels of 1 by 1 and its top left corner at 0, 10000. Row 0 covers y from
  // 10000 down to 9999, and row 9999 covers y from 1 down to 0.
  double gt[6] = {0, 1, 0, 10000, 0, -1};
  GDALSetGeoTransform(ds, gt);
  std::vector<float> row(10000);
  for (int r = 0; r < 10000; ++r) {
    // Values run from 0 at the first pixel to 9999 * 0.5 + 9999 = 14998.5 at the last. All are
    // whole or half numbers that a float holds exactly.
    for (int c = 0; c < 10000; ++c) row[static_cast<std::size_t>(c)] = static_cast<float>(r * 0.5 + c);
    // Writing row by row needs a buffer of 40,000 bytes; the whole grid would take 400 MB.
    if (GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, r, 10000, 1, row.data(), 10000, 1, GDT_Float32, 0, 0) != CE_None) std::abort();
  }
  GDALClose(ds);
  return path;
}

void BM_LoadRaster10000Squared(benchmark::State& state) {
  const fs::path path = bigRaster();
  for (auto _ : state) benchmark::DoNotOptimize(DataSource::loadRaster(path, std::nullopt, "YlGnBu").get());
  struct rusage u {};
  ::getrusage(RUSAGE_SELF, &u);
  state.counters["peakMB"] = static_cast<double>(u.ru_maxrss) / 1024;
}
void BM_GdalinfoMinMax10000Squared(benchmark::State& state) {
  const fs::path path = bigRaster();
  for (auto _ : state) {
    // The -mm option makes gdalinfo compute the real minimum and maximum, so it has to read the
    // pixels and not just the header. Its report is thrown away.
    if (std::system(("gdalinfo -mm '" + path.string() + "' > /dev/null").c_str()) != 0) state.SkipWithError("gdalinfo failed");
  }
}
BENCHMARK(BM_LoadRaster10000Squared)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_GdalinfoMinMax10000Squared)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
