// Rasters as a point grid: one point per cell of the first raster that holds a
// value in some band, one field per band of every raster but its alpha band,
// sampled at the points of the first raster's cells (their centres, where
// the map draws them and identify finds them).

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <optional>
#include <set>

#include <gdal_alg.h>

#include "data/data_tool_error.h"
#include "data/data_tools.h"
#include "data/gdal_env.h"
#include "data/gpkg_writer.h"
#include "data/raster_file.h"
#include "data/raster_view.h"
#include "data/read_failures.h"
#include "data/reprojector.h"
#include "toolkit/cancellation.h"
#include "toolkit/num.h"
#include "toolkit/echoed.h"

namespace fs = std::filesystem;

namespace kestrow::data {

using toolkit::L;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Band {
  std::string name;
  OGRFieldType type = OFTReal;
  std::vector<double> values;
  // A band of named classes is written with a field of the names beside
  // its codes: the names are what the classes mean.
  std::vector<std::string> categories;
  std::string namesField;

  // The name of the class of cell i's code, or none.
  const std::string* categoryOf(std::size_t i) const {
    const double v = values[i];
    if (!(v >= 0 && v < static_cast<double>(categories.size()))) return nullptr;
    const std::string& name = categories[static_cast<std::size_t>(v)];
    return name.empty() ? nullptr : &name;
  }
};

// Names kept apart in lower case; the output's own columns are taken from the
// start, so a raster fid.tif or a band described GEOM gets a suffix instead
// of a field the writer must refuse.
class UniqueNames {
 public:
  std::string take(const std::string& name) {
    std::string candidate = name;
    for (int k = 2; used_.count(GPKGWriter::folded(candidate)); ++k) candidate = name + "_" + std::to_string(k);
    used_.insert(GPKGWriter::folded(candidate));
    return candidate;
  }

 private:
  std::set<std::string> used_{"fid", "geom"};
};

// For each base cell, the index of the raster's cell holding its centre, or -1.
std::vector<std::int64_t> cellMap(const RasterFile& raster, const RasterFile& base, const fs::path& url,
                                  const fs::path& baseURL, const std::vector<double>& xs, const std::vector<double>& ys) {
  const std::string fileName = url.filename().string();
  if (!raster.hasGeoTransform) throw DataToolError(L("datakit.datatools.has_no_georeferencing.795be6", {{"lastPathComponent", fileName}}));
  const auto mismatch = [&] {
    return DataToolError(L("datakit.datatools.and_must_both_have_a.af7474",
                           {{"lastPathComponent", fileName}, {"lastPathComponent2", baseURL.filename().string()}}));
  };
  std::vector<double> tx, ty;
  const std::vector<double>* px = &xs;
  const std::vector<double>* py = &ys;
  if (raster.crs.has_value() != base.crs.has_value()) throw mismatch();
  if (raster.crs && !raster.crs->isSame(*base.crs)) {
    auto reprojector = Reprojector::make(*base.crs, *raster.crs);
    if (!reprojector) throw mismatch();
    tx = xs;
    ty = ys;
    reprojector->transform(tx, ty);
    px = &tx;
    py = &ty;
  }
  double inv[6];
  double gt[6];
  for (std::size_t i = 0; i < 6; ++i) gt[i] = raster.geoTransform[i];
  if (!GDALInvGeoTransform(gt, inv)) {
    throw DataToolError(L("datakit.datatools.has_a_degenerate_geotransform.be1c6d", {{"lastPathComponent", fileName}}));
  }
  const double width = raster.width, height = raster.height;
  // The points' longitudes lie within ±180°: a degree raster over 0–360°
  // holds the place of one at 95° W at 265° E.
  const std::vector<double> turns = raster.crs && raster.crs->isGeographic ? std::vector<double>{0, 360, -360, 720, -720}
                                                                           : std::vector<double>{0};
  std::vector<std::int64_t> map(xs.size(), -1);
  for (std::size_t i = 0; i < map.size(); ++i) {
    const double y = (*py)[i];
    if (!std::isfinite((*px)[i]) || !std::isfinite(y)) continue;
    for (const double turn : turns) {
      const double x = (*px)[i] + turn;
      // The operation order fixes which cell an edge centre falls in.
      const double column = std::floor(inv[0] + x * inv[1] + y * inv[2]);
      const double row = std::floor(inv[3] + x * inv[4] + y * inv[5]);
      if (column >= 0 && column < width && row >= 0 && row < height) {
        map[i] = static_cast<std::int64_t>(row) * raster.width + static_cast<std::int64_t>(column);
        break;
      }
    }
  }
  return map;
}

// The bands of a raster that hold values: an alpha band is the mask of the
// others, which read it as such.
std::vector<int> valueBands(const RasterFile& raster) {
  std::vector<int> read;
  for (int b = 1; b <= raster.bandCount; ++b) {
    if (!raster.isAlpha(b)) read.push_back(b);
  }
  if (read.empty()) read.push_back(1);
  return read;
}

// The shares of the bar at which each stage of the tool ends: counting the
// points, reading the bands, writing the points; committing the file (its
// spatial index built then) takes the rest.
constexpr double kCounted = 0.1, kRead = 0.5, kWritten = 0.9;

bool fitsInt64(double v) { return v >= -9223372036854775808.0 && v < 9223372036854775808.0; }

DataTools::Result grid(const std::vector<fs::path>& urls, const fs::path& folder, const std::string& name,
                       const DataTools::Stopped& stopped) {
  RasterFile base(urls[0]);
  if (!base.hasGeoTransform) {
    throw DataToolError(L("datakit.datatools.has_no_georeferencing.e9ed09", {{"lastPathComponent", urls[0].filename().string()}}));
  }
  const std::int64_t cells = static_cast<std::int64_t>(base.width) * base.height;
  if (cells > RasterFile::maxCells) throw DataToolError::gdal(L("datakit.datatools.cannot_read.a6fdff", {{"name", toolkit::echoed(base.name)}}));
  const auto n = static_cast<std::size_t>(cells);
  // Each point is held in memory with every band's value and then written
  // as a row of the GeoPackage: the points it would make, one per cell with
  // a value, are counted strip by strip before any band is held, and
  // refused past the budget the analyses can take.
  const auto budget = [&](std::int64_t points) {
    if (points <= DataTools::gridPointBudget) return;
    throw DataToolError(L("datakit.datatools.would_make_points_one_per.7a41c5",
                          {{"lastPathComponent", urls[0].filename().string()},
                           {"count", toolkit::Num::grouped(points)},
                           {"limit", toolkit::Num::grouped(DataTools::gridPointBudget)}}));
  };
  // Each cell is written at the point the view gives it, where the map
  // draws it and identify finds it; a degree grid's cell wholly beyond a
  // pole has none, as no place on the Earth is there, nor has one that a
  // grid wider than a turn draws under another cell a turn on: neither is
  // drawn nor identified, and each is left out.
  const RasterView view(GridGeometry{base.width, base.height, base.geoTransform}, base.crs, base.crs);
  const auto offTheEarth = [&](int column, int row) { return !view.pointOf(column, row); };
  budget(base.countValid(valueBands(base), [&](double part) { return stopped && stopped(kCounted * part); }, offTheEarth));
  // A stop throws toolkit::CancellationError, before anything is written or
  // while the output is still a private file.
  const auto stopsAt = [&stopped](double done) {
    if (stopped && stopped(done)) throw toolkit::CancellationError();
  };

  // Only the points are held: the bands are read strip by strip over the
  // first raster's rows, so a sparse raster costs its valid cells, not all.
  // A raster on another grid is read by its own strips, those that hold the
  // cells under a strip's centres, one at a time.
  UniqueNames names;
  std::vector<Band> bands;
  std::vector<toolkit::LocalizedText> notes;
  struct Source {
    const RasterFile* raster;
    std::size_t url;
    int band;
    bool same;
  };
  std::vector<std::optional<RasterFile>> others(urls.size());
  std::vector<Source> sources;
  for (std::size_t u = 1; u < urls.size(); ++u) others[u].emplace(urls[u]);
  for (std::size_t u = 0; u < urls.size(); ++u) {
    const RasterFile& raster = u == 0 ? base : *others[u];
    const std::string stem = urls[u].stem().string();
    const bool same = raster.sameGrid(base);
    const std::vector<int> read = valueBands(raster);
    for (const int b : read) {
      RasterFile::Band values = raster.describe(b);
      if (values.complex) {
        notes.push_back(L("datakit.datatools.holds_complex_values_only_their.e3b8f1",
                          {{"lastPathComponent", urls[u].filename().string()}, {"b", std::to_string(b)}}));
      }
      std::string field = read.size() == 1           ? stem
                          : !values.description.empty() ? values.description
                                                        : stem + "_b" + std::to_string(b);
      Band band{names.take(field), values.type, {}, std::move(values.categories), {}};
      if (!band.categories.empty()) band.namesField = names.take(band.name + "_name");
      bands.push_back(std::move(band));
      sources.push_back(Source{&raster, u, b, same});
    }
  }

  // A cell without a value in any band is no place of the grid: written as a
  // point it would stand in as a neighbour, a sample's match and a median-
  // filled candidate in the analyses.
  std::vector<double> xs, ys;
  const int strip = base.stripRows();
  const std::size_t room = static_cast<std::size_t>(strip) * static_cast<std::size_t>(std::max(base.width, 0));
  std::vector<double> sx(room), sy(room), strips(room * sources.size());
  std::vector<GByte> mask(room);
  // One strip of a raster on another grid, the largest of them.
  std::size_t otherRoom = 0;
  for (const Source& source : sources) {
    if (!source.same) {
      otherRoom = std::max(otherRoom, static_cast<std::size_t>(source.raster->stripRows()) *
                                          static_cast<std::size_t>(std::max(source.raster->width, 0)));
    }
  }
  std::vector<double> otherStrip(otherRoom);
  std::vector<GByte> otherMask(otherRoom);
  std::vector<std::size_t> order;
  // Why a cell has no point: 1 beyond a pole, 2 under a cell a turn on.
  std::vector<char> leftOut(room, 0);
  std::int64_t beyond = 0;
  // Counted as the information sheet counts them, by one rule.
  const std::int64_t underneath = view.underATurn().cells;
  DataTools::gridHeldCells = 0;
  for (int y = 0; n > 0 && y < base.height; y += strip) {
    const int rows = std::min(strip, base.height - y);
    const std::size_t m = static_cast<std::size_t>(rows) * static_cast<std::size_t>(base.width);
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < base.width; ++c) {
        const std::size_t i = static_cast<std::size_t>(r) * static_cast<std::size_t>(base.width) + static_cast<std::size_t>(c);
        const std::optional<Point> point = view.pointOf(c, y + r);
        sx[i] = point ? point->x : kNaN;
        sy[i] = point ? point->y : kNaN;
        leftOut[i] = point ? 0 : view.beyondAPole(c, y + r) ? 1 : 2;
      }
    }
    sx.resize(m);
    sy.resize(m);
    std::optional<std::vector<std::int64_t>> map;
    std::size_t mapped = urls.size();
    for (std::size_t s = 0; s < sources.size(); ++s) {
      double* out = strips.data() + s * room;
      const Source& source = sources[s];
      // A tile GDAL cannot decode reads as cells of 0 without failing the read.
      const ReadFailures failures;
      if (source.same) {
        source.raster->readStrip(source.band, y, rows, out, mask.data());
      } else {
        if (mapped != source.url) {
          map = cellMap(*source.raster, base, urls[source.url], urls[0], sx, sy);
          mapped = source.url;
          // The centres in the order of the cells they fall in, so that each
          // of that raster's strips is read once.
          order.clear();
          for (std::size_t i = 0; i < m; ++i)
            if ((*map)[i] >= 0) order.push_back(i);
          std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return (*map)[a] < (*map)[b]; });
        }
        std::fill(out, out + m, kNaN);
        const RasterFile& other = *source.raster;
        const std::int64_t width = other.width, height = other.height;
        const std::int64_t stripRows = other.stripRows();
        for (std::size_t at = 0; at < order.size();) {
          const std::int64_t first = (*map)[order[at]] / width / stripRows * stripRows;
          const int count = static_cast<int>(std::min(stripRows, height - first));
          other.readStrip(source.band, static_cast<int>(first), count, otherStrip.data(), otherMask.data());
          const std::int64_t begin = first * width, end = (first + count) * width;
          for (; at < order.size() && (*map)[order[at]] < end; ++at) {
            out[order[at]] = otherStrip[static_cast<std::size_t>((*map)[order[at]] - begin)];
          }
        }
      }
      if (failures.count() > 0) {
        throw DataToolError(L("datakit.datasource.holds_cells_that_cannot_be.6b3d48",
                              {{"lastPathComponent", urls[source.url].filename().string()}}));
      }
    }
    sx.resize(room);
    sy.resize(room);
    for (std::size_t i = 0; i < m; ++i) {
      // A cell beyond a pole is counted there whatever it holds, as the
      // sheet counts its rows: "without a value" is said of cells on the
      // Earth alone.
      if (leftOut[i] != 0) {
        if (leftOut[i] == 1) ++beyond;
        continue;
      }
      bool valued = false;
      for (std::size_t s = 0; s < sources.size() && !valued; ++s) valued = !std::isnan(strips[s * room + i]);
      if (!valued) continue;
      xs.push_back(sx[i]);
      ys.push_back(sy[i]);
      for (std::size_t s = 0; s < sources.size(); ++s) bands[s].values.push_back(strips[s * room + i]);
    }
    DataTools::gridHeldCells =
        std::max(DataTools::gridHeldCells, static_cast<std::int64_t>(room + otherRoom + xs.size()));
    stopsAt(kCounted + (kRead - kCounted) * static_cast<double>(y + rows) / base.height);
  }
  stopsAt(kRead);
  const std::size_t points = xs.size();
  // The other rasters may give cells of the first one a value.
  budget(static_cast<std::int64_t>(points));
  if (points == 0) {
    throw DataToolError(L("datakit.datatools.has_no_cell_with_a.5b1e07", {{"lastPathComponent", urls[0].filename().string()}}));
  }
  // A raster stacked on the first that has no value under any of its points
  // (it lies elsewhere, or holds no data where they meet) gives fields of
  // missing values only, which would read as a grid made: a part of the
  // request the output does not mean, warned of.
  DataTools::Counts counts;
  for (std::size_t u = 1; u < urls.size(); ++u) {
    bool valued = false;
    for (std::size_t s = 0; s < sources.size() && !valued; ++s) {
      const std::vector<double>& values = bands[s].values;
      valued = sources[s].url == u && std::any_of(values.begin(), values.end(), [](double v) { return !std::isnan(v); });
    }
    if (!valued) {
      ++counts.doubtful;
      notes.push_back(L("datakit.datatools.has_no_value_at_any_point.5c1d7e",
                        {{"lastPathComponent", urls[u].filename().string()}, {"first", urls[0].filename().string()}}));
    }
  }
  if (beyond > 0) {
    const std::string file = urls[0].filename().string();
    notes.push_back(beyond == 1 ? L("datakit.datatools.cell_lies_beyond_a_pole.2b7c90", {{"lastPathComponent", file}})
                                : L("datakit.datatools.cells_lie_beyond_a_pole.8a3f61",
                                    {{"count", toolkit::Num::grouped(beyond)}, {"lastPathComponent", file}}));
  }
  if (underneath > 0) {
    const std::string file = urls[0].filename().string();
    notes.push_back(underneath == 1 ? L("datakit.datatools.cell_lies_under_a_cell.7d2e94", {{"lastPathComponent", file}})
                                    : L("datakit.datatools.cells_lie_under_cells_a.e1a6c3",
                                        {{"count", toolkit::Num::grouped(underneath)}, {"lastPathComponent", file}}));
  }
  // The cells drawn that held no value.
  if (static_cast<std::int64_t>(points) + beyond + underneath < cells) {
    notes.push_back(L("datakit.datatools.of_cells_became_points_the.c4d2a9",
                      {{"kept", toolkit::Num::grouped(static_cast<std::int64_t>(points))},
                       {"cells", toolkit::Num::grouped(cells - beyond - underneath)}}));
  }

  SpatialReferenceHandle srs;
  if (base.crs) {
    srs.reset(OSRNewSpatialReference(base.crs->wkt.c_str()));
    if (srs) OSRSetAxisMappingStrategy(srs.get(), OAMS_TRADITIONAL_GIS_ORDER);
  }
  using Written = DataTools::Written;
  return DataTools::produce(folder, name, [&](const fs::path& file, const std::string& layerName) {
    GPKGWriter writer(file, layerName, srs.get(), wkbPoint);
    std::vector<int> indices, nameIndices;
    for (const auto& band : bands) {
      indices.push_back(writer.addField(band.name, band.type));
      nameIndices.push_back(band.categories.empty() ? -1 : writer.addField(band.namesField, OFTString));
    }
    OGRFeatureDefnH defn = OGR_L_GetLayerDefn(writer.layer());
    for (std::size_t i = 0; i < points; ++i) {
      if ((i + 1) % 4096 == 0) {
        stopsAt(kRead + (kWritten - kRead) * static_cast<double>(i + 1) / static_cast<double>(points));
      }
      FeatureHandle feature(OGR_F_Create(defn));
      OGRGeometryH point = OGR_G_CreateGeometry(wkbPoint);
      OGR_G_SetPoint_2D(point, 0, xs[i], ys[i]);
      OGR_F_SetGeometryDirectly(feature.get(), point);
      for (std::size_t b = 0; b < bands.size(); ++b) {
        const double v = bands[b].values[i];
        if (std::isnan(v)) {
          OGR_F_SetFieldNull(feature.get(), indices[b]);
        } else if (bands[b].type == OFTReal) {
          OGR_F_SetFieldDouble(feature.get(), indices[b], v);
        } else if (fitsInt64(v)) {
          OGR_F_SetFieldInteger64(feature.get(), indices[b], static_cast<GIntBig>(v));
        } else {
          // An unsigned 64-bit value beyond int64 has no integer field value.
          OGR_F_SetFieldNull(feature.get(), indices[b]);
        }
        if (nameIndices[b] >= 0) {
          if (const std::string* name = bands[b].categoryOf(i)) {
            OGR_F_SetFieldString(feature.get(), nameIndices[b], name->c_str());
          } else {
            OGR_F_SetFieldNull(feature.get(), nameIndices[b]);
          }
        }
      }
      writer.write(feature.get());
    }
    const std::int64_t count =
        writer.finish([&](double share) { return stopped && stopped(kWritten + (1 - kWritten) * share); });
    stopsAt(1);
    return Written{count, notes, counts};
  });
}

}  // namespace

std::int64_t DataTools::gridPointBudget = 10'000'000;
std::int64_t DataTools::gridHeldCells = 0;

toolkit::LocalizedText DataTools::gridStage(double done) {
  // Each stage's last share is its own: counting ends told at kCounted.
  if (done <= kCounted) return L("datakit.datatools.counting_the_cells_with_a.1c7e20");
  if (done <= kRead) return L("datakit.datatools.reading_the_bands.5d2a41");
  if (done <= kWritten) return L("datakit.datatools.writing_the_points.8e6b13");
  return L("datakit.datatools.committing_the_geopackage_and_building.a4f0c2");
}

DataTools::Result DataTools::rasterToGrid(const std::vector<fs::path>& urls, const fs::path& folder,
                                          const std::string& name, const Stopped& stopped) {
  GDALEnv::setUp();
  if (urls.empty()) throw DataToolError(L("datakit.datatools.choose_at_least_one_raster.dcddcc"));
  try {
    return grid(urls, folder, name, stopped);
  } catch (const std::bad_alloc&) {
    // Memory can run short below the budget too, in GDAL or here.
    throw DataToolError(L("datakit.datatools.not_enough_memory_for_a.4c81e2",
                          {{"lastPathComponent", urls[0].filename().string()}}));
  }
}

}  // namespace kestrow::data
