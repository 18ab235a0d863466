// The raster side of the data sources: a sampled grid and picture per file,
// and the cell values under a map position.

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <ogr_srs_api.h>

#include "data/data_error.h"
#include "data/data_source.h"
#include "data/gdal_env.h"
#include "data/grid_geometry.h"
#include "data/raster_file.h"
#include "data/raster_view.h"
#include "data/read_failures.h"
#include "data/symbology.h"
#include "toolkit/cancellation.h"
#include "toolkit/num.h"

namespace fs = std::filesystem;

namespace kestrow::data {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The lowest and highest finite value of the band at full resolution, cells
// masked or of the no-data value left out; none when no cell is finite. Read
// from the source (never from a warped view, which would be warped whole for
// it) in strips of whole blocks, asking `stopped` with the share done after
// each; a stop throws toolkit::CancellationError.
// The finite low and high of the band's cells on the Earth (none beyond a
// pole, which the view neither draws nor finds), and whether a cell beyond
// a pole holds a value.
struct FiniteRange {
  std::optional<std::pair<double, double>> range;
  bool beyond = false;
};
FiniteRange finiteRange(GDALRasterBandH band, const RasterView& view, const DataSource::Stopped& stopped) {
  FiniteRange out;
  const int W = GDALGetRasterBandXSize(band), H = GDALGetRasterBandYSize(band);
  int bx = 0, by = 0;
  GDALGetBlockSize(band, &bx, &by);
  // About 4 M cells a strip, in whole rows of blocks.
  const int rowsPerBlock = std::max(by, 1);
  const int strip = std::max(rowsPerBlock, static_cast<int>(std::min<std::int64_t>(H, (std::int64_t{1} << 22) / std::max(W, 1) / rowsPerBlock * rowsPerBlock)));
  int hasNoData = 0;
  const double noData = GDALGetRasterNoDataValue(band, &hasNoData);
  GDALRasterBandH mask = GDALGetMaskBand(band);
  // A mask of all-valid or no-data cells says nothing the test below does not.
  const bool allValid = (GDALGetMaskFlags(band) & (GMF_ALL_VALID | GMF_NODATA)) != 0;
  std::vector<double> values;
  std::vector<std::uint8_t> valid;
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  const auto [north, south] = view.pastThePoles();
  const bool cut = north.cells > 0 || south.cells > 0;
  for (int y = 0; y < H; y += strip) {
    const int rows = std::min(strip, H - y);
    const auto n = static_cast<std::size_t>(W) * static_cast<std::size_t>(rows);
    values.resize(n);
    if (GDALRasterIO(band, GF_Read, 0, y, W, rows, values.data(), W, rows, GDT_Float64, 0, 0) != CE_None) return {};
    valid.assign(n, 255);
    if (!allValid && mask && GDALRasterIO(mask, GF_Read, 0, y, W, rows, valid.data(), W, rows, GDT_Byte, 0, 0) != CE_None) {
      valid.assign(n, 255);
    }
    if (cut) {
      for (std::size_t i = 0; i < n; ++i) {
        if (valid[i] != 0 && view.beyondAPole(static_cast<std::int64_t>(i % static_cast<std::size_t>(W)),
                                              y + static_cast<std::int64_t>(i / static_cast<std::size_t>(W)))) {
          valid[i] = 0;
          out.beyond = out.beyond || (std::isfinite(values[i]) && !(hasNoData && values[i] == noData));
        }
      }
    }
    for (std::size_t i = 0; i < n; ++i) {
      const double v = values[i];
      if (valid[i] == 0 || !std::isfinite(v) || (hasNoData && v == noData)) continue;
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
    if (stopped && stopped(static_cast<double>(y + rows) / H)) throw toolkit::CancellationError();
  }
  if (lo <= hi) out.range = std::pair{lo, hi};
  return out;
}

// The window of source cells a picture reads, at full resolution when it
// holds up to kWindowCells cells and every d-th cell along each side beyond.
struct Window {
  static constexpr std::int64_t kWindowCells = std::int64_t{1} << 22;
  int x = 0, y = 0, w = 0, h = 0, bw = 0, bh = 0;

  static Window around(const std::vector<std::int64_t>& cells, int width) {
    std::int64_t c0 = std::numeric_limits<std::int64_t>::max(), r0 = c0, c1 = -1, r1 = -1;
    for (const std::int64_t i : cells) {
      if (i < 0) continue;
      const std::int64_t c = i % width, r = i / width;
      c0 = std::min(c0, c);
      c1 = std::max(c1, c);
      r0 = std::min(r0, r);
      r1 = std::max(r1, r);
    }
    Window out;
    if (c1 < 0) return out;
    out.x = static_cast<int>(c0);
    out.y = static_cast<int>(r0);
    out.w = static_cast<int>(c1 - c0 + 1);
    out.h = static_cast<int>(r1 - r0 + 1);
    const double d = std::max(1.0, std::ceil(std::sqrt(static_cast<double>(out.w) * out.h / kWindowCells)));
    out.bw = static_cast<int>(std::ceil(out.w / d));
    out.bh = static_cast<int>(std::ceil(out.h / d));
    return out;
  }
  std::size_t size() const { return static_cast<std::size_t>(bw) * static_cast<std::size_t>(bh); }
  // The buffer's item holding source cell i of a grid `width` wide.
  std::size_t at(std::int64_t i, int width) const {
    const std::int64_t c = i % width - x, r = i / width - y;
    return static_cast<std::size_t>(r * bh / h) * static_cast<std::size_t>(bw) + static_cast<std::size_t>(c * bw / w);
  }
  template <typename T>
  bool read(GDALRasterBandH band, std::vector<T>& out, GDALDataType type, GDALRasterIOExtraArg* extra = nullptr) const {
    return GDALRasterIOEx(band, GF_Read, x, y, w, h, out.data(), bw, bh, type, 0, 0, extra) == CE_None;
  }
};

// GDAL's progress callback over a stop test.
int CPL_STDCALL reading(double done, const char*, void* data) {
  const auto* stopped = static_cast<const DataSource::Stopped*>(data);
  return *stopped && (*stopped)(done) ? FALSE : TRUE;
}

// A picture's pixels read from the window of cells they show: pixel i shows
// item cellOf(i) of the window, or none (`shows` empty: the window's cells
// in file order, one a pixel).
struct Sampling {
  const std::vector<std::int64_t>& shows;
  Window window;
  int width = 0;
  std::size_t pixels = 0;

  std::optional<std::size_t> cellOf(std::size_t i) const {
    if (shows.empty()) return i;
    if (shows[i] < 0) return std::nullopt;
    return window.at(shows[i], width);
  }
  // The band's mask at each pixel, 0 where it shows no cell.
  std::vector<std::uint8_t> mask(GDALRasterBandH band) const {
    std::vector<std::uint8_t> windowMask(window.size(), 255);
    if (GDALRasterBandH maskBand = GDALGetMaskBand(band)) {
      // A failed read leaves every cell valid (GDAL may have written part of it).
      if (!window.read(maskBand, windowMask, GDT_Byte)) windowMask.assign(window.size(), 255);
    }
    std::vector<std::uint8_t> out(pixels, 0);
    for (std::size_t i = 0; i < pixels; ++i) {
      if (const auto at = cellOf(i)) out[i] = windowMask[*at];
    }
    return out;
  }
  // Bands 1 to 3 as red, green and blue, the mask as alpha.
  std::vector<std::uint8_t> colours(GDALDatasetH ds, const std::vector<std::uint8_t>& mask) const {
    std::vector<std::uint8_t> rgba(pixels * 4, 0);
    for (int b = 1; b <= 3; ++b) {
      std::vector<std::uint8_t> channel(window.size(), 0);
      if (!window.read(GDALGetRasterBand(ds, b), channel, GDT_Byte)) channel.assign(window.size(), 0);
      for (std::size_t i = 0; i < pixels; ++i) {
        if (const auto at = cellOf(i)) rgba[4 * i + static_cast<std::size_t>(b - 1)] = channel[*at];
      }
    }
    for (std::size_t i = 0; i < pixels; ++i) rgba[4 * i + 3] = mask[i];
    return rgba;
  }
};

// Whether a raster is drawn in colour from its first three bands.
bool inColour(GDALDatasetH ds, GDALRasterBandH band) {
  return GDALGetRasterCount(ds) >= 3 && GDALGetRasterDataType(band) == GDT_Byte &&
         GDALGetRasterColorInterpretation(band) == GCI_RedBand;
}

}  // namespace

CGImageRef DataSource::makeImage(std::vector<std::uint8_t> rgba, std::int64_t width, std::int64_t height) {
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    const unsigned a = rgba[i + 3];
    if (a == 255) continue;
    for (std::size_t k = 0; k < 3; ++k) rgba[i + k] = static_cast<std::uint8_t>(rgba[i + k] * a / 255);
  }
  return std::make_shared<const CGImage>(width, height, std::move(rgba));
}

namespace {

// No cell of the raster with a value has a place in the display system:
// none has, or those that have are all no data (`noDataThere`).
struct Outside : DataError {
  Outside(toolkit::LocalizedText text, bool noData) : DataError(std::move(text)), noDataThere(noData) {}
  bool noDataThere = false;
};

std::shared_ptr<Layer> loadRasterIn(const fs::path& file, const std::optional<CRS>& displayCRS,
                                    const std::string& palette, const DataSource::Stopped& stopped);

}  // namespace

namespace {

// A bound in degrees, to hundredths, with its hemisphere: east or west, north
// or south; none on the equator, the prime meridian or the date line; a
// longitude past ±180° is brought onto the world.
std::string degreesText(double value, bool longitude) {
  if (longitude) value -= 360 * std::round(value / 360);
  const double shown = std::round(std::fabs(value) * 100) / 100;
  const char* key = "morvex.importer.degrees.6f3c92";
  if (shown > 0 && !(longitude && shown == 180)) {
    key = longitude ? (value < 0 ? "morvex.importer.degrees_west.9e27b3" : "morvex.importer.degrees_east.4c1f8a")
                    : (value < 0 ? "morvex.importer.degrees_south.d8b041" : "morvex.importer.degrees_north.2a6d5e");
  }
  return toolkit::L(key, {{"d", toolkit::Num::short_(shown)}}).text();
}

}  // namespace

DataSource::PlaceInDegrees DataSource::placeInDegrees(const Rect& lonLat) {
  // Hundredths of a degree short of a whole turn are a turn as said.
  const bool all = lonLat.width >= 360 - 0.005;
  return PlaceInDegrees{degreesText(lonLat.minX(), true), degreesText(lonLat.maxX(), true), degreesText(lonLat.minY(), false),
                        degreesText(lonLat.maxY(), false), all};
}

toolkit::LocalizedText DataSource::outsideText(const std::string& name, const std::optional<CRS>& crs,
                                               const std::optional<Rect>& lonLat, bool noDataThere) {
  const std::string shown = crs ? crs->label() : std::string();
  if (noDataThere) {
    return toolkit::L("datakit.datasource.its_cells_inside_are_no_data.a41c7e", {{"lastPathComponent", name}, {"crs", shown}});
  }
  if (!lonLat || !lonLat->isFinite()) {
    return toolkit::L("datakit.datasource.has_no_cell_inside_the.5e07c2", {{"lastPathComponent", name}, {"crs", shown}});
  }
  const PlaceInDegrees at = placeInDegrees(*lonLat);
  if (at.allLongitudes) {
    return toolkit::L("datakit.datasource.has_no_cell_inside_all_longitudes.9b4f30",
                      {{"lastPathComponent", name}, {"crs", shown}, {"south", at.south}, {"north", at.north}});
  }
  return toolkit::L("datakit.datasource.has_no_cell_inside_lies_over.7d2e19", {{"lastPathComponent", name},
                                                                                 {"crs", shown},
                                                                                 {"west", at.west},
                                                                                 {"east", at.east},
                                                                                 {"south", at.south},
                                                                                 {"north", at.north}});
}

std::shared_ptr<Layer> DataSource::loadRaster(const fs::path& file, const std::optional<CRS>& displayCRS,
                                              const std::string& palette, const Stopped& stopped) {
  try {
    return loadRasterIn(file, displayCRS, palette, stopped);
  } catch (const Outside& e) {
    if (!displayCRS) throw;
    // Kept in its own system, for a display system that shows it. One its
    // own system cannot show either (its only valid cells lie beyond a
    // pole) is refused for the display the user chose, by that system's
    // name and what it shows there.
    std::shared_ptr<Layer> layer;
    try {
      layer = loadRasterIn(file, std::nullopt, palette, stopped);
    } catch (const Outside&) {
      throw e;
    }
    if (!layer->crs()) throw;
    layer->outsideOf = displayCRS;
    layer->noDataInsideOf = e.noDataThere;
    return layer;
  }
}

namespace {

std::shared_ptr<Layer> loadRasterIn(const fs::path& file, const std::optional<CRS>& displayCRS,
                                    const std::string& palette, const DataSource::Stopped& stopped) {
  GDALEnv::setUp();
  CPLErrorReset();
  const std::string fileName = file.filename().string();
  if (auto why = GDALEnv::refusal(file.string())) throw DataError(std::move(*why));
  auto source = GDALEnv::open(file.string(), GDAL_OF_RASTER);
  if (!source) throw DataError::openFailure(file);
  // Taken with the driver that opened it, so the sidecars it reads are
  // among the files the layer is, before a cell is read.
  const std::optional<SourceIdentity> before =
      SourceIdentity::takeToRead(file, GDALGetDriverShortName(GDALGetDatasetDriver(source.get())));
  // A header may declare any size: refused before a pass over the cells (the
  // statistics of the picture), at the limit the data tools hold to.
  if (const std::int64_t cells = std::int64_t{GDALGetRasterXSize(source.get())} * GDALGetRasterYSize(source.get());
      cells > RasterFile::maxCells) {
    throw DataError(toolkit::L("datakit.datasource.the_raster_has_too_many.3f9a2e",
                               {{"lastPathComponent", fileName},
                                {"width", std::to_string(GDALGetRasterXSize(source.get()))},
                                {"height", std::to_string(GDALGetRasterYSize(source.get()))},
                                {"limit", std::to_string(RasterFile::maxCells)}}));
  }
  const std::string driver = GDALGetDriverShortName(GDALGetDatasetDriver(source.get()));
  std::optional<CRS> crs;
  if (const char* wkt = GDALGetProjectionRef(source.get()); wkt && *wkt) crs = CRS::fromUserInput(wkt);

  const GridGeometry grid = GridGeometry::of(source.get());
  const int W = grid.width, H = grid.height;
  const std::optional<Rect> fileExtent = grid.extent();

  const auto shared = std::make_shared<const RasterView>(grid, crs, displayCRS);
  const RasterView& view = *shared;
  GDALDatasetH ds = source.get();
  GDALRasterBandH band = GDALGetRasterCount(ds) > 0 ? GDALGetRasterBand(ds, 1) : nullptr;
  if (!band) throw DataError(toolkit::L("datakit.datasource.the_raster_has_no_bands.871762"));
  const auto outside = [&](bool noData) {
    return Outside(DataSource::outsideText(fileName, displayCRS ? displayCRS : crs, std::nullopt, noData), noData);
  };

  // The picture: gw × gh pixels over `drawn`. A view in another system, of a
  // rotated grid or past the date line shows at each pixel the cell its
  // centre finds (`shows`, row × W + column, or −1 for none), read from the
  // window of cells the pixels show; otherwise the cells in file order,
  // sampled by GDAL.
  int gw = 0, gh = 0;
  Rect drawn;
  std::vector<std::int64_t> shows;
  Window window;
  if (!view.convertible()) {
    // PROJ's words stay on the error, never shown.
    throw DataError(toolkit::L("datakit.datasource.cannot_reproject_to_the_map.50c661", {{"lastPathComponent", fileName}}),
                    DataError::lastGDALMessage());
  }
  if (view.resampled()) {
    const std::optional<RasterView::Frame> frame = view.frame();
    if (!frame) throw outside(false);
    drawn = frame->extent;
    constexpr double kMost = 1 << 20;
    const int fw = static_cast<int>(std::clamp(std::ceil(drawn.width / frame->cell), 1.0, kMost));
    const int fh = static_cast<int>(std::clamp(std::ceil(drawn.height / frame->cell), 1.0, kMost));
    // A view with fewer pixels than the source has cells along a side is
    // drawn finer, as far as the picture's limit allows, so that each cell
    // keeps a pixel of its own (a grid of metres shown in degrees has cells
    // taller than they are wide).
    const int largest = std::max(fw, fh);
    const double finer = std::ceil(std::max(static_cast<double>(W) / fw, static_cast<double>(H) / fh));
    const int k = largest > 1600 ? 1 : static_cast<int>(std::clamp(finer, 1.0, std::max(1.0, std::floor(1600.0 / largest))));
    const double f = std::max(static_cast<double>(largest) / 1600, 1.0);
    gw = std::min(std::max(static_cast<int>(fw / f), 1) * k, 1600);
    gh = std::min(std::max(static_cast<int>(fh / f), 1) * k, 1600);
    // A host without a view shows this picture over the whole layer, and
    // identify follows its pixels: a pixel across a warped edge shows its
    // one cell over positions of another or of none. Drawn at least
    // kLongSide pixels along its longer side, such a pixel is smaller than
    // a position a user can point at on a map showing the layer whole, and
    // its warp stays well within a second.
    constexpr int kLongSide = 512;
    if (const int longest = std::max(gw, gh); longest < kLongSide) {
      const double times = static_cast<double>(kLongSide) / longest;
      gw = std::max(static_cast<int>(std::lround(gw * times)), 1);
      gh = std::max(static_cast<int>(std::lround(gh * times)), 1);
    }
    std::optional<RasterView::Shown> shown = view.shown(RasterView::Picture{drawn, gw, gh});
    if (!shown) throw outside(false);
    drawn = shown->picture.drawn;
    gw = static_cast<int>(shown->picture.width);
    gh = static_cast<int>(shown->picture.height);
    shows = std::move(shown->cells);
    window = Window::around(shows, W);
    if (window.w == 0) throw outside(false);
  } else {
    const int w = W, h = H;
    double gt[6];
    if (GDALGetGeoTransform(ds, gt) != CE_None) {
      const double fallback[6] = {0, 1, 0, static_cast<double>(h), 0, -1};
      std::copy(fallback, fallback + 6, gt);
    }
    const double f = std::max(static_cast<double>(std::max(w, h)) / 1600, 1.0);
    gw = std::max(static_cast<int>(w / f), 1);
    gh = std::max(static_cast<int>(h / f), 1);
    Bounds extent;
    extent.add(gt[0], gt[3] + gt[5] * h);
    extent.add(gt[0] + gt[1] * w, gt[3]);
    drawn = extent.rect();
    window = Window{0, 0, w, h, gw, gh};
  }
  const std::size_t cells = static_cast<std::size_t>(gw) * static_cast<std::size_t>(gh);
  const Sampling sampling{shows, window, W, cells};
  const auto cellOf = [&](std::size_t i) { return sampling.cellOf(i); };

  auto data = std::make_shared<RasterData>();
  data->width = W;
  data->height = H;
  data->bandCount = GDALGetRasterCount(source.get());
  data->dataType = GDALGetDataTypeName(GDALGetRasterDataType(band));
  data->gridWidth = gw;
  data->gridHeight = gh;
  data->view = shared;

  // A tile or block GDAL cannot decode reads as cells of 0 (a GeoPackage's
  // damaged tile), said only to the error handler.
  const ReadFailures failures;
  const std::vector<std::uint8_t> mask = sampling.mask(band);
  const bool colour = inColour(ds, band);
  std::vector<std::uint8_t> rgba = colour ? sampling.colours(ds, mask) : std::vector<std::uint8_t>(cells * 4, 0);
  if (colour) {
    data->isRGB = true;
  } else {
    std::vector<double> stored(window.size(), kNaN);
    // The picture's cells take the first third of the bar, the range the rest.
    const auto share = [&stopped](double from, double span) -> DataSource::Stopped {
      if (!stopped) return {};
      return [&stopped, from, span](double done) { return stopped(from + span * done); };
    };
    const DataSource::Stopped pictureStopped = share(0, 1.0 / 3);
    GDALRasterIOExtraArg extra;
    INIT_RASTERIO_EXTRA_ARG(extra);
    extra.pfnProgress = reading;
    extra.pProgressData = const_cast<DataSource::Stopped*>(&pictureStopped);
    if (!window.read(band, stored, GDT_Float64, &extra)) {
      if (stopped && stopped(1)) throw toolkit::CancellationError();
      throw DataError(toolkit::L("datakit.datasource.its_cells_cannot_all_be.d47a06", {{"lastPathComponent", fileName}}),
                      DataError::lastGDALMessage());
    }
    const BandValues valueOf(band);
    data->noData = valueOf.noData();
    for (int b = 1; b <= GDALGetRasterCount(ds); ++b) {
      GDALRasterBandH each = GDALGetRasterBand(ds, b);
      // A mask of all-valid or no-data cells is no band of its own.
      const bool masked = (GDALGetMaskFlags(each) & (GMF_ALL_VALID | GMF_NODATA)) == 0;
      auto told = std::make_shared<const BandValues>(each);
      const char* description = GDALGetDescription(each);
      data->bandsNoData.push_back(
          RasterData::BandNoData{told->noData(), masked, told->storedNoData(), std::nullopt, told, description ? description : ""});
    }
    data->band = std::make_shared<const BandValues>(valueOf);
    std::vector<double> values(cells, kNaN);
    bool any = false, infinite = false;
    for (std::size_t i = 0; i < cells; ++i) {
      const auto at = cellOf(i);
      if (!at) continue;
      values[i] = valueOf(stored[*at], mask[i]);
      if (!std::isnan(values[i])) {
        any = true;
      } else if (mask[i] != 0 && std::isinf(stored[*at])) {
        infinite = true;
      }
    }
    // The range's share of the bar, split between the bands.
    const int bandCount = GDALGetRasterCount(ds);
    const double rangeShare = 2.0 / 3 / bandCount;
    const auto [range, beyond] = finiteRange(band, view, share(1.0 / 3, rangeShare));
    if (!any) {
      // Cells of value elsewhere in the file, or beyond a pole: the display
      // system cannot show them. Where it shows cells, those are all no data.
      if ((range && !shows.empty()) || beyond) throw outside(!shows.empty() && window.w > 0);
      throw DataError(toolkit::L(infinite ? "datakit.datasource.has_no_finite_values_every.2c8e6b"
                                          : "datakit.datasource.has_no_valid_cells_all.45d8d1",
                                 {{"lastPathComponent", fileName}}));
    }
    if (range) data->range = valueOf.range(range->first, range->second);
    // Every band's range, for the sheet: a band's values are not band 1's.
    for (int b = 1; b <= bandCount; ++b) {
      RasterData::BandNoData& facts = data->bandsNoData[static_cast<std::size_t>(b - 1)];
      const std::optional<std::pair<double, double>> own =
          b == 1 ? range : finiteRange(GDALGetRasterBand(ds, b), view, share(1.0 / 3 + rangeShare * (b - 1), rangeShare)).range;
      if (own) facts.range = facts.told->range(own->first, own->second);
    }
    if (char** names = GDALGetRasterCategoryNames(band); names && !valueOf.scaled()) {
      for (int i = 0; names[i]; ++i) data->categories.emplace_back(names[i]);
    }
    data->values = std::move(values);
  }
  if (failures.count() > 0) {
    throw DataError(toolkit::L("datakit.datasource.holds_cells_that_cannot_be.6b3d48", {{"lastPathComponent", fileName}}));
  }
  // A grid read in file order whose rows run northwards or columns westwards
  // is turned over, so that the picture, drawn north up, shows each cell
  // where identify finds it.
  if (shows.empty() && (grid.mirroredColumns() || grid.mirroredRows())) {
    const auto [cols, rows] = std::pair{grid.mirroredColumns(), grid.mirroredRows()};
    const auto sw = static_cast<std::size_t>(gw), sh = static_cast<std::size_t>(gh);
    mirrorGrid(rgba.data(), sw, sh, 4, cols, rows);
    if (!data->values.empty()) mirrorGrid(data->values.data(), sw, sh, 1, cols, rows);
  }
  data->image = DataSource::makeImage(std::move(rgba), gw, gh);

  SourceIdentity::requireStillAsRead(before, file);
  auto layer = Layer::make(file.stem().string(), file, std::nullopt, driver, crs, data, drawn);
  if (before) {
    auto identity = std::make_shared<SourceIdentity>(*before);
    identity->kind = driver;
    layer->identity = std::move(identity);
  }
  layer->fileExtent = fileExtent;
  if (crs) layer->shownCRS = displayCRS ? displayCRS : crs;
  LayerStyle style;
  style.renderer = colour ? LayerStyle::Renderer::rgb : LayerStyle::Renderer::ramp;
  style.palette = palette;
  style.stroke.reset();
  const Symbology::Result plain{style, Rendering{}, nullptr, std::nullopt};
  if (colour) {
    Symbology::install(plain, *layer);
  } else {
    // The file was read: a palette the table lacks leaves the transparent
    // picture for the style editor to mend, rather than losing the layer.
    try {
      // A band of named categories is drawn as its classes, named.
      if (!data->categories.empty()) {
        LayerStyle classes = style;
        classes.renderer = LayerStyle::Renderer::classified;
        try {
          Symbology::install(Symbology::render(*data, classes), *layer);
          return layer;
        } catch (const Symbology::Failure&) {
          // More classes than the palette has colours: a ramp, as any band.
        }
      }
      Symbology::install(Symbology::render(*data, style), *layer);
    } catch (const Symbology::Failure&) {
      Symbology::install(plain, *layer);
    }
  }
  return layer;
}

}  // namespace

namespace {

// The view pictures drawn last, each with the layer's content and picture it
// was drawn for: holding them keeps their addresses from being taken by
// another's.
struct ViewPictures {
  struct Kept {
    std::weak_ptr<const RasterData> data;
    CGImageRef layerImage;
    RasterView::Picture picture;
    CGImageRef image;
  };
  static constexpr std::size_t kKept = 8;
  std::mutex lock;
  std::vector<Kept> kept;

  static bool same(const RasterView::Picture& a, const RasterView::Picture& b) {
    return a.width == b.width && a.height == b.height && a.drawn.x == b.drawn.x && a.drawn.y == b.drawn.y &&
           a.drawn.width == b.drawn.width && a.drawn.height == b.drawn.height;
  }
  CGImageRef find(const std::shared_ptr<RasterData>& data, const RasterView::Picture& picture) {
    const std::lock_guard hold(lock);
    std::erase_if(kept, [](const Kept& k) { return k.data.expired(); });
    for (const Kept& k : kept) {
      if (k.data.lock() == data && k.layerImage == data->image && same(k.picture, picture)) return k.image;
    }
    return nullptr;
  }
  void keep(const std::shared_ptr<RasterData>& data, const RasterView::Picture& picture, CGImageRef image) {
    const std::lock_guard hold(lock);
    if (kept.size() >= kKept) kept.erase(kept.begin());
    kept.push_back(Kept{data, data->image, picture, std::move(image)});
  }
};

ViewPictures& viewPictures() {
  static ViewPictures pictures;
  return pictures;
}

}  // namespace

std::optional<DataSource::PixelValues> DataSource::pixelValues(const Layer& layer, Point at,
                                                               const std::optional<CRS>& displayCRS) {
  return pixelValues(layer, std::vector<Point>{at}, displayCRS)[0];
}

std::vector<std::optional<DataSource::PixelValues>> DataSource::pixelValues(const Layer& layer, const std::vector<Point>& at,
                                                                            const std::optional<CRS>& displayCRS) {
  std::vector<std::optional<PixelValues>> out(at.size());
  const std::shared_ptr<RasterData> data = layer.raster();
  if (!data) return out;
  // The file as the layer shows it, or what became of it: gone, said as
  // every other read of the layer says it, with how to bring the layer
  // back; else changed. Asked of the layer's check, which hashes only files
  // whose look moved since they were hashed: a click costs no read of a
  // whole file that stood still.
  DatasetHandle ds;
  const auto opened = [&] {
    if (DataError::missing(layer.source()))
      throw SourceChangedError(SourceIdentity::notFoundText(layer.source()), layer.name(), layer.source());
    if (const std::optional<toolkit::LocalizedText> said = layer.sourceSaid())
      throw SourceChangedError(*said, layer.name(), layer.source());
    ds = GDALEnv::open(layer.source().string(), GDAL_OF_RASTER);
    return ds != nullptr;
  };
  // The view the picture was drawn through, for its display system under
  // any of its names; one for another display system (a layer not drawn
  // for it) is made for this look only, on the grid the layer was read
  // with: where no cell of it lies under a point, its file is not asked
  // about, and a changed raster elsewhere on the map is not said where the
  // user points at another place.
  std::shared_ptr<const RasterView> view = data->view;
  if (!view && !opened()) return out;
  const auto systemOf = [&](const std::optional<CRS>& display) { return display ? display : layer.crs(); };
  const std::optional<CRS> drawnIn = view ? systemOf(view->display()) : std::nullopt, lookIn = systemOf(displayCRS);
  const bool drawnHere = view && (drawnIn == lookIn || (drawnIn && lookIn && drawnIn->isSame(*lookIn)));
  if (!drawnHere) {
    view = std::make_shared<const RasterView>(view ? view->grid() : GridGeometry::of(ds.get()), layer.crs(), displayCRS);
  }
  // The cell GDAL holds at the exact position, whatever picture shows it and
  // at whatever zoom: a pixel on the picture's rim, or across a warped cell
  // edge, shows a cell over positions that lie in another or in none, and
  // a value said there would not be true where the user points.
  // A resampled view ends where its system does (Web Mercator's square),
  // though cells lie beyond it.
  using Cell = std::pair<std::int64_t, std::int64_t>;
  std::vector<std::optional<Cell>> cells(at.size());
  if (view->resampled() && view->convertible()) {
    const Rect& e = layer.extent;
    const std::optional<CRS> shown = systemOf(displayCRS);
    const bool framed = drawnHere || shown == layer.shownCRS || (shown && layer.shownCRS && shown->isSame(*layer.shownCRS));
    std::vector<double> xs, ys;
    for (const Point& p : at) {
      const bool off = framed && !RasterView::holds(e, p.x, p.y);
      xs.push_back(off ? kNaN : p.x);
      ys.push_back(off ? kNaN : p.y);
    }
    const std::vector<std::int64_t> found = view->cellsAt(std::move(xs), std::move(ys));
    const std::int64_t w = view->grid().width;
    for (std::size_t k = 0; k < at.size(); ++k) {
      if (found[k] >= 0) cells[k] = Cell{found[k] % w, found[k] / w};
    }
  } else {
    for (std::size_t k = 0; k < at.size(); ++k) cells[k] = view->cellAt(at[k].x, at[k].y);
  }
  if (std::none_of(cells.begin(), cells.end(), [](const std::optional<Cell>& c) { return c.has_value(); })) return out;
  if (!ds && !opened()) return out;
  const int bands = std::max(GDALGetRasterCount(ds.get()), 1);
  std::vector<GDALRasterBandH> handles;
  for (int b = 1; b <= bands; ++b) handles.push_back(GDALGetRasterBand(ds.get(), b));
  // Taken once a cell is read: a GeoTIFF's category names come with its
  // side file, which GDAL reads then.
  std::vector<std::optional<BandValues>> valuesOf(handles.size());
  // A band's value at a cell as the picture and the grid hold it: masked
  // cells are none.
  const auto valueAt = [&](std::size_t b, const Cell& cell) {
    GDALRasterBandH band = handles[b];
    const auto c = static_cast<int>(cell.first), r = static_cast<int>(cell.second);
    double v = kNaN;
    if (GDALRasterIO(band, GF_Read, c, r, 1, 1, &v, 1, 1, GDT_Float64, 0, 0) != CE_None) v = kNaN;
    std::uint8_t valid = 255;
    if (GDALRasterBandH mask = GDALGetMaskBand(band);
        mask && GDALRasterIO(mask, GF_Read, c, r, 1, 1, &valid, 1, 1, GDT_Byte, 0, 0) != CE_None) {
      valid = 255;
    }
    if (!valuesOf[b]) valuesOf[b].emplace(band);
    return std::pair{(*valuesOf[b])(v, valid), v};
  };
  for (std::size_t k = 0; k < at.size(); ++k) {
    const std::optional<Cell>& cell = cells[k];
    if (!cell) continue;
    PixelValues values{cell->first, cell->second, {}, {}, {}};
    for (std::size_t b = 0; b < handles.size(); ++b) {
      if (!handles[b]) continue;
      const auto [value, stored] = valueAt(b, *cell);
      values.values.push_back(value);
      values.texts.push_back(valuesOf[b]->text(value, stored));
      const char* description = GDALGetDescription(handles[b]);
      values.names.emplace_back(description ? description : "");
    }
    out[k] = std::move(values);
  }
  layer.requireHeldSinceChecked();
  return out;
}

CGImageRef DataSource::viewImage(const Layer& layer, const RasterView::Picture& picture) {
  const std::shared_ptr<RasterData> data = layer.raster();
  if (!data || !data->view || !data->view->resampled() || picture.width <= 0 || picture.height <= 0) return nullptr;
  // A picture kept from before the file changed shows bytes it no longer holds.
  if (!layer.drawableImage()) return nullptr;
  if (CGImageRef kept = viewPictures().find(data, picture)) return kept;
  auto ds = GDALEnv::open(layer.source().string(), GDAL_OF_RASTER);
  GDALRasterBandH band = ds && GDALGetRasterCount(ds.get()) > 0 ? GDALGetRasterBand(ds.get(), 1) : nullptr;
  if (!band) return nullptr;
  const RasterView& view = *data->view;
  // Drawn only within the extent identify looks in.
  const std::vector<std::int64_t> shows = view.pixelCells(picture, layer.extent);
  const int W = static_cast<int>(view.grid().width);
  const auto pixels = static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height);
  const Sampling sampling{shows, Window::around(shows, W), W, pixels};
  CGImageRef image;
  if (sampling.window.w == 0) {
    image = makeImage(std::vector<std::uint8_t>(pixels * 4, 0), picture.width, picture.height);
  } else {
    const ReadFailures failures;
    const std::vector<std::uint8_t> mask = sampling.mask(band);
    if (data->isRGB) {
      image = makeImage(sampling.colours(ds.get(), mask), picture.width, picture.height);
    } else {
      std::vector<double> stored(sampling.window.size(), kNaN);
      if (!sampling.window.read(band, stored, GDT_Float64)) return nullptr;
      const BandValues valueOf(band);
      std::vector<double> values(pixels, kNaN);
      for (std::size_t i = 0; i < pixels; ++i) {
        if (const auto at = sampling.cellOf(i)) values[i] = valueOf(stored[*at], mask[i]);
      }
      try {
        image = Symbology::paint(*data, layer.style(), values, picture.width, picture.height);
      } catch (const Symbology::Failure&) {
        return nullptr;
      }
    }
    if (failures.count() > 0) return nullptr;
  }
  try {
    layer.requireHeldSinceChecked();
  } catch (const DataError&) {
    return nullptr;
  }
  viewPictures().keep(data, picture, image);
  return image;
}

}  // namespace kestrow::data
