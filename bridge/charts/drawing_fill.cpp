// The fill colour bar shared by every fill-coloured mark, and tile marks:
// runs of equal-coloured neighbouring cells merged into one rectangle.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <unordered_set>

#include "charts/chart_palette.h"
#include "charts/drawing.h"
#include "charts/palette_share.h"

namespace kestrow::charts {

namespace {

std::string num(double v) { return SVGDocument::coordinate(v).value_or("0"); }

// Grid positions stay far inside the 64-bit range, so keys r × C + c never overflow.
constexpr double kGridLimit = 1e8;

std::int64_t gridIndex(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<std::int64_t>(std::clamp(std::round(v), -kGridLimit, kGridLimit));
}

// A class too pale for the white page is edged in grey where its cells meet
// the page (no cell beside them), or it reads as a blank where there are
// values; inside a pale region there is no edge, so a lattice of pale cells
// is not striped. The edge stays within a quarter of the cell.
template <typename Cells>
std::string paleTileEdges(const Cells& cells, const std::unordered_set<std::int64_t>& pale,
                          const std::unordered_set<std::int64_t>& occupied, std::int64_t C,
                          const std::vector<double>& x, const std::vector<double>& y, const TileExtent& size,
                          const Placed& px, const Placed& py) {
  std::string d;
  const auto segment = [&](double x0, double y0, double x1, double y1) {
    d += "M" + num(x0) + " " + num(y0) + "L" + num(x1) + " " + num(y1);
  };
  for (const auto& cell : cells) {
    const std::int64_t key = cell.r * C + cell.c;
    if (!pale.contains(key)) continue;
    const double left = px.pos(x[cell.row] - size.width / 2), right = px.pos(x[cell.row] + size.width / 2);
    const double top = py.pos(y[cell.row] + size.height / 2), bottom = py.pos(y[cell.row] - size.height / 2);
    if (!occupied.contains(key - C)) segment(left, top, right, top);
    if (!occupied.contains(key + C)) segment(left, bottom, right, bottom);
    if (cell.c == 0 || !occupied.contains(key - 1)) segment(left, top, left, bottom);
    if (!occupied.contains(key + 1)) segment(right, top, right, bottom);
  }
  return d;
}

}  // namespace

std::optional<ColorBar> Drawing::fillColorBar() const {
  const Series* first = nullptr;
  std::vector<double> values;
  for (const Series& s : spec.series) {
    if (!s.fill) continue;
    if (!first) first = &s;
    for (const double v : numbers(s.fill, "fill")) {
      if (std::isfinite(v)) values.push_back(v);
    }
  }
  if (!first) return std::nullopt;
  const auto [minIt, maxIt] = std::minmax_element(values.begin(), values.end());
  const FillScale* scale = spec.fillScale ? &*spec.fillScale : nullptr;
  double lo = scale && scale->min ? *scale->min : values.empty() ? 0 : *minIt;
  double hi = scale && scale->max ? *scale->max : values.empty() ? 1 : *maxIt;
  // A midpoint makes the bar diverge only where the values lie on both sides
  // of it in a real share; else the bar is sequential over the values.
  std::optional<double> midpoint = scale ? scale->midpoint : std::nullopt;
  const bool oneSided = midpoint && !PaletteShare::diverges(values, *midpoint);
  if (oneSided) midpoint.reset();
  if (midpoint) {
    const double m = *midpoint;
    const double d = std::max({std::fabs(hi - m), std::fabs(lo - m), 1e-300});
    lo = m - d;
    hi = m + d;
  }
  const PaletteRef* palette = nullptr;
  if (scale && scale->palette) {
    palette = &*scale->palette;
  } else if (spec.palette && ChartPalette::category(spec.palette->name) != BrewerPalette::Category::qualitative) {
    palette = &*spec.palette;
  }
  if (oneSided && palette && ChartPalette::category(palette->name) == BrewerPalette::Category::diverging) {
    palette = nullptr;
  }
  const std::string name = palette ? palette->name : midpoint ? "RdBu" : "YlOrRd";
  const bool reverse = palette && palette->reverse == true;
  std::optional<std::string> title;
  if (scale && scale->title) {
    title = scale->title->render(lang);
  } else {
    title = label(first->fill);
  }
  if (lo == hi) hi = lo + 1;
  ColorBar bar{std::move(title), lo, hi, [name, lo, hi, reverse](double v) {
                 const double t = (std::min(hi, std::max(v, lo)) - lo) / (hi - lo);
                 return ChartPalette::ramp(name, t, reverse);
               }};
  if (!values.empty()) {
    bar.above = *maxIt > hi;
    bar.below = *minIt < lo;
  }
  return bar;
}

void Drawing::drawTiles(const Series& series, const std::vector<double>& x, const std::vector<double>& y,
                        const std::vector<std::size_t>& rowsToDraw, const TileExtent& size,
                        const std::optional<ColorBar>& bar, const Placed& px, const Placed& py) {
  if (layoutOnly) return;
  if (!series.fill) throw ChartError::key("chartspeccore.svgrenderer.tiles_need_a_fill_column.10d1da");
  const std::vector<double>& fill = numbers(series.fill, "fill");
  if (!bar || !bar->color) throw ChartError::key("chartspeccore.svgrenderer.tiles_need_a_fill_column.10d1da");

  struct Cell {
    std::int64_t r, c;
    std::size_t row;
  };
  std::vector<Cell> cells;
  cells.reserve(rowsToDraw.size());
  double minX = std::numeric_limits<double>::infinity(), maxY = -std::numeric_limits<double>::infinity();
  for (const std::size_t i : rowsToDraw) {
    const double xi = valueAt(x, i), yi = valueAt(y, i), fi = valueAt(fill, i);
    if (!std::isfinite(xi) || !std::isfinite(yi) || !std::isfinite(fi)) continue;
    cells.push_back({0, 0, i});
    minX = std::min(minX, xi);
    maxY = std::max(maxY, yi);
  }
  if (cells.empty()) return;
  std::int64_t maxC = 0;
  for (Cell& cell : cells) {
    cell.r = gridIndex((maxY - y[cell.row]) / size.height);
    cell.c = gridIndex((x[cell.row] - minX) / size.width);
    maxC = std::max(maxC, cell.c);
  }
  const std::int64_t C = maxC + 2;
  std::unordered_set<std::int64_t> occupied;
  occupied.reserve(cells.size());
  for (const Cell& cell : cells) occupied.insert(cell.r * C + cell.c);
  std::sort(cells.begin(), cells.end(), [](const Cell& a, const Cell& b) {
    if (a.r != b.r) return a.r < b.r;
    if (a.c != b.c) return a.c < b.c;
    return a.row < b.row;
  });

  const double ch = std::fabs(py.pos(maxY - size.height) - py.pos(maxY));
  const double cw = std::fabs(px.pos(minX + size.width) - px.pos(minX));
  const double b = std::min({ch / 2, cw / 2, 0.25});

  // Cells too thin to see that fill little of their grid are points that
  // form no grid (predictions at scattered places whose whole-metre
  // coordinates pass for a lattice of 1 m): each is drawn as a point in its
  // colour, with a thin edge so that the palest still shows.
  if (std::min(cw, ch) < 1.5) {
    std::int64_t maxR = 0;
    for (const Cell& cell : cells) maxR = std::max(maxR, cell.r);
    const double lattice = static_cast<double>(maxR + 1) * static_cast<double>(maxC + 1);
    if (static_cast<double>(occupied.size()) < 0.25 * lattice) {
      const double r = std::max(0.22 * fs, std::min(cw, ch) / 2);
      for (const Cell& cell : cells) {
        doc.element("circle", {{"cx", num(px.pos(x[cell.row]))},
                               {"cy", num(py.pos(y[cell.row]))},
                               {"r", num(r)},
                               {"fill", bar->color(fill[cell.row])},
                               {"stroke", Ink::greys()[6]},
                               {"stroke-width", "0.3"}});
        hit(px.pos(x[cell.row]) - r, py.pos(y[cell.row]) - r, 2 * r, 2 * r, {cell.row});
      }
      return;
    }
  }

  std::unordered_set<std::int64_t> pale;
  std::size_t k = 0;
  std::string color = bar->color(fill[cells[0].row]);
  while (k < cells.size()) {
    const Cell& f = cells[k];
    std::size_t l = k;
    std::string next;
    while (l + 1 < cells.size()) {
      const Cell& n = cells[l + 1];
      if (n.r != f.r || n.c != cells[l].c + 1) {
        next = bar->color(fill[n.row]);
        break;
      }
      next = bar->color(fill[n.row]);
      if (next != color) break;
      ++l;
    }
    const Cell& last = cells[l];
    const double left = px.pos(x[f.row] - size.width / 2);
    const double right = px.pos(x[last.row] + size.width / 2);
    const double top = py.pos(y[f.row] + size.height / 2);
    const double rightBleed = occupied.contains(f.r * C + last.c + 1) ? b : 0;
    bool below = true;
    for (std::int64_t j = f.c; j <= last.c && below; ++j) below = occupied.contains((f.r + 1) * C + j);
    const double bottomBleed = below ? b : 0;
    const double w = right - left + rightBleed;
    const double h = ch + bottomBleed;
    SVGDocument::Attributes tile{{"x", num(left)},
                                 {"y", num(top)},
                                 {"width", num(w > 0 ? w : 0)},
                                 {"height", num(h > 0 ? h : 0)},
                                 {"fill", color}};
    if (!Ink::showsOnWhite(RGB::fromHex(color))) {
      for (std::size_t j = k; j <= l; ++j) pale.insert(cells[j].r * C + cells[j].c);
    }
    doc.element("rect", tile);
    // A run is one element, but each of its cells stands for its own row.
    for (std::size_t j = k; j <= l; ++j) {
      const double cellLeft = px.pos(x[cells[j].row] - size.width / 2);
      hit(cellLeft, top, std::fabs(px.pos(x[cells[j].row] + size.width / 2) - cellLeft), ch, {cells[j].row});
    }
    k = l + 1;
    color = std::move(next);
  }
  if (!pale.empty()) {
    doc.element("path", {{"d", paleTileEdges(cells, pale, occupied, C, x, y, size, px, py)},
                         {"fill", "none"},
                         {"stroke", Ink::paleOutline()},
                         {"stroke-width", num(std::min({0.25, ch / 4, cw / 4}))}});
  }
}


}  // namespace kestrow::charts
