#pragma once
// GeoTIFF files for tests: created with their size, bands, cell type, creation
// options, cell geometry and coordinate system, and handed back open for the
// test to write its cells.

#include <gdal.h>
#include <ogr_srs_api.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace kestrow::fixtures {

struct GeoTIFF {
  int width = 1;
  int height = 1;
  int bands = 1;
  GDALDataType type = GDT_Float64;
  // GDAL's six numbers: origin x, cell width, row rotation, origin y, column
  // rotation, cell height (negative for rows running south).
  std::array<double, 6> transform = {0, 1, 0, 0, 0, -1};
  int epsg = 0;  // 0: no coordinate system
  std::vector<std::string> options = {};  // creation options, "TILED=YES" and the like
};

// The file created, open for writing; null when GDAL refuses it. The caller
// has set GDAL up (the product's set-up chooses its drivers) and closes the
// file (GDALClose, or a handle of its own).
inline GDALDatasetH geoTIFF(const std::filesystem::path& file, const GeoTIFF& tiff) {
  std::vector<char*> options;
  std::vector<std::string> kept = tiff.options;
  for (std::string& o : kept) options.push_back(o.data());
  options.push_back(nullptr);
  GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), file.c_str(), tiff.width, tiff.height, tiff.bands,
                               tiff.type, options.data());
  if (!ds) return nullptr;
  std::array<double, 6> transform = tiff.transform;
  GDALSetGeoTransform(ds, transform.data());
  if (tiff.epsg != 0) {
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(srs, tiff.epsg);
    GDALSetSpatialRef(ds, srs);
    OSRDestroySpatialReference(srs);
  }
  return ds;
}

}  // namespace kestrow::fixtures
