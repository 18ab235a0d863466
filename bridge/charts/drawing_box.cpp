// Box plots: Tukey boxes with dashed whiskers, caps, a median line and open
// circles for the outliers, one box per category of an optional x column.
#include <cmath>
#include <unordered_map>

#include "charts/chart_stats.h"
#include "charts/drawing.h"
#include "toolkit/num.h"

namespace kestrow::charts {

namespace {

// Sorts the rows of the first series into categories, has ChartStats::boxplot summarise each one,
// and draws the summaries as SVG shapes. cats, groups and stats run in parallel: index i is a
// category, its rows, its summary and its slot on the x axis, so an entry must not be removed from
// one alone. Without an x column all rows form a single group. The pixel ranges come from frame,
// so the shapes are placed after it.
std::string num(double v) { return SVGDocument::coordinate(v).value_or("0"); }

}  // namespace

void Drawing::drawBox() {
  if (spec.series.empty()) throw ChartError::key("chartspeccore.svgrenderer.a_box_plot_needs_a.e2d83b");
  const Series& series = spec.series.front();
  const std::vector<double>& ys = numbers(series.y, "y");

  std::vector<std::string> cats;
  std::vector<std::vector<std::size_t>> groups;
  if (series.x) {
    const Column& xc = column(series.x, "x");
    if (const auto it = bandOverride.find("x"); it != bandOverride.end()) {
      cats = it->second;
    } else {
      cats = categories({&xc}, spec.x ? spec.x->order : std::nullopt);
    }
    // Rows are grouped in one pass; a repeated category text keeps its first slot.
    std::unordered_map<std::string, std::size_t> slot;
    // Counting down lets the lowest index write last: for {a, b, a}, a is set to 2 and then to 0.
    // The repeated slot keeps an empty group.
    for (std::size_t i = cats.size(); i-- > 0;) slot[cats[i]] = i;
    groups.resize(cats.size());
    const auto place = [&](const std::string& key, std::size_t r) {
      // A row whose category is not in cats, for example one left out by an override, is dropped.
      if (const auto it = slot.find(key); it != slot.end()) groups[it->second].push_back(r);
    };
    if (const auto* n = xc.numbers()) {
      for (std::size_t r = 0; r < rows && r < n->size(); ++r) {
        // The key must be the same text that cats holds for this number, so the number goes
        // through its shortest form. NaN belongs to no category.
        if (!std::isnan((*n)[r])) place(toolkit::Num::short_((*n)[r]), r);
      }
    } else if (const auto* s = xc.strings()) {
      for (std::size_t r = 0; r < rows && r < s->size(); ++r) {
        if ((*s)[r]) place(*(*s)[r], r);
      }
    }
  } else {
    cats.push_back(label(series.y).value_or(""));
    // One group as long as the table, filled with the row indices 0 to rows - 1 and matching the
    // single entry in cats.
    groups.emplace_back(rows);
    for (std::size_t r = 0; r < rows; ++r) groups[0][r] = r;
  }

  std::vector<ChartStats::BoxStats> stats;
  stats.reserve(groups.size());
  std::vector<double> values;
  for (const auto& g : groups) {
    // The buffer is reused for each group, so it must be emptied first.
    values.clear();
    for (const std::size_t r : g) values.push_back(valueAt(ys, r));
    stats.push_back(ChartStats::boxplot(values, 1.5));
  }

  const Scale xs = Scale::band(cats);
  // The scale is built from the whole y column, including rows whose category is not drawn.
  const Scale yscale = linearScale(ys, spec.y, false, true);
  std::optional<std::string> xTitle;
  if (series.x) xTitle = spec.x && spec.x->title ? spec.x->title->render(lang) : label(series.x);
  const std::optional<std::string> yTitle = spec.y && spec.y->title ? spec.y->title->render(lang) : label(series.y);

  const auto [plot, px, py] = frame(xs, yscale, spec.x, spec.y, xTitle, yTitle, {}, std::nullopt);
  const std::int64_t c = series.color.value_or(0);
  if (c < 0) throw ChartError::key("chartspeccore.svgrenderer.a_colour_index_must_be.e4f5c2");
  const std::string fill = seriesColor(c);

  doc.open("g", {{"id", "marks" + idSuffix}, {"clip-path", "url(#" + clipID + ")"}});
  const double k = static_cast<double>(std::max<std::size_t>(cats.size(), 1));
  // A box fills half its slot: 4 categories on a plot 200 wide give slots of 50 and boxes of 25.
  const double w = 0.5 * std::fabs(px.r1 - px.r0) / k;
  // Strokes as thin as the boxes need: many narrow boxes keep their fill.
  const auto line = [&](double x1, double y1, double x2, double y2, double width, bool dash) {
    SVGDocument::Attributes a{{"x1", num(x1)}, {"y1", num(y1)}, {"x2", num(x2)}, {"y2", num(y2)},
                              {"stroke", "#000000"}, {"stroke-width", SVGDocument::n(outlineWidth(width, w))}};
    if (dash) a.emplace_back("stroke-dasharray", "3 2");
    doc.element("line", a);
  };
  for (std::size_t i = 0; i < stats.size(); ++i) {
    const auto& b = stats[i];
    // A category without values is skipped, but i still advances, so the other boxes keep their
    // slots. The size check guards the five reads below.
    if (b.n < 1 || b.stats.size() < 5) continue;
    // The slot's centre: with 4 slots over a range of 0 to 200, slot 1 is centred on 75.
    const double m = (static_cast<double>(i) + 0.5) / k * (px.r1 - px.r0) + px.r0;
    double y[5];
    // y[0] and y[4] are the whisker ends, y[1] and y[3] the box edges and y[2] the median. The
    // rectangle starts at y[3], so larger values are expected at smaller y coordinates.
    for (int j = 0; j < 5; ++j) y[j] = py.pos(b.stats[static_cast<std::size_t>(j)]);
    line(m, y[0], m, y[1], 0.6, true);
    line(m, y[3], m, y[4], 0.6, true);
    line(m - w / 4, y[0], m + w / 4, y[0], 0.6, false);
    line(m - w / 4, y[4], m + w / 4, y[4], 0.6, false);
    doc.element("rect", {{"x", num(m - w / 2)},
                         {"y", num(y[3])},
                         {"width", num(w > 0 ? w : 0)},
                         {"height", num(y[1] - y[3] > 0 ? y[1] - y[3] : 0)},
                         {"fill", fill},
                         {"stroke", "#000000"},
                         {"stroke-width", SVGDocument::n(outlineWidth(0.6, w))}});
    hit(m - w / 2, y[3], w > 0 ? w : 0, y[1] - y[3] > 0 ? y[1] - y[3] : 0, groups[i]);
    // Drawn after the filled rectangle, which would otherwise cover it.
    line(m - w / 2, y[2], m + w / 2, y[2], 1.4, false);
    for (const double v : b.outliers) {
      doc.element("circle", {{"cx", num(m)},
                             {"cy", num(py.pos(v))},
                             {"r", num(0.2 * fs)},
                             {"fill", "none"},
                             {"stroke", "#000000"},
                             {"stroke-width", "0.4"}});
      // The hit area is the square around the circle: with fs at 10 the radius is 2 and the side
      // 4. Outliers come as bare values without row indices, so the whole group's rows are passed.
      hit(m - 0.2 * fs, py.pos(v) - 0.2 * fs, 0.4 * fs, 0.4 * fs, groups[i]);
    }
  }
  doc.close("g");
  annotations(plot, px, py);
  box(plot);
}

}  // namespace kestrow::charts
