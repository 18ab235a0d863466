/*
 * Turns WKT polygons into one path text and flags the points that lie inside any of them.
 * make_outline gathers the non-empty polygons, writes the path, then indexes each polygon and
 * tests every point against the indexes. Filing edges and looking up points both go through
 * band_of, and must keep doing so: a point's band has to hold every edge whose y range includes
 * that point.
 */
#include "core/outline.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

namespace morvex::charts {
namespace {

size_t band_of(const PolygonIndex& index, double y) {
  const double b = std::floor((y - index.min_y) / index.band_height);
  // Needs at least one band, or this wraps around. The box's top edge is clamped into the last
  // band: with min_y 0, height 2.5 and 4 bands, y = 10 gives 4 and becomes 3.
  const size_t last = index.bands.size() - 1;
  // b is never below 0 for a y within the box; the guard keeps NaN out of the cast.
  if (!(b >= 0)) return 0;
  return b >= static_cast<double>(last) ? last : static_cast<size_t>(b);
}

}  // namespace

PolygonIndex index_polygon(const Polygon& polygon) {
  PolygonIndex index;
  Bounds box;
  box.add(polygon);
  index.min_x = box.min_x;
  index.max_x = box.max_x;
  index.min_y = box.min_y;
  index.max_y = box.max_y;
  size_t n = 0;
  for (const Ring& ring : polygon) n += ring.size();
  const auto k = static_cast<size_t>(std::sqrt(static_cast<double>(n)));
  const size_t band_count = k == 0 ? 1 : k;
  // A polygon with no height gets 1.0, which avoids dividing by zero in band_of.
  index.band_height = index.max_y > index.min_y ? (index.max_y - index.min_y) / static_cast<double>(band_count) : 1.0;
  index.bands.assign(band_count, {});
  // Even without vertices one empty band exists, so a lookup stays in range.
  if (n == 0) return index;

  // Two passes: count each band's edges first so every band is allocated once.
  std::vector<size_t> counts(band_count, 0);
  auto for_each_edge = [&](auto&& visit) {
    for (const Ring& ring : polygon) {
      for (size_t j = 0; j < ring.size(); ++j) {
        const Vertex& a = ring[j];
        // The last vertex joins back to the first. If a ring already repeats its first vertex, the
        // extra edge has no length and never counts as a crossing.
        const Vertex& b = ring[j + 1 < ring.size() ? j + 1 : 0];
        const PolygonEdge e{a.first, a.second, b.first, b.second};
        const size_t lo = band_of(index, std::min(e.y1, e.y2));
        const size_t hi = band_of(index, std::max(e.y1, e.y2));
        visit(e, lo, hi);
      }
    }
  };
  for_each_edge([&](const PolygonEdge&, size_t lo, size_t hi) {
    // With band height 2.5 from 0, an edge from y = 1 to y = 6 goes into bands 0, 1 and 2.
    for (size_t b = lo; b <= hi; ++b) ++counts[b];
  });
  for (size_t b = 0; b < band_count; ++b) index.bands[b].reserve(counts[b]);
  for_each_edge([&](const PolygonEdge& e, size_t lo, size_t hi) {
    for (size_t b = lo; b <= hi; ++b) index.bands[b].push_back(e);
  });
  return index;
}

bool polygon_contains(const PolygonIndex& index, double px, double py) {
  if (!(index.min_x <= px && px <= index.max_x && index.min_y <= py && py <= index.max_y)) return false;
  const std::vector<PolygonEdge>& band = index.bands[band_of(index, py)];
  bool odd = false;
  for (const PolygonEdge& e : band) {
    // An edge counts from its lower y up to, but not including, its upper y. At py = 5 an edge
    // from 0 to 5 is skipped and one from 5 to 10 counts, so a shared vertex is crossed once.
    // Horizontal edges fail the first test, which keeps the division from meeting zero.
    if ((py < e.y2) != (py < e.y1) && px < e.x1 + (e.x2 - e.x1) * (py - e.y1) / (e.y2 - e.y1)) odd = !odd;
  }
  return odd;
}

MapOutline make_outline(std::span<const char* const> texts, std::span<const double> x, std::span<const double> y) {
  MapOutline outline;
  std::vector<Polygon> polygons;
  for (const char* text : texts) {
    if (text == nullptr) continue;
    WktShape shape = read_wkt(std::string_view(text, std::strlen(text)));
    for (Polygon& polygon : shape.polygons) {
      if (!polygon.empty()) polygons.push_back(std::move(polygon));
    }
  }
  if (polygons.empty()) return outline;

  Bounds box;
  for (const Polygon& polygon : polygons) box.add(polygon);
  // One decimal count, taken from the larger side of the common box, serves all polygons.
  write_polygons(polygons, coordinate_decimals(std::max(box.max_x - box.min_x, box.max_y - box.min_y)), outline.path);

  std::vector<PolygonIndex> indexes;
  indexes.reserve(polygons.size());
  for (const Polygon& polygon : polygons) indexes.push_back(index_polygon(polygon));

  const size_t n = std::min(x.size(), y.size());
  outline.inside.assign(n, 0);
  for (size_t i = 0; i < n; ++i) {
    for (const PolygonIndex& index : indexes) {
      if (polygon_contains(index, x[i], y[i])) {
        outline.inside[i] = 1;
        ++outline.inside_count;
        // Stopping at the first hit counts a point in overlapping polygons once.
        break;
      }
    }
  }
  return outline;
}

}  // namespace morvex::charts
