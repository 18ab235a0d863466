/*
 * Opens a raster through GDAL and hands out its cells as doubles, in strips, so that memory stays
 * bounded by the caller's needs. The constructor fills the public grid fields, and the reading
 * methods rely on them for sizes and range checks. Reads go through readRows, which fetches values
 * and mask and lets BandValues turn them into final values. Whole-band reads and counts also watch
 * ReadFailures across their loop and throw afterwards if it recorded something.
 */
#include "data/raster_file.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include <cpl_error.h>

#include "data/data_error.h"
#include "data/data_tool_error.h"
#include "data/gdal_env.h"
#include "data/raster_view.h"
#include "data/read_failures.h"
#include "toolkit/file_failure.h"
#include "toolkit/cancellation.h"

namespace fs = std::filesystem;

namespace kestrow::data {

using toolkit::L;

// Mutable and shared by all instances. Only read() checks it; strip reads and counts hold no whole
// band and are not limited by it.
std::int64_t RasterFile::maxCells = std::numeric_limits<std::int32_t>::max();

RasterFile::RasterFile(const fs::path& url) {
  // GDAL is set up and its last error cleared before the open, so that an error found later
  // belongs to this file. The name is stored first because the messages below use it.
  GDALEnv::setUp();
  CPLErrorReset();
  name = url.filename().string();
  ds_ = GDALEnv::open(url.string(), GDAL_OF_RASTER);
  if (!ds_) {
    // The causes are tried in order and the first that answers is thrown; the general message is
    // left for a file that none of them explains.
    if (auto refused = toolkit::FileFailure::unopened(url, url.string())) throw DataToolError(std::move(*refused));
    if (auto other = GDALEnv::otherFormat(url)) throw DataToolError(std::move(*other));
    if (auto known = DataError::knownOpenFailure(name)) throw DataToolError(std::move(*known));
    if (auto damaged = GDALEnv::damagedFormat(url)) throw DataToolError::gdal(*damaged);
    throw DataToolError::gdal(L("datakit.datatools.cannot_open.02360a", {{"lastPathComponent", name}}));
  }
  grid = GridGeometry::of(ds_.get());
  width = grid.width;
  height = grid.height;
  bandCount = GDALGetRasterCount(ds_.get());
  // Without a transform, geoTransform keeps its default of 0, 1, 0, 0, 0, 1, and hasGeoTransform
  // is what tells the two cases apart.
  if (grid.transform) {
    hasGeoTransform = true;
    geoTransform = *grid.transform;
  }
  if (const char* projection = GDALGetProjectionRef(ds_.get()); projection && *projection) {
    crs = CRS::fromUserInput(projection);
  }
  if (bandCount <= 0) throw DataToolError(L("datakit.datatools.has_no_bands.08974f", {{"name", name}}));
}

bool RasterFile::sameGrid(const RasterFile& other) const {
  if (width != other.width || height != other.height || geoTransform != other.geoTransform) return false;
  // Once both sides are known to have a system or to lack one, other.crs can be dereferenced
  // whenever crs is set.
  if (crs.has_value() != other.crs.has_value()) return false;
  return !crs || crs->isSame(*other.crs);
}

// A band number out of range answers false here, whereas band() throws for it.
bool RasterFile::isAlpha(int band) const {
  GDALRasterBandH h = band >= 1 && band <= bandCount ? GDALGetRasterBand(ds_.get(), band) : nullptr;
  return h && GDALGetRasterColorInterpretation(h) == GCI_AlphaBand;
}

GDALRasterBandH RasterFile::band(int b) const {
  GDALRasterBandH h = b >= 1 && b <= bandCount ? GDALGetRasterBand(ds_.get(), b) : nullptr;
  if (!h) throw DataToolError(L("datakit.datatools.has_no_band.a828d6", {{"name", name}, {"b", std::to_string(b)}}));
  return h;
}

int RasterFile::stripRows() const {
  // Width 1000 gives 1048 rows, width 2,000,000 gives 0 raised to 1, and a 3 × 2 raster gives
  // 349525 lowered to 2. The result is at least 1, so loops that step by it advance.
  return static_cast<int>(std::clamp<std::int64_t>((std::int64_t{1} << 20) / std::max(width, 1), 1, std::max(height, 1)));
}

bool RasterFile::readRows(GDALRasterBandH h, int y, int rows, double* values, GByte* mask) const {
  if (GDALRasterIO(h, GF_Read, 0, y, width, rows, values, width, rows, GDT_Float64, 0, 0) != CE_None) return false;
  const std::size_t n = static_cast<std::size_t>(rows) * static_cast<std::size_t>(width);
  GDALRasterBandH maskBand = GDALGetMaskBand(h);
  if (!maskBand || GDALRasterIO(maskBand, GF_Read, 0, y, width, rows, mask, width, rows, GDT_Byte, 0, 0) != CE_None) {
    // Without a readable mask every cell counts as unmasked, and the read still succeeds.
    std::fill(mask, mask + n, GByte{255});
  }
  const BandValues valueOf(h);
  // Converts in place: raw numbers go in, and final values or NaN come out.
  for (std::size_t i = 0; i < n; ++i) values[i] = valueOf(values[i], mask[i]);
  return true;
}

RasterFile::Band RasterFile::read(int b, const Stopped& stopped) const {
  GDALRasterBandH h = band(b);
  const auto cannotRead = [&] { return DataToolError::gdal(L("datakit.datatools.cannot_read.a6fdff", {{"name", name}})); };
  // A header can claim any size: the product is formed in 64 bits and
  // refused before anything is allocated.
  const std::int64_t cells = static_cast<std::int64_t>(width) * static_cast<std::int64_t>(height);
  // In 32 bits, 70,000 × 70,000 would wrap to 605,032,704 and pass the limit; in 64 bits it is
  // 4,900,000,000 and is refused.
  if (width < 0 || height < 0 || cells > maxCells) throw cannotRead();
  const auto n = static_cast<std::size_t>(cells);

  Band out;
  std::vector<GByte> mask;
  try {
    out.values.assign(n, std::numeric_limits<double>::quiet_NaN());
    // The mask holds one strip and is reused, while the values hold the whole band.
    mask.assign(static_cast<std::size_t>(stripRows()) * static_cast<std::size_t>(std::max(width, 0)), 255);
  } catch (const std::bad_alloc&) {
    throw cannotRead();
  }
  // In strips: GDAL never needs a buffer of the whole band of its own.
  const int strip = stripRows();
  // A tile GDAL cannot decode reads as cells of 0 without failing the read.
  const ReadFailures failures;
  for (int y = 0; n > 0 && y < height; y += strip) {
    const int rows = std::min(strip, height - y);
    const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    if (!readRows(h, y, rows, out.values.data() + at, mask.data())) {
      throw DataToolError::gdal(L("datakit.datatools.cannot_read_the_raster_whole.b8e2c7", {{"name", name}}));
    }
    // With 2500 rows in strips of 1048 the shares are about 0.42, 0.84 and 1. A stop answered at
    // the last strip still throws, though all cells are read.
    if (stopped && stopped(static_cast<double>(y + rows) / height)) throw toolkit::CancellationError();
  }
  if (failures.count() > 0) {
    throw DataToolError(L("datakit.datasource.holds_cells_that_cannot_be.6b3d48", {{"lastPathComponent", name}}));
  }
  Band described = describe(b);
  described.values = std::move(out.values);
  return described;
}

RasterFile::Band RasterFile::describe(int b) const {
  GDALRasterBandH h = band(b);
  Band out;
  const GDALDataType type = GDALGetRasterDataType(h);
  out.complex = GDALDataTypeIsComplex(type) != 0;
  if (BandValues(h).scaled() || !GDALDataTypeIsInteger(type)) {
    out.type = OFTReal;
  } else {
    // Integers under 4 bytes fit OFTInteger; Int32 and UInt32 both become OFTInteger64, as
    // 4294967295 would overflow 32 signed bits.
    out.type = GDALGetDataTypeSizeBytes(type) < 4 ? OFTInteger : OFTInteger64;
  }
  if (const char* d = GDALGetDescription(h)) out.description = d;
  if (char** names = GDALGetRasterCategoryNames(h); names && out.type != OFTReal) {
    // GDAL ends the list with a null pointer, and a name's position is its code, so empty names
    // are kept.
    for (int i = 0; names[i]; ++i) out.categories.emplace_back(names[i]);
  }
  return out;
}

// The caller keeps the rows inside the band and gives both buffers room for rows × width entries.
void RasterFile::readStrip(int b, int y, int rows, double* values, GByte* mask) const {
  if (!readRows(band(b), y, rows, values, mask)) {
    throw DataToolError::gdal(L("datakit.datatools.cannot_read_the_raster_whole.b8e2c7", {{"name", name}}));
  }
}

std::int64_t RasterFile::countValid(const std::vector<int>& bands, const Stopped& stopped,
                                    const std::function<bool(int, int)>& left) const {
  std::vector<GDALRasterBandH> handles;
  // All handles are resolved first, so a missing band throws before a cell is read.
  for (const int b : bands) handles.push_back(band(b));
  const int strip = stripRows();
  const std::size_t room = static_cast<std::size_t>(strip) * static_cast<std::size_t>(std::max(width, 0));
  std::vector<double> values(room);
  std::vector<GByte> mask(room), any(room);
  const ReadFailures failures;
  std::int64_t count = 0;
  for (int y = 0; width > 0 && y < height; y += strip) {
    const int rows = std::min(strip, height - y);
    const std::size_t n = static_cast<std::size_t>(rows) * static_cast<std::size_t>(width);
    std::fill(any.begin(), any.begin() + static_cast<std::ptrdiff_t>(n), GByte{0});
    for (GDALRasterBandH h : handles) {
      if (!readRows(h, y, rows, values.data(), mask.data())) {
        throw DataToolError::gdal(L("datakit.datatools.cannot_read_the_raster_whole.b8e2c7", {{"name", name}}));
      }
      // The flags stay 0 or 1 whatever the number of bands, so a cell valid in several bands, or a
      // band listed twice, counts once.
      for (std::size_t i = 0; i < n; ++i) any[i] |= std::isnan(values[i]) ? 0 : 1;
    }
    if (left) {
      for (std::size_t i = 0; i < n; ++i) {
        // Asked once per cell, after all bands are merged, and only where a value exists. With
        // width 3 and y = 2, index 4 is column 1, row 3.
        if (any[i] && left(static_cast<int>(i % static_cast<std::size_t>(width)), y + static_cast<int>(i / static_cast<std::size_t>(width)))) {
          any[i] = 0;
        }
      }
    }
    count += std::count(any.begin(), any.begin() + static_cast<std::ptrdiff_t>(n), GByte{1});
    if (stopped && stopped(static_cast<double>(y + rows) / height)) throw toolkit::CancellationError();
  }
  if (failures.count() > 0) {
    throw DataToolError(L("datakit.datasource.holds_cells_that_cannot_be.6b3d48", {{"lastPathComponent", name}}));
  }
  return count;
}

}  // namespace kestrow::data
