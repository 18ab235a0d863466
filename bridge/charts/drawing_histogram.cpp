// Histograms: one filled bar per bin, counts or densities.
#include <algorithm>
#include <cmath>
#include <limits>

#include "charts/chart_stats.h"
#include "charts/drawing.h"

namespace kestrow::charts {

namespace {

// A coordinate that cannot be written falls back to "0", so the attribute still holds a number.
std::string num(double v) { return SVGDocument::coordinate(v).value_or("0"); }

}  // namespace

// The breaks and heights fix the two scales, the scales go to the frame, and the bars are placed
// with the px and py the frame returns, so these steps cannot be reordered.
void Drawing::drawHistogram() {
  if (spec.series.empty()) throw ChartError::key("chartspeccore.svgrenderer.a_histogram_needs_a_series.8a9b53");
  const Series& series = spec.series.front();
  const std::vector<double>& values = numbers(series.x, "x");
  const auto& options = spec.histogram;
  // 100000 bins pass and 100001 are refused, before any binning starts.
  if (options && options->bins && *options->bins >= 100001) {
    throw ChartError::key("chartspeccore.svgrenderer.the_histogram_asks_for_too.f5743e");
  }
  // Without a setting the bins close on the right, so a value equal to a break counts in the bin
  // that ends there. Any text other than "right" closes them on the left.
  const bool right = !options || !options->closed || *options->closed == "right";
  // On a logarithmic axis the bins are even in log10 of the values: even
  // bins of values spanning many decades would put all but the largest in
  // the first bar. Values of 0 or below have no place there.
  const bool logX = spec.x && spec.x->scale == Axis::Scale::log10;
  std::vector<double> logs;
  std::optional<std::vector<double>> given = options ? options->breaks : std::nullopt;
  if (logX) {
    logs.reserve(values.size());
    for (const double v : values) logs.push_back(v > 0 ? std::log10(v) : std::numeric_limits<double>::quiet_NaN());
    // Given breaks go through the same log10 as the values, as both are compared inside one call.
    if (given) {
      for (double& b : *given) b = b > 0 ? std::log10(b) : std::numeric_limits<double>::quiet_NaN();
    }
  }
  auto h = ChartStats::histogram(logX ? logs : values, given, options ? options->bins : std::nullopt, right);
  if (logX) {
    // Back to the data's units, which the x scale and the hit areas take: a break of -5 becomes
    // 1e-5. Counts and densities stay as computed on the logs.
    for (double& b : h.breaks) b = std::pow(10.0, b);
  }
  // Two breaks make the least histogram, one bin. The check also guards front() and back() below.
  if (h.breaks.size() < 2) throw ChartError::key("chartspeccore.svgrenderer.no_finite_values_to_draw.b223ec");
  histogramBreaks = h.breaks;

  const bool density = options && options->density == true;
  std::vector<double> heights;
  if (density) {
    heights = h.density;
  } else {
    heights.assign(h.counts.begin(), h.counts.end());
  }
  const std::vector<double> ends{h.breaks.front(), h.breaks.back()};
  const Scale xs = linearScale(ends, spec.x, false, true);
  // Bins of counts tick at whole numbers; densities at any.
  std::optional<Axis> yAxis = spec.y;
  // The change is made on a copy of the axis, and a counts setting the chart already gives is
  // kept.
  if (!density) {
    if (!yAxis) yAxis.emplace();
    if (!yAxis->counts) yAxis->counts = true;
  }
  const Scale ys = linearScale(heights, yAxis, true, true);

  std::optional<std::string> yTitle =
      spec.y && spec.y->title ? spec.y->title->render(lang)
      : density ? LocalizedText::key("chartspeccore.svgrenderer.density.8a8aa1").render(lang)
                : LocalizedText::key("chartspeccore.svgrenderer.frequency.9de6b1").render(lang);
  std::optional<std::string> xTitle = spec.x && spec.x->title ? spec.x->title->render(lang) : label(series.x);

  const auto [plot, px, py] = frame(xs, ys, spec.x, yAxis, xTitle, yTitle, {}, std::nullopt);
  const std::int64_t c = series.color.value_or(0);
  if (c < 0) throw ChartError::key("chartspeccore.svgrenderer.a_colour_index_must_be.e4f5c2");
  const std::string fill = seriesColor(c);

  doc.open("g", {{"id", "marks" + idSuffix}, {"clip-path", "url(#" + clipID + ")"}});
  const double base = py.pos(0);
  // Bar i needs breaks i and i + 1, so the loop ends with whichever list runs out first.
  for (std::size_t i = 0; i < heights.size() && i + 1 < h.breaks.size(); ++i) {
    const double x0 = px.pos(h.breaks[i]), x1 = px.pos(h.breaks[i + 1]);
    const double top = py.pos(heights[i]);
    doc.element("rect", {{"x", num(x0)},
                         {"y", num(top)},
                         {"width", num(x1 - x0 > 0 ? x1 - x0 : 0)},
                         {"height", num(base - top > 0 ? base - top : 0)},
                         {"fill", fill},
                         {"stroke", "#000000"},
                         {"stroke-width", SVGDocument::n(outlineWidth(0.4, x1 - x0))}});
    // The hit area carries the bin's count even when the bar shows a density.
    hitBin(x0, top, x1 - x0 > 0 ? x1 - x0 : 0, base - top > 0 ? base - top : 0, h.breaks[i], h.breaks[i + 1],
           i < h.counts.size() ? static_cast<double>(h.counts[i]) : std::numeric_limits<double>::quiet_NaN());
  }
  doc.close("g");
  annotations(plot, px, py);
  box(plot);
}

}  // namespace kestrow::charts
