// Polygon rings held as vertex text in a column of the chart data: parsed once
// per drawing into a cache, and written as SVG path data in whole hundredths.
#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>

#include "charts/drawing.h"
#include "charts/hundredths.h"
#include "charts/pale_edges.h"
#include "toolkit/unicode.h"
#include "workerclient/utf8.h"

namespace kestrow::charts {

namespace {

locale_t cLocale() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}

// The longest prefix of `p` that reads as a number in the "C" locale; how many bytes it took.
std::size_t readNumber(const char* p, double& value) {
  char* end = nullptr;
  value = strtod_l(p, &end, cLocale());
  return static_cast<std::size_t>(end - p);
}

bool finite(double v) { return std::fabs(v) <= std::numeric_limits<double>::max(); }

// The first 40 characters of a text, as valid UTF-8 whatever its bytes.
std::string head(std::string_view text) {
  const std::string repaired = workerclient::utf8Repaired(text);
  const auto chars = toolkit::graphemeClusters(repaired);
  std::string out;
  for (std::size_t i = 0; i < chars.size() && i < 40; ++i) out.append(chars[i]);
  return out;
}

using Point = HundredthPoint;

// Twice the signed area; 128 bits hold every sum of points clamped to ±1e8.
__int128 shoelace(const std::vector<Point>& p) {
  __int128 s = 0;
  const std::size_t n = p.size();
  for (std::size_t i = 1; i <= n; ++i) {
    const Point& a = p[i - 1];
    const Point& b = p[i % n];
    s += static_cast<__int128>(a.x) * b.y - static_cast<__int128>(a.y) * b.x;
  }
  return s;
}

}  // namespace

bool PolygonRows::parse(const std::string& text, std::vector<Polygon>& out) {
  // Read in place up to the terminator; a NUL inside the text stops a number
  // like any other character, and is then no separator.
  const char* base = text.c_str();
  const std::size_t length = text.size();
  Ring ring;
  Polygon polygon;
  std::size_t at = 0;
  while (true) {
    double x, y;
    const std::size_t nx = readNumber(base + at, x);
    if (nx == 0) return false;
    at += nx;
    const std::size_t ny = readNumber(base + at, y);
    if (ny == 0 || !finite(x) || !finite(y)) return false;
    at += ny;
    ring.push_back({x, y});
    bounds.x0 = std::min(bounds.x0, x);
    bounds.y0 = std::min(bounds.y0, y);
    bounds.x1 = std::max(bounds.x1, x);
    bounds.y1 = std::max(bounds.y1, y);
    if (at == length) {
      polygon.push_back(std::move(ring));
      out.push_back(std::move(polygon));
      return true;
    }
    switch (base[at]) {
      case ',':
        break;
      case ';':
        polygon.push_back(std::move(ring));
        ring = {};
        break;
      case '|':
        polygon.push_back(std::move(ring));
        out.push_back(std::move(polygon));
        ring = {};
        polygon = {};
        break;
      default:
        return false;
    }
    ++at;
  }
}

PolygonRows PolygonRows::fromCells(const std::vector<std::optional<std::string>>& cells) {
  PolygonRows out;
  out.rows.reserve(cells.size());
  out.boxes.reserve(cells.size());
  for (const auto& cell : cells) {
    out.rows.emplace_back();
    out.boxes.emplace_back();
    if (!cell || cell->empty()) continue;
    if (!out.parse(*cell, out.rows.back())) {
      throw ChartError::key("chartspeccore.svgrenderer.a_polygon_s_rings_cannot.9e6f54", {{"t", head(*cell)}});
    }
    for (const Polygon& polygon : out.rows.back()) {
      Bounds b;
      for (const Ring& ring : polygon) {
        for (const Vertex& v : ring) {
          b.x0 = std::min(b.x0, v.x);
          b.y0 = std::min(b.y0, v.y);
          b.x1 = std::max(b.x1, v.x);
          b.y1 = std::max(b.y1, v.y);
        }
      }
      out.boxes.back().push_back(b);
    }
  }
  return out;
}

const PolygonRows& Drawing::polygons(const Series& series) const {
  if (series.rings) {
    if (const auto it = polygonCache->rows.find(*series.rings); it != polygonCache->rows.end()) return it->second;
  }
  const Column& c = column(series.rings, "rings");
  if (!c.strings()) throw ChartError::key("chartspeccore.svgrenderer.column_must_be_text.16e356", {{"name", c.name}});
  PolygonRows parsed = PolygonRows::fromCells(*c.strings());
  ++polygonCache->parses;
  return polygonCache->rows.insert_or_assign(c.name, std::move(parsed)).first->second;
}

void Drawing::placedRings(const PolygonRows& geometry, std::size_t r, const Placed& px, const Placed& py,
                          const std::function<void(const std::vector<HundredthPoint>&)>& each) {
  // A rings column of an outline series may be shorter than the data.
  if (r >= geometry.rows.size()) return;
  std::vector<Point> points;
  for (const auto& polygon : geometry.rows[r]) {
    for (std::size_t m = 0; m < polygon.size(); ++m) {
      points.clear();
      for (const auto& v : polygon[m]) {
        const Point p{hundredths(px.pos(v.x)), hundredths(py.pos(v.y))};
        if (points.empty() || !(points.back() == p)) points.push_back(p);
      }
      if (points.size() >= 2 && points.back() == points.front()) points.pop_back();
      if (points.size() < 3) continue;
      if ((shoelace(points) > 0) != (m == 0)) std::reverse(points.begin(), points.end());
      each(points);
    }
  }
}

std::string Drawing::polygonPath(const PolygonRows& geometry, const std::vector<std::size_t>& rowsToDraw,
                                 const Placed& px, const Placed& py) {
  std::string out;
  for (const std::size_t r : rowsToDraw) {
    placedRings(geometry, r, px, py, [&](const std::vector<Point>& points) {
      for (std::size_t i = 0; i < points.size(); ++i) {
        out += i == 0 ? "M" : " ";
        appendHundredths(out, points[i].x);
        out += ' ';
        appendHundredths(out, points[i].y);
      }
      out += 'Z';
    });
  }
  return out;
}

}  // namespace kestrow::charts
