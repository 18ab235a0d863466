#include "data/raster_view.h"

#include <algorithm>
#include <array>
#include <functional>
#include <charconv>
#include <cstdlib>
#include <cmath>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <ogr_srs_api.h>

#include "data/earth_cut.h"
#include "data/gdal_env.h"
#include "data/gdal_handles.h"
#include "data/symbology.h"
#include "toolkit/num.h"

namespace kestrow::data {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A longitude brought within ±180°.
double wrapped(double longitude) { return longitude - 360 * std::round(longitude / 360); }

// Whether a conversion back lands where it started, within `tolerance` as
// well as the arithmetic's own noise: a position off the Earth converts to
// some place that converts back elsewhere, or to nothing.
bool comesBack(double x, double y, double bx, double by, bool geographic, double tolerance = 0) {
  if (!std::isfinite(bx) || !std::isfinite(by)) return false;
  const double dx = geographic ? wrapped(bx - x) : bx - x;
  const double within = tolerance + 1e-6 * (1 + std::fabs(x) + std::fabs(y));
  return std::fabs(dx) <= within && std::fabs(by - y) <= within;
}

// How far apart on the ground PROJ's operations between two datums may put
// one place: each way chooses, point by point, the operation whose area
// holds the point in its own system (a Helmert shift for Great Britain, a
// ballpark one beside it), so along an area's edge there and back lands the
// datums' shift away, some hundred metres. A position off the Earth comes
// back a world away.
constexpr double kDatumsApart = 2000;

// The system as PROJ defines it, x the longitude or easting; null when it
// cannot be read. The authority's own definition carries the area of use; a
// WKT text may not (ESRI's World Robinson as WKT states none, and a world
// map without its area would not be cut at its edge).
SpatialReferenceHandle imported(const CRS& crs) {
  SpatialReferenceHandle srs(OSRNewSpatialReference(nullptr));
  if (!srs) return srs;
  bool known = crs.epsg && OSRImportFromEPSG(srs.get(), static_cast<int>(*crs.epsg)) == OGRERR_NONE;
  if (!known && !crs.epsg && crs.authorityCode) {
    known = OSRSetFromUserInput(srs.get(), crs.authorityCode->c_str()) == OGRERR_NONE;
  }
  if (!known && OSRImportFromWkt(srs.get(), std::vector<char*>{const_cast<char*>(crs.wkt.c_str())}.data()) != OGRERR_NONE) {
    return SpatialReferenceHandle();
  }
  OSRSetAxisMappingStrategy(srs.get(), OAMS_TRADITIONAL_GIS_ORDER);
  return srs;
}

// Where a raster is drawn in a system: its area of use, and for a Mercator
// world the square its maps and tiles have, whose top and bottom (85.0511°
// for Web Mercator) the area's rounded latitudes (85.06°) reach past.
std::optional<Rect> drawnArea(const CRS& crs) {
  std::optional<Rect> area = areaOfUse(crs);
  const std::optional<AreaInDegrees> degrees = areaOfUseInDegrees(crs);
  const SpatialReferenceHandle srs = imported(crs);
  if (!area || !degrees || !srs || degrees->east - degrees->west < 359) return area;
  if (const char* method = OSRGetAttrValue(srs.get(), "PROJECTION", 0); method && std::string_view(method).starts_with("Mercator")) {
    const double half = area->width / 2;
    const double minY = std::max(area->minY(), -half), maxY = std::min(area->maxY(), half);
    if (minY < maxY) area = Rect{area->x, minY, area->width, maxY - minY};
  }
  return area;
}

// What a system's area is, kept by the system's whole text: PROJ's database
// is read for it, and its rectangle transforms 40,000 edge points, while an
// add of a file's many layers, and a draw of them, asks again per layer of
// one system. What PROJ says of a text does not change while we run.
template <class Value>
class KeptBySystem {
 public:
  template <class Make>
  Value operator()(const CRS& crs, Make make) {
    std::string key = keyOf(crs);
    {
      const std::lock_guard lock(mutex_);
      if (const auto it = kept_.find(key); it != kept_.end()) return it->second;
    }
    Value made = make();
    const std::lock_guard lock(mutex_);
    kept_.emplace(std::move(key), made);
    return made;
  }

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, Value> kept_;
};

std::optional<AreaInDegrees> readStatedArea(const CRS& crs) {
  const SpatialReferenceHandle srs = imported(crs);
  if (!srs) return std::nullopt;
  double west = 0, south = 0, east = 0, north = 0;
  const char* name = nullptr;
  bool stated = OSRGetAreaOfUse(srs.get(), &west, &south, &east, &north, &name);
  // A text of an entry's projection under a datum of its own is used where
  // the entry is: the layers off a map in one lie off it in the other.
  if (!stated) {
    // By its code: its WKT carries no area.
    if (const std::optional<std::int64_t> code = sameProjectionEntry(crs)) {
      CRS entry;
      entry.epsg = code;
      const SpatialReferenceHandle known = imported(entry);
      stated = known && OSRGetAreaOfUse(known.get(), &west, &south, &east, &north, &name);
    }
  }
  if (!stated || west < -180.5 || !(south < north)) return std::nullopt;
  return AreaInDegrees{west, south, east, north};
}

}  // namespace

std::optional<AreaInDegrees> statedAreaInDegrees(const CRS& crs) {
  GDALEnv::setUp();
  static KeptBySystem<std::optional<AreaInDegrees>> kept;
  return kept(crs, [&crs] { return readStatedArea(crs); });
}

bool usedPastItsArea(const AreaInDegrees& stated) {
  // A world or polar system ends at its area: Mercator's poles lie at
  // infinity, a polar system's far hemisphere in its antipode.
  return stated.east - stated.west < 359 && stated.west <= stated.east;
}

std::optional<AreaInDegrees> areaOfUseInDegrees(const CRS& crs) {
  std::optional<AreaInDegrees> area = statedAreaInDegrees(crs);
  // A regional one (a zone, a national grid) is used kRegionalMargin beyond
  // it, for rasters and shapes alike, since both are cut to this area.
  if (area && usedPastItsArea(*area)) {
    // Across 180° too: a zone beside it (UTM 1N, 60N) reaches round onto
    // the far side's longitudes, which are as near to it as any other.
    if (area->east - area->west + 2 * kRegionalMargin >= 360) {
      area->west = -180;
      area->east = 180;
    } else {
      area->west -= kRegionalMargin;
      area->east += kRegionalMargin;
      if (area->west < -180) area->west += 360;
      if (area->east > 180) area->east -= 360;
    }
    area->south = std::max(-90.0, area->south - kRegionalMargin);
    area->north = std::min(90.0, area->north + kRegionalMargin);
  }
  return area;
}

bool within(const AreaInDegrees& area, double lon, double lat) {
  const bool inLongitude = area.west <= area.east ? area.west <= lon && lon <= area.east : area.west <= lon || lon <= area.east;
  return inLongitude && area.south <= lat && lat <= area.north;
}

namespace {

std::optional<Rect> readAreaOfUse(const CRS& crs) {
  const std::optional<AreaInDegrees> area = areaOfUseInDegrees(crs);
  if (!area) return std::nullopt;
  const auto [west, south, east, north] = *area;
  const SpatialReferenceHandle srs = imported(crs);
  if (!srs) return std::nullopt;
  SpatialReferenceHandle degrees(OSRNewSpatialReference(nullptr));
  OSRSetWellKnownGeogCS(degrees.get(), "WGS84");
  OSRSetAxisMappingStrategy(degrees.get(), OAMS_TRADITIONAL_GIS_ORDER);
  TransformationHandle ct(OCTNewCoordinateTransformation(degrees.get(), srs.get()));
  if (!ct) return std::nullopt;
  double minX = 0, minY = 0, maxX = 0, maxY = 0;
  // Densely: the crest of a curved edge lies between two of its points, and
  // a polar system's 60° N circle sampled every 16° (GDAL's customary 21
  // points) falls 8 km short of its radius; a point every 0.036° keeps the
  // rectangle within a metre of a world's curves.
  constexpr int kEdgePoints = 10000;
  if (!OCTTransformBounds(ct.get(), west, south, east, north, &minX, &minY, &maxX, &maxY, kEdgePoints)) return std::nullopt;
  // A geographic system's bounds across the date line come back west > east.
  if (crs.isGeographic && minX > maxX) {
    minX = -180;
    maxX = 180;
  }
  const Rect r{minX, minY, maxX - minX, maxY - minY};
  if (!r.isFinite() || !(r.width > 0) || !(r.height > 0)) return std::nullopt;
  return r;
}

}  // namespace

std::optional<Rect> areaOfUse(const CRS& crs) {
  static KeptBySystem<std::optional<Rect>> kept;
  return kept(crs, [&crs] { return readAreaOfUse(crs); });
}

BandValues::BandValues(GDALRasterBandH band) {
  if (!band) return;
  type_ = GDALGetRasterDataType(band);
  if (char** names = GDALGetRasterCategoryNames(band)) {
    for (int i = 0; names[i]; ++i) categories_.emplace_back(names[i]);
  }
  int has = 0;
  noData_ = GDALGetRasterNoDataValue(band, &has);
  hasNoData_ = has != 0;
  int hasScale = 0, hasOffset = 0;
  scale_ = GDALGetRasterScale(band, &hasScale);
  offset_ = GDALGetRasterOffset(band, &hasOffset);
  if (!hasScale) scale_ = 1;
  if (!hasOffset) offset_ = 0;
  scaled_ = scale_ != 1.0 || offset_ != 0.0;
}

double BandValues::operator()(double stored, std::uint8_t mask) const {
  if (mask == 0 || !std::isfinite(stored) || (hasNoData_ && stored == noData_)) return kNaN;
  // Rounded twice, as GDAL's own unscaling does.
  return scaled_ ? stored * scale_ + offset_ : stored;
}

std::optional<double> BandValues::noData() const {
  if (!hasNoData_) return std::nullopt;
  if (!scaled_) return noData_;
  // The number a cell's value would be told as (0.1 for −999 × 0.1 + 100,
  // not the sum's 0.0999999999999943); no stored value is named by it.
  const double value = noData_ * scale_ + offset_;
  return std::isfinite(value) ? std::strtod(text(value, kNaN).c_str(), nullptr) : value;
}

std::string BandValues::text(double value, double stored) const {
  if (std::isnan(value)) return {};
  if (!scaled_ && stored >= 0 && stored < static_cast<double>(categories_.size()) && stored == std::floor(stored)) {
    const std::string& name = categories_[static_cast<std::size_t>(stored)];
    if (!name.empty()) return name;
  }
  const auto reread = [](const std::string& digits) { return std::strtod(digits.c_str(), nullptr); };
  const bool singlePrecision = type_ == GDT_Float32 || type_ == GDT_CFloat32;
  if (scaled_ && singlePrecision) {
    // A scaled float holds its stored float's digits, not its scale's: the
    // fewest decimals within half the gap to the stored float's nearest
    // neighbour, scaled, so that two stored floats never read alike and
    // each reads as GDAL's own descaled value rounded there.
    const auto s = static_cast<float>(std::isnan(stored) ? (value - offset_) / scale_ : stored);
    if (std::isfinite(s)) {
      const double gap = std::min(static_cast<double>(std::nextafter(s, HUGE_VALF)) - s,
                                  s - static_cast<double>(std::nextafter(s, -HUGE_VALF)));
      const double radius = gap * std::fabs(scale_) / 2;
      // A decimal half-way to a neighbour's value may land within the radius
      // of both once rounded: it must lie nearer this value than theirs.
      const auto valueOf = [this](float f) { return static_cast<double>(f) * scale_ + offset_; };
      const double up = valueOf(std::nextafter(s, HUGE_VALF)), down = valueOf(std::nextafter(s, -HUGE_VALF));
      for (int places = 0; places <= 17; ++places) {
        const double r = reread(toolkit::Num::fixed(value, places, true));
        const double off = std::fabs(r - value);
        const auto apart = [&](double other) { return !std::isfinite(other) || other == value || off < std::fabs(r - other); };
        if (off < radius && apart(up) && apart(down)) return toolkit::Num::short_(r);
      }
    }
    return toolkit::Num::short_(value);
  }
  if (scaled_ && !GDALDataTypeIsFloating(type_)) {
    // A scaled value steps by the scale from the offset: it holds their
    // decimals and no more (0.05 and −20 give 2, however the double's sum
    // came out: 401 × 0.05 − 20 is 0.05, not 0.05000000000000071).
    const auto decimals = [](double x) {
      for (int k = 0; k < 15; ++k) {
        const double shifted = x * toolkit::Num::pow10(k);
        if (std::fabs(shifted - std::round(shifted)) <= 1e-9 * std::max(1.0, std::fabs(shifted))) return k;
      }
      return 15;
    };
    const int places = std::max(decimals(scale_), decimals(offset_));
    // No more digits than a double holds.
    const int whole = std::fabs(value) < 1 ? 0 : static_cast<int>(std::floor(std::log10(std::fabs(value)))) + 1;
    return toolkit::Num::short_(reread(toolkit::Num::fixed(value, std::clamp(15 - whole, 0, places), true)));
  }
  if (singlePrecision && !scaled_) {
    char buf[32];
    const auto end = std::to_chars(buf, buf + sizeof buf, static_cast<float>(value)).ptr;
    return toolkit::Num::short_(reread(std::string(buf, end)));
  }
  return toolkit::Num::short_(value);
}

std::string BandValues::number(double value) const { return text(value, kNaN); }

std::vector<std::pair<std::int64_t, std::string>> BandValues::categories() const {
  std::vector<std::pair<std::int64_t, std::string>> named;
  if (scaled_) return named;
  for (std::size_t i = 0; i < categories_.size(); ++i) {
    if (!categories_[i].empty()) named.emplace_back(static_cast<std::int64_t>(i), categories_[i]);
  }
  return named;
}

std::string BandValues::bound(double at, bool closesBelow, const std::vector<double>& values,
                              const std::optional<std::pair<double, double>>& range) const {
  const std::string own = number(at);
  if (!std::isfinite(at)) return own;
  // A value's number rises with it, so the nearest value on either side
  // stands for every value there.
  constexpr double kInf = std::numeric_limits<double>::infinity();
  double below = -kInf, above = kInf;
  bool held = false;
  const auto count = [&](double v) {
    if (std::isnan(v)) return;
    held = held || v == at;
    if (closesBelow ? v <= at : v < at) {
      below = std::max(below, v);
    } else {
      above = std::min(above, v);
    }
  };
  for (const double v : values) count(v);
  if (range) {
    count(range->first);
    count(range->second);
  }
  if (held) return own;
  const auto reread = [](const std::string& digits) { return std::strtod(digits.c_str(), nullptr); };
  const double highestBelow = below > -kInf ? reread(number(below)) : -kInf;
  const double lowestAbove = above < kInf ? reread(number(above)) : kInf;
  const auto placesOf = [](const std::string& t) -> int {
    const std::size_t point = t.find('.');
    return point == std::string::npos ? 0 : static_cast<int>(t.size() - point - 1);
  };
  int least = 0;
  if (const auto shown = Symbology::legendNumbers({at}); shown && !shown->empty()) least = placesOf(shown->front());
  const int most = own.find_first_of("eE") == std::string::npos ? placesOf(own) : 15;
  for (int places = least; places < most; ++places) {
    const std::string t = toolkit::Num::fixed(at, places, true);
    const double b = reread(t);
    if (highestBelow <= b && b <= lowestAbove) return t == "-0" ? "0" : t;
  }
  return own;
}

std::pair<double, double> BandValues::range(double lo, double hi) const {
  if (!scaled_) return {lo, hi};
  const double a = lo * scale_ + offset_, b = hi * scale_ + offset_;
  return {std::min(a, b), std::max(a, b)};
}

RasterView::RasterView(const GridGeometry& grid, const std::optional<CRS>& source, const std::optional<CRS>& display)
    : grid_(grid), source_(source), display_(display) {
  sourceGeographic_ = source && source->isGeographic;
  // A file's own text of a system seldom matches the authority's word for
  // word (a GeoTIFF's carries no area of use): the same system is no
  // conversion, and its cells are all on its own map.
  ownSystem_ = !source || !display || source->isSame(*display);
  const bool reprojected = !ownSystem_;
  displayGeographic_ = reprojected ? display->isGeographic : sourceGeographic_;
  if (reprojected) {
    toSource_ = Reprojector::make(*display, *source);
    toDisplay_ = Reprojector::make(*source, *display);
    convertible_ = toSource_ && toDisplay_;
  }
  // A map in degrees shows the whole world, whatever its system's area. A
  // projected one shows a raster warped into it within its area, where the
  // warp is defined; a raster stored in the display's own system is read as
  // it stands, every cell where its geotransform puts it.
  if (reprojected && !display->isGeographic) {
    if (std::optional<EarthCut> earth = EarthCut::makeOwn(*source, *display)) earth_ = std::make_shared<const EarthCut>(std::move(*earth));
  }
  const std::optional<Rect> extent = grid.extent();
  const bool pastTheDateLine = sourceGeographic_ && extent && (extent->minX() < -180 || extent->maxX() > 180);
  // Rows past a pole have no place on the Earth: drawn and found only up to it.
  const bool pastAPole = sourceGeographic_ && extent && (extent->minY() < -90 || extent->maxY() > 90);
  resampled_ = reprojected || !grid.axisAligned() || pastTheDateLine || pastAPole;
}

std::optional<std::pair<std::int64_t, std::int64_t>> RasterView::closedCellAt(double x, double y) const {
  if (!grid_.transform) return std::nullopt;
  const auto& g = *grid_.transform;
  const double det = g[1] * g[5] - g[2] * g[4];
  if (det == 0) return std::nullopt;
  const double dx = x - g[0], dy = y - g[3];
  double column = (g[5] * dx - g[2] * dy) / det, row = (g[1] * dy - g[4] * dx) / det;
  const double w = grid_.width, h = grid_.height;
  // A position on the edge between two cells is the cell east of it and the
  // one south of it, as a north-up file gives it, whatever order the file
  // stores its rows and columns in: a south-up or west-up twin is
  // identified and drawn as its north-up, east-up form (the equator of a
  // world in Web Mercator lies on such an edge). An edge a conversion or
  // the transform's arithmetic puts a hair off is that edge.
  if (grid_.axisAligned()) {
    const auto byTheRule = [](double at, double count, bool reversed) {
      const double edge = std::round(at);
      if (!(edge >= 1 && edge <= count - 1) || std::fabs(at - edge) > 1e-9 * edge) return at;
      // Columns running west put the cell east of an edge before it, rows
      // running north the cell south of it.
      return edge + (reversed ? -0.5 : 0.5);
    };
    column = byTheRule(column, w, grid_.mirroredColumns());
    row = byTheRule(row, h, grid_.mirroredRows());
  }
  // The grid's outer edges follow the rule of its inner ones: a position on
  // its west or north edge is the edge cell's, one on its east or south edge
  // is the cell's beyond it, which the grid has not (a world's 180° meridian
  // is the first column's, 360° on). Its south pole is its edge cells':
  // nothing lies beyond it. A conversion from the display may round a
  // position a hair off its edge (0° comes back as −1e-15°; Equal Earth's
  // iterated inverse brings 45° N back as 44.999999995°): it is on that
  // edge. In cells: a ten-millionth of one, or more on a grid of many.
  const double edgeW = std::max(w * 1e-9, 1e-7), edgeH = std::max(h * 1e-9, 1e-7);
  const bool atAPole = sourceGeographic_ && std::fabs(y) >= 90 - 1e-9;
  const auto outerEdge = [](double at, double count, double hair, bool reversed, bool held) -> std::optional<double> {
    // The first edge is west or north unless the file runs the other way.
    const bool nearFirst = std::fabs(at) <= hair, nearLast = std::fabs(at - count) <= hair;
    if (!nearFirst && !nearLast) return at;
    if (nearFirst != reversed || held) return nearFirst ? 0.5 : count - 0.5;
    return std::nullopt;
  };
  const std::optional<double> c = outerEdge(column, w, edgeW, grid_.axisAligned() && grid_.mirroredColumns(), false);
  const std::optional<double> r = outerEdge(row, h, edgeH, grid_.axisAligned() && grid_.mirroredRows(), atAPole);
  if (!c || !r) return std::nullopt;
  column = *c;
  row = *r;
  // Checked as doubles: a far-off or missing position never becomes an integer.
  if (!(column >= 0 && row >= 0 && column < w && row < h)) return std::nullopt;
  return std::pair{static_cast<std::int64_t>(column), static_cast<std::int64_t>(row)};
}

std::optional<std::pair<std::int64_t, std::int64_t>> RasterView::cellOfSource(double x, double y) const {
  const auto find = [&](double latitude) {
    auto cell = closedCellAt(x, latitude);
    // A longitude names the same place 360 degrees on: a grid past the date
    // line is found from either side of it. A turn may round onto the grid's
    // far edge (−1e-14 + 360 is 360 exactly): that edge is its edge cells' too.
    if (!cell && sourceGeographic_ && std::isfinite(x)) {
      for (const double turn : {360.0, -360.0, 720.0, -720.0}) {
        if (!cell) cell = closedCellAt(x + turn, latitude);
      }
    }
    // A pole is one place in a projected display, at every longitude: PROJ
    // names it by the central meridian, which a grid reaching the pole over
    // other longitudes does not hold. Every cell there meets it; it is the
    // first column's. On a degree map the pole is a line, drawn only where
    // the grid's longitudes are.
    if (!cell && sourceGeographic_ && !displayGeographic_ && std::fabs(std::fabs(latitude) - 90) <= 1e-9) {
      cell = closedCellAt(grid_.at(0.5, 0).first, latitude);
    }
    return cell;
  };
  auto cell = find(y);
  // A position on a pole is on its edge: the cell found there may be the one
  // beyond it, as a cell holds its top or left edge only, which lies off the
  // Earth. The pole is the cell's on the Earth's side, at either pole.
  if (cell && beyondAPole(cell->first, cell->second)) {
    cell.reset();
    if (std::fabs(std::fabs(y) - 90) <= 1e-9) {
      // Far enough into the cell to be no edge of it.
      const auto& g = *grid_.transform;
      const double inward = std::max(1e-10, 1e-6 * std::hypot(g[4], g[5]));
      cell = find(y > 0 ? 90 - inward : -90 + inward);
      if (cell && beyondAPole(cell->first, cell->second)) cell.reset();
    }
  }
  return cell;
}

void RasterView::toDisplay(std::vector<double>& xs, std::vector<double>& ys) const {
  if (toDisplay_) toDisplay_->transform(xs, ys);
  if (displayGeographic_) {
    for (double& x : xs) x = wrapped(x);
  }
}

std::vector<std::int64_t> RasterView::cellsAt(std::vector<double> xs, std::vector<double> ys) const {
  const std::lock_guard lock(converting_);
  return cellsHeld(std::move(xs), std::move(ys));
}

std::vector<std::int64_t> RasterView::cellsHeld(std::vector<double> xs, std::vector<double> ys) const {
  std::vector<std::int64_t> out(xs.size(), -1);
  std::vector<double> sx = xs, sy = ys;
  if (toSource_) {
    toSource_->transform(sx, sy);
    std::vector<double> bx = sx, by = sy;
    toDisplay(bx, by);
    // Off the Earth is a matter of the display's projection alone, which
    // brings back every place on it exactly; the way on through the datums
    // comes back only as near as their operations agree. A position back
    // near but not exactly is on the Earth where the projection alone
    // brings it back (a degree map has none to ask).
    const double apart = kDatumsApart / (displayGeographic_ ? 111320.0 : display_->metresPerUnit.value_or(1.0));
    std::vector<std::size_t> near;
    for (std::size_t i = 0; i < xs.size(); ++i) {
      if (comesBack(xs[i], ys[i], bx[i], by[i], displayGeographic_)) continue;
      if (!comesBack(xs[i], ys[i], bx[i], by[i], displayGeographic_, apart)) {
        sx[i] = sy[i] = kNaN;
      } else if (!displayGeographic_) {
        near.push_back(i);
      }
    }
    if (!near.empty()) {
      // Made only when first needed: most positions come back exactly.
      if (!plane_) {
        const std::optional<CRS> degrees = display_->geographic();
        plane_ = Plane{degrees ? Reprojector::make(*display_, *degrees) : nullptr, degrees ? Reprojector::make(*degrees, *display_) : nullptr};
      }
      std::vector<double> px, py;
      for (const std::size_t i : near) {
        px.push_back(xs[i]);
        py.push_back(ys[i]);
      }
      if (plane_->from && plane_->to) {
        plane_->from->transform(px, py);
        plane_->to->transform(px, py);
      } else {
        std::fill(px.begin(), px.end(), kNaN);
      }
      for (std::size_t k = 0; k < near.size(); ++k) {
        if (!comesBack(xs[near[k]], ys[near[k]], px[k], py[k], false)) sx[near[k]] = sy[near[k]] = kNaN;
      }
    }
  } else if (source_ && display_) {
    // Same system, but no display position lies off the Earth or past it.
    if (displayGeographic_) {
      for (std::size_t i = 0; i < xs.size(); ++i) {
        if (!(std::fabs(xs[i]) <= 180 && std::fabs(ys[i]) <= 90)) sx[i] = sy[i] = kNaN;
      }
    }
  }
  // A polar system's area is a cap, a regional one's a box of degrees:
  // neither is a rectangle of the display's own coordinates. Within it,
  // only the rectangle the warp is drawn in is found: Mercator's square
  // ends short of its area's rounded 85.06°, and a place between the two
  // is neither drawn nor within the sheet's part.
  if (earth_) {
    const std::vector<bool> on = earth_->onTheEarth(sx, sy);
    const std::optional<Rect>& drawn = drawnHeld();
    for (std::size_t i = 0; i < xs.size(); ++i) {
      // A pole the area reaches is on it, as the sheet's part takes it.
      const bool pole = sourceGeographic_ && std::fabs(sy[i]) >= 90 - 1e-9;
      if (!on[i] || (drawn && !pole && !holds(*drawn, xs[i], ys[i]))) sx[i] = sy[i] = kNaN;
    }
  }
  std::vector<std::size_t> byAHair;
  std::vector<double> ex, ey;
  // A position a hair past a grid's edge in longitude is on that edge; but
  // where the edge lies on a projected display's seam the hair reaches the
  // world's far side, where no cell is shown: it holds only where the cell
  // is shown beside the position.
  const bool seamed = sourceGeographic_ && !displayGeographic_ && toDisplay_ && grid_.axisAligned();
  for (std::size_t i = 0; i < xs.size(); ++i) {
    const auto cell = cellOfSource(sx[i], sy[i]);
    if (!cell) continue;
    out[i] = cell->second * std::int64_t{grid_.width} + cell->first;
    // A pole is the cell's at any longitude the display names it by.
    if (!seamed || std::fabs(sy[i]) >= 90 - 1e-9) continue;
    const double r = static_cast<double>(cell->second) + 0.5;
    double west = grid_.at(static_cast<double>(cell->first), r).first, east = grid_.at(cell->first + 1.0, r).first;
    if (west > east) std::swap(west, east);
    const double lon = sx[i] + 360 * std::round(((west + east) / 2 - sx[i]) / 360);
    if (lon >= west && lon <= east) continue;
    byAHair.push_back(i);
    // A hair inside the cell: the seam itself is shown on both sides.
    const double inward = (east - west) * 1e-6;
    ex.push_back(std::clamp(lon, west + inward, east - inward));
    ey.push_back(sy[i]);
  }
  if (!byAHair.empty()) {
    toDisplay(ex, ey);
    const double near = kDatumsApart / display_->metresPerUnit.value_or(1.0);
    for (std::size_t k = 0; k < byAHair.size(); ++k) {
      const std::size_t i = byAHair[k];
      if (!(std::hypot(ex[k] - xs[i], ey[k] - ys[i]) <= near)) out[i] = -1;
    }
  }
  return out;
}

std::optional<std::pair<std::int64_t, std::int64_t>> RasterView::cellAt(double x, double y) const {
  if (!convertible_) return std::nullopt;
  if (!resampled_) {
    // The world's 180° meridian is its −180°: a world's east edge is its
    // first column's west edge.
    if (auto cell = closedCellAt(x, y); cell || !sourceGeographic_ || std::fabs(std::fabs(x) - 180) > 1e-9) return cell;
    return closedCellAt(x > 0 ? x - 360 : x + 360, y);
  }
  const std::int64_t i = cellsAt({x}, {y})[0];
  if (i < 0) return std::nullopt;
  return std::pair{i % grid_.width, i / grid_.width};
}

namespace {

// A point of pixel (px, py) at (u, v) across it from its top left corner:
// (0.5, 0.5) is its centre.
Point pixelPoint(const RasterView::Picture& p, std::int64_t px, std::int64_t py, double u, double v) {
  const Rect& d = p.drawn;
  return Point{d.x + (static_cast<double>(px) + u) * d.width / static_cast<double>(p.width),
               d.y + d.height - (static_cast<double>(py) + v) * d.height / static_cast<double>(p.height)};
}

}  // namespace

std::vector<std::int64_t> RasterView::pixelCells(const Picture& picture, const std::optional<Rect>& within) const {
  const std::int64_t w = picture.width, h = picture.height;
  const auto n = static_cast<std::size_t>(w * h);
  std::vector<double> xs(n), ys(n);
  for (std::int64_t py = 0; py < h; ++py) {
    for (std::int64_t px = 0; px < w; ++px) {
      const Point p = pixelPoint(picture, px, py, 0.5, 0.5);
      const bool off = within && !holds(*within, p.x, p.y);
      xs[static_cast<std::size_t>(py * w + px)] = off ? kNaN : p.x;
      ys[static_cast<std::size_t>(py * w + px)] = off ? kNaN : p.y;
    }
  }
  // A pixel shows the cell identify finds at its centre, and none where it
  // finds none, at the grid's own edges as at the cut of the system's area:
  // what is drawn is what is found, and the extent holds every drawn pixel.
  return cellsAt(std::move(xs), std::move(ys));
}

std::optional<RasterView::Shown> RasterView::shown(const Picture& picture) const {
  std::vector<std::int64_t> cells = pixelCells(picture);
  const std::int64_t w = picture.width, h = picture.height;
  std::int64_t left = w, right = -1, top = h, bottom = -1;
  for (std::int64_t py = 0; py < h; ++py) {
    for (std::int64_t px = 0; px < w; ++px) {
      if (cells[static_cast<std::size_t>(py * w + px)] < 0) continue;
      left = std::min(left, px);
      right = std::max(right, px);
      top = std::min(top, py);
      bottom = std::max(bottom, py);
    }
  }
  if (right < 0) return std::nullopt;
  if (earth_ || (left == 0 && top == 0 && right == w - 1 && bottom == h - 1)) return Shown{picture, std::move(cells)};
  const double pw = picture.drawn.width / static_cast<double>(w), ph = picture.drawn.height / static_cast<double>(h);
  Picture cropped{Rect{picture.drawn.x + static_cast<double>(left) * pw, picture.drawn.y + static_cast<double>(h - 1 - bottom) * ph,
                       static_cast<double>(right - left + 1) * pw, static_cast<double>(bottom - top + 1) * ph},
                  right - left + 1, bottom - top + 1};
  std::vector<std::int64_t> kept;
  kept.reserve(static_cast<std::size_t>(cropped.width * cropped.height));
  for (std::int64_t py = top; py <= bottom; ++py) {
    const auto row = cells.begin() + static_cast<std::ptrdiff_t>(py * w);
    kept.insert(kept.end(), row + static_cast<std::ptrdiff_t>(left), row + static_cast<std::ptrdiff_t>(right + 1));
  }
  return Shown{cropped, std::move(kept)};
}

std::optional<RasterView::Picture> RasterView::within(Point origin, Point pixel, std::int64_t columns, std::int64_t rows,
                                                      const Rect& extent) {
  constexpr double kMostPixels = double{1 << 24};
  if (!(pixel.x > 0) || !(pixel.y > 0) || columns <= 0 || rows <= 0 || !extent.isFinite()) return std::nullopt;
  const auto span = [](double from, double to, double size, std::int64_t count) {
    const double first = std::clamp(std::floor(from / size), 0.0, static_cast<double>(count));
    const double last = std::clamp(std::ceil(to / size), 0.0, static_cast<double>(count));
    return std::pair{first, last};
  };
  const auto [c0, c1] = span(extent.minX() - origin.x, extent.maxX() - origin.x, pixel.x, columns);
  const auto [r0, r1] = span(extent.minY() - origin.y, extent.maxY() - origin.y, pixel.y, rows);
  if (!(c1 > c0) || !(r1 > r0) || (c1 - c0) * (r1 - r0) > kMostPixels) return std::nullopt;
  return Picture{Rect{origin.x + c0 * pixel.x, origin.y + r0 * pixel.y, (c1 - c0) * pixel.x, (r1 - r0) * pixel.y},
                 static_cast<std::int64_t>(c1 - c0), static_cast<std::int64_t>(r1 - r0)};
}

std::pair<double, double> RasterView::latitudes(double first, double last, std::int64_t row) const {
  double south = 90, north = -90;
  for (const double r : {static_cast<double>(row), row + 1.0}) {
    for (const double column : {first, last}) {
      const double y = grid_.at(column, r).second;
      south = std::min(south, y);
      north = std::max(north, y);
    }
  }
  return {south, north};
}

bool RasterView::beyondAPole(std::int64_t column, std::int64_t row) const {
  if (!sourceGeographic_ || !grid_.transform) return false;
  const auto [south, north] = latitudes(static_cast<double>(column), column + 1.0, row);
  return south >= 90 || north <= -90;
}

bool RasterView::underATurnOn(std::int64_t column, std::int64_t row) const {
  if (!sourceGeographic_ || !grid_.transform) return false;
  const auto [x, y] = grid_.at(column + 0.5, row + 0.5);
  // A centre within ±180° is its own cell's first: the view looks a turn on
  // only where nothing lies at the longitude itself.
  if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) <= 180 || beyondAPole(column, row)) return false;
  const std::optional<Point> point = placeOf(column, row);
  if (!point) return false;
  const auto cell = cellOfSource(point->x, point->y);
  return cell && *cell != std::pair{column, row};
}

RasterView::UnderATurn RasterView::underATurn() const {
  std::call_once(turnCounted_, [this] {
    const std::optional<Rect> extent = grid_.extent();
    // Only a centre past ±180° may lie under another.
    if (!sourceGeographic_ || !extent || (extent->minX() >= -180 && extent->maxX() <= 180)) return;
    const std::int64_t w = grid_.width, h = grid_.height;
    if (grid_.axisAligned()) {
      // A column's cells share their longitude: each is under another
      // exactly where the column's first cell on the Earth is.
      std::int64_t row = 0;
      while (row < h && beyondAPole(0, row)) ++row;
      if (row == h) return;
      const auto [north, south] = pastThePoles();
      const std::int64_t onTheEarth = h - north.rows - south.rows;
      for (std::int64_t c = 0; c < w; ++c) {
        if (underATurnOn(c, row)) ++underATurn_.columns;
      }
      underATurn_.cells = underATurn_.columns * onTheEarth;
      return;
    }
    for (std::int64_t c = 0; c < w; ++c) {
      // underATurnOn tells a centre within ±180° at once; the cells off the
      // poles are counted only for a column that has some under others.
      std::int64_t under = 0;
      for (std::int64_t r = 0; r < h; ++r) under += underATurnOn(c, r) ? 1 : 0;
      if (under == 0) continue;
      underATurn_.cells += under;
      std::int64_t onTheEarth = 0;
      for (std::int64_t r = 0; r < h; ++r) onTheEarth += beyondAPole(c, r) ? 0 : 1;
      if (under == onTheEarth) ++underATurn_.columns;
    }
  });
  return underATurn_;
}

std::optional<Point> RasterView::pointOf(std::int64_t column, std::int64_t row) const {
  if (underATurnOn(column, row)) return std::nullopt;
  return placeOf(column, row);
}

std::optional<Point> RasterView::placeOf(std::int64_t column, std::int64_t row) const {
  const double c = static_cast<double>(column), r = static_cast<double>(row);
  auto [x, y] = grid_.at(c + 0.5, r + 0.5);
  if (!sourceGeographic_ || !grid_.transform) return Point{x, y};
  if (!std::isfinite(x) || !std::isfinite(y) || beyondAPole(column, row)) return std::nullopt;
  if (std::fabs(y) >= 90) {
    if (grid_.axisAligned()) {
      const auto [south, north] = latitudes(c, c + 1, row);
      y = (std::max(south, -90.0) + std::min(north, 90.0)) / 2;
    } else {
      // A turned cell cut by a parallel is a convex polygon; its centroid
      // lies inside it.
      std::vector<Point> corners;
      for (const auto& [i, j] : {std::pair{0.0, 0.0}, std::pair{1.0, 0.0}, std::pair{1.0, 1.0}, std::pair{0.0, 1.0}}) {
        const auto [cx, cy] = grid_.at(c + i, r + j);
        corners.push_back(Point{cx, cy});
      }
      for (const double pole : {90.0, -90.0}) {
        const auto inside = [pole](const Point& p) { return pole > 0 ? p.y <= pole : p.y >= pole; };
        std::vector<Point> kept;
        for (std::size_t k = 0; k < corners.size(); ++k) {
          const Point& a = corners[k];
          const Point& b = corners[(k + 1) % corners.size()];
          if (inside(a)) kept.push_back(a);
          if (inside(a) != inside(b)) kept.push_back(Point{a.x + (b.x - a.x) * (pole - a.y) / (b.y - a.y), pole});
        }
        corners = std::move(kept);
      }
      double area = 0, sx = 0, sy = 0;
      for (std::size_t k = 0; k < corners.size(); ++k) {
        const Point& a = corners[k];
        const Point& b = corners[(k + 1) % corners.size()];
        const double cross = a.x * b.y - b.x * a.y;
        area += cross;
        sx += (a.x + b.x) * cross;
        sy += (a.y + b.y) * cross;
      }
      if (!(std::fabs(area) > 0)) return std::nullopt;
      x = sx / (3 * area);
      y = sy / (3 * area);
    }
  }
  return Point{wrapped(x), y};
}

std::optional<RasterView::AreaCut> RasterView::cutByTheArea() const {
  if (!earth_ || !grid_.transform) return std::nullopt;
  const std::lock_guard lock(converting_);
  if (cut_) return *cut_;
  // Lines of the grid each way, a hair inside its edges, each sampled along
  // its length; where one leaves the part shown, its last place inside is
  // sought by halving, so that the part ends where the area does, not at a
  // sample. The lines along rows give the spans of x, every line the
  // latitudes.
  constexpr int kAlong = 256, kHalvings = 44;
  // Spans and a band that only bound the part (see below) bound it only
  // where a line runs by each of its corners and crests: a line every
  // 256th of the grid, as finely as along them.
  const bool bounding = !sourceGeographic_ || !grid_.axisAligned();
  const int kLines = bounding ? 256 : 32;
  const double w = grid_.width, h = grid_.height;
  const double hairW = w * 1e-6, hairH = h * 1e-6;
  const auto place = [&](bool alongRows, double line, double t) {
    const double across = std::clamp(line, alongRows ? hairH : hairW, alongRows ? h - hairH : w - hairW);
    const double along = std::clamp(t * (alongRows ? w : h), alongRows ? hairW : hairH, alongRows ? w - hairW : h - hairH);
    auto [x, y] = alongRows ? grid_.at(along, across) : grid_.at(across, along);
    // Rows past a pole are the pole's cut.
    if (sourceGeographic_) y = std::clamp(y, -90.0, 90.0);
    return Point{x, y};
  };
  // On the display's Earth, within the rectangle a warp is drawn in
  // (Mercator's square ends short of its area's rounded latitudes). A
  // place a turn on from another cell's is the area's all the same: that
  // it is drawn under the other is the turn's cut, said on its own.
  const std::optional<Rect>& drawn = drawnHeld();
  const auto shownAt = [&](const std::vector<Point>& points) {
    std::vector<double> xs, ys;
    for (const Point& p : points) {
      xs.push_back(p.x);
      ys.push_back(p.y);
    }
    std::vector<double> dx = xs, dy = ys;
    toDisplay(dx, dy);
    std::vector<bool> on = earth_->onTheEarth(std::move(xs), std::move(ys));
    for (std::size_t k = 0; k < on.size(); ++k) {
      // A pole the area reaches is on it, though the rectangle's bounds,
      // traced by GDAL, may fall a rounding short of its projection.
      const bool pole = sourceGeographic_ && std::fabs(points[k].y) >= 90;
      on[k] = on[k] && (!drawn || pole || holds(*drawn, dx[k], dy[k]));
    }
    return on;
  };
  std::vector<std::pair<double, double>> spans;
  double south = std::numeric_limits<double>::infinity(), north = -south;
  // The furthest x each way of any place shown: a turned grid's column
  // edge meets the area's border between the lines along its rows.
  double westmost = south, eastmost = north;
  bool off = false;
  for (const bool alongRows : {true, false}) {
    for (int l = 0; l <= kLines; ++l) {
      const double line = (alongRows ? h : w) * l / kLines;
      std::vector<Point> points;
      for (int k = 0; k <= kAlong; ++k) points.push_back(place(alongRows, line, static_cast<double>(k) / kAlong));
      const std::vector<bool> on = shownAt(points);
      // Each change between k and k + 1 is halved down to its edge: `in`
      // the side shown, `out` the other.
      std::vector<double> in, out;
      std::vector<int> changeAt;
      for (std::size_t k = 0; k < points.size(); ++k) {
        if (on[k]) {
          south = std::min(south, points[k].y);
          north = std::max(north, points[k].y);
          westmost = std::min(westmost, points[k].x);
          eastmost = std::max(eastmost, points[k].x);
        }
        off = off || !on[k];
        if (k + 1 < points.size() && on[k] != on[k + 1]) {
          in.push_back(static_cast<double>(on[k] ? k : k + 1) / kAlong);
          out.push_back(static_cast<double>(on[k] ? k + 1 : k) / kAlong);
          changeAt.push_back(static_cast<int>(k));
        }
      }
      for (int halving = 0; halving < kHalvings && !in.empty(); ++halving) {
        std::vector<Point> middles;
        for (std::size_t k = 0; k < in.size(); ++k) middles.push_back(place(alongRows, line, (in[k] + out[k]) / 2));
        const std::vector<bool> held = shownAt(middles);
        for (std::size_t k = 0; k < in.size(); ++k) (held[k] ? in[k] : out[k]) = (in[k] + out[k]) / 2;
      }
      for (const double t : in) {
        const Point p = place(alongRows, line, t);
        south = std::min(south, p.y);
        north = std::max(north, p.y);
        westmost = std::min(westmost, p.x);
        eastmost = std::max(eastmost, p.x);
      }
      if (!alongRows) continue;
      // The runs of samples shown, each from the edge before it to the one
      // after it.
      std::size_t change = 0;
      double from = 0;
      for (int k = 0; k <= kAlong; ++k) {
        const bool shown = on[static_cast<std::size_t>(k)];
        if (shown && (k == 0 || !on[static_cast<std::size_t>(k) - 1])) from = k == 0 ? 0.0 : in[change - 1];
        if (shown && (k == kAlong || !on[static_cast<std::size_t>(k) + 1])) {
          const double a = place(true, line, from).x, b = place(true, line, k == kAlong ? 1.0 : in[change]).x;
          spans.emplace_back(std::min(a, b), std::max(a, b));
        }
        if (change < changeAt.size() && changeAt[change] == k) ++change;
      }
    }
  }
  if (!off || spans.empty()) {
    cut_.emplace(std::nullopt);
    return std::nullopt;
  }
  // A range that bounds the part reaches the area's own corners and crests
  // inside the grid, which no line of the grid need pass: the area's edges,
  // densely, where they lie on the grid and are shown.
  if (bounding) {
    std::shared_ptr<Reprojector> fromDegrees;
    if (!sourceGeographic_) {
      if (const std::optional<CRS> degrees = CRS::fromUserInput("EPSG:4326")) fromDegrees = Reprojector::make(*degrees, *source_);
    }
    constexpr int kEdge = 2048;
    std::vector<EarthCut::Window> windows = earth_->windows();
    if (earth_->wholeTurn()) windows = {EarthCut::Window{-180, 180}};
    const double areaSouth = earth_->south(), areaNorth = earth_->north();
    for (const EarthCut::Window& window : windows) {
      std::vector<double> lons, lats;
      for (int k = 0; k <= kEdge; ++k) {
        const double t = static_cast<double>(k) / kEdge;
        for (const double lat : {areaSouth, areaNorth}) {
          lons.push_back(window.west + t * (window.east - window.west));
          lats.push_back(lat);
        }
        for (const double lon : {window.west, window.east}) {
          if (earth_->wholeTurn()) break;
          lons.push_back(lon);
          lats.push_back(areaSouth + t * (areaNorth - areaSouth));
        }
      }
      if (fromDegrees) fromDegrees->transform(lons, lats);
      std::vector<Point> points;
      for (std::size_t k = 0; k < lons.size(); ++k) {
        if (std::isfinite(lons[k]) && std::isfinite(lats[k]) && closedCellAt(lons[k], lats[k])) points.push_back(Point{lons[k], lats[k]});
      }
      const std::vector<bool> on = shownAt(points);
      for (std::size_t k = 0; k < points.size(); ++k) {
        if (!on[k]) continue;
        westmost = std::min(westmost, points[k].x);
        eastmost = std::max(eastmost, points[k].x);
        south = std::min(south, points[k].y);
        north = std::max(north, points[k].y);
      }
    }
  }
  // One span where the lines' overlap or meet.
  std::sort(spans.begin(), spans.end());
  std::optional<Rect> footprint = grid_.extent();
  const double near = footprint ? 1e-5 * footprint->width : 0;
  std::vector<std::pair<double, double>> joined;
  for (const auto& span : spans) {
    if (!joined.empty() && span.first <= joined.back().second + near) {
      joined.back().second = std::max(joined.back().second, span.second);
    } else {
      joined.push_back(span);
    }
  }
  AreaCut cut{std::move(joined), south, north, false};
  // Spans of x and a band of y give the part exactly where both are the
  // grid's own axes and the area a box of its degrees; a turned grid, or
  // one in another system than degrees (where the area's border is a
  // curve), is given the range that bounds the part.
  if (bounding) {
    cut.bounding = true;
    cut.spans.front().first = std::min(cut.spans.front().first, westmost);
    cut.spans.back().second = std::max(cut.spans.back().second, eastmost);
  }
  // A side a hair inside the grid's own is that side.
  if (footprint) {
    if (sourceGeographic_) {
      const double s = std::max(footprint->minY(), -90.0), n = std::min(footprint->maxY(), 90.0);
      footprint = Rect{footprint->x, s, footprint->width, n - s};
    }
    const double nearY = 1e-5 * footprint->height;
    const auto snapped = [](double side, double own, double by) { return std::fabs(side - own) <= by ? own : side; };
    cut.spans.front().first = snapped(cut.spans.front().first, footprint->minX(), near);
    cut.spans.back().second = snapped(cut.spans.back().second, footprint->maxX(), near);
    cut.south = snapped(cut.south, footprint->minY(), nearY);
    cut.north = snapped(cut.north, footprint->maxY(), nearY);
  }
  cut_.emplace(cut);
  return cut;
}

std::pair<RasterView::PastAPole, RasterView::PastAPole> RasterView::pastThePoles() const {
  std::pair<PastAPole, PastAPole> past;
  if (!sourceGeographic_ || !grid_.transform) return past;
  for (std::int64_t r = 0; r < grid_.height; ++r) {
    const auto [south, north] = latitudes(0, grid_.width, r);
    for (auto [side, pole] : {std::pair{&past.first, 90.0}, std::pair{&past.second, -90.0}}) {
      const double nearer = pole > 0 ? south : -north, farther = pole > 0 ? north : -south;
      if (nearer >= 90) {
        ++side->rows;
        side->cells += grid_.width;
      } else if (farther > 90) {
        side->crossed = true;
        // A turned row's cells lie at latitudes of their own: those beyond
        // are counted one by one, by the rule every reader leaves them out by.
        for (std::int64_t c = 0; !grid_.axisAligned() && c < grid_.width; ++c) {
          if (beyondAPole(c, r) && (latitudes(static_cast<double>(c), c + 1.0, r).first >= 90) == (pole > 0)) ++side->cells;
        }
      }
    }
  }
  return past;
}

std::optional<RasterView::Frame> RasterView::frame() const {
  if (!grid_.transform) return std::nullopt;
  const std::lock_guard lock(converting_);
  // The footprint, as a lattice over the grid: edges, interior (a pole
  // inside is reached) and each lattice step's size on the display.
  constexpr int kSteps = 48;
  std::vector<double> xs, ys;
  for (int j = 0; j <= kSteps; ++j) {
    for (int i = 0; i <= kSteps; ++i) {
      const auto [x, y] = grid_.at(grid_.width * static_cast<double>(i) / kSteps, grid_.height * static_cast<double>(j) / kSteps);
      xs.push_back(x);
      // A row across a pole is drawn up to it: its lattice points beyond it
      // stand at the pole, so that the cap between the last lattice row on
      // the Earth and the pole is inside the picture.
      ys.push_back(sourceGeographic_ ? std::clamp(y, -90.0, 90.0) : y);
    }
  }
  std::vector<double> dx = xs, dy = ys;
  toDisplay(dx, dy);
  // Degrees end at the world's edges; a warp into a projected display at
  // its area. A projected grid shown in its own system keeps its whole
  // footprint, whatever area the system is meant for.
  const std::optional<CRS>& shownIn = display_ ? display_ : source_;
  const std::optional<Rect> valid = shownIn && (!ownSystem_ || displayGeographic_) ? drawnArea(*shownIn) : std::nullopt;
  const auto inside = [&](double x, double y) {
    return std::isfinite(x) && std::isfinite(y) &&
           (!valid || (x >= valid->minX() && x <= valid->maxX() && y >= valid->minY() && y <= valid->maxY()));
  };
  Bounds b;
  std::vector<double> steps;
  const double cellX = grid_.width / static_cast<double>(kSteps), cellY = grid_.height / static_cast<double>(kSteps);
  for (int j = 0; j <= kSteps; ++j) {
    for (int i = 0; i <= kSteps; ++i) {
      const std::size_t k = static_cast<std::size_t>(j * (kSteps + 1) + i);
      if (!std::isfinite(dx[k]) || !std::isfinite(dy[k])) continue;
      // A warp's box is traced below: a lattice point alone on the world's
      // edge (a grid's west edge at 180°) would widen it by a band holding
      // no cell.
      if (!earth_) b.add(dx[k], dy[k]);
      if (!inside(dx[k], dy[k])) continue;
      const auto step = [&](std::size_t n, double cells) {
        if (!inside(dx[n], dy[n])) return;
        const double d = std::hypot(dx[n] - dx[k], dy[n] - dy[k]) / cells;
        // A step across the date line is no cell's size.
        if (std::isfinite(d) && d > 0 && (!valid || d * cells < valid->width / 4)) steps.push_back(d);
      };
      if (i < kSteps) step(k + 1, cellX);
      if (j < kSteps) step(k + kSteps + 1, cellY);
    }
  }
  // A footprint across the date line reaches the world's edge on both sides,
  // between lattice points.
  if (const std::optional<Rect> source = grid_.extent();
      sourceGeographic_ && source && std::floor((source->minX() + 180) / 360) != std::floor((source->maxX() + 180) / 360)) {
    std::vector<double> ex, ey;
    for (int j = 0; j <= kSteps; ++j) {
      const double y = std::clamp(source->minY() + source->height * j / kSteps, -90.0, 90.0);
      for (const double x : {180.0, -180.0}) {
        ex.push_back(x);
        ey.push_back(y);
      }
    }
    // Unwrapped: the world's two edges stay apart, each the picture's edge
    // exactly, where identify finds the edge cells.
    if (toDisplay_) toDisplay_->transform(ex, ey);
    const std::vector<std::int64_t> onEdge = earth_ ? cellsHeld(ex, ey) : std::vector<std::int64_t>{};
    for (std::size_t k = 0; k < ex.size(); ++k) {
      if (std::isfinite(ex[k]) && std::isfinite(ey[k]) && (!earth_ || onEdge[k] >= 0)) b.add(ex[k], ey[k]);
    }
  }
  if (earth_) {
    const Bounds edges = traced();
    if (!edges.empty()) {
      b.add(edges.minX, edges.minY);
      b.add(edges.maxX, edges.maxY);
    }
  }
  // A footprint around a pole shown in longitude and latitude reaches every
  // longitude up to the pole, between lattice points too.
  if (displayGeographic_ && toSource_) {
    for (const double pole : {90.0, -90.0}) {
      std::vector<double> px{0}, py{pole};
      toSource_->transform(px, py);
      if (!grid_.cellAt(px[0], py[0])) continue;
      b.add(-180, pole);
      b.add(180, pole);
    }
  }
  // The footprint within the system's area: a world raster in a polar
  // system ends where the system's area does, not at the far pole's
  // projection.
  // A footprint that meets the area only along its edge has nothing in
  // common with it.
  bool cut = false;
  if (valid && !b.empty()) {
    const Bounds whole = b;
    b.minX = std::max(b.minX, valid->minX());
    b.maxX = std::min(b.maxX, valid->maxX());
    b.minY = std::max(b.minY, valid->minY());
    b.maxY = std::min(b.maxY, valid->maxY());
    cut = (b.minX == b.maxX && whole.minX < whole.maxX) || (b.minY == b.maxY && whole.minY < whole.maxY);
    // A warp's box holds only positions that find a cell: one of no width
    // or height is a footprint meeting the area along its edge alone.
    cut = cut || (earth_ && !(b.minX < b.maxX && b.minY < b.maxY));
  }
  // A lattice coarser than the system's area (a globe's 7.5° steps over a
  // country) may have no two points inside it: the cell at the middle of
  // what is drawn gives the size.
  if (steps.empty() && valid && toSource_ && !b.empty() && !cut && b.minY <= b.maxY) {
    std::vector<double> mx{(b.minX + b.maxX) / 2}, my{(b.minY + b.maxY) / 2};
    toSource_->transform(mx, my);
    // A longitude names its place a turn on too: a 0–360° grid's cell at
    // 3.5° W is its column at 356.5°.
    if (const auto middle = cellOfSource(mx[0], my[0])) {
      const auto [column, row] = *middle;
      std::vector<double> cx, cy;
      for (const auto& [i, j] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{0, 1}}) {
        const auto [x, y] = grid_.at(static_cast<double>(column + i), static_cast<double>(row + j));
        cx.push_back(x);
        cy.push_back(y);
      }
      toDisplay(cx, cy);
      for (const std::size_t k : {std::size_t{1}, std::size_t{2}}) {
        const double d = std::hypot(cx[k] - cx[0], cy[k] - cy[0]);
        if (std::isfinite(d) && d > 0) steps.push_back(d);
      }
    }
  }
  if (b.empty() || cut || !(b.minY <= b.maxY) || steps.empty()) return std::nullopt;
  // The smaller cells: a cell cut by the date line or the system's edge
  // keeps at least half of itself on one side, and the picture's pixels,
  // half as large, find its centre there.
  const auto smaller = steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 10);
  std::nth_element(steps.begin(), smaller, steps.end());
  Rect extent = b.rect();
  double cell = *smaller / 2;
  // A lattice sees every cell only when its step is one cell; the footprint
  // reaches half a cell further than the outermost centres at most.
  if (!(extent.width > 0)) extent = Rect{extent.x - cell / 2, extent.y, cell, extent.height};
  if (!(extent.height > 0)) extent = Rect{extent.x, extent.y - cell / 2, extent.width, cell};
  return Frame{extent, cell};
}

const std::optional<Rect>& RasterView::drawnHeld() const {
  if (!drawn_) {
    std::optional<Rect> drawn = display_ ? drawnArea(*display_) : std::nullopt;
    if (drawn) {
      const double rounding = 1e-10 * (drawn->width + drawn->height);
      drawn = Rect{drawn->minX() - rounding, drawn->minY() - rounding, drawn->width + 2 * rounding, drawn->height + 2 * rounding};
    }
    drawn_.emplace(drawn);
  }
  return *drawn_;
}

Bounds RasterView::traced() const {
  Bounds b;
  if (!earth_ || !grid_.transform) return b;
  // A curve gives, for parameters t in [0, 1], positions in the source's
  // system: on the line itself, and a hair inside what it bounds, where
  // a position is tested (a grid's east and south edges, and the area's
  // parallels, hold no cell themselves).
  using Curve = std::function<void(const std::vector<double>& t, bool probe, std::vector<double>& x, std::vector<double>& y)>;
  std::vector<Curve> curves;
  const double w = grid_.width, h = grid_.height;
  // Further in than a cell's edge reaches by the closed rule.
  const double inW = 4 * std::max(w * 1e-9, 1e-7), inH = 4 * std::max(h * 1e-9, 1e-7);
  const auto gridEdge = [this, w, h, inW, inH](double c0, double r0, double dc, double dr, double ic, double ir) -> Curve {
    return [=, this](const std::vector<double>& t, bool probe, std::vector<double>& x, std::vector<double>& y) {
      x.resize(t.size());
      y.resize(t.size());
      for (std::size_t k = 0; k < t.size(); ++k) {
        // A probe keeps off the grid's corners too, where the edge beside
        // it holds no cell.
        const double off = probe ? 2 * std::max(inW / w, inH / h) : 0.0;
        const double along = std::clamp(t[k], off, 1 - off);
        const auto [gx, gy] = grid_.at(c0 + along * dc + (probe ? ic : 0), r0 + along * dr + (probe ? ir : 0));
        x[k] = gx;
        y[k] = sourceGeographic_ ? std::clamp(gy, -90.0, 90.0) : gy;
      }
    };
  };
  curves.push_back(gridEdge(0, 0, w, 0, 0, inH));
  curves.push_back(gridEdge(0, h, w, 0, 0, -inH));
  curves.push_back(gridEdge(0, 0, 0, h, inW, 0));
  curves.push_back(gridEdge(w, 0, 0, h, -inW, 0));
  // The area's edges, in the degrees the cut reads them in: the source's
  // own for a grid in degrees, else WGS 84's.
  std::shared_ptr<Reprojector> fromDegrees;
  if (!sourceGeographic_) {
    if (const std::optional<CRS> degrees = CRS::fromUserInput("EPSG:4326")) fromDegrees = Reprojector::make(*degrees, *source_);
  }
  // Inside the area by more than the hair its cut keeps from its parallels.
  constexpr double kInside = 1e-6;
  const auto areaEdge = [&](double lon0, double lat0, double dlon, double dlat, double ilon, double ilat) -> Curve {
    return [=, this](const std::vector<double>& t, bool probe, std::vector<double>& x, std::vector<double>& y) {
      x.resize(t.size());
      y.resize(t.size());
      for (std::size_t k = 0; k < t.size(); ++k) {
        x[k] = lon0 + t[k] * dlon + (probe ? ilon : 0);
        y[k] = lat0 + t[k] * dlat + (probe ? ilat : 0);
      }
      if (fromDegrees) {
        fromDegrees->transform(x, y);
      } else if (!sourceGeographic_) {
        std::fill(x.begin(), x.end(), kNaN);
      }
    };
  };
  // A meridian is probed further in than a grid's edge cells reach past
  // their edge by the closed rule: a grid whose edge lies on the seam would
  // else be found on the world's far side, a band of no cells away.
  const auto& g = *grid_.transform;
  const double cellSize = std::max({std::fabs(g[1]), std::fabs(g[2]), std::fabs(g[4]), std::fabs(g[5])});
  const double meridianInside =
      std::max(kInside, 4 * std::max(std::max(w, h) * 1e-9, 1e-7) * cellSize / (sourceGeographic_ ? 1.0 : 111320.0));
  const double south = earth_->south(), north = earth_->north();
  std::vector<EarthCut::Window> windows = earth_->windows();
  if (earth_->wholeTurn()) windows = {EarthCut::Window{-180, 180}};
  for (const EarthCut::Window& window : windows) {
    const double span = window.east - window.west;
    if (south > -90) curves.push_back(areaEdge(window.west, south, span, 0, 0, kInside));
    if (north < 90) curves.push_back(areaEdge(window.west, north, span, 0, 0, -kInside));
    if (!earth_->wholeTurn()) {
      curves.push_back(areaEdge(window.west, south, 0, north - south, meridianInside, 0));
      curves.push_back(areaEdge(window.east, south, 0, north - south, -meridianInside, 0));
    }
  }
  // Where a curve's positions lie in the display, and which of them find a
  // cell: the line's own, kept where the probe beside it finds one.
  struct Sample {
    std::vector<double> x, y, px, py;
    std::vector<bool> found;
  };
  // A probe inside the grid's own edge is in the grid, though a round trip
  // through two datums may bring it back a metre outside (PROJ chooses each
  // way's operation apart): it is found where the display's Earth holds it
  // and its place comes back within the datums' reach.
  const double datumsApart = kDatumsApart / (sourceGeographic_ ? 111320.0 : source_->metresPerUnit.value_or(1.0));
  // Only what the display's rectangle holds is drawn (Mercator's square
  // ends short of its area's rounded 85.06°): a grid's edge crossing the
  // square's top at a slant leaves it tens of kilometres from where it
  // meets 85.06°, and the frame ends where it leaves the square.
  const std::optional<Rect>& drawn = drawnHeld();
  const auto sample = [&](const Curve& curve, const std::vector<double>& t, bool onTheGrid) {
    Sample s;
    curve(t, false, s.x, s.y);
    toDisplay(s.x, s.y);
    std::vector<double> sx, sy;
    curve(t, true, sx, sy);
    s.px = sx;
    s.py = sy;
    toDisplay(s.px, s.py);
    const std::vector<std::int64_t> cells = cellsHeld(s.px, s.py);
    s.found.resize(t.size());
    std::vector<bool> held;
    std::vector<double> bx, by;
    if (onTheGrid) {
      held = earth_->onTheEarth(sx, sy);
      bx = s.px;
      by = s.py;
      if (toSource_) toSource_->transform(bx, by);
    }
    for (std::size_t k = 0; k < t.size(); ++k) {
      const bool finite = std::isfinite(s.x[k]) && std::isfinite(s.y[k]) && std::isfinite(s.px[k]) && std::isfinite(s.py[k]);
      const bool near = onTheGrid && held[k] && comesBack(sx[k], sy[k], bx[k], by[k], sourceGeographic_, datumsApart);
      s.found[k] = finite && (!drawn || holds(*drawn, s.px[k], s.py[k])) && (cells[k] >= 0 || near);
    }
    return s;
  };
  const auto addFound = [&](const Sample& s) {
    for (std::size_t k = 0; k < s.found.size(); ++k) {
      if (!s.found[k]) continue;
      // A line on the seam (a grid's edge at 180° in Web Mercator) converts
      // to the world's other side from the cells beside it: the probe's
      // place stands for it there.
      const double apart = std::hypot(s.x[k] - s.px[k], s.y[k] - s.py[k]);
      if (apart <= 1e-4 * (std::fabs(s.px[k]) + std::fabs(s.py[k])) + 1) {
        b.add(s.x[k], s.y[k]);
      } else {
        b.add(s.px[k], s.py[k]);
      }
    }
  };
  constexpr int kSteps = 1024, kFiner = 256, kHalvings = 48;
  std::vector<double> t(kSteps + 1);
  for (int k = 0; k <= kSteps; ++k) t[static_cast<std::size_t>(k)] = static_cast<double>(k) / kSteps;
  for (std::size_t c = 0; c < curves.size(); ++c) {
    const Curve& curve = curves[c];
    const bool onTheGrid = c < 4;
    const Sample s = sample(curve, t, onTheGrid);
    addFound(s);
    // Where the curve leaves what is shown: the last position found, halved
    // down to the arithmetic's noise (a corner of what is shown).
    std::vector<double> in, out;
    for (std::size_t k = 0; k + 1 < t.size(); ++k) {
      if (s.found[k] == s.found[k + 1]) continue;
      in.push_back(s.found[k] ? t[k] : t[k + 1]);
      out.push_back(s.found[k] ? t[k + 1] : t[k]);
    }
    for (int halving = 0; halving < kHalvings && !in.empty(); ++halving) {
      std::vector<double> mid(in.size());
      for (std::size_t k = 0; k < in.size(); ++k) mid[k] = (in[k] + out[k]) / 2;
      const Sample m = sample(curve, mid, onTheGrid);
      for (std::size_t k = 0; k < in.size(); ++k) (m.found[k] ? in[k] : out[k]) = mid[k];
    }
    if (!in.empty()) addFound(sample(curve, in, onTheGrid));
    // The curve's furthest found positions each way, sought again between
    // their neighbours: a parallel's crest lies between two samples.
    std::array<std::optional<std::size_t>, 4> furthest;
    const auto further = [&](std::optional<std::size_t>& kept, std::size_t k, const std::vector<double>& v, bool most) {
      if (!kept || (most ? v[k] > v[*kept] : v[k] < v[*kept])) kept = k;
    };
    for (std::size_t k = 0; k < t.size(); ++k) {
      if (!s.found[k]) continue;
      further(furthest[0], k, s.x, false);
      further(furthest[1], k, s.x, true);
      further(furthest[2], k, s.y, false);
      further(furthest[3], k, s.y, true);
    }
    std::vector<double> finer;
    for (const std::optional<std::size_t>& k : furthest) {
      if (!k) continue;
      const double from = t[*k > 0 ? *k - 1 : 0], to = t[std::min(*k + 1, t.size() - 1)];
      for (int j = 0; j <= kFiner; ++j) finer.push_back(from + (to - from) * j / kFiner);
    }
    if (!finer.empty()) addFound(sample(curve, finer, onTheGrid));
  }
  return b;
}

}  // namespace kestrow::data
