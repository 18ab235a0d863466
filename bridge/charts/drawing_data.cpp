// Series data of x–y charts: axis categories, series values, groups, quad
// corners and the two axis scales.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "charts/drawing.h"
#include "charts/map_cell.h"
#include "toolkit/num.h"

namespace kestrow::charts {

namespace {

using toolkit::Num;
// Marks a row that has no usable value. seriesValues and rowNumbers fill with it first, so a
// missing cell, an unknown category or a column that ends early all look the same to later code.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Gathers the values one axis has to cover, from series, band edges, reference lines and error
// bars. Nothing is filtered on the way in, so the NaN of missing rows is handed on to linearScale
// with the rest.
struct Range {
  std::vector<double> values;
  void add(double v) { values.push_back(v); }
  void add(const std::vector<double>& v) { values.insert(values.end(), v.begin(), v.end()); }
};

}  // namespace

// Levels are collected in order of first appearance over all the columns; missing cells and NaN
// give none. With an order, its entries that occur in the data come first and the unlisted levels
// follow. Levels a, b, c with the order c, x, a give c, a, b. An entry repeated in the order is
// repeated in the result, which groups() handles on purpose.
std::vector<std::string> Drawing::categories(const std::vector<const Column*>& columns,
                                             const std::optional<std::vector<std::string>>& order) {
  std::vector<std::string> levels;
  std::unordered_set<std::string> seen;
  const auto note = [&](std::string level) {
    // The set keeps its own copy of the text, so the string can be moved into the list afterwards.
    if (seen.insert(level).second) levels.push_back(std::move(level));
  };
  for (const Column* c : columns) {
    if (const auto* n = c->numbers()) {
      for (double v : *n) {
        if (!std::isnan(v)) note(Num::short_(v));
      }
    } else {
      for (const auto& s : *c->strings()) {
        if (s) note(*s);
      }
    }
  }
  if (!order) return levels;
  std::vector<std::string> out;
  out.reserve(levels.size());
  // The views point into the strings of the order, not into out, whose strings may move when it
  // grows.
  std::unordered_set<std::string_view> mentioned;
  for (const std::string& o : *order) {
    if (seen.contains(o)) {
      out.push_back(o);
      mentioned.insert(o);
    }
  }
  for (const std::string& l : levels) {
    if (!mentioned.contains(l)) out.push_back(l);
  }
  return out;
}

// Returns the row indices of each level, in the order of the level list. Without a group column
// there is one unnamed group holding every row.
std::vector<Drawing::Group> Drawing::groups(const Series& series, bool inLevelOrder) const {
  if (!series.group) {
    Group all;
    all.rows.resize(rows);
    for (std::size_t r = 0; r < rows; ++r) all.rows[r] = r;
    return {std::move(all)};
  }
  const Column& c = column(series.group, "group");
  std::vector<std::string> levels;
  // An override replaces both the palette's order and the levels found in the data. Facet panels
  // use it to have the same groups at the same positions, even where a panel has no row of some
  // level; such a group stays in the result with no rows.
  if (const auto it = groupOverride.find(*series.group); it != groupOverride.end()) {
    levels = it->second;
  } else {
    std::optional<std::vector<std::string>> order;
    if (inLevelOrder && spec.palette && spec.palette->levels) order = spec.palette->levels;
    levels = categories({&c}, order);
  }
  std::vector<Group> out(levels.size());
  // A level listed twice forms two groups holding the same rows.
  std::unordered_map<std::string_view, std::vector<std::size_t>> slots;
  // The keys are views into levels, so that list must not change from here on.
  slots.reserve(levels.size());
  for (std::size_t i = 0; i < levels.size(); ++i) {
    out[i].name = levels[i];
    slots[levels[i]].push_back(i);
  }
  if (levels.empty()) return out;
  const auto place = [&](std::string_view level, std::size_t r) {
    const auto it = slots.find(level);
    // With an override, a row may carry a level that is not listed. It then belongs to no group.
    if (it == slots.end()) return;
    for (std::size_t g : it->second) out[g].rows.push_back(r);
  };
  if (const auto* n = c.numbers()) {
    // A column shorter than the chart leaves the rows past its end ungrouped.
    for (std::size_t r = 0; r < std::min(rows, n->size()); ++r) {
      // The text must be made with the same function as in categories(), or the lookup would miss.
      // Numbers with the same short text therefore share a group.
      if (!std::isnan((*n)[r])) place(Num::short_((*n)[r]), r);
    }
  } else {
    const auto& t = *c.strings();
    for (std::size_t r = 0; r < std::min(rows, t.size()); ++r) {
      if (t[r]) place(*t[r], r);
    }
  }
  return out;
}

// Gives exactly one number per chart row. A number column is copied as it is, even if categories
// are passed; a text column becomes the position of each text in the list. With the categories lo,
// mid, hi the text hi gives 2, and a text not in the list stays NaN. A text column without a list
// is refused.
std::vector<double> Drawing::seriesValues(const Column& c, const std::vector<std::string>* cats) const {
  std::vector<double> out(rows, nan);
  if (const auto* n = c.numbers()) {
    std::copy_n(n->begin(), std::min(rows, n->size()), out.begin());
    return out;
  }
  if (!cats) throw ChartError::key("chartspeccore.svgrenderer.column_must_be_numeric.501b3b", {{"name", c.name}});
  // A category listed twice takes its later position.
  std::unordered_map<std::string_view, double> position;
  for (std::size_t i = 0; i < cats->size(); ++i) position[(*cats)[i]] = static_cast<double>(i);
  const auto& s = *c.strings();
  for (std::size_t r = 0; r < std::min(rows, s.size()); ++r) {
    if (!s[r]) continue;
    if (const auto it = position.find(*s[r]); it != position.end()) out[r] = it->second;
  }
  return out;
}

// Pads a short column with NaN and cuts a long one, so callers can index the result with every row
// below rows.
std::vector<double> Drawing::rowNumbers(const std::optional<std::string>& name, std::string_view role) const {
  const auto& n = numbers(name, role);
  std::vector<double> out(rows, nan);
  std::copy_n(n.begin(), std::min(rows, n.size()), out.begin());
  return out;
}

// The eight columns alternate between x and y: xyData reads the even indices as x and the odd ones
// as y. Any other count is refused before a column is read.
std::array<std::vector<double>, 8> Drawing::quadCorners(const Series& series) const {
  if (!series.corners || series.corners->size() != 8) {
    throw ChartError::key("chartspeccore.svgrenderer.a_quad_series_needs_8.a0f893");
  }
  std::array<std::vector<double>, 8> out;
  for (std::size_t i = 0; i < 8; ++i) out[i] = rowNumbers((*series.corners)[i], "corners");
  return out;
}

// Works out the values of each series and the two scales that hold them. A filled polygon chart
// returns early with scales from its bounds. Otherwise the series values, error bars and reference
// lines widen a range per axis, and a tile or quad series replaces those ranges with its own
// extent. The result keeps one entry per series, in the order of the spec, even for series without
// values, so an index into spec.series also fits x, y and the errors.
Drawing::XYData Drawing::xyData() const {
  using Mark = Series::Mark;
  const auto& all = spec.series;
  std::vector<const Series*> outlines, fills;
  for (const Series& s : all) {
    // The outline flag is optional, and an unset one counts as a filled series.
    if (s.mark == Mark::polygon) (s.outline == true ? outlines : fills).push_back(&s);
  }
  // True when an outline lies over some other series. Its x and y columns are then not read, and
  // only its box counts.
  const bool others = !outlines.empty() && all.size() > outlines.size();
  // A fill may be joined by one outline and nothing else: a fill with a scatter has two series
  // where only one is allowed. An outline with a scatter has no fill and passes.
  if (outlines.size() > 1 || fills.size() > 1 || (fills.size() == 1 && all.size() > 1 + outlines.size())) {
    throw ChartError::key("chartspeccore.svgrenderer.a_polygon_series_cannot_share.3d543d");
  }
  XYData out;
  if (fills.size() == 1) {
    auto box = polygons(*fills[0]).bounds;
    if (!outlines.empty()) {
      const auto& o = polygons(*outlines[0]).bounds;
      box = {std::min(box.x0, o.x0), std::min(box.y0, o.y0), std::max(box.x1, o.x1), std::max(box.y1, o.y1)};
    }
    if (box.empty()) throw ChartError::key("chartspeccore.svgrenderer.the_chart_has_no_polygons.527f48");
    const double xs[] = {box.x0, box.x1}, ys[] = {box.y0, box.y1};
    out.xScale = linearScale(xs, spec.x, false, true);
    out.yScale = linearScale(ys, spec.y, false, true);
    // Polygons have no value per row here, so each series gets an empty vector just to keep the
    // indices in step.
    out.x.assign(all.size(), {});
    out.y.assign(all.size(), {});
    out.xError.assign(all.size(), std::nullopt);
    out.yError.assign(all.size(), std::nullopt);
    return out;
  }

  struct AxisCategories {
    bool categorical = false;
    std::vector<std::string> categories;
  };
  // A single text column makes the axis categorical for all series on it. Band lists handed over
  // by a facet chart go before the panel's own texts, so that panels sharing an axis show the same
  // categories.
  const auto axisCategories = [&](bool isX) {
    const auto& axis = isX ? spec.x : spec.y;
    const char* role = isX ? "x" : "y";
    std::vector<const Column*> texts;
    AxisCategories a;
    for (const Series& s : all) {
      if (s.outline == true) continue;
      const Column& c = column(isX ? s.x : s.y, role);
      if (!c.numbers()) texts.push_back(&c);
    }
    a.categorical = (axis && axis->scale == Axis::Scale::category) || !texts.empty();
    if (!a.categorical) return a;
    if (const auto it = bandOverride.find(role); it != bandOverride.end()) {
      a.categories = it->second;
    } else {
      a.categories = categories(texts, axis ? axis->order : std::nullopt);
    }
    return a;
  };
  const AxisCategories xc = axisCategories(true);
  const AxisCategories yc = axisCategories(false);
  Range xr, yr;
  for (const Series& s : all) {
    // An overlaid outline gets placeholders, because skipping it would shift the index of every
    // later series.
    if (s.outline == true && others) {
      out.x.emplace_back();
      out.y.emplace_back();
      out.xError.emplace_back();
      out.yError.emplace_back();
      continue;
    }
    out.x.push_back(seriesValues(column(s.x, "x"), xc.categorical ? &xc.categories : nullptr));
    out.y.push_back(seriesValues(column(s.y, "y"), yc.categorical ? &yc.categories : nullptr));
    out.xError.push_back(s.xError ? std::optional(rowNumbers(s.xError, "xError")) : std::nullopt);
    out.yError.push_back(s.error ? std::optional(rowNumbers(s.error, "error")) : std::nullopt);
    xr.add(out.x.back());
    yr.add(out.y.back());
    // The values in y are only one edge of a band, so the other edge must widen the range too.
    if (s.mark == Mark::band) yr.add(rowNumbers(s.yUpper, "yUpper"));
  }
  // Reference lines widen the axis they cross, so a line beyond the data still falls inside the
  // plot.
  if (spec.annotations) {
    for (const Annotation& a : *spec.annotations) {
      if (!a.value) continue;
      if (a.type == Annotation::Kind::hline) yr.add(*a.value);
      if (a.type == Annotation::Kind::vline) xr.add(*a.value);
    }
  }
  // Both ends of each error bar must fit: a value of 5 with an error of 2 adds 3 and 7. Rows with
  // a non-finite error add nothing.
  for (std::size_t i = 0; i < out.x.size(); ++i) {
    for (std::size_t r = 0; r < rows; ++r) {
      if (out.xError[i]) {
        const double e = (*out.xError[i])[r];
        if (std::isfinite(e)) {
          xr.add(valueAt(out.x[i], r) - e);
          xr.add(valueAt(out.x[i], r) + e);
        }
      }
      if (out.yError[i]) {
        const double e = (*out.yError[i])[r];
        if (std::isfinite(e)) {
          yr.add(valueAt(out.y[i], r) - e);
          yr.add(valueAt(out.y[i], r) + e);
        }
      }
    }
  }

  // The first tile or quad series decides how the extent is found below, and k is its place in
  // out.x and out.y.
  const Series* first = nullptr;
  std::size_t k = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i].mark == Mark::tile || all[i].mark == Mark::quad) {
      first = &all[i];
      k = i;
      break;
    }
  }
  if (!first) {
    if (others) {
      const auto& box = polygons(*outlines[0]).bounds;
      // Here an outline without shapes is passed over, since the other series still give a range.
      // The tile path below refuses it instead.
      if (!box.empty()) {
        xr.add(box.x0);
        xr.add(box.x1);
        yr.add(box.y0);
        yr.add(box.y1);
      }
    }
    out.xScale = xc.categorical ? Scale::band(xc.categories) : linearScale(xr.values, spec.x, false, true);
    out.yScale = yc.categorical ? Scale::band(yc.categories) : linearScale(yr.values, spec.y, false, true);
    return out;
  }

  // Tile sizes and corners are distances in data units, which a band scale does not have.
  if (xc.categorical || yc.categorical) {
    throw ChartError::key("chartspeccore.svgrenderer.tiles_need_numeric_x_and.51bcac");
  }
  double x0, x1, y0, y1;
  const auto finiteRange = [](const std::vector<double>& v, double& lo, double& hi) {
    for (double d : v) {
      if (!std::isfinite(d)) continue;
      lo = std::min(lo, d);
      hi = std::max(hi, d);
    }
  };
  constexpr double inf = std::numeric_limits<double>::infinity();
  if (first->mark == Mark::quad) {
    // The ranges start inside out, so if no finite value turns up, the upper end stays below the
    // lower one and the check afterwards catches it.
    x0 = y0 = inf;
    x1 = y1 = -inf;
    // The corners of every quad series count, whereas the tile branch measures only series k.
    for (const Series& s : all) {
      if (s.mark != Mark::quad) continue;
      const auto corners = quadCorners(s);
      for (std::size_t i = 0; i < 8; i += 2) {
        finiteRange(corners[i], x0, x1);
        finiteRange(corners[i + 1], y0, y1);
      }
    }
    if (x1 < x0 || y1 < y0) throw ChartError::key("chartspeccore.svgrenderer.the_tiles_have_no_finite.e6c691");
  } else {
    // A size given in the spec wins for each side by itself. Only a missing side is worked out
    // from the tile positions, and if that gives nothing it copies the other side.
    std::optional<double> w = spec.tileSize ? spec.tileSize->width : std::nullopt;
    std::optional<double> h = spec.tileSize ? spec.tileSize->height : std::nullopt;
    if (!w || !h) {
      const MapCell::Size cell = MapCell::tileSize(out.x[k], out.y[k], spec.map ? spec.map->units : std::nullopt);
      if (!w) w = cell.width;
      if (!h) h = cell.height;
    }
    if (!w) w = h;
    if (!h) h = w;
    // After the two lines above, h is set whenever w is, so testing w covers both. The negated
    // comparisons also refuse NaN.
    if (!w || !(*w > 0) || !(*h > 0)) throw ChartError::key("chartspeccore.svgrenderer.the_tile_size_cannot_be.6edd3a");
    x0 = y0 = inf;
    x1 = y1 = -inf;
    finiteRange(out.x[k], x0, x1);
    finiteRange(out.y[k], y0, y1);
    if (x1 < x0 || y1 < y0) throw ChartError::key("chartspeccore.svgrenderer.the_tiles_have_no_finite.e6c691");
    // Cells far thinner than the extent that fill little of their lattice
    // are scattered points, drawn as point symbols: the range keeps room for
    // a symbol at its edges.
    double pad = 0;
    // Taking the larger of extent and tile keeps the divisor above zero for a single row or column
    // of tiles, whose ratio is then 1. A tile 1 wide over an extent of 1000 gives 0.001, below
    // 1/300, and is looked at more closely.
    if (std::min(*w / std::max(x1 - x0, *w), *h / std::max(y1 - y0, *h)) < 1.0 / 300) {
      std::unordered_set<std::uint64_t> cells;
      const std::vector<double>& cx = out.x[k];
      const std::vector<double>& cy = out.y[k];
      for (std::size_t r = 0; r < cx.size() && r < cy.size(); ++r) {
        if (!std::isfinite(cx[r]) || !std::isfinite(cy[r])) continue;
        // The cap keeps the quotient within what llround can return when the tiles are tiny
        // against the extent.
        const auto i = static_cast<std::uint64_t>(std::llround(std::min((cx[r] - x0) / *w, 1e9)));
        const auto j = static_cast<std::uint64_t>(std::llround(std::min((cy[r] - y0) / *h, 1e9)));
        cells.insert(i * 0x9E3779B97F4A7C15ULL ^ j);
      }
      // With tiles of 1 by 1 over 1000 by 1000 the lattice has 1001 times 1001 cells, about a
      // million. A hundred points fill far less than a quarter of it, so the pad becomes 0.02
      // times 1000, which is 20.
      const double lattice = (std::floor((x1 - x0) / *w) + 1) * (std::floor((y1 - y0) / *h) + 1);
      if (static_cast<double>(cells.size()) < 0.25 * lattice) pad = 0.02 * std::max(x1 - x0, y1 - y0);
    }
    // Positions are tile centres, so the outermost tiles reach half a tile further: centres from 0
    // to 10 with a width of 2 need -1 to 11.
    x0 -= *w / 2 + pad;
    x1 += *w / 2 + pad;
    y0 -= *h / 2 + pad;
    y1 += *h / 2 + pad;
    out.tile = TileExtent{*w, *h};
  }
  if (others) {
    const auto& box = polygons(*outlines[0]).bounds;
    if (box.empty()) throw ChartError::key("chartspeccore.svgrenderer.the_chart_has_no_polygons.527f48");
    x0 = std::min(x0, box.x0);
    y0 = std::min(y0, box.y0);
    x1 = std::max(x1, box.x1);
    y1 = std::max(y1, box.y1);
    // One margin, 2 % of the longer side, goes on all four sides. An extent of 100 by 50 grows by
    // 2 each way.
    const double p = 0.02 * std::max(x1 - x0, y1 - y0);
    x0 -= p;
    y0 -= p;
    x1 += p;
    y1 += p;
  }
  const double xs[] = {x0, x1}, ys[] = {y0, y1};
  // This is the only place in the function where the last argument is false. The extent already
  // holds the half tiles and margins added above.
  out.xScale = linearScale(xs, spec.x, false, false);
  out.yScale = linearScale(ys, spec.y, false, false);
  return out;
}

}  // namespace kestrow::charts
