/*
 * Writes small GeoTIFFs for tests from a spec of size, type and georeference and a function that
 * supplies each cell's value. The file is filled band by band and row by row, and failures to
 * create or write it are reported as test failures.
 */
#pragma once
// GeoTIFFs written in DataKit's tests.
// (Test support only: this header is not part of the library.)

#include <filesystem>
#include <functional>
#include <optional>

#include <gdal.h>
#include <ogr_srs_api.h>
#include <gtest/gtest.h>

#include "data/gdal_env.h"
#include "data/gdal_handles.h"

namespace kestrow::data::testing {

struct RasterSpec {
  int width = 4, height = 4, bands = 1;
  GDALDataType type = GDT_Float32;
  std::optional<double> noData;
  int epsg = 32631;
  double originX = 500000, originY = 4000000, cell = 100;
  bool redFirst = false;
};

// A compressed GeoTIFF whose band b, cell (c, r) holds values(b, c, r).
inline std::filesystem::path writeTiff(const std::filesystem::path& path, const RasterSpec& s,
                                       const std::function<double(int, int, int)>& values) {
  GDALEnv::setUp();
  const char* options[] = {"COMPRESS=DEFLATE", nullptr};
  DatasetHandle ds(GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), s.width, s.height, s.bands, s.type,
                              const_cast<char**>(options)));
  EXPECT_TRUE(ds);
  // North-up: the origin is the top left corner and rows step south, hence the negative height.
  // With the defaults, cell (0, 0) is centred on 500050, 3999950.
  double gt[6] = {s.originX, s.cell, 0, s.originY, 0, -s.cell};
  GDALSetGeoTransform(ds.get(), gt);
  OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(srs, s.epsg);
  GDALSetSpatialRef(ds.get(), srs);
  // The dataset keeps its own copy of the reference system, so this one can go.
  OSRDestroySpatialReference(srs);
  for (int b = 1; b <= s.bands; ++b) {
    GDALRasterBandH band = GDALGetRasterBand(ds.get(), b);
    if (s.noData) GDALSetRasterNoDataValue(band, *s.noData);
    if (b == 1) GDALSetRasterColorInterpretation(band, s.redFirst ? GCI_RedBand : GCI_GrayIndex);
    std::vector<double> row(static_cast<std::size_t>(s.width));
    for (int r = 0; r < s.height; ++r) {
      for (int c = 0; c < s.width; ++c) row[static_cast<std::size_t>(c)] = values(b, c, r);
      // Values are handed over as doubles whatever the band type; GDAL converts them to s.type as
      // it writes.
      EXPECT_EQ(GDALRasterIO(band, GF_Write, 0, r, s.width, 1, row.data(), s.width, 1, GDT_Float64, 0, 0), CE_None);
    }
  }
  return path;
}

}  // namespace kestrow::data::testing
