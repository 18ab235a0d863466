// A display change with a large raster on the map: a DEFLATE-compressed
// Float32 GeoTIFF of n × n cells in RD New (written once per size, in a
// scratch folder, of smooth values as a DEM would hold) switched to longitude
// and latitude and back, each switch reading it again with its range and
// picture. Also the first load, for comparison.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <stdexcept>
#include <system_error>
#include <string>
#include <vector>

#include <gdal.h>
#include <ogr_srs_api.h>

#include "data/crs.h"
#include "data/data_source.h"
#include "data/gdal_env.h"
#include "data/map_document.h"

namespace {

namespace fs = std::filesystem;
using namespace kestrow;

fs::path scratch() {
  static const fs::path dir = [] {
    std::string pattern = (fs::temp_directory_path() / "raster-display-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return fs::path(pattern);
  }();
  static const struct Remover {
    ~Remover() {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  } remover;
  return dir;
}

fs::path largeRaster(int side) {
  static std::map<int, fs::path> made;
  if (auto it = made.find(side); it != made.end()) return it->second;
  data::GDALEnv::setUp();
  const fs::path file = scratch() / ("large" + std::to_string(side) + ".tif");
  const char* options[] = {"COMPRESS=DEFLATE", "TILED=YES", "PREDICTOR=2", nullptr};
  GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), file.c_str(), side, side, 1, GDT_Float32,
                               const_cast<char**>(options));
  if (!ds) throw std::runtime_error("cannot create the raster");
  // 40 km across, over the Meuse.
  const double cell = 40000.0 / side;
  double gt[6] = {170000, cell, 0, 350000, 0, -cell};
  GDALSetGeoTransform(ds, gt);
  OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(srs, 28992);
  GDALSetSpatialRef(ds, srs);
  OSRDestroySpatialReference(srs);
  GDALRasterBandH band = GDALGetRasterBand(ds, 1);
  GDALSetRasterNoDataValue(band, -9999);
  std::vector<float> row(static_cast<std::size_t>(side));
  for (int r = 0; r < side; ++r) {
    for (int c = 0; c < side; ++c) {
      row[static_cast<std::size_t>(c)] = c + r < side / 8 ? -9999.0f : static_cast<float>((c / 64) + 0.5 * (r / 64));
    }
    if (GDALRasterIO(band, GF_Write, 0, r, side, 1, row.data(), side, 1, GDT_Float32, 0, 0) != CE_None) {
      throw std::runtime_error("cannot write the raster");
    }
  }
  GDALClose(ds);
  made[side] = file;
  return file;
}

void BM_RasterFirstLoad(benchmark::State& state) {
  const fs::path file = largeRaster(static_cast<int>(state.range(0)));
  const auto rd = data::CRS::fromUserInput("EPSG:28992");
  for (auto _ : state) benchmark::DoNotOptimize(data::DataSource::loadRaster(file, rd, "YlGnBu"));
}

// One iteration: to EPSG:4326 and back to RD New, so each switch reads again.
void BM_DisplayChangeWithLargeRaster(benchmark::State& state) {
  const fs::path file = largeRaster(static_cast<int>(state.range(0)));
  const auto rd = data::CRS::fromUserInput("EPSG:28992");
  const auto wgs = data::CRS::fromUserInput("EPSG:4326");
  data::MapDocument document;
  document.add(data::DataSource::loadRaster(file, rd, "YlGnBu"), false);
  document.setDisplayCRSNow(*rd);
  std::int64_t reports = 0;
  const data::MapDocument::ReadingProgress counted = [&reports](const data::Layer&, double) {
    ++reports;
    return false;
  };
  for (auto _ : state) {
    document.setDisplayCRSNow(*wgs, {}, counted);
    document.setDisplayCRSNow(*rd, {}, counted);
  }
  state.counters["switches"] = benchmark::Counter(2.0 * static_cast<double>(state.iterations()));
  state.counters["reports_per_switch"] =
      static_cast<double>(reports) / std::max(1.0, 2.0 * static_cast<double>(state.iterations()));
}

}  // namespace

// 8,000² cells, and 20,000² (the size users reported), whose file takes
// about a minute to write before its first switch.
BENCHMARK(BM_RasterFirstLoad)->Arg(8000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_DisplayChangeWithLargeRaster)->Arg(8000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(1);
