/*
 * Cuts polygons, lines and points down to a rectangle or to mask polygons and copies what survives
 * into new GDAL geometries. For a rectangle, polygons and lines are unpacked into plain vectors,
 * cut there and rebuilt, while points are only tested and then cloned. Mask intersection and
 * repair are left to the geometry engine, whose mixed results are sifted for the one wanted part
 * type. Cutting and filtering give null rather than an empty geometry, so callers must test the
 * handle.
 */
#include "data/geometry_clipping.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrow::data {

using P = Geometry::P;
using GRect = Geometry::Rect;

GRect Geometry::Rect::bounding(const std::vector<P>& points) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  if (points.empty()) return GRect{kNaN, kNaN, kNaN, kNaN};
  GRect r{points[0].x, points[0].y, points[0].x, points[0].y};
  for (const P& p : points) {
    r.xmin = std::min(r.xmin, p.x);
    r.xmax = std::max(r.xmax, p.x);
    r.ymin = std::min(r.ymin, p.y);
    r.ymax = std::max(r.ymax, p.y);
  }
  return r;
}

std::vector<P> Geometry::points(OGRGeometryH geometry) {
  std::vector<P> out;
  const int n = OGR_G_GetPointCount(geometry);
  out.reserve(static_cast<std::size_t>(std::max(n, 0)));
  for (int i = 0; i < n; ++i) out.push_back(P{OGR_G_GetX(geometry, i), OGR_G_GetY(geometry, i)});
  return out;
}

namespace {

void collectPolygons(OGRGeometryH g, Geometry::Polygons& out) {
  // Owns the linear copy until the recursion below is done, because g and its members then point
  // into it.
  GeometryHandle linear;
  if (OGR_GT_IsNonLinear(OGR_G_GetGeometryType(g))) {
    linear.reset(OGR_G_GetLinearGeometry(g, 0, nullptr));
    if (linear) g = linear.get();
  }
  const OGRwkbGeometryType type = OGR_GT_Flatten(OGR_G_GetGeometryType(g));
  if (type == wkbMultiPolygon || type == wkbGeometryCollection) {
    for (int i = 0; i < OGR_G_GetGeometryCount(g); ++i) {
      if (OGRGeometryH member = OGR_G_GetGeometryRef(g, i)) collectPolygons(member, out);
    }
  } else if (type == wkbPolygon) {
    Geometry::Polygon polygon;
    for (int i = 0; i < OGR_G_GetGeometryCount(g); ++i) polygon.push_back(Geometry::points(OGR_G_GetGeometryRef(g, i)));
    if (!polygon.empty() && polygon[0].size() >= 4) out.push_back(std::move(polygon));
  }
}

enum class Side { left, right, bottom, top };

bool inside(const P& p, Side side, const GRect& r) {
  switch (side) {
    case Side::left: return p.x >= r.xmin;
    case Side::right: return p.x <= r.xmax;
    case Side::bottom: return p.y >= r.ymin;
    case Side::top: return p.y <= r.ymax;
  }
  return false;
}

// Products first, then the division, then the start coordinate: this order
// fixes the rounding.
P crossing(const P& s, const P& e, Side side, const GRect& r) {
  // Called only when s and e lie on different sides of the line, so the divisor is not zero. The
  // cut coordinate is copied from the rectangle, which puts the new point exactly on that side.
  // From (0, 0) to (20, 7) with xmin 5, y is 7 × 5 / 20 + 0 = 1.75.
  switch (side) {
    case Side::left: return P{r.xmin, (e.y - s.y) * (r.xmin - s.x) / (e.x - s.x) + s.y};
    case Side::right: return P{r.xmax, (e.y - s.y) * (r.xmax - s.x) / (e.x - s.x) + s.y};
    case Side::bottom: return P{(e.x - s.x) * (r.ymin - s.y) / (e.y - s.y) + s.x, r.ymin};
    case Side::top: return P{(e.x - s.x) * (r.ymax - s.y) / (e.y - s.y) + s.x, r.ymax};
  }
  return s;
}

}  // namespace

Geometry::Polygons Geometry::polygons(OGRGeometryH geometry) {
  Polygons out;
  if (geometry) collectPolygons(geometry, out);
  return out;
}

GeometryHandle Geometry::multiPolygon(const Polygons& polygons) {
  GeometryHandle multi(OGR_G_CreateGeometry(wkbMultiPolygon));
  for (const auto& polygon : polygons) {
    OGRGeometryH p = OGR_G_CreateGeometry(wkbPolygon);
    for (const auto& ring : polygon) {
      OGRGeometryH r = OGR_G_CreateGeometry(wkbLinearRing);
      for (const P& pt : ring) OGR_G_AddPoint_2D(r, pt.x, pt.y);
      // Adding directly hands the ring to the polygon, and below the polygon to the multi-polygon,
      // so neither may be destroyed here. Rings are written as given and must already be closed.
      OGR_G_AddGeometryDirectly(p, r);
    }
    OGR_G_AddGeometryDirectly(multi.get(), p);
  }
  return multi;
}

// Cuts the open ring by one side after another, each pass feeding the next, then tidies and closes
// it. For (0,0), (10,0), (10,10), (0,10) and a rectangle from 5 to 20, the left side leaves (5,0),
// (10,0), (10,10), (5,10), and the bottom turns that into (5,5), (10,5), (10,10), (5,10). A
// concave shape that falls apart still gives one ring, joined along the border.
std::optional<Geometry::Ring> Geometry::clipRing(const Ring& ring, const GRect& rect) {
  if (ring.empty()) return std::nullopt;
  // The last point repeats the first and is left off; an unclosed ring would lose a real corner
  // here.
  std::vector<P> input(ring.begin(), ring.end() - 1);
  std::vector<P> output;
  for (Side side : {Side::left, Side::right, Side::bottom, Side::top}) {
    if (input.empty()) return std::nullopt;
    output.clear();
    // Starting from the last point covers the edge that closes the ring.
    P s = input.back();
    for (const P& e : input) {
      if (inside(e, side, rect)) {
        if (!inside(s, side, rect)) output.push_back(crossing(s, e, side, rect));
        output.push_back(e);
      } else if (inside(s, side, rect)) {
        output.push_back(crossing(s, e, side, rect));
      }
      s = e;
    }
    std::swap(input, output);
  }
  Ring merged;
  merged.reserve(input.size() + 1);
  for (const P& p : input) {
    if (merged.empty() || !(merged.back() == p)) merged.push_back(p);
  }
  if (merged.size() < 2) return std::nullopt;
  // The loop compares neighbours only, so the wrap from last to first needs its own check.
  if (merged.front() == merged.back()) merged.pop_back();
  if (merged.size() < 3) return std::nullopt;
  // Shoelace sum, twice the signed area: the 5 by 5 square above gives −25 + 50 + 50 − 25 = 50.
  // The sign is not used, so both directions pass; an exact 0, as for a ring flattened onto a
  // side, is dropped.
  double sum = 0;
  for (std::size_t i = 0; i < merged.size(); ++i) {
    const P& a = merged[i];
    const P& b = merged[(i + 1) % merged.size()];
    sum += a.x * b.y - b.x * a.y;
  }
  if (sum == 0) return std::nullopt;
  merged.push_back(merged.front());
  return merged;
}

GeometryHandle Geometry::clipPolygons(OGRGeometryH geometry, const GRect& rect) {
  Polygons kept;
  for (const auto& polygon : polygons(geometry)) {
    if (polygon.empty()) continue;
    auto exterior = clipRing(polygon[0], rect);
    if (!exterior) continue;
    Polygon clipped{std::move(*exterior)};
    for (std::size_t h = 1; h < polygon.size(); ++h) {
      if (auto hole = clipRing(polygon[h], rect)) clipped.push_back(std::move(*hole));
    }
    kept.push_back(std::move(clipped));
  }
  if (kept.empty()) return nullptr;
  return multiPolygon(kept);
}

// Narrows the stretch t0 to t1 of a + t(b − a) against left, right, bottom and top in turn. From
// (−10, 5) to (20, 5) in a square from 0 to 10, the left side gives t0 = 10 / 30 and the right t1
// = 20 / 30, so the ends are (0, 5) and (10, 5). A mere touch gives two equal ends.
std::optional<std::pair<P, P>> Geometry::segment(P a, P b, const GRect& rect) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {a.x - rect.xmin, rect.xmax - a.x, a.y - rect.ymin, rect.ymax - a.y};
  double t0 = 0, t1 = 1;
  for (int k = 0; k < 4; ++k) {
    if (p[k] == 0) {
      if (q[k] < 0) return std::nullopt;
      continue;
    }
    const double r = q[k] / p[k];
    // A negative p heads inwards past this side and can only raise t0; a positive one heads
    // outwards and can only lower t1.
    if (p[k] < 0) {
      if (r > t1) return std::nullopt;
      if (r > t0) t0 = r;
    } else {
      if (r < t0) return std::nullopt;
      if (r < t1) t1 = r;
    }
  }
  const auto at = [&](double t) {
    // Untouched ends come back bit for bit, which clipLine relies on when it compares them.
    // Computed ends are clamped against rounding, which needs xmin <= xmax and ymin <= ymax.
    if (t == 0) return a;
    if (t == 1) return b;
    return P{std::clamp(a.x + t * dx, rect.xmin, rect.xmax), std::clamp(a.y + t * dy, rect.ymin, rect.ymax)};
  };
  return std::make_pair(at(t0), at(t1));
}

// Walks the segments and keeps one piece open as long as each cut segment reaches its own b and
// the next starts there. A piece of a single point is only a touch and is not passed on.
void Geometry::clipLine(const std::vector<P>& line, const GRect& rect, std::vector<std::vector<P>>& pieces) {
  std::vector<P> piece;
  const auto finish = [&] {
    if (piece.size() >= 2) pieces.push_back(std::move(piece));
    piece.clear();
  };
  for (std::size_t i = 0; i + 1 < line.size(); ++i) {
    const P& a = line[i];
    const P& b = line[i + 1];
    auto s = segment(a, b, rect);
    if (!s) {
      finish();
      continue;
    }
    if (piece.empty() || !(piece.back() == s->first)) {
      finish();
      piece.push_back(s->first);
    }
    if (!(s->second == piece.back())) piece.push_back(s->second);
    // Ending short of b means the line left the rectangle here, so what follows starts a new
    // piece.
    if (!(s->second == b)) finish();
  }
  finish();
}

namespace {

void collectLines(OGRGeometryH g, const GRect& rect, std::vector<std::vector<P>>& pieces) {
  const OGRwkbGeometryType type = OGR_GT_Flatten(OGR_G_GetGeometryType(g));
  if (type == wkbLineString || type == wkbLinearRing) {
    Geometry::clipLine(Geometry::points(g), rect, pieces);
    return;
  }
  for (int i = 0; i < OGR_G_GetGeometryCount(g); ++i) {
    if (OGRGeometryH member = OGR_G_GetGeometryRef(g, i)) collectLines(member, rect, pieces);
  }
}

}  // namespace

GeometryHandle Geometry::clipLines(OGRGeometryH geometry, const GRect& rect) {
  std::vector<std::vector<P>> pieces;
  if (geometry) collectLines(geometry, rect, pieces);
  if (pieces.empty()) return nullptr;
  GeometryHandle multi(OGR_G_CreateGeometry(wkbMultiLineString));
  for (const auto& piece : pieces) {
    OGRGeometryH line = OGR_G_CreateGeometry(wkbLineString);
    for (const P& p : piece) OGR_G_AddPoint_2D(line, p.x, p.y);
    OGR_G_AddGeometryDirectly(multi.get(), line);
  }
  return multi;
}

// Casts a ray to the right and flips at each edge it crosses, over all rings together. In a square
// from 0 to 10 with a hole from 4 to 6, the ray from (5, 5) meets x = 6 and x = 10, two flips, so
// the point is outside.
bool Geometry::contains(const Polygon& polygon, P point) {
  bool in = false;
  for (const Ring& ring : polygon) {
    for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
      const P& f = ring[i];
      const P& g = ring[i + 1];
      if ((point.y - f.y) * (g.x - f.x) - (point.x - f.x) * (g.y - f.y) == 0 && point.x >= std::min(f.x, g.x) &&
          point.x <= std::max(f.x, g.x) && point.y >= std::min(f.y, g.y) && point.y <= std::max(f.y, g.y)) {
        return true;
      }
      // A vertex at the ray's height is counted for only one of two edges passing upwards or
      // downwards through it. A horizontal edge fails the first test, so the divisor is not zero.
      if ((point.y < f.y) != (point.y < g.y) && point.x < f.x + (point.y - f.y) * (g.x - f.x) / (g.y - f.y)) in = !in;
    }
  }
  return in;
}

namespace {

template <typename Inside>
GeometryHandle keepPoints(OGRGeometryH geometry, Inside&& inside) {
  if (OGR_GT_Flatten(OGR_G_GetGeometryType(geometry)) == wkbPoint) {
    if (!inside(P{OGR_G_GetX(geometry, 0), OGR_G_GetY(geometry, 0)})) return nullptr;
    return GeometryHandle(OGR_G_Clone(geometry));
  }
  // Created with the source's own type so that heights survive; only x and y enter the test.
  GeometryHandle out(OGR_G_CreateGeometry(OGR_G_GetGeometryType(geometry)));
  bool added = false;
  for (int i = 0; i < OGR_G_GetGeometryCount(geometry); ++i) {
    OGRGeometryH member = OGR_G_GetGeometryRef(geometry, i);
    if (!member || OGR_G_IsEmpty(member)) continue;
    if (inside(P{OGR_G_GetX(member, 0), OGR_G_GetY(member, 0)})) {
      OGR_G_AddGeometry(out.get(), member);
      added = true;
    }
  }
  if (!added) return nullptr;
  return out;
}

}  // namespace

GeometryHandle Geometry::points(OGRGeometryH geometry, const Polygons& polygons, const std::vector<GRect>& boxes,
                                const std::optional<GRect>& rect) {
  return keepPoints(geometry, [&](const P& p) {
    if (rect) return rect->holds(p);
    for (std::size_t i = 0; i < polygons.size() && i < boxes.size(); ++i) {
      if (boxes[i].holds(p) && contains(polygons[i], p)) return true;
    }
    return false;
  });
}

GeometryHandle Geometry::points(OGRGeometryH geometry, const Polygons& polygons, const BoxIndex& index) {
  return keepPoints(geometry, [&](const P& p) {
    // The index gives back positions in the box list it was built from, so polygons must have the
    // same order and length.
    return index.any(p, [&](std::uint32_t i) { return contains(polygons[i], p); });
  });
}

namespace {

// Descends through nested collections and copies the single parts of the wanted type; other kinds,
// such as points, fall away.
void keepParts(OGRGeometryH part, OGRwkbGeometryType wanted, OGRGeometryH into) {
  const OGRwkbGeometryType type = OGR_GT_Flatten(OGR_G_GetGeometryType(part));
  if (type == wanted) {
    OGR_G_AddGeometry(into, part);
  } else if (OGR_GT_IsSubClassOf(type, wkbGeometryCollection)) {
    for (int i = 0; i < OGR_G_GetGeometryCount(part); ++i) {
      if (OGRGeometryH member = OGR_G_GetGeometryRef(part, i)) keepParts(member, wanted, into);
    }
  }
}

}  // namespace

GeometryHandle Geometry::intersection(OGRGeometryH geometry, OGRGeometryH mask, GeometryKind kind,
                                      OGRPreparedGeometryH prepared) {
  // The prepared form serves only this first test and must come from the same mask, which the
  // intersection below still needs.
  const bool meets = prepared ? OGRPreparedGeometryIntersects(prepared, geometry) : OGR_G_Intersects(geometry, mask);
  if (!meets) return nullptr;
  GeometryHandle shared(OGR_G_Intersection(geometry, mask));
  if (!shared) return nullptr;
  const bool polygons = kind == GeometryKind::polygon;
  GeometryHandle out(OGR_G_CreateGeometry(polygons ? wkbMultiPolygon : wkbMultiLineString));
  keepParts(shared.get(), polygons ? wkbPolygon : wkbLineString, out.get());
  // A polygon that only touches the mask meets it but shares just a line or a point, so no polygon
  // is left.
  if (OGR_G_GetGeometryCount(out.get()) == 0) return nullptr;
  return out;
}

GeometryHandle Geometry::madeValid(OGRGeometryH geometry) {
  GeometryHandle made(OGR_G_MakeValid(geometry));
  if (!made) return nullptr;
  GeometryHandle out(OGR_G_CreateGeometry(wkbMultiPolygon));
  keepParts(made.get(), wkbPolygon, out.get());
  const int parts = OGR_G_GetGeometryCount(out.get());
  // Polygons that the engine gave apart but that share an edge would make an
  // invalid multi-polygon once gathered.
  if (parts == 0 || !OGR_G_IsValid(out.get())) return nullptr;
  // A multi-polygon keeps its type even with one part. The part belongs to out, hence the clone.
  if (parts == 1 && OGR_GT_Flatten(OGR_G_GetGeometryType(geometry)) == wkbPolygon) {
    return GeometryHandle(OGR_G_Clone(OGR_G_GetGeometryRef(out.get(), 0)));
  }
  return out;
}

// --- the packed R-tree ---

namespace {

// Halving first keeps two very large sides from overflowing when added.
double centre(double a, double b) { return a / 2 + b / 2; }

GRect unite(const GRect& a, const GRect& b) {
  return GRect{std::min(a.xmin, b.xmin), std::min(a.ymin, b.ymin), std::max(a.xmax, b.xmax), std::max(a.ymax, b.ymax)};
}

}  // namespace

// Packs the boxes level by level from the leaves up. With 100 boxes there are 7 leaves, so 3
// slices of 48, 48 and 4 boxes, and the 7 leaves fit under one root.
Geometry::BoxIndex::BoxIndex(const std::vector<GRect>& boxes) {
  for (std::uint32_t i = 0; i < boxes.size(); ++i) {
    const GRect& b = boxes[i];
    // A box with a NaN side holds no point.
    if (b.xmin <= b.xmax && b.ymin <= b.ymax) items_.push_back(i);
  }
  if (items_.empty()) return;
  // Sort-tile-recursive packing: slices by x centre, each slice by y centre.
  const std::size_t n = items_.size();
  const auto cx = [&](std::uint32_t i) { return centre(boxes[i].xmin, boxes[i].xmax); };
  const auto cy = [&](std::uint32_t i) { return centre(boxes[i].ymin, boxes[i].ymax); };
  std::sort(items_.begin(), items_.end(), [&](std::uint32_t a, std::uint32_t b) {
    return cx(a) != cx(b) ? cx(a) < cx(b) : a < b;
  });
  const std::size_t leaves = (n + kFanout - 1) / kFanout;
  const auto slices = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(leaves))));
  const std::size_t perSlice = slices * kFanout;
  for (std::size_t start = 0; start < n; start += perSlice) {
    const auto end = items_.begin() + static_cast<std::ptrdiff_t>(std::min(n, start + perSlice));
    std::sort(items_.begin() + static_cast<std::ptrdiff_t>(start), end, [&](std::uint32_t a, std::uint32_t b) {
      return cy(a) != cy(b) ? cy(a) < cy(b) : a < b;
    });
  }
  itemBoxes_.reserve(n);
  for (std::uint32_t i : items_) itemBoxes_.push_back(boxes[i]);

  std::vector<Node> level;
  for (std::size_t start = 0; start < n; start += kFanout) {
    Node node{itemBoxes_[start], static_cast<std::uint32_t>(start),
              static_cast<std::uint32_t>(std::min<std::size_t>(kFanout, n - start))};
    for (std::uint32_t k = node.first; k < node.first + node.count; ++k) node.box = unite(node.box, itemBoxes_[k]);
    level.push_back(node);
  }
  levels_.push_back(std::move(level));
  // Each level has a sixteenth of the nodes below, rounded up. 32-bit positions allow 2^32 boxes,
  // hence 2^28 leaves and 8 levels up to the root, within kMaxLevels.
  while (levels_.back().size() > 1) {
    const std::vector<Node>& below = levels_.back();
    std::vector<Node> up;
    for (std::size_t start = 0; start < below.size(); start += kFanout) {
      Node node{below[start].box, static_cast<std::uint32_t>(start),
                static_cast<std::uint32_t>(std::min<std::size_t>(kFanout, below.size() - start))};
      for (std::uint32_t k = node.first; k < node.first + node.count; ++k) node.box = unite(node.box, below[k].box);
      up.push_back(node);
    }
    // May move the levels in memory, so the reference below is dead after this and is taken anew
    // each round.
    levels_.push_back(std::move(up));
  }
}

}  // namespace kestrow::data
