#include "data/point_grid.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include <ogr_srs_api.h>

#include "data/data_source.h"
#include "data/earth_cut.h"
#include "data/layer.h"
#include "data/reprojector.h"

namespace kestrow::data {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double nearest(double v) { return std::round(v); }

struct Axis {
  double origin = 0;
  double step = 0;
  std::int64_t count = 0;
};

// The lattice one coordinate's values lie on, if any. Sorts `values`.
std::optional<Axis> axisOf(std::vector<double>& values) {
  std::sort(values.begin(), values.end());
  const double lo = values.front();
  const double hi = values.back();
  const double span = hi - lo;
  if (!(span > 0)) return std::nullopt;
  const double tolerance = std::max(span * 1e-7, std::max(std::fabs(lo), std::fabs(hi)) * 1e-10);

  std::vector<double> distinct{lo};
  for (double v : values) {
    if (v - distinct.back() > tolerance) distinct.push_back(v);
  }
  if (distinct.size() < 3) return std::nullopt;

  double smallest = std::numeric_limits<double>::infinity();
  for (std::size_t i = 1; i < distinct.size(); ++i) smallest = std::min(smallest, distinct[i] - distinct[i - 1]);
  double sum = 0;
  std::size_t count = 0;
  for (std::size_t i = 1; i < distinct.size(); ++i) {
    const double gap = distinct[i] - distinct[i - 1];
    if (gap < 1.5 * smallest) {
      sum += gap;
      ++count;
    }
  }
  const double typical = sum / static_cast<double>(count);
  const double n = nearest(span / typical);
  if (!(n < 1e9)) return std::nullopt;
  const double step = span / n;
  for (double p : distinct) {
    const double k = (p - lo) / step;
    if (!(std::fabs(k - nearest(k)) <= 0.1)) return std::nullopt;
  }
  return Axis{lo, step, static_cast<std::int64_t>(n) + 1};
}

// Where longitudes are read round a turn: the first value east of their
// widest gap, when it is clearly wider than the gap across the seam (a grid
// stored from 179.505° to 179.995° and from -179.995° to -179.505°); the
// values below it then lie a turn east. -∞ where they run on as stored.
double eastOfTheWidestGap(std::vector<double> values, double turn) {
  constexpr double kNone = -std::numeric_limits<double>::infinity();
  std::sort(values.begin(), values.end());
  const double acrossTheSeam = values.front() + turn - values.back();
  if (!(acrossTheSeam > 0)) return kNone;
  double widest = 0, at = kNone;
  for (std::size_t i = 1; i < values.size(); ++i) {
    if (values[i] - values[i - 1] > widest) {
      widest = values[i] - values[i - 1];
      at = values[i];
    }
  }
  // Half a gap more: a lattice whose seam gap is one of its own steps read
  // back with rounding stays as stored.
  return widest > 1.5 * acrossTheSeam ? at : kNone;
}

bool placedPoint(const Point& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

Point converted(const Reprojector& reprojector, Point p) {
  reprojector.transform(std::span<double>(&p.x, 1), std::span<double>(&p.y, 1));
  return p;
}

double apart(const Point& a, const Point& b) { return std::hypot(b.x - a.x, b.y - a.y); }

// A line converted point by point (`shown`, from `stored`), with points
// added where the display bends an edge away from its chord by more than
// `tolerance`: a cell beside a hemisphere's antipode is an arc along its
// rim, which a point every degree cuts short of the cell's own point.
std::vector<Point> followingTheDisplay(const std::vector<Point>& stored, const std::vector<Point>& shown,
                                       const Reprojector& reprojector, double tolerance) {
  std::vector<Point> out;
  out.reserve(shown.size());
  const auto forward = [&reprojector](Point p) { return converted(reprojector, p); };
  const std::function<void(Point, Point, Point, Point, int)> refine = [&](Point a, Point b, Point pa, Point pb,
                                                                          int depth) {
    if (depth == 0) return;
    const Point m{(a.x + b.x) / 2, (a.y + b.y) / 2};
    const Point pm = forward(m);
    if (!placedPoint(pm)) return;
    if (std::hypot(pm.x - (pa.x + pb.x) / 2, pm.y - (pa.y + pb.y) / 2) <= tolerance) return;
    refine(a, m, pa, pm, depth - 1);
    out.push_back(pm);
    refine(m, b, pm, pb, depth - 1);
  };
  for (std::size_t i = 0; i < shown.size(); ++i) {
    // Ten halvings: a thousandth of an edge, past which no display bends.
    if (i > 0 && placedPoint(shown[i - 1]) && placedPoint(shown[i]))
      refine(stored[i - 1], stored[i], shown[i - 1], shown[i], 10);
    out.push_back(shown[i]);
  }
  return out;
}

// Whether a rounded lattice position can index the axis.
bool onAxis(double position, std::int64_t count) { return position >= 0 && position < static_cast<double>(count); }

}  // namespace

PointGrid::Examination PointGrid::examine(std::span<const double> x, std::span<const double> y, double turn) {
  Examination e;
  const std::size_t n = std::min(x.size(), y.size());
  std::vector<double> xs, ys;
  xs.reserve(n);
  ys.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (std::isfinite(x[i]) && std::isfinite(y[i])) {
      xs.push_back(x[i]);
      ys.push_back(y[i]);
    }
  }
  e.points = static_cast<std::int64_t>(xs.size());
  if (e.points < 9) {
    e.rejected = "too few points";
    return e;
  }
  const double eastward = turn > 0 ? eastOfTheWidestGap(xs, turn) : -std::numeric_limits<double>::infinity();
  const auto along = [eastward, turn](double v) { return v < eastward ? v + turn : v; };
  for (double& v : xs) v = along(v);
  auto ax = axisOf(xs);
  auto ay = ax ? axisOf(ys) : std::nullopt;
  if (!ax || !ay) {
    e.rejected = "not on a lattice";
    return e;
  }
  xs = {};
  ys = {};
  e.cols = ax->count;
  e.rows = ay->count;
  // Both counts are below 1e9 + 1, so the product fits.
  const std::int64_t lattice = e.cols * e.rows;
  if (static_cast<double>(e.points) < 0.03 * static_cast<double>(e.cols) * static_cast<double>(e.rows)) {
    e.rejected = "sparse over its bounding box";
    e.fill = static_cast<double>(e.points) / static_cast<double>(lattice);
    return e;
  }
  // Cell indices are 32-bit; a lattice that large can only pass the fill test
  // with tens of millions of points and is not drawn as cells.
  if (lattice > std::numeric_limits<std::int32_t>::max()) {
    e.rejected = "not on a lattice";
    return e;
  }

  // The fill test bounds the lattice at about 34 cells per point.
  std::vector<std::int32_t> cellOf(n, -1);
  std::vector<std::uint8_t> occupied(static_cast<std::size_t>(lattice), 0);
  for (std::size_t i = 0; i < n; ++i) {
    if (!std::isfinite(x[i]) || !std::isfinite(y[i])) continue;
    const double c = nearest((along(x[i]) - ax->origin) / ax->step);
    const double r = nearest((y[i] - ay->origin) / ay->step);
    if (!onAxis(c, e.cols) || !onAxis(r, e.rows)) {
      e.rejected = "not on a lattice";
      return e;
    }
    const std::int64_t cell = static_cast<std::int64_t>(r) * e.cols + static_cast<std::int64_t>(c);
    cellOf[i] = static_cast<std::int32_t>(cell);
    occupied[static_cast<std::size_t>(cell)] = 1;
  }

  std::int64_t distinct = 0;
  std::int64_t neighbourSum = 0;
  for (std::int64_t r = 0; r < e.rows; ++r) {
    const std::uint8_t* row = occupied.data() + r * e.cols;
    for (std::int64_t c = 0; c < e.cols; ++c) {
      if (!row[c]) continue;
      ++distinct;
      if (c > 0 && row[c - 1]) neighbourSum += 2;
      if (r > 0 && row[c - e.cols]) neighbourSum += 2;
    }
  }
  e.distinct = distinct;
  e.fill = static_cast<double>(distinct) / static_cast<double>(lattice);
  e.neighbours = static_cast<double>(neighbourSum) / static_cast<double>(distinct);
  if (static_cast<double>(distinct) < 0.99 * static_cast<double>(e.points)) {
    e.rejected = "repeated locations";
  } else if (e.fill < 0.03) {
    e.rejected = "sparse over its bounding box";
  } else if (e.neighbours < 2.0) {
    e.rejected = "scattered over the lattice";
  } else {
    PointGrid g;
    g.cols = e.cols;
    g.rows = e.rows;
    g.originX = ax->origin;
    g.originY = ay->origin;
    g.dx = ax->step;
    g.dy = ay->step;
    g.cells = distinct;
    g.cellOf = std::move(cellOf);
    e.grid = std::move(g);
  }
  return e;
}

std::optional<PointGrid> PointGrid::detect(std::span<const Feature> features, double turn) {
  std::vector<double> x(features.size(), kNaN), y(features.size(), kNaN);
  for (std::size_t i = 0; i < features.size(); ++i) {
    const auto& parts = features[i].parts;
    if (parts.size() > 1) return std::nullopt;
    if (parts.empty()) continue;
    if (parts[0].size() != 1) return std::nullopt;
    x[i] = parts[0][0].x;
    y[i] = parts[0][0].y;
  }
  return examine(x, y, turn).grid;
}

std::array<Point, 4> PointGrid::latticeCorners(std::int32_t cell) const {
  const double c = static_cast<double>(cell % cols);
  const double r = static_cast<double>(cell / cols);
  const double x0 = originX + (2 * c - 1) / 2 * dx;
  const double x1 = originX + (2 * c + 1) / 2 * dx;
  const double y0 = originY + (2 * r - 1) / 2 * dy;
  const double y1 = originY + (2 * r + 1) / 2 * dy;
  return {Point{x0, y0}, Point{x1, y0}, Point{x1, y1}, Point{x0, y1}};
}

PointGrid PointGrid::projected(const Reprojector& reprojector, const EarthCut* cut, const std::vector<bool>& placed,
                               std::vector<bool>* undrawn) const {
  const std::size_t n = cellOf.size();
  std::vector<double> xs(4 * n, kNaN), ys(4 * n, kNaN);
  // Cells the cut parts or bends, with their pieces and the lines they are
  // outlined along in the source's coordinates until they convert with the
  // rest.
  struct Parted {
    std::size_t feature;
    std::vector<std::vector<Point>> rings;
    std::optional<std::vector<std::vector<Point>>> outline;
  };
  std::vector<Parted> parted;
  // A cell of degrees wider than one bends in a plane (most near a
  // hemisphere's rim or a world map's edge): its edges get a point every
  // degree, so that it holds its point where the plane puts it.
  const bool intoAPlane = OSRIsGeographic(reprojector.source()) && !OSRIsGeographic(reprojector.target());
  const bool bends = cut && (dx > 1 || dy > 1) && intoAPlane;
  // PROJ converts no longitude past ten radians (573°), so a cell of a grid
  // stored past it would lose its corners there: each cell is taken whole
  // turns back to the turn about 0°, where a plane draws it alike, and where
  // a map in degrees has its point (a lattice read round the turn runs past
  // 180° where its points are stored west of it).
  const bool inDegrees = OSRIsGeographic(reprojector.source());
  const auto cornersOf = [&](std::int32_t cell) {
    auto corners = latticeCorners(cell);
    if (!inDegrees) return corners;
    const double turns = 360 * std::round((corners[0].x + corners[2].x) / 2 / 360);
    for (Point& corner : corners) corner.x -= turns;
    return corners;
  };
  for (std::size_t i = 0; i < n; ++i) {
    if (cellOf[i] < 0 || (i < placed.size() && !placed[i])) continue;
    const auto corners = cornersOf(cellOf[i]);
    if (cut) {
      std::vector<Point> ring;
      for (std::size_t k = 0; k < 4; ++k) {
        const Point& a = corners[k];
        const Point& b = corners[(k + 1) % 4];
        const int steps = bends ? static_cast<int>(std::ceil(std::max(std::fabs(b.x - a.x), std::fabs(b.y - a.y)))) : 1;
        for (int s = 0; s < steps; ++s) {
          const double t = static_cast<double>(s) / steps;
          ring.push_back(Point{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)});
        }
      }
      ring.push_back(corners[0]);
      std::vector<std::vector<Point>> got = cut->cut({ring}, true);
      if (bends || got.size() != 1 || got[0] != ring) {
        auto outline = cut->outlineOf(got);
        parted.push_back(Parted{i, std::move(got), std::move(outline)});
        continue;
      }
    }
    for (std::size_t k = 0; k < 4; ++k) {
      xs[4 * i + k] = corners[k].x;
      ys[4 * i + k] = corners[k].y;
    }
  }
  const auto eachPoint = [&parted](const auto& each) {
    for (auto& p : parted) {
      for (auto& ring : p.rings) {
        for (Point& point : ring) each(point);
      }
      if (!p.outline) continue;
      for (auto& line : *p.outline) {
        for (Point& point : line) each(point);
      }
    }
  };
  eachPoint([&](const Point& p) {
    xs.push_back(p.x);
    ys.push_back(p.y);
  });
  const std::vector<Parted> stored = parted;
  reprojector.transform(xs, ys);
  PointGrid out = *this;
  out.pieces.clear();
  out.pieceOutlines.clear();
  std::vector<Point> q(4 * n);
  for (std::size_t j = 0; j < q.size(); ++j) q[j] = Point{xs[j], ys[j]};
  out.quads = std::move(q);
  std::size_t k = 4 * n;
  eachPoint([&](Point& p) {
    p = Point{xs[k], ys[k]};
    ++k;
  });
  Bounds drawn;
  for (std::size_t j = 0; j < xs.size(); ++j) {
    if (std::isfinite(xs[j]) && std::isfinite(ys[j])) drawn.add(xs[j], ys[j]);
  }
  const double tolerance = 1e-5 * std::max(drawn.maxX - drawn.minX, drawn.maxY - drawn.minY);
  // A cell with an edge across half the plane that a tear parts would be a
  // band across the map: it is left out, as its point is.
  std::vector<bool> tornHere(n, false);
  const double farApart = 0.5 * std::max(drawn.maxX - drawn.minX, drawn.maxY - drawn.minY);
  const auto tears = [&](const Point& a, const Point& b, const Point& pa, const Point& pb) {
    return placedPoint(pa) && placedPoint(pb) && apart(pa, pb) > farApart && tornApart(reprojector, a, b, pa, pb);
  };
  for (std::size_t i = 0; i < n; ++i) {
    if (cellOf[i] < 0 || !std::isfinite(xs[4 * i])) continue;
    const auto c = cornersOf(cellOf[i]);
    const auto corner = out.quads->begin() + static_cast<std::ptrdiff_t>(4 * i);
    for (std::size_t e = 0; e < 4 && !tornHere[i]; ++e)
      tornHere[i] = tears(c[e], c[(e + 1) % 4], corner[e], corner[(e + 1) % 4]);
    if (tornHere[i]) std::fill(corner, corner + 4, Point{kNaN, kNaN});
  }
  for (std::size_t j = 0; j < parted.size(); ++j) {
    bool tornCell = false;
    for (std::size_t r = 0; r < parted[j].rings.size() && !tornCell; ++r) {
      const auto& from = stored[j].rings[r];
      const auto& to = parted[j].rings[r];
      for (std::size_t k = 1; k < to.size() && !tornCell; ++k) tornCell = tears(from[k - 1], from[k], to[k - 1], to[k]);
    }
    if (tornCell) tornHere[parted[j].feature] = true;
  }
  if (cut && !OSRIsGeographic(reprojector.target())) {
    // A quadrilateral whose edges the display bends (Mollweide's meridians
    // near a pole) would miss its own point: it is drawn along them.
    std::vector<double> mx(4 * n, kNaN), my(4 * n, kNaN);
    for (std::size_t i = 0; i < n; ++i) {
      if (cellOf[i] < 0 || !std::isfinite(xs[4 * i])) continue;
      const auto corners = cornersOf(cellOf[i]);
      for (std::size_t e = 0; e < 4; ++e) {
        mx[4 * i + e] = (corners[e].x + corners[(e + 1) % 4].x) / 2;
        my[4 * i + e] = (corners[e].y + corners[(e + 1) % 4].y) / 2;
      }
    }
    reprojector.transform(mx, my);
    for (std::size_t i = 0; i < n; ++i) {
      const auto corner = out.quads->begin() + static_cast<std::ptrdiff_t>(4 * i);
      if (cellOf[i] < 0 || !std::all_of(corner, corner + 4, placedPoint)) continue;
      bool bent = false;
      for (std::size_t e = 0; e < 4 && !bent; ++e) {
        const Point& a = corner[e];
        const Point& b = corner[(e + 1) % 4];
        bent = !std::isfinite(mx[4 * i + e]) ||
               std::hypot(mx[4 * i + e] - (a.x + b.x) / 2, my[4 * i + e] - (a.y + b.y) / 2) > tolerance;
      }
      if (!bent) continue;
      const auto c = cornersOf(cellOf[i]);
      const std::vector<Point> stored{c[0], c[1], c[2], c[3], c[0]};
      const std::vector<Point> shown{corner[0], corner[1], corner[2], corner[3], corner[0]};
      out.pieces.emplace(static_cast<std::int64_t>(i),
                         std::vector<std::vector<Point>>{followingTheDisplay(stored, shown, reprojector, tolerance)});
      std::fill(corner, corner + 4, Point{kNaN, kNaN});
    }
  }
  if (!parted.empty()) {
    for (std::size_t j = 0; j < parted.size(); ++j) {
      if (tornHere[parted[j].feature]) continue;
      for (std::size_t r = 0; r < parted[j].rings.size(); ++r)
        parted[j].rings[r] = followingTheDisplay(stored[j].rings[r], parted[j].rings[r], reprojector, tolerance);
      if (!parted[j].outline) continue;
      for (std::size_t r = 0; r < parted[j].outline->size(); ++r)
        (*parted[j].outline)[r] = followingTheDisplay((*stored[j].outline)[r], (*parted[j].outline)[r], reprojector, tolerance);
    }
  }
  // A corner the display cannot place (a hemisphere's antipode, which it
  // spreads round its whole rim) is left out of the cell, which is drawn
  // from the others rather than round the map or not at all.
  const auto placedOnly = [](std::vector<std::vector<Point>>& parts, bool rings) {
    for (auto& part : parts) {
      std::erase_if(part, [](const Point& p) { return !std::isfinite(p.x) || !std::isfinite(p.y); });
      if (rings && !part.empty() && part.front() != part.back()) part.push_back(part.front());
    }
    std::erase_if(parts, [rings](const std::vector<Point>& part) { return part.size() < (rings ? 4u : 2u); });
  };
  if (cut) {
    for (std::size_t i = 0; i < n; ++i) {
      const auto corner = out.quads->begin() + static_cast<std::ptrdiff_t>(4 * i);
      if (std::all_of(corner, corner + 4, [](const Point& p) { return std::isfinite(p.x) && std::isfinite(p.y); }))
        continue;
      if (cellOf[i] < 0 || (i < placed.size() && !placed[i])) continue;
      std::vector<std::vector<Point>> ring{{corner[0], corner[1], corner[2], corner[3], corner[0]}};
      std::fill(corner, corner + 4, Point{kNaN, kNaN});
      placedOnly(ring, true);
      if (!ring.empty()) out.pieces.emplace(static_cast<std::int64_t>(i), std::move(ring));
    }
  }
  for (auto& p : parted) {
    if (tornHere[p.feature]) continue;
    // A cell the display has no place for is left out, as its point is.
    placedOnly(p.rings, true);
    std::vector<std::vector<Point>> shown = cut->within(p.rings, true);
    placedOnly(shown, true);
    if (shown.empty()) continue;
    const auto feature = static_cast<std::int64_t>(p.feature);
    out.pieces.emplace(feature, std::move(shown));
    if (!p.outline) continue;
    placedOnly(*p.outline, false);
    std::vector<std::vector<Point>> lines = cut->within(*p.outline, false);
    placedOnly(lines, false);
    out.pieceOutlines.emplace(feature, std::move(lines));
  }
  if (undrawn) {
    undrawn->assign(n, false);
    for (std::size_t i = 0; i < n; ++i) {
      const auto feature = static_cast<std::int64_t>(i);
      if (cellOf[i] >= 0 && (i >= placed.size() || placed[i]) && !out.pieces.contains(feature) && !out.corners(feature))
        (*undrawn)[i] = true;
    }
  }
  return out;
}

std::optional<std::array<Point, 4>> PointGrid::corners(std::int64_t feature) const {
  const std::int32_t cell = cellOf[static_cast<std::size_t>(feature)];
  if (cell < 0) return std::nullopt;
  if (!quads) return latticeCorners(cell);
  std::array<Point, 4> out;
  for (std::size_t k = 0; k < 4; ++k) {
    out[k] = (*quads)[4 * static_cast<std::size_t>(feature) + k];
    if (!std::isfinite(out[k].x) || !std::isfinite(out[k].y)) return std::nullopt;
  }
  return out;
}

std::vector<std::vector<Point>> PointGrid::rings(std::int64_t feature) const {
  if (const auto found = pieces.find(feature); found != pieces.end()) return found->second;
  const auto c = corners(feature);
  if (!c) return {};
  return {{(*c)[0], (*c)[1], (*c)[2], (*c)[3], (*c)[0]}};
}

std::vector<std::vector<Point>> PointGrid::outline(std::int64_t feature) const {
  if (const auto found = pieceOutlines.find(feature); found != pieceOutlines.end()) return found->second;
  return rings(feature);
}

std::optional<Rect> PointGrid::cellBounds(std::int64_t feature) const {
  Bounds b;
  for (const auto& ring : rings(feature)) {
    for (const auto& p : ring) b.add(p.x, p.y);
  }
  if (b.rect().isNull()) return std::nullopt;
  return b.rect();
}

Rect PointGrid::bounds() const {
  if (!quads) {
    return Rect{originX - dx / 2, originY - dy / 2, static_cast<double>(cols) * dx, static_cast<double>(rows) * dy};
  }
  Bounds b;
  for (const auto& p : *quads) {
    if (std::isfinite(p.x) && std::isfinite(p.y)) b.add(p.x, p.y);
  }
  for (const auto& [feature, rings] : pieces) {
    for (const auto& ring : rings) {
      for (const auto& p : ring) b.add(p.x, p.y);
    }
  }
  return b.rect();
}

namespace {

// Whether p lies in the quadrilateral: every non-zero edge cross product has
// one sign (a point on an edge's line agrees with either).
bool contains(const std::array<Point, 4>& q, Point p) {
  bool positive = false, negative = false;
  for (std::size_t k = 0; k < 4; ++k) {
    const Point& a = q[k];
    const Point& b = q[(k + 1) % 4];
    const double cross = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
    if (cross > 0) positive = true;
    if (cross < 0) negative = true;
  }
  return !(positive && negative);
}

// Whether p lies inside the rings, counted even-odd.
bool insideRings(const std::vector<std::vector<Point>>& rings, Point p) {
  bool in = false;
  for (const auto& ring : rings) {
    for (std::size_t a = 0, b = ring.size() - 1; a < ring.size(); b = a++) {
      if ((ring[a].y > p.y) != (ring[b].y > p.y) &&
          p.x < (ring[b].x - ring[a].x) * (p.y - ring[a].y) / (ring[b].y - ring[a].y) + ring[a].x)
        in = !in;
    }
  }
  return in;
}

}  // namespace

std::vector<std::int64_t> PointGrid::features(Point at) const {
  std::vector<std::int64_t> out;
  const auto n = static_cast<std::int64_t>(cellOf.size());
  if (!quads) {
    const double c = nearest((at.x - originX) / dx);
    const double r = nearest((at.y - originY) / dy);
    if (!onAxis(c, cols) || !onAxis(r, rows)) return out;
    const std::int64_t cell = static_cast<std::int64_t>(r) * cols + static_cast<std::int64_t>(c);
    for (std::int64_t i = n - 1; i >= 0; --i) {
      if (cellOf[static_cast<std::size_t>(i)] == cell) out.push_back(i);
    }
    return out;
  }
  for (std::int64_t i = n - 1; i >= 0; --i) {
    if (const auto found = pieces.find(i); found != pieces.end()) {
      if (insideRings(found->second, at)) out.push_back(i);
      continue;
    }
    auto q = corners(i);
    if (q && contains(*q, at)) out.push_back(i);
  }
  return out;
}

CGImageRef PointGrid::image(const RGB& fill, const std::optional<std::vector<std::optional<RGB>>>& colors) const {
  if (quads || cols <= 0 || rows <= 0) return nullptr;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows) * 4, 0);
  const auto fillBytes = fill.bytes();
  for (std::size_t i = 0; i < cellOf.size(); ++i) {
    const std::int32_t k = cellOf[i];
    if (k < 0) continue;
    std::array<std::uint8_t, 3> c = fillBytes;
    if (colors) {
      // A shorter list than the features leaves the rest of the cells alone.
      if (i >= colors->size() || !(*colors)[i]) continue;
      c = (*colors)[i]->bytes();
    }
    const std::int64_t col = k % cols, row = k / cols;
    const std::size_t at = static_cast<std::size_t>(((rows - 1 - row) * cols + col) * 4);
    bytes[at] = c[0];
    bytes[at + 1] = c[1];
    bytes[at + 2] = c[2];
    bytes[at + 3] = 255;
  }
  return DataSource::makeImage(std::move(bytes), cols, rows);
}

}  // namespace kestrow::data
