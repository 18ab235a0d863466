// Area marks of map charts: quadrilateral meshes and polygons, one path
// element per colour in order of first appearance, and bare outlines.
#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "charts/chart_palette.h"
#include "charts/drawing.h"
#include "charts/hundredths.h"
#include "charts/pale_edges.h"
#include "toolkit/num.h"

namespace kestrow::charts {

namespace {

// Colours in order of first appearance, each with the text that grows for it.
class ColourGroups {
 public:
  std::string& of(const std::string& color) {
    const auto [it, fresh] = index_.try_emplace(color, groups_.size());
    if (fresh) groups_.emplace_back(color, std::string());
    return groups_[it->second].second;
  }
  const std::vector<std::pair<std::string, std::string>>& groups() const { return groups_; }

 private:
  std::unordered_map<std::string, std::size_t> index_;
  std::vector<std::pair<std::string, std::string>> groups_;
};

void areaPath(SVGDocument& doc, const std::string& d, const std::string& fill, const std::string& stroke,
              const std::string& width) {
  doc.line("<path d=\"" + d + "\" fill=\"" + SVGDocument::escape(fill) + "\" stroke=\"" + SVGDocument::escape(stroke) +
           "\" stroke-width=\"" + width + "\" stroke-linejoin=\"round\"/>");
}

// The edge of an area in `color`: its own colour closes the hairline gaps
// between neighbours, but a class too pale for the white page (the palest of
// a sequential scheme, a diverging one's white middle) takes the grey
// outline instead, or it would read as a blank where data is missing.
const std::string& edgeOf(const std::string& color) {
  return Ink::showsOnWhite(RGB::fromHex(color)) ? color : Ink::paleOutline();
}

bool pale(const std::string& color) { return !Ink::showsOnWhite(RGB::fromHex(color)); }

// The grey outline of the pale classes' areas where they meet the page,
// drawn over the fills; nothing inside a pale region.
void paleOutline(SVGDocument& doc, const PaleEdges& edges, const std::string& width) {
  if (edges.empty()) return;
  const std::string d = edges.path();
  if (!d.empty()) areaPath(doc, d, "none", Ink::paleOutline(), width);
}

void appendPoint(std::string& d, const HundredthPoint& p, bool first) {
  d += first ? 'M' : ' ';
  appendHundredths(d, p.x);
  d += ' ';
  appendHundredths(d, p.y);
}

// The outline of one area's rings: a side two of its pieces share (a
// country stored in two pieces either side of 180°, both carried to one
// side of the seam) lies inside the area, so it is left out, wherever the
// pieces' points fall along it; a ring with no such side is closed as
// before.
void appendOutline(std::string& d, const std::vector<std::vector<HundredthPoint>>& rings) {
  const auto open = openStretches(rings);
  for (std::size_t r = 0; r < rings.size(); ++r) {
    const auto& ring = rings[r];
    const auto& sides = open[r];
    const std::size_t n = ring.size();
    const auto whole = [&](std::size_t i) {
      return sides[i].size() == 1 && sides[i][0] == Stretch{ring[i], ring[(i + 1) % n]};
    };
    bool any = false, all = true;
    for (std::size_t i = 0; i < n; ++i) {
      any = any || !sides[i].empty();
      all = all && (whole(i) || ring[i] == ring[(i + 1) % n]);
    }
    if (!any) continue;
    if (all) {
      for (std::size_t i = 0; i < n; ++i) appendPoint(d, ring[i], i == 0);
      d += 'Z';
      continue;
    }
    // From the first stretch that does not run on from the one before it
    // (a line may begin in the middle of a side, where a shared part of it
    // ends), so that each line is whole and none is broken at a corner.
    std::vector<Stretch> along;
    for (const auto& side : sides) along.insert(along.end(), side.begin(), side.end());
    const std::size_t m = along.size();
    std::size_t start = 0;
    while (start < m && along[start].a == along[(start + m - 1) % m].b) ++start;
    if (start == m) start = 0;
    for (std::size_t k = 0; k < m; ++k) {
      const Stretch& s = along[(start + k) % m];
      if (k == 0 || !(along[(start + k - 1) % m].b == s.a)) appendPoint(d, s.a, true);
      appendPoint(d, s.b, false);
    }
  }
}

[[noreturn]] void needsFill() { throw ChartError::key("chartspeccore.svgrenderer.tiles_need_a_fill_column.10d1da"); }

}  // namespace

void Drawing::drawQuads(const Series& series, const std::vector<std::size_t>& rowsToDraw,
                        const std::optional<ColorBar>& bar, const Placed& px, const Placed& py) {
  if (layoutOnly) return;
  if (!series.fill) needsFill();
  const std::vector<double>& fill = numbers(series.fill, "fill");
  if (!bar || !bar->color) needsFill();
  const auto corners = quadCorners(series);

  ColourGroups groups;
  PaleEdges edges;
  std::size_t count = 0;
  double area = 0;
  for (const std::size_t r : rowsToDraw) {
    const double f = valueAt(fill, r);
    if (!std::isfinite(f)) continue;
    std::int64_t x[4], y[4];
    bool ok = true;
    for (int k = 0; k < 4 && ok; ++k) {
      const double cx = valueAt(corners[2 * k], r), cy = valueAt(corners[2 * k + 1], r);
      ok = std::isfinite(cx) && std::isfinite(cy);
      x[k] = hundredths(px.pos(cx));
      y[k] = hundredths(py.pos(cy));
    }
    if (!ok) continue;
    std::int64_t s = 0;
    for (int k = 0; k < 4; ++k) s += x[k] * y[(k + 1) % 4] - y[k] * x[(k + 1) % 4];
    if (s == 0) continue;
    if (s < 0) {
      std::reverse(x, x + 4);
      std::reverse(y, y + 4);
    }
    ++count;
    area += static_cast<double>(s < 0 ? -s : s) / 2;
    std::string& d = groups.of(bar->color(f));
    for (int k = 0; k < 4; ++k) {
      d += k == 0 ? "M" : " ";
      appendHundredths(d, x[k]);
      d += ' ';
      appendHundredths(d, y[k]);
    }
    d += 'Z';
    edges.ring({{x[0], y[0]}, {x[1], y[1]}, {x[2], y[2]}, {x[3], y[3]}}, pale(bar->color(f)));
    std::vector<SVGDocument::Point> ring;
    double x0 = std::numeric_limits<double>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
    for (int k = 0; k < 4; ++k) {
      const double qx = static_cast<double>(x[k]) / 100, qy = static_cast<double>(y[k]) / 100;
      ring.emplace_back(qx, qy);
      x0 = std::min(x0, qx), x1 = std::max(x1, qx), y0 = std::min(y0, qy), y1 = std::max(y1, qy);
    }
    hit(x0, y0, x1 - x0, y1 - y0, {r}).rings = {std::move(ring)};
  }
  if (count == 0) return;
  const double side = std::sqrt(area / static_cast<double>(count)) / 100;
  const std::string width = toolkit::Num::fixed(std::min(side * 0.5, 0.25), 2, true);
  // A pale class's cells are edged in their own colour, which closes the
  // hairline gaps; grey only where the class meets the page.
  for (const auto& [color, d] : groups.groups()) areaPath(doc, d, color, color, width);
  paleOutline(doc, edges, width);
}

void Drawing::drawFilledPolygons(const Series& series, const std::vector<std::size_t>& rowsToDraw,
                                 const std::optional<ColorBar>& bar, const Placed& px, const Placed& py) {
  if (layoutOnly) return;
  if (!series.fill) needsFill();
  const std::vector<double>& fill = numbers(series.fill, "fill");
  if (!bar || !bar->color) needsFill();
  const PolygonRows& geometry = polygons(series);
  std::unordered_map<std::string, std::size_t> index;
  std::vector<std::pair<std::string, std::vector<std::size_t>>> groups;
  for (const std::size_t r : rowsToDraw) {
    if (r >= geometry.rows.size() || r >= fill.size()) continue;
    const std::string color = std::isfinite(fill[r]) ? bar->color(fill[r]) : Ink::greys()[2];
    const auto [it, fresh] = index.try_emplace(color, groups.size());
    if (fresh) groups.emplace_back(color, std::vector<std::size_t>());
    groups[it->second].second.push_back(r);
  }
  PaleEdges edges;
  // Units without a value are drawn first, beneath the valued ones.
  std::stable_partition(groups.begin(), groups.end(), [](const auto& g) { return g.first == Ink::greys()[2]; });
  for (const auto& [color, members] : groups) {
    const std::string d = polygonPath(geometry, members, px, py);
    if (!d.empty()) areaPath(doc, d, color, color, "0.25");
    const bool light = pale(color);
    for (const std::size_t r : members) {
      placedRings(geometry, r, px, py, [&](const std::vector<HundredthPoint>& ring) { edges.ring(ring, light); });
    }
  }
  paleOutline(doc, edges, "0.25");
  for (const auto& [color, members] : groups) {
    for (const std::size_t r : members) hitRings(geometry, r, px, py);
  }
}

void Drawing::drawPolygons(const Series& series, const std::vector<std::size_t>& rowsToDraw, const std::string& color,
                           const Placed& px, const Placed& py) {
  if (layoutOnly) return;
  const PolygonRows& geometry = polygons(series);
  const std::string d = polygonPath(geometry, rowsToDraw, px, py);
  if (!d.empty()) areaPath(doc, d, color, edgeOf(color), "0.25");
  for (const std::size_t r : rowsToDraw) hitRings(geometry, r, px, py);
}

void Drawing::drawOutline(const Series& series, const Placed& px, const Placed& py) {
  if (layoutOnly) return;
  const PolygonRows& geometry = polygons(series);
  std::string d;
  std::vector<std::vector<HundredthPoint>> rings;
  for (std::size_t r = 0; r < geometry.rows.size(); ++r) {
    rings.clear();
    placedRings(geometry, r, px, py, [&](const std::vector<HundredthPoint>& ring) { rings.push_back(ring); });
    appendOutline(d, rings);
  }
  if (!d.empty()) areaPath(doc, d, "none", Ink::greys()[8], "0.6");
}

}  // namespace kestrow::charts
