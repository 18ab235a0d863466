#pragma once
// A data tool's raster input: its grid, its system and its bands read as
// doubles with masked, no-data and non-finite cells missing (NaN).

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "data/crs.h"
#include "data/gdal_handles.h"
#include "data/grid_geometry.h"

namespace kestrow::data {

class RasterFile {
 public:
  struct Band {
    std::vector<double> values;  // width × height, row 0 first
    OGRFieldType type = OFTReal;
    std::string description;
    // Complex cells: only their real part is read.
    bool complex = false;
    // The names of an integer band's classes by their code (empty for a code
    // without one); none for a band without names or with a scale.
    std::vector<std::string> categories;
  };
  // Takes the share of the band read; true asks to stop.
  using Stopped = std::function<bool(double)>;

  // Throws DataToolError.
  explicit RasterFile(const std::filesystem::path& url);

  GridGeometry grid;
  int width = 0;
  int height = 0;
  int bandCount = 0;
  std::array<double, 6> geoTransform{0, 1, 0, 0, 0, 1};
  bool hasGeoTransform = false;
  std::optional<CRS> crs;
  std::string name;

  GDALDatasetH dataset() const { return ds_.get(); }
  // Same size, the same six numbers exactly, and the same WKT or none.
  bool sameGrid(const RasterFile& other) const;
  // Band `band`, numbered from 1. Throws DataToolError, or
  // toolkit::CancellationError when `stopped` answers true.
  Band read(int band, const Stopped& stopped = {}) const;
  // Band `band`'s type, description, names and complexity, no cell read.
  Band describe(int band) const;
  // Rows y … y + rows − 1 of band `band` as values (NaN where missing) into
  // `values`, `mask` room for as many bytes. Throws DataToolError.
  void readStrip(int band, int y, int rows, double* values, GByte* mask) const;
  // Whether band `band` is an alpha band: the other bands' mask, no value of
  // its own.
  bool isAlpha(int band) const;
  // The cells with a value in at least one of `bands`, counted strip by
  // strip without holding a band. Throws as read() does.
  // Those cells of `bands` that hold a value in one of them, but for those
  // `left` leaves out (by column and row).
  std::int64_t countValid(const std::vector<int>& bands, const Stopped& stopped = {},
                          const std::function<bool(int, int)>& left = {}) const;

  // Test seam: the largest cell count a band may have.
  static std::int64_t maxCells;
  // Rows per strip: about a million cells, a stop heard between strips.
  int stripRows() const;

 private:
  GDALRasterBandH band(int b) const;
  // Rows y … y + rows − 1 of a band as values (NaN where missing) into
  // `values`, `mask` its room for the mask; false when GDAL cannot read them.
  bool readRows(GDALRasterBandH band, int y, int rows, double* values, GByte* mask) const;

  DatasetHandle ds_;
};

}  // namespace kestrow::data
