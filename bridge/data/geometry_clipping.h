#pragma once
// Cutting geometries to a rectangle with the program's own arithmetic
// (Sutherland–Hodgman for rings, Liang–Barsky for segments), the even–odd
// point test, and mask intersections through the geometry engine. Handles
// passed in are only read; every handle returned is new and the caller's.

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "data/gdal_handles.h"
#include "data/layer.h"

namespace kestrow::data {

using PreparedGeometryHandle =
    std::unique_ptr<std::remove_pointer_t<OGRPreparedGeometryH>, detail::HandleRelease<OGRDestroyPreparedGeometry>>;

struct Geometry {
  struct P {
    double x = 0;
    double y = 0;
    friend bool operator==(const P&, const P&) = default;
  };
  // Inclusive on all four sides.
  struct Rect {
    double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
    // Four NaN sides for no points.
    static Rect bounding(const std::vector<P>& points);
    bool holds(const P& p) const { return p.x >= xmin && p.x <= xmax && p.y >= ymin && p.y <= ymax; }
  };
  using Ring = std::vector<P>;
  using Polygon = std::vector<Ring>;
  using Polygons = std::vector<Polygon>;

  static std::vector<P> points(OGRGeometryH geometry);
  // Curves through their linear approximation; polygons whose exterior has
  // fewer than 4 points are left out.
  static Polygons polygons(OGRGeometryH geometry);
  static GeometryHandle multiPolygon(const Polygons& polygons);

  static std::optional<Ring> clipRing(const Ring& ring, const Rect& rect);
  static GeometryHandle clipPolygons(OGRGeometryH geometry, const Rect& rect);
  static std::optional<std::pair<P, P>> segment(P a, P b, const Rect& rect);
  static GeometryHandle clipLines(OGRGeometryH geometry, const Rect& rect);
  // The pieces of a line inside the rectangle, each of at least two points.
  static void clipLine(const std::vector<P>& line, const Rect& rect, std::vector<std::vector<P>>& pieces);

  // Even–odd over every ring; a point on the boundary is inside.
  static bool contains(const Polygon& polygon, P point);
  // A copy holding the points (or members) inside the rectangle, or without
  // one inside a polygon whose box holds them; null when none is.
  static GeometryHandle points(OGRGeometryH geometry, const Polygons& polygons, const std::vector<Rect>& boxes,
                               const std::optional<Rect>& rect);

  // The parts of `kind` (line or polygon) the geometry shares with the mask;
  // null when there are none. With a prepared mask the first test runs on it.
  static GeometryHandle intersection(OGRGeometryH geometry, OGRGeometryH mask, GeometryKind kind,
                                     OGRPreparedGeometryH prepared = nullptr);

  // A valid copy of a polygon or multi-polygon that is not valid: the
  // polygons the engine makes of it (a polygon stays a single polygon where
  // one suffices); null when the engine cannot make it valid or leaves no
  // polygon of it.
  static GeometryHandle madeValid(OGRGeometryH geometry);

  // The polygons' boxes in a packed R-tree: a point meets only the boxes that
  // hold it. Boxes with a NaN side hold nothing and are left out.
  class BoxIndex {
   public:
    explicit BoxIndex(const std::vector<Rect>& boxes);
    // Whether `test` is true for some box index whose box holds the point;
    // boxes are offered in no particular order.
    template <typename Test>
    bool any(P p, Test&& test) const;

    static constexpr std::uint32_t kFanout = 16;
    static constexpr std::size_t kMaxLevels = 9;

   private:
    struct Node {
      Rect box;
      std::uint32_t first = 0;  // into the level below, or into items_ at the leaves
      std::uint32_t count = 0;
    };
    std::vector<std::uint32_t> items_;       // box indices, leaf order
    std::vector<Rect> itemBoxes_;            // their boxes, same order
    std::vector<std::vector<Node>> levels_;  // levels_[0] leaves, last the root level
  };

  // points() with the mask polygons looked up through the index.
  static GeometryHandle points(OGRGeometryH geometry, const Polygons& polygons, const BoxIndex& index);
};

template <typename Test>
bool Geometry::BoxIndex::any(P p, Test&& test) const {
  if (levels_.empty()) return false;
  // Depth-first over (level, node) pairs; the tree has one root and at most
  // kFanout children per node, so the stack stays within a fixed size.
  std::array<std::pair<std::uint32_t, std::uint32_t>, kFanout * kMaxLevels + 1> stack;
  std::size_t depth = 0;
  stack[depth++] = {static_cast<std::uint32_t>(levels_.size() - 1), 0};
  while (depth > 0) {
    auto [level, i] = stack[--depth];
    const Node& n = levels_[level][i];
    if (!n.box.holds(p)) continue;
    if (level == 0) {
      for (std::uint32_t k = n.first; k < n.first + n.count; ++k) {
        if (itemBoxes_[k].holds(p) && test(items_[k])) return true;
      }
    } else {
      for (std::uint32_t k = n.first; k < n.first + n.count; ++k) stack[depth++] = {level - 1, k};
    }
  }
  return false;
}

}  // namespace kestrow::data
