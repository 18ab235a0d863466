/*
 * Measures what a chart's series draw and turns coordinate lists from a source system into a
 * target one. `project` copies its input, converts the copy with `transform`, puts back the turns
 * a plane wrapped off with `carryAcrossTheSeam`, and then does the same for cell corners if the
 * centres form no regular grid. `carryEast` works on values already converted. The key's equality
 * and hash both work on the bits of the numbers, so that lists holding NaN can be looked up.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "charts/map_cell.h"
#include "data/map_chart_job.h"

namespace kestrow::data::mapchart {

namespace {

bool sameBits(const charts::Column::Values& va, const charts::Column::Values& vb) {
  const auto* a = va.numbers();
  const auto* b = vb.numbers();
  // One storage shared by both, or two columns without numbers, needs no comparison of contents.
  if (a == b) return true;
  if (!a || !b || a->size() != b->size()) return false;
  // An empty vector's data pointer may be null, which `memcmp` must not be given even for zero
  // bytes.
  return a->empty() || std::memcmp(a->data(), b->data(), a->size() * sizeof(double)) == 0;
}

// The order of calls changes the result, so x and y exchanged do not simply cancel out to the same
// hash.
std::size_t mix(std::size_t seed, std::size_t v) { return seed ^ (v + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2)); }

std::size_t bitsHash(const charts::Column::Values& values) {
  const auto* v = values.numbers();
  if (!v) return 0;
  return std::hash<std::string_view>{}(
      std::string_view(reinterpret_cast<const char*>(v->data()), v->size() * sizeof(double)));
}

// Cell sizes are compared and hashed by their bits, as the lists are: 0.0 and -0.0 count as
// different, and a NaN equals itself.
std::uint64_t bitsOf(double d) {
  std::uint64_t u;
  std::memcpy(&u, &d, sizeof u);
  return u;
}

}  // namespace

bool operator==(const Job::Key& a, const Job::Key& b) {
  return a.crs == b.crs && bitsOf(a.w) == bitsOf(b.w) && bitsOf(a.h) == bitsOf(b.h) && sameBits(a.x, b.x) &&
         sameBits(a.y, b.y);
}

// Covers the same five fields as `operator==`, read in the same way; a field compared differently
// there from how it is hashed here would make equal keys miss each other in `points`.
std::size_t Job::KeyHash::operator()(const Key& k) const {
  std::size_t h = std::hash<std::string>{}(k.crs);
  h = mix(h, bitsHash(k.x));
  h = mix(h, bitsHash(k.y));
  h = mix(h, std::hash<std::uint64_t>{}(bitsOf(k.w)));
  return mix(h, std::hash<std::uint64_t>{}(bitsOf(k.h)));
}

Bounds Job::bounds(const charts::ChartSpec& spec, const NumberLookup& numbers, const TextLookup& text,
                   std::vector<double>* xs, std::vector<double>* ys) {
  using Mark = charts::Series::Mark;
  Bounds b;
  // Both lists grow together, so that `xs[i]` and `ys[i]` stay one point when a caller asks for
  // both.
  const auto widen = [&](double x, double y) {
    b.widen(x, y);
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    if (xs) xs->push_back(x);
    if (ys) ys->push_back(y);
  };
  // Points come before rings whatever the order of the series, so the kept lists do not follow it.
  // Lists of unequal length are read as far as the shorter one.
  for (const auto& s : spec.series) {
    if (s.mark == Mark::polygon) continue;
    const auto* x = numbers(s.x);
    const auto* y = numbers(s.y);
    if (!x || !y) continue;
    const std::size_t n = std::min(x->size(), y->size());
    for (std::size_t i = 0; i < n; ++i) widen((*x)[i], (*y)[i]);
  }
  for (const auto& s : spec.series) {
    if (s.mark != Mark::polygon || !s.rings) continue;
    const auto* texts = text(*s.rings);
    if (!texts) continue;
    for (const auto& t : *texts) {
      if (!t || t->empty()) continue;
      const auto rings = Rings::read(std::string_view(*t));
      if (!rings) continue;
      for (const auto& polygon : rings->polygons) {
        for (const auto& ring : polygon) {
          for (const Point& p : ring) widen(p.x, p.y);
        }
      }
    }
  }
  return b;
}

void Job::transform(std::span<double> x, std::span<double> y, double scale, const Reprojector& by) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  // x values without a y partner have no point to convert.
  if (y.size() < x.size()) {
    // Done before the span is narrowed, since afterwards these values are out of reach and would
    // keep their source coordinates.
    for (std::size_t i = y.size(); i < x.size(); ++i) x[i] = nan;
    x = x.first(y.size());
  }
  const std::size_t n = x.size();
  y = y.first(n);
  if (scale != 1) {
    for (std::size_t i = 0; i < n; ++i) {
      x[i] *= scale;
      y[i] *= scale;
    }
  }
  // The reprojector already marks the points GDAL reports as failed; a
  // conversion that "succeeds" with an infinite value is a failure here too.
  by.transform(x, y);
  for (std::size_t i = 0; i < n; ++i) {
    if (!std::isfinite(x[i]) || !std::isfinite(y[i])) x[i] = y[i] = nan;
  }
}

// `lon` and `lat` are the source's degrees before conversion, and `x` is the converted list
// changed in place. The turns are asked for in one batch of latitudes, so `turns[k]` belongs to
// the point `carried[k]`; a point without a turn stays where it is.
void Job::carryAcrossTheSeam(std::span<const double> lon, std::span<const double> lat, std::span<double> x,
                             const Reprojector& by) {
  const std::size_t n = std::min({lon.size(), lat.size(), x.size()});
  std::vector<std::size_t> carried;
  for (std::size_t i = 0; i < n; ++i) {
    if (std::isfinite(x[i]) && std::isfinite(lat[i]) && std::fabs(lon[i]) > 180) carried.push_back(i);
  }
  if (carried.empty()) return;
  std::vector<double> lats;
  lats.reserve(carried.size());
  for (std::size_t i : carried) lats.push_back(lat[i]);
  const auto turns = MapDisplay::turnsAt(by, 0, lats);
  for (std::size_t k = 0; k < carried.size(); ++k) {
    if (!turns[k]) continue;
    const std::size_t i = carried[k];
    // Longitude 190 gives floor(370 / 360) = 1, one width east; -190 gives floor(-10 / 360) = -1,
    // one width west.
    x[i] += std::floor((lon[i] + 180) / 360) * turns[k]->width;
  }
}

// Longitudes -179 and 179 span 358 as they are and 2 once carried (181 and 179), so they are
// carried. With -170, 0 and 170 the carried span is still 190, more than half a turn, and the list
// is left alone. A list without finite values leaves `hi - lo` at minus infinity and is left alone
// too.
bool Job::carryEast(std::span<double> lon, const MapDisplay::Turn& turn) {
  double lo = INFINITY, hi = -INFINITY, eastLo = INFINITY, eastHi = -INFINITY;
  for (const double v : lon) {
    if (!std::isfinite(v)) continue;
    const double east = carried(v, turn) ? v + turn.width : v;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
    eastLo = std::min(eastLo, east);
    eastHi = std::max(eastHi, east);
  }
  // A set all round the world (a cap round a pole, a band) is no narrower
  // carried: only one that then lies within half a turn is carried.
  if (!(hi - lo > turn.width / 2) || !(eastHi - eastLo < hi - lo) || !(eastHi - eastLo <= turn.width / 2)) return false;
  for (double& v : lon) v += carried(v, turn) ? turn.width : 0;
  return true;
}

Job::Done Job::project(std::span<const double> x, std::span<const double> y, std::optional<CellSize> size,
                       double scale, const Reprojector& by, bool seam) {
  Done done;
  done.x.assign(x.begin(), x.end());
  done.y.assign(y.begin(), y.end());
  transform(done.x, done.y, scale, by);
  if (seam) carryAcrossTheSeam(x, y, done.x, by);
  if (!size) return done;
  // Cells square in the target system (a projected grid a run read in
  // longitude and latitude) are drawn there as the cells they are: corners
  // made from a size in the source would leave slivers between them.
  if (const auto grid = charts::MapCell::lattice(done.x, done.y)) {
    done.tiles = CellSize{grid->width.value_or(0), grid->height.value_or(0)};
    return done;
  }

  const std::size_t n = x.size();
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  // The four corners of cell i stand at 4i to 4i + 3. They start as NaN, so that a cell without a
  // finite centre keeps its place in the lists.
  std::vector<double> cx(4 * n, nan), cy(4 * n, nan);
  const double hw = size->w / 2, hh = size->h / 2;
  for (std::size_t i = 0; i < n; ++i) {
    const double px = x[i], py = i < y.size() ? y[i] : nan;
    if (!std::isfinite(px) || !std::isfinite(py)) continue;
    // Corners run from the upper left by way of the upper right: a cell of 2 by 1 centred on (10,
    // 50) gives (9, 50.5), (11, 50.5), (11, 49.5), (9, 49.5).
    const double xs[4] = {px - hw, px + hw, px + hw, px - hw};
    const double ys[4] = {py + hh, py + hh, py - hh, py - hh};
    for (std::size_t k = 0; k < 4; ++k) {
      cx[4 * i + k] = xs[k];
      cy[4 * i + k] = ys[k];
    }
  }
  // `transform` overwrites `cx` and `cy`, while the carrying needs the longitudes from before it.
  const std::vector<double> lon = seam ? cx : std::vector<double>();
  const std::vector<double> lat = seam ? cy : std::vector<double>();
  transform(cx, cy, scale, by);
  if (seam) carryAcrossTheSeam(lon, lat, cx, by);
  std::array<std::vector<double>, 8> corners;
  for (std::size_t k = 0; k < 4; ++k) {
    corners[2 * k].resize(n);
    corners[2 * k + 1].resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      corners[2 * k][i] = cx[4 * i + k];
      corners[2 * k + 1][i] = cy[4 * i + k];
    }
  }
  done.corners = std::move(corners);
  return done;
}

}  // namespace kestrow::data::mapchart
