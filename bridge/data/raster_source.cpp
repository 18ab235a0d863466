// The raster side of the data sources: a sampled grid and picture per file,
// and the cell values under a map position.

#include <gdal_alg.h>
#include <gdal_utils.h>
#include <gdalwarper.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <ogr_srs_api.h>

#include "data/data_error.h"
#include "data/data_source.h"
#include "data/gdal_env.h"
#include "data/grid_geometry.h"
#include "data/raster_file.h"
#include "data/read_failures.h"
#include "data/symbology.h"
#include "toolkit/cancellation.h"

namespace fs = std::filesystem;

namespace kestrow::data {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The lowest and highest finite value of the band at full resolution, cells
// masked or of the no-data value left out; none when no cell is finite. Read
// from the source (never from a warped view, which would be warped whole for
// it) in strips of whole blocks, asking `stopped` with the share done after
// each; a stop throws toolkit::CancellationError.
std::optional<std::pair<double, double>> finiteRange(GDALRasterBandH band, const DataSource::Stopped& stopped) {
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
  for (int y = 0; y < H; y += strip) {
    const int rows = std::min(strip, H - y);
    const auto n = static_cast<std::size_t>(W) * static_cast<std::size_t>(rows);
    values.resize(n);
    if (GDALRasterIO(band, GF_Read, 0, y, W, rows, values.data(), W, rows, GDT_Float64, 0, 0) != CE_None) return std::nullopt;
    valid.assign(n, 255);
    if (!allValid && mask && GDALRasterIO(mask, GF_Read, 0, y, W, rows, valid.data(), W, rows, GDT_Byte, 0, 0) != CE_None) {
      valid.assign(n, 255);
    }
    for (std::size_t i = 0; i < n; ++i) {
      const double v = values[i];
      if (valid[i] == 0 || !std::isfinite(v) || (hasNoData && v == noData)) continue;
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
    if (stopped && stopped(static_cast<double>(y + rows) / H)) throw toolkit::CancellationError();
  }
  if (!(lo <= hi)) return std::nullopt;
  return std::pair{lo, hi};
}

// The source warped into the rectangle of a full-resolution view of fw × fh
// cells under vt, at the picture's size, with an alpha band of its own when
// `alpha`; null where GDAL makes none.
DatasetHandle warpedAtPictureSize(GDALDatasetH source, const char* from, const char* to, int fw, int fh,
                                  const double vt[6], bool alpha) {
  // GDAL's full-resolution view has square pixels as large as the source's
  // cells along its diagonal: a grid of metres shown in degrees has cells
  // taller than they are wide there, so whole rows would fall between two
  // pixel centres and be lost. A view with fewer pixels than the source has
  // cells along a side is drawn finer, as far as the picture's limit allows,
  // so that each cell keeps a pixel of its own.
  const int largest = std::max(fw, fh);
  const double finer = std::ceil(std::max(static_cast<double>(GDALGetRasterXSize(source)) / std::max(fw, 1),
                                          static_cast<double>(GDALGetRasterYSize(source)) / std::max(fh, 1)));
  const int k = largest > 1600 ? 1 : static_cast<int>(std::clamp(finer, 1.0, std::max(1.0, std::floor(1600.0 / std::max(largest, 1)))));
  const double f = std::max(static_cast<double>(largest) / 1600, 1.0);
  const int gw = std::max(static_cast<int>(fw / f), 1) * k, gh = std::max(static_cast<int>(fh / f), 1) * k;
  const auto text = [](double v) {
    char buf[32];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
  };
  std::vector<std::string> args{"-of", "VRT", "-r", "near", "-et", "0.125", "-ts", std::to_string(gw), std::to_string(gh),
                                "-te", text(vt[0]), text(vt[3] + vt[5] * fh), text(vt[0] + vt[1] * fw), text(vt[3])};
  if (from) args.insert(args.end(), {"-s_srs", from});
  if (to) args.insert(args.end(), {"-t_srs", to});
  if (alpha) args.push_back("-dstalpha");
  const CStringList list(args);
  GDALWarpAppOptions* options = GDALWarpAppOptionsNew(list.list(), nullptr);
  if (!options) return DatasetHandle();
  GDALDatasetH sources[] = {source};
  int failed = 0;
  DatasetHandle out(GDALWarp("", nullptr, 1, sources, options, &failed));
  GDALWarpAppOptionsFree(options);
  if (failed) return DatasetHandle();
  return out;
}

// A geographic raster whose longitudes run past ±180 is warped into a
// projected display with longitudes left running on ("+over"), so that it is
// drawn in one piece beyond the date line instead of stretched across the
// whole world with its two ends at the far sides; empty otherwise.
std::string pastTheDateLine(const CRS& from, const CRS& to, const std::optional<Rect>& extent) {
  if (!from.isGeographic || to.isGeographic || !extent) return {};
  if (extent->minX() >= -180 && extent->maxX() <= 180) return {};
  // The display system's own WKT, read as WKT: nothing from outside.
  SpatialReferenceHandle srs(OSRNewSpatialReference(to.wkt.c_str()));
  if (!srs) return {};
  char* text = nullptr;
  std::string out;
  if (OSRExportToProj4(srs.get(), &text) == OGRERR_NONE && text && *text) out = std::string(text) + " +over";
  CPLFree(text);
  return out;
}

// GDAL's progress callback over a stop test.
int CPL_STDCALL reading(double done, const char*, void* data) {
  const auto* stopped = static_cast<const DataSource::Stopped*>(data);
  return *stopped && (*stopped)(done) ? FALSE : TRUE;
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

std::shared_ptr<Layer> DataSource::loadRaster(const fs::path& file, const std::optional<CRS>& displayCRS,
                                              const std::string& palette, const Stopped& stopped) {
  GDALEnv::setUp();
  CPLErrorReset();
  const std::string fileName = file.filename().string();
  if (auto why = GDALEnv::refusal(file.string())) throw DataError(std::move(*why));
  const std::optional<SourceIdentity> before = SourceIdentity::take(file);
  auto source = GDALEnv::open(file.string(), GDAL_OF_RASTER);
  if (!source) throw DataError::openFailure(file);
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

  DatasetHandle warped;
  bool alphaAdded = false;
  const bool reprojected = crs && displayCRS && crs->wkt != displayCRS->wkt;
  // A rotated grid is drawn north up through a warped view in its own system,
  // so that its cells land where they belong; a mirrored one is turned over
  // below, cell for cell.
  if (reprojected || !grid.axisAligned()) {
    const char* from = crs ? crs->wkt.c_str() : nullptr;
    const std::string over = reprojected ? pastTheDateLine(*crs, *displayCRS, fileExtent) : std::string();
    const char* to = !over.empty() ? over.c_str() : reprojected ? displayCRS->wkt.c_str() : from;
    warped.reset(GDALAutoCreateWarpedVRT(source.get(), from, to, GRA_NearestNeighbour, 0.125, nullptr));
    if (!warped) {
      const std::string gdal = DataError::lastGDALMessage().value_or("");
      throw DataError(toolkit::LocalizedText::list(
          {toolkit::L("datakit.datasource.cannot_reproject_to_the_map.50c661", {{"lastPathComponent", fileName}}),
           toolkit::LocalizedText::same("\n(GDAL: " + gdal + ")")},
          toolkit::LocalizedText::same("")));
    }
    // The view is warped again at the picture's size, so that only the drawn
    // cells are warped (from the source's overviews where it has them), and
    // with an alpha band where the source has no no-data value: the corners
    // outside the source are then transparent rather than cells of value 0.
    int sourceHasNoData = 0;
    if (GDALRasterBandH first = GDALGetRasterCount(source.get()) > 0 ? GDALGetRasterBand(source.get(), 1) : nullptr) {
      GDALGetRasterNoDataValue(first, &sourceHasNoData);
    }
    const int fw = GDALGetRasterXSize(warped.get()), fh = GDALGetRasterYSize(warped.get());
    double vt[6];
    if (GDALGetGeoTransform(warped.get(), vt) == CE_None) {
      if (DatasetHandle drawn = warpedAtPictureSize(source.get(), from, to, fw, fh, vt, !sourceHasNoData)) {
        warped = std::move(drawn);
        alphaAdded = !sourceHasNoData;
      }
    }
  }
  GDALDatasetH ds = warped ? warped.get() : source.get();
  const int w = GDALGetRasterXSize(ds), h = GDALGetRasterYSize(ds);
  double gt[6];
  if (GDALGetGeoTransform(ds, gt) != CE_None) {
    const double fallback[6] = {0, 1, 0, static_cast<double>(h), 0, -1};
    std::copy(fallback, fallback + 6, gt);
  }
  const double f = std::max(static_cast<double>(std::max(w, h)) / 1600, 1.0);
  const int gw = std::max(static_cast<int>(w / f), 1), gh = std::max(static_cast<int>(h / f), 1);
  const std::size_t cells = static_cast<std::size_t>(gw) * static_cast<std::size_t>(gh);

  GDALRasterBandH band = GDALGetRasterCount(ds) > 0 ? GDALGetRasterBand(ds, 1) : nullptr;
  if (!band) throw DataError(toolkit::L("datakit.datasource.the_raster_has_no_bands.871762"));
  auto data = std::make_shared<RasterData>();
  data->width = W;
  data->height = H;
  // The source's bands: a warped view may carry an alpha band of its own.
  data->bandCount = GDALGetRasterCount(source.get());
  data->dataType = GDALGetDataTypeName(GDALGetRasterDataType(band));
  data->gridWidth = gw;
  data->gridHeight = gh;

  // A tile or block GDAL cannot decode reads as cells of 0 (a GeoPackage's
  // damaged tile), said only to the error handler.
  const ReadFailures failures;
  std::vector<std::uint8_t> mask(cells, 255);
  // The alpha band the warp added is the mask: GDAL takes an alpha band of
  // another type than Byte for no mask of the others.
  GDALRasterBandH maskBand = alphaAdded ? GDALGetRasterBand(ds, GDALGetRasterCount(ds)) : GDALGetMaskBand(band);
  if (maskBand) {
    // A failed read leaves the mask as it was (GDAL may have written part of it).
    if (GDALRasterIO(maskBand, GF_Read, 0, 0, w, h, mask.data(), gw, gh, GDT_Byte, 0, 0) != CE_None) mask.assign(cells, 255);
  }
  std::vector<std::uint8_t> rgba(cells * 4, 0);
  const bool colour = GDALGetRasterCount(ds) >= 3 && GDALGetRasterDataType(band) == GDT_Byte &&
                      GDALGetRasterColorInterpretation(band) == GCI_RedBand;
  if (colour) {
    data->isRGB = true;
    for (int b = 1; b <= 3; ++b) {
      std::vector<std::uint8_t> channel(cells, 0);
      if (GDALRasterIO(GDALGetRasterBand(ds, b), GF_Read, 0, 0, w, h, channel.data(), gw, gh, GDT_Byte, 0, 0) != CE_None) {
        channel.assign(cells, 0);
      }
      for (std::size_t i = 0; i < cells; ++i) rgba[4 * i + static_cast<std::size_t>(b - 1)] = channel[i];
    }
    for (std::size_t i = 0; i < cells; ++i) rgba[4 * i + 3] = mask[i];
  } else {
    std::vector<double> values(cells, kNaN);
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
    if (GDALRasterIOEx(band, GF_Read, 0, 0, w, h, values.data(), gw, gh, GDT_Float64, 0, 0, &extra) != CE_None) {
      if (stopped && stopped(1)) throw toolkit::CancellationError();
      throw DataError(toolkit::L("datakit.datasource.its_cells_cannot_all_be.d47a06", {{"lastPathComponent", fileName}}),
                      DataError::lastGDALMessage());
    }
    int hasNoData = 0;
    const double noData = GDALGetRasterNoDataValue(band, &hasNoData);
    if (hasNoData) data->noData = noData;
    bool any = false, infinite = false;
    for (std::size_t i = 0; i < cells; ++i) {
      double& v = values[i];
      if (mask[i] == 0 || (hasNoData && v == noData)) {
        v = kNaN;
      } else if (!std::isfinite(v)) {
        infinite = infinite || std::isinf(v);
        v = kNaN;
      } else {
        any = true;
      }
    }
    if (!any) {
      throw DataError(toolkit::L(infinite ? "datakit.datasource.has_no_finite_values_every.2c8e6b"
                                          : "datakit.datasource.has_no_valid_cells_all.45d8d1",
                                 {{"lastPathComponent", fileName}}));
    }
    GDALRasterBandH sourceBand = GDALGetRasterBand(source.get(), 1);
    data->range = finiteRange(sourceBand ? sourceBand : band, share(1.0 / 3, 2.0 / 3));
    data->values = std::move(values);
  }
  if (failures.count() > 0) {
    throw DataError(toolkit::L("datakit.datasource.holds_cells_that_cannot_be.6b3d48", {{"lastPathComponent", fileName}}));
  }
  // A grid read in file order whose rows run northwards or columns westwards
  // is turned over, so that the picture, drawn north up, shows each cell
  // where identify finds it.
  if (!warped && (grid.mirroredColumns() || grid.mirroredRows())) {
    const auto [cols, rows] = std::pair{grid.mirroredColumns(), grid.mirroredRows()};
    const auto sw = static_cast<std::size_t>(gw), sh = static_cast<std::size_t>(gh);
    mirrorGrid(rgba.data(), sw, sh, 4, cols, rows);
    if (!data->values.empty()) mirrorGrid(data->values.data(), sw, sh, 1, cols, rows);
  }
  data->image = makeImage(std::move(rgba), gw, gh);

  Bounds extent;
  extent.add(gt[0], gt[3] + gt[5] * h);
  extent.add(gt[0] + gt[1] * w, gt[3]);
  SourceIdentity::requireStillAsRead(before, file);
  auto layer = Layer::make(file.stem().string(), file, std::nullopt, driver, crs, data, extent.rect());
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
      Symbology::install(Symbology::render(*data, style), *layer);
    } catch (const Symbology::Failure&) {
      Symbology::install(plain, *layer);
    }
  }
  return layer;
}

std::optional<DataSource::PixelValues> DataSource::pixelValues(const Layer& layer, Point at,
                                                               const std::optional<CRS>& displayCRS) {
  if (!layer.raster()) return std::nullopt;
  auto ds = GDALEnv::open(layer.source().string(), GDAL_OF_RASTER);
  if (!ds) return std::nullopt;
  double x = at.x, y = at.y;
  if (layer.crs() && displayCRS) {
    if (auto r = Reprojector::make(*displayCRS, *layer.crs())) {
      std::vector<double> px{x}, py{y};
      r->transform(px, py);
      x = px[0];
      y = py[0];
    }
  }
  const GridGeometry grid = GridGeometry::of(ds.get());
  auto cell = grid.cellAt(x, y);
  // A longitude names the same place 360 degrees on: a raster past the date
  // line is found from either side of it.
  if (!cell && layer.crs() && layer.crs()->isGeographic) {
    for (const double turn : {360.0, -360.0}) {
      if (!cell) cell = grid.cellAt(x + turn, y);
    }
  }
  if (!cell) return std::nullopt;
  const auto [col, row] = *cell;
  PixelValues out{static_cast<std::int64_t>(col), static_cast<std::int64_t>(row), {}};
  const int bands = std::max(GDALGetRasterCount(ds.get()), 1);
  for (int b = 1; b <= bands; ++b) {
    GDALRasterBandH band = GDALGetRasterBand(ds.get(), b);
    if (!band) continue;
    double v = kNaN;
    if (GDALRasterIO(band, GF_Read, static_cast<int>(col), static_cast<int>(row), 1, 1, &v, 1, 1, GDT_Float64, 0, 0) != CE_None) {
      v = kNaN;
    }
    int hasNoData = 0;
    const double noData = GDALGetRasterNoDataValue(band, &hasNoData);
    if (hasNoData && v == noData) v = kNaN;
    out.values.push_back(v);
  }
  return out;
}

}  // namespace kestrow::data
