/*
 * Turns one variable's binned means and fitted curve into a chart, returned as JSON text. The
 * caller first reduces all variables of a run to two flags through any_curve and all_curves, then
 * passes these to curve_figure with each variable's own bins and curve. The flags choose the
 * caption alone; which series appear depends on the flags inside the curve. Bins and curve points
 * share one table, so the shorter columns are padded to a common length.
 */
#include "gc/curve_figure.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "core/charts.h"
#include "core/charts_layout.h"
#include "core/json.h"

namespace morvex::gc {

namespace {

bool has_curve(const VariableCurves& c) { return c.bins.size() >= 2 && c.curve.has_curve; }

// Every column of the chart has the length of the longest one, the shorter
// ones padded with missing values at the end.
Json padded(std::string_view name, Json label, const std::vector<double>& values, size_t length) {
  std::vector<double> v(values);
  // resize would also cut a column longer than length, so length must be no less than the size of
  // any column. With 20 bins and 200 curve points, a bin column gets 180 NaN entries after its 20
  // values.
  v.resize(length, std::numeric_limits<double>::quiet_NaN());
  return charts::number_column(name, std::move(label), v);
}

}  // namespace

bool any_curve(std::span<const VariableCurves> curves) {
  return std::any_of(curves.begin(), curves.end(), has_curve);
}

bool all_curves(std::span<const VariableCurves> curves) {
  return std::all_of(curves.begin(), curves.end(), has_curve);
}

// The flag parameters hide the functions any_curve and all_curves inside this body, so both flags
// must be worked out over the whole run before the call.
std::string curve_figure(const std::string& name, const QuantileBins& bins, const BinCurve& curve,
                         int variable_count, bool any_curve, bool all_curves) {
  using charts::text;
  const Json gc_label = text("Geocomplexity (GC)", "地理复杂性（GC）");
  Json caption;
  // The order matters for a run without variables: all_curves is then true and any_curve false,
  // and testing all_curves first gives the first caption instead of the one about too few bins.
  if (all_curves) {
    caption = text("Binned means, 95% CI; curve fitted to means; pointwise, assumes independence",
                   "分箱均值，95% 置信区间；曲线拟合自均值；逐点，假定相互独立");
  } else if (any_curve) {
    caption = text(
        "Binned means, 95% CI; curve, where there is one, fitted to means; pointwise, assumes "
        "independence",
        "分箱均值，95% 置信区间；曲线（如有）拟合自均值；逐点，假定相互独立");
  } else {
    caption = text("Binned means, 95% CI; too few bins for a curve; pointwise, assumes independence",
                   "分箱均值，95% 置信区间；分箱太少，没有曲线；逐点，假定相互独立");
  }
  const double w = charts::panel_width(charts::grid_columns(variable_count), 90);
  const size_t length = std::max(bins.x.size(), curve.x.size());

  Json chart = Json::object();
  chart.set("schema", "kestrow.chart/1");
  chart.set("kind", "line");
  chart.set("id", "gc-curve");
  chart.set("title", text(name, name));
  chart.set("caption", std::move(caption));
  chart.set("size", Json::object({{"width", w}, {"height", w}}));
  chart.set("palette", Json::object({{"name", "Set1"}, {"classes", 9}}));
  // The seven columns are written even without a curve or a band; the series below decide what is
  // drawn from them. A method other than "lm", such as that of a default BinCurve, gets the loess
  // label.
  chart.set("data",
            charts::data_columns({
                padded("x", text(name, name), bins.x, length),
                padded("gc", gc_label, bins.gc, length),
                padded("ci", text("95% CI half-width", "95% 置信区间半宽"), bins.ci_half, length),
                padded("curve_x", text(name, name), curve.x, length),
                padded("curve_gc",
                       curve.method == "lm" ? text("Linear fit", "线性拟合")
                                            : text("Loess fit", "loess 拟合"),
                       curve.gc, length),
                padded("curve_lower", text("95% band, lower", "95% 置信带下限"), curve.lower, length),
                padded("curve_upper", text("95% band, upper", "95% 置信带上限"), curve.upper, length),
            }));
  chart.set("x", charts::axis(text(name, name)));
  chart.set("y", charts::axis(gc_label));
  chart.set("legend", Json::object({{"position", "none"}}));
  Json series = Json::array();
  if (curve.has_band) {
    series.push(Json::object({{"mark", "band"},
                              {"x", "curve_x"},
                              {"y", "curve_lower"},
                              {"yUpper", "curve_upper"},
                              {"label", text("95% band of the curve", "曲线的 95% 置信带")},
                              {"palette", Json::object({{"name", "Oranges"}, {"classes", 6}})},
                              {"color", 1}}));
  }
  series.push(Json::object({{"mark", "point"},
                            {"x", "x"},
                            {"y", "gc"},
                            {"error", "ci"},
                            {"label", text("Bin means, 95% CI", "分箱均值与 95% 置信区间")},
                            {"palette", Json::object({{"name", "Greys"}, {"classes", 9}})},
                            {"color", 8}}));
  // Looks at the curve's own flag, without the two-bin rule of has_curve above, so a line through
  // a single bin is still drawn.
  if (curve.has_curve) {
    series.push(Json::object({{"mark", "line"},
                              {"x", "curve_x"},
                              {"y", "curve_gc"},
                              {"label", text("Curve fitted to the means", "拟合均值的曲线")},
                              {"color", 0}}));
  }
  chart.set("series", std::move(series));
  return chart.dump();
}

}  // namespace morvex::gc
