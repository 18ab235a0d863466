// Bar charts: vertical bars standing on the zero line, dodged by group, with
// error bars; a text y column turns the chart into horizontal bars.
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "charts/chart_palette.h"
#include "charts/drawing.h"
#include "toolkit/num.h"

namespace kestrow::charts {

namespace {

// Draws a rectangle for each usable row of the first series, with a whisker and two caps where the
// row has a positive error. The columns give the categories and the value extent, these give the
// two scales, and frame returns the placed axes, so nothing can be positioned before frame has
// run. A row finds its band through text: categoryText makes the key and positions gives the slot.
// drawBar hands over to drawHorizontalBar when the y column holds no numbers, and the two share
// these helpers.
std::string num(double v) { return SVGDocument::coordinate(v).value_or("0"); }

// The first position of each category text.
std::unordered_map<std::string_view, std::size_t> positions(const std::vector<std::string>& categories) {
  // The keys are views into the caller's strings, so the vector must outlive the map and stay
  // unchanged while it is used. emplace ignores a key it already has: {a, b, a} maps a to 0, and
  // slot 2 gets no bars.
  std::unordered_map<std::string_view, std::size_t> out;
  out.reserve(categories.size());
  for (std::size_t i = 0; i < categories.size(); ++i) out.emplace(categories[i], i);
  return out;
}

// The category text of a row: its text, or the shortest text of its number; none when missing.
std::optional<std::string> categoryText(const Column& c, std::size_t r) {
  // NaN counts as a missing category, and so does a row past the end of a shorter column. A column
  // without numbers must hold strings, since that pointer is dereferenced directly.
  if (const auto* n = c.numbers()) {
    if (r >= n->size() || std::isnan((*n)[r])) return std::nullopt;
    return toolkit::Num::short_((*n)[r]);
  }
  const auto& s = *c.strings();
  if (r >= s.size()) return std::nullopt;
  return s[r];
}

std::optional<std::string> barTitle(const Drawing& d, const std::optional<Axis>& axis,
                                    const std::optional<std::string>& name) {
  // A title set on the axis wins over the column's name; with neither, the axis goes untitled.
  if (axis && axis->title) return axis->title->render(d.lang);
  if (!name) return std::nullopt;
  return d.label(name);
}

// An error bar's line: as thin as its bar needs, so that many narrow bars
// keep their colour under their intervals.
void line(SVGDocument& doc, double x1, double y1, double x2, double y2, double bar) {
  doc.element("line", {{"x1", num(x1)},
                       {"y1", num(y1)},
                       {"x2", num(x2)},
                       {"y2", num(y2)},
                       {"stroke", Ink::greys()[8]},
                       {"stroke-width", SVGDocument::n(outlineWidth(0.6, bar))}});
}

}  // namespace

void Drawing::drawBar() {
  // This check must come before front(), which needs a non-empty list. Later series in the list
  // are not drawn.
  if (spec.series.empty()) throw ChartError::key("chartspeccore.svgrenderer.a_bar_chart_needs_a.34fd62");
  const Series& s = spec.series.front();
  const Column& yc = column(s.y, "y");
  // Decided before x is read as categories, because in the horizontal form x holds the values.
  if (!yc.numbers()) {
    drawHorizontalBar(s, yc);
    return;
  }
  const Column& xc = column(s.x, "x");
  const std::vector<double>& values = numbers(s.y, "y");
  const std::vector<double>* errors = s.error ? &numbers(s.error, "error") : nullptr;

  std::vector<std::string> cats;
  // An override replaces the category list outright, including any order set on the axis. Rows
  // whose category it omits are dropped at the lookup in the drawing loop.
  if (const auto it = bandOverride.find("x"); it != bandOverride.end()) {
    cats = it->second;
  } else {
    cats = categories({&xc}, spec.x ? spec.x->order : std::nullopt);
  }
  const std::vector<Group> gs = groups(s, false);

  // The axis has to cover the whisker ends as well as the bars: a value of 4 with an error of 1
  // adds 5 and 3. The two columns may differ in length, so just the rows they share are widened.
  std::vector<double> extent(values);
  if (errors) {
    const std::size_t m = std::min(values.size(), errors->size());
    for (std::size_t r = 0; r < m; ++r) {
      extent.push_back(values[r] + (*errors)[r]);
      extent.push_back(values[r] - (*errors)[r]);
    }
  }
  const Scale ys = linearScale(extent, spec.y, true, true);

  // Several groups, or palette levels, colour by group, and so do the groups
  // of a group column under a colour grid or picks; a lone group takes the
  // series colour.
  const bool levels = spec.palette && (spec.palette->levels || (s.group && (spec.palette->cross || spec.palette->picks)));
  std::vector<std::optional<std::string>> names;
  names.reserve(gs.size());
  for (const Group& g : gs) names.push_back(g.name);
  const std::vector<std::string> groupCols =
      gs.size() > 1 || levels ? groupColors(names) : std::vector<std::string>{};
  std::vector<std::string> colors;
  for (std::size_t k = 0; k < gs.size(); ++k) {
    if (gs.size() > 1 || levels) {
      // colors must get one entry per group, because the legend and the drawing loop index it by
      // k; grey fills in when the palette gives too few.
      colors.push_back(k < groupCols.size() ? groupCols[k] : Ink::greys()[2]);
    } else {
      const std::int64_t c = s.color.value_or(0);
      // Refused here so that a negative index gets its own message; seriesColor would report it as
      // too many colours.
      if (c < 0) throw ChartError::key("chartspeccore.svgrenderer.a_colour_index_must_be.e4f5c2");
      colors.push_back(seriesColor(c));
    }
  }
  std::vector<LegendItem> legend;
  for (std::size_t k = 0; k < gs.size(); ++k) {
    // Unnamed groups get no legend entry but still use up their place in colors.
    if (gs[k].name) legend.push_back({legendLabel(*gs[k].name), colors[k], LegendItem::Mark::box, false});
  }

  const auto [plot, px, py] = frame(Scale::band(cats), ys, spec.x, spec.y, barTitle(*this, spec.x, s.x),
                                    barTitle(*this, spec.y, s.y), legend, std::nullopt);

  const auto* band = px.scale.asBand();
  // At least 1, so that an empty band does not divide by zero.
  const double n = static_cast<double>(std::max<std::size_t>(band ? band->size() : 0, 1));
  // The bars of one category share 70 % of its slot. On a plot 300 wide with 3 categories the slot
  // is 100 and the block 70, so two dodged groups get 35 each.
  const double block = 0.7 * std::fabs(px.r1 - px.r0) / n;
  // When the group column is the x column itself, a category holds a single group. Its bar then
  // takes the whole block, and shifting it by k would push it off its category.
  const bool dodged = !(s.group && s.x && *s.group == *s.x);
  const double barWidth = dodged ? block / static_cast<double>(std::max<std::size_t>(gs.size(), 1)) : block;
  const auto where = positions(cats);

  doc.open("g", {{"id", "marks" + idSuffix}, {"clip-path", "url(#" + clipID + ")"}});
  const double base = py.pos(0);
  for (std::size_t k = 0; k < gs.size(); ++k) {
    const std::string& color = colors[k];
    for (const std::size_t r : gs[k].rows) {
      const double v = valueAt(values, r);
      if (!std::isfinite(v)) continue;
      const auto text = categoryText(xc, r);
      if (!text) continue;
      const auto it = where.find(*text);
      if (it == where.end()) continue;
      const double i = static_cast<double>(it->second);
      // The slot's centre less half the block. With a range of 0 to 300, 3 categories and a block
      // of 70, category 1 is centred on 150 and starts at 115; its second group of two starts at
      // 150. Rows with the same category and group land on the same spot, the later over the
      // earlier.
      double left = px.r0 + (i + 0.5) / n * (px.r1 - px.r0) - block / 2;
      if (dodged) left += static_cast<double>(k) * barWidth;
      const double top = py.pos(v);
      doc.element("rect", {{"x", num(left)},
                           {"y", num(std::min(top, base))},
                           {"width", num(std::max(barWidth, 0.0))},
                           {"height", num(top == base ? 0 : std::fabs(base - top))},
                           {"fill", color},
                           {"stroke", Ink::greys()[8]},
                           {"stroke-width", SVGDocument::n(outlineWidth(0.4, barWidth))}});
      hit(left, std::min(top, base), std::max(barWidth, 0.0), std::fabs(base - top), {r});
      const double e = errors ? valueAt(*errors, r) : 0;
      // A missing, zero or negative error draws no whisker; without an error column e is 0.
      if (std::isfinite(e) && e > 0) {
        // q is a quarter of the bar, so a cap spans half of it: 10 on a bar 20 wide.
        const double xc0 = left + barWidth / 2, ya = py.pos(v - e), yb = py.pos(v + e), q = 0.25 * barWidth;
        line(doc, xc0, ya, xc0, yb, barWidth);
        line(doc, xc0 - q, ya, xc0 + q, ya, barWidth);
        line(doc, xc0 - q, yb, xc0 + q, yb, barWidth);
      }
    }
  }
  // Closed first, so that what follows is not cut by the clip path of the marks group.
  doc.close("g");
  annotations(plot, px, py);
  box(plot);
}

// The roles are swapped here: s.x names the values and the y column the categories. Rows are not
// split by group, so all bars share one colour and the legend is empty.
void Drawing::drawHorizontalBar(const Series& s, const Column& categoryColumn) {
  const std::vector<double>& values = numbers(s.x, "x");
  const std::vector<double>* errors = s.error ? &numbers(s.error, "error") : nullptr;
  std::vector<std::string> cats;
  if (const auto it = bandOverride.find("y"); it != bandOverride.end()) {
    cats = it->second;
  } else {
    cats = categories({&categoryColumn}, spec.y ? spec.y->order : std::nullopt);
  }
  std::vector<double> extent(values);
  if (errors) {
    const std::size_t m = std::min(values.size(), errors->size());
    for (std::size_t r = 0; r < m; ++r) {
      extent.push_back(values[r] + (*errors)[r]);
      extent.push_back(values[r] - (*errors)[r]);
    }
  }
  const Scale xs = linearScale(extent, spec.x, true, true);
  const auto title = [&](const std::optional<Axis>& axis, const std::optional<std::string>& name) {
    return barTitle(*this, axis, name);
  };
  const auto [plot, px, py] =
      frame(xs, Scale::band(cats), spec.x, spec.y, title(spec.x, s.x), title(spec.y, s.y), {}, std::nullopt);
  const std::int64_t c = s.color.value_or(0);
  if (c < 0) throw ChartError::key("chartspeccore.svgrenderer.a_colour_index_must_be.e4f5c2");
  const std::string color = seriesColor(c);

  doc.open("g", {{"id", "marks" + idSuffix}, {"clip-path", "url(#" + clipID + ")"}});
  const auto* band = py.scale.asBand();
  const double n = static_cast<double>(band && !band->empty() ? band->size() : 1);
  const double b = std::fabs(py.r1 - py.r0) / n;
  // t is the bar's thickness and k half a cap's length. A plot 200 high with 4 categories gives b
  // = 50, t = 35 and k = 8.75.
  const double t = 0.7 * b, k = 0.25 * t;
  const auto where = positions(cats);
  const double p0 = px.pos(0);
  for (std::size_t r = 0; r < rows; ++r) {
    const double v = valueAt(values, r);
    if (!std::isfinite(v)) continue;
    const auto text = categoryText(categoryColumn, r);
    if (!text) continue;
    const auto it = where.find(*text);
    if (it == where.end()) continue;
    // The difference keeps its sign here, unlike in b, so the centre is right whichever way the
    // axis range runs.
    const double yc = py.r0 + (static_cast<double>(it->second) + 0.5) / n * (py.r1 - py.r0);
    const double p = px.pos(v);
    // The bar starts at the lesser of zero line and value: with zero at 100 and the value at 60, x
    // is 60 and the width 40.
    doc.element("rect", {{"x", num(std::min(p0, p))},
                         {"y", num(yc - t / 2)},
                         {"width", num(std::fabs(p - p0))},
                         {"height", num(std::max(0.0, t))},
                         {"fill", color},
                         {"stroke", Ink::greys()[8]},
                         {"stroke-width", SVGDocument::n(outlineWidth(0.4, t))}});
    hit(std::min(p0, p), yc - t / 2, std::fabs(p - p0), std::max(0.0, t), {r});
    const double e = errors ? valueAt(*errors, r) : 0;
    if (std::isfinite(e) && e > 0) {
      const double a = px.pos(v - e), z = px.pos(v + e);
      line(doc, a, yc, z, yc, t);
      line(doc, a, yc - k, a, yc + k, t);
      line(doc, z, yc - k, z, yc + k, t);
    }
  }
  doc.close("g");
  annotations(plot, px, py);
  box(plot);
}

}  // namespace kestrow::charts
