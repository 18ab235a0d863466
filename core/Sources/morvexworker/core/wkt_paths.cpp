/*
 * Turns a layer's WKT rows into something a chart can draw: polygon paths, square-like tiles
 * around lattice points, or plain coordinates. parse_wkt_paths first reads the rows while counting
 * units and vertices and growing one extent, then picks a single kind for the whole layer and
 * fills the output by row index. grid_step decides whether the points of a point layer lie on a
 * regular lattice. layer_polygons wraps this for a table, using holds_polygons as a cheap test
 * before any parsing and reporting an exceeded limit through the context.
 */
#include "core/wkt_paths.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include "core/inputs.h"
#include "core/morvex.h"
#include "core/wkt.h"

namespace morvex::charts {
namespace {

void append_corner(double x, double y, int32_t decimals, std::string& path) {
  append_coordinate(x, decimals, path);
  path += ' ';
  append_coordinate(y, decimals, path);
}

}  // namespace

double grid_step(std::span<const double> values, double& levels) {
  for (double v : values) {
    // NaN has to go before the sort, since it has no place in the ordering std::sort relies on.
    if (std::isnan(v)) return 0.0;
  }
  std::vector<double> distinct(values.begin(), values.end());
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  if (distinct.size() < 2) return 0.0;
  // The smallest gap is the candidate step. For 30, 0, 10, 10 the distinct values are 0, 10 and
  // 30, the step is 10, the positions are 0, 1 and 3, and the level count is 4, with the
  // unoccupied 20 included.
  double step = std::numeric_limits<double>::infinity();
  for (size_t i = 0; i + 1 < distinct.size(); ++i) step = std::min(step, distinct[i + 1] - distinct[i]);
  const double lo = distinct.front();
  const double hi = distinct.back();
  for (double v : distinct) {
    const double c = (v - lo) / step;
    // Each value must lie within a millionth of a step of a whole position; 0, 1, 2.5 fails at
    // 2.5. An infinite quotient makes the difference NaN, which the negated test also refuses.
    if (!(std::fabs(c - std::round(c)) <= 1e-6)) return 0.0;
  }
  const double count = std::round((hi - lo) / step) + 1.0;
  if (!(count < 1e15)) return 0.0;
  // Set on success alone, so a result of 0 leaves the caller's levels as it was.
  levels = count;
  return step;
}

LayerShapes parse_wkt_paths(std::span<const char* const> texts, bool* overflow) {
  if (overflow != nullptr) *overflow = false;
  LayerShapes out;
  // One entry per row, so missing and unreadable rows keep their index as empty shapes.
  std::vector<WktShape> shapes(texts.size());
  int64_t polygon_rows = 0;
  int64_t point_rows = 0;
  uint64_t vertex_count = 0;
  Bounds extent;
  for (size_t row = 0; row < texts.size(); ++row) {
    if (texts[row] == nullptr) continue;
    WktShape& shape = shapes[row];
    shape = read_wkt(std::string_view(texts[row], std::strlen(texts[row])));
    if (!shape.polygons.empty()) {
      ++polygon_rows;
      for (const Polygon& polygon : shape.polygons) {
        for (const Ring& ring : polygon) vertex_count += ring.size();
        extent.add(polygon);
      }
    } else if (shape.has_point) {
      ++point_rows;
      extent.add(shape.point);
    }
    // Past a limit nothing of the layer is drawn, so reading on would be wasted.
    if (vertex_count > static_cast<uint64_t>(kMaxLayerVertices) || polygon_rows + point_rows > kMaxLayerUnits) {
      // At this point out is untouched: its kind is kNothing and its lists are empty.
      if (overflow != nullptr) *overflow = true;
      return out;
    }
  }
  // Must come before the subtraction below, because without any vertex the bounds are still
  // infinite.
  if (polygon_rows + point_rows == 0) return out;

  out.width = extent.max_x - extent.min_x;
  out.height = extent.max_y - extent.min_y;
  out.paths.assign(texts.size(), std::nullopt);
  // The larger side sets one precision for the whole layer, and rows that end up undrawn count
  // towards the extent too.
  const int32_t decimals = coordinate_decimals(std::max(out.width, out.height));

  // The majority decides the kind and a tie goes to polygons; rows of the other type are then left
  // without a shape.
  if (polygon_rows >= point_rows) {
    out.kind = LayerShapes::kPolygons;
    out.vertices = vertex_count;
    for (size_t row = 0; row < shapes.size(); ++row) {
      if (shapes[row].polygons.empty()) continue;
      std::string path;
      write_polygons(shapes[row].polygons, decimals, path);
      out.paths[row] = std::move(path);
    }
    return out;
  }

  std::vector<double> px, py;
  px.reserve(static_cast<size_t>(point_rows));
  py.reserve(static_cast<size_t>(point_rows));
  for (const WktShape& shape : shapes) {
    if (!shape.has_point) continue;
    px.push_back(shape.point.first);
    py.push_back(shape.point.second);
  }
  double nx = 0.0, ny = 0.0;
  const double sx = grid_step(px, nx);
  const double sy = grid_step(py, ny);
  const double q = static_cast<double>(point_rows);
  // At least a tenth of the lattice cells must be occupied. Sixteen points on 4 by 4 levels pass
  // (1.6 needed), but on 200 by 200 levels 4000 would be needed. The product is taken in doubles,
  // so large level counts cannot overflow an integer.
  if (point_rows >= 4 && sx > 0 && sy > 0 && q >= (nx * 0.1) * ny) {
    out.kind = LayerShapes::kPolygons;
    out.vertices = 4 * static_cast<uint64_t>(point_rows);
    for (size_t row = 0; row < shapes.size(); ++row) {
      if (!shapes[row].has_point) continue;
      const auto [x, y] = shapes[row].point;
      // The tile reaches half a step to each side: the point 0 100 with steps of 10 covers -5 to 5
      // and 95 to 105. The corners are written without a closing vertex, as write_ring does. Width
      // and height keep the extent of the points themselves.
      const double x0 = x - sx / 2, x1 = x + sx / 2, y0 = y - sy / 2, y1 = y + sy / 2;
      std::string path;
      append_corner(x0, y0, decimals, path);
      path += ',';
      append_corner(x1, y0, decimals, path);
      path += ',';
      append_corner(x1, y1, decimals, path);
      path += ',';
      append_corner(x0, y1, decimals, path);
      out.paths[row] = std::move(path);
    }
    return out;
  }

  out.kind = LayerShapes::kPoints;
  out.vertices = static_cast<uint64_t>(point_rows);
  // The list was sized for tiles or polygons above; a point layer carries x and y instead.
  out.paths.clear();
  out.x.assign(texts.size(), morvex_na_real());
  out.y.assign(texts.size(), morvex_na_real());
  for (size_t row = 0; row < shapes.size(); ++row) {
    if (!shapes[row].has_point) continue;
    out.x[row] = shapes[row].point.first;
    out.y[row] = shapes[row].point.second;
  }
  return out;
}

bool holds_polygons(const morvex_table& table) {
  const morvex_column* geom = find_field(table, ".geom");
  // The column type is checked before the values are viewed as text.
  if (geom == nullptr || geom->type != MORVEX_COL_STRING) return false;
  const std::span<const char* const> texts = as_text(*geom);
  // No blanks are skipped here: a layer's WKT comes from the bridge in one spelling.
  return std::any_of(texts.begin(), texts.end(), [](const char* t) {
    if (t == nullptr) return false;
    const std::string_view s(t);
    return s.starts_with("POLYGON") || s.starts_with("MULTIPOLYGON");
  });
}

std::vector<std::optional<std::string>> layer_polygons(const morvex_table& table, Context& context) {
  if (!holds_polygons(table)) return {};
  // The dereference relies on holds_polygons having just found this column.
  const std::span<const char* const> texts = as_text(*find_field(table, ".geom"));
  bool overflow = false;
  LayerShapes shapes = parse_wkt_paths(texts, &overflow);
  // The move is explicit because returning a member of a local would otherwise copy the paths.
  if (shapes.kind == LayerShapes::kPolygons) return std::move(shapes.paths);
  // Without an overflow the empty list is returned silently, for example when the texts are all
  // "POLYGON EMPTY".
  if (overflow) {
    const std::string units = std::to_string(kMaxLayerUnits), vertices = std::to_string(kMaxLayerVertices);
    context.info("The maps do not draw the layer's polygons (more than " + units + " units or " + vertices +
                     " vertices).",
                 "地图不绘制图层的面（超过 " + units + " 个单元或 " + vertices + " 个顶点）。");
  }
  return {};
}

}  // namespace morvex::charts
