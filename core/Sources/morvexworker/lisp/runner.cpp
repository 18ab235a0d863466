/*
 * Runs one LISP analysis from parameters and input tables to a finished result: prepared data go
 * through the pipeline, its numbers become output tables, and the same numbers feed the report's
 * maps and charts. Two row orders meet here: computed vectors hold one value per used point, while
 * the local fields hold one per table row, and PreparedData's rows links the two. Class breaks,
 * map plane, polygons and outline have to be ready before the report is built, which comes last.
 * Log notes are written in English and Chinese side by side through the Context.
 */
#include "lisp/runner.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "core/antimeridian.h"
#include "core/column.h"
#include "core/context.h"
#include "core/error.h"
#include "core/inputs.h"
#include "core/outline_layers.h"
#include "core/params.h"
#include "core/wkt.h"
#include "core/wkt_paths.h"
#include "lisp/classes.h"
#include "lisp/number_text.h"
#include "lisp/report.h"
#include "spatial/albers.h"
#include "stats/na.h"

namespace morvex::methods::lisp {

namespace {

// Fills integer columns where there is no value: table rows left out of the run and comparison
// rows without a rank. Numeric columns use r::na_real() for the same purpose.
constexpr int32_t kNaInt = std::numeric_limits<int32_t>::min();
constexpr int32_t kCurvePoints = 200;

// Takes values from used-point order back to table order, leaving NA in rows the run did not use.
// With n = 5, rows {0, 2, 4} and values {7, 8, 9} the column reads 7, NA, 8, NA, 9. values must
// hold at least one entry per used row, in the order of d.rows.
std::vector<double> spread(const std::vector<double>& values, const PreparedData& d) {
  std::vector<double> out(static_cast<size_t>(d.n), r::na_real());
  for (size_t i = 0; i < d.rows.size(); ++i) out[static_cast<size_t>(d.rows[i])] = values[i];
  return out;
}

std::vector<int32_t> spread(const std::vector<int32_t>& values, const PreparedData& d) {
  std::vector<int32_t> out(static_cast<size_t>(d.n), kNaInt);
  for (size_t i = 0; i < d.rows.size(); ++i) out[static_cast<size_t>(d.rows[i])] = values[i];
  return out;
}

// Every column goes through spread, so the fields line up with the rows of the input table, whose
// name the output carries. Pair columns are numbered from 1 by position in l.pairs: omega1 is pair
// 0. The pairs table gives the same numbers, so the two can be matched.
void add_local(Result& result, const PreparedData& d, const LispResult& l) {
  Output& local = result.add_fields("local", std::string(name_of(d.table->name)));
  local.columns.push_back(make_integer_column("n_window", spread(l.n_window, d)));
  for (size_t j = 0; j < d.names.size(); ++j) {
    local.columns.push_back(make_numeric_column("q_" + d.names[j], spread(l.q[j], d)));
  }
  for (size_t j = 0; j < d.names.size(); ++j) {
    local.columns.push_back(make_numeric_column("sig_" + d.names[j], spread(l.sig[j], d)));
  }
  local.columns.push_back(make_numeric_column("omega0", spread(l.omega0, d)));
  local.columns.push_back(make_numeric_column("sig_omega0", spread(l.sig_omega0, d)));
  for (size_t t = 0; t < l.pairs.size(); ++t) {
    local.columns.push_back(make_numeric_column("omega" + std::to_string(t + 1), spread(l.omega[t], d)));
  }
  for (size_t t = 0; t < l.pairs.size(); ++t) {
    local.columns.push_back(
        make_numeric_column("sig_omega" + std::to_string(t + 1), spread(l.sig_omega[t], d)));
  }
}

// Takes the strings by value and moves them into optionals, the form make_string_column is given
// here. Every entry comes out present; an empty string stays an empty string rather than a missing
// value.
std::vector<std::optional<std::string>> texts(std::vector<std::string> values) {
  return std::vector<std::optional<std::string>>(std::make_move_iterator(values.begin()),
                                                 std::make_move_iterator(values.end()));
}

// Writes a table of one row, each figure a column of its own. At least one window is required, as
// the median, front() and back() read the sorted sizes without a check for an empty list.
void add_fit(Result& result, const LispInput& in, const LispResult& l) {
  const PreparedData& d = in.data;
  const ExponentialFit& m = l.model;
  // Sorted as a copy: l.n_window stays in point order, which the local fields depend on.
  std::vector<int32_t> sizes(l.n_window);
  std::sort(sizes.begin(), sizes.end());
  const size_t count = sizes.size();
  // An odd count takes the middle size, an even one the mean of the two middle sizes: 20, 24, 30,
  // 41 gives (24 + 30) * 0.5 = 27. The sizes become doubles before they are added, so the sum
  // cannot overflow an int32_t and a half is kept.
  const double median = count % 2 == 1
                            ? static_cast<double>(sizes[count / 2])
                            : (static_cast<double>(sizes[count / 2 - 1]) +
                               static_cast<double>(sizes[count / 2])) * 0.5;
  Output& fit = result.add_table("fit");
  const auto number = [&](const char* name, double v) {
    fit.columns.push_back(make_numeric_column(name, {v}));
  };
  fit.columns.push_back(make_integer_column("n_used", {static_cast<int32_t>(d.m())}));
  // Table rows less used points: 155 rows with 152 used give 3.
  fit.columns.push_back(make_integer_column("n_dropped", {static_cast<int32_t>(d.n - d.m())}));
  fit.columns.push_back(
      make_string_column("variogram_fit", texts({in.settings.automap ? "automap" : "calculator"})));
  fit.columns.push_back(make_string_column("crs", texts({l.crs})));
  number("max_dist", l.max_dist);
  number("max_dist_projected", l.max_dist_projected);
  number("diagonal", l.diagonal);
  number("cutoff", l.cutoff);
  number("c0", m.c0);
  number("c", m.c);
  number("sill", m.sill);
  number("a_par", m.a_par);
  number("range", m.range);
  number("rss", m.rss);
  number("kappa", l.kappa);
  fit.columns.push_back(make_integer_column("window_min", {sizes.front()}));
  number("window_median", median);
  fit.columns.push_back(make_integer_column("window_max", {sizes.back()}));
}

void add_pairs(Result& result, const PreparedData& d, const LispResult& l) {
  // Without pairs there is no pairs table at all, rather than an empty one.
  if (l.pairs.empty()) return;
  std::vector<int32_t> k;
  std::vector<std::string> var1, var2, label;
  // Rows follow the order of listed_pairs, but the number written is the position in l.pairs plus
  // one. If the order were 2, 0, 1, the column would read 3, 1, 2, still matching omega3, omega1
  // and omega2 of the local fields.
  for (const size_t t : listed_pairs(l)) {
    k.push_back(static_cast<int32_t>(t + 1));
    var1.push_back(d.names[static_cast<size_t>(l.pairs[t].a)]);
    var2.push_back(d.names[static_cast<size_t>(l.pairs[t].b)]);
    label.push_back(l.pairs[t].label);
  }
  Output& pairs = result.add_table("pairs");
  pairs.columns.push_back(make_integer_column("pair", std::move(k)));
  pairs.columns.push_back(make_string_column("var1", texts(std::move(var1))));
  pairs.columns.push_back(make_string_column("var2", texts(std::move(var2))));
  pairs.columns.push_back(make_string_column("label", texts(std::move(label))));
}

void add_comparison(Result& result, const LispResult& l) {
  std::vector<std::string> group, variable;
  std::vector<double> mean, lo, hi, sig, gq, gsig, chance12, n12, gain12, gain_chance12, gain_p12;
  std::vector<int32_t> rank, windows;
  for (const ComparisonRow& row : l.comparison) {
    // A rank of zero or less means the row is unranked and is written as missing, not as a number
    // that would sort ahead of rank 1.
    rank.push_back(row.rank > 0 ? static_cast<int32_t>(row.rank) : kNaInt);
    // Counts only the windows with a defined value: 150 windows of which 4 are undefined give 146.
    windows.push_back(static_cast<int32_t>(row.windows - row.undefined));
    chance12.push_back(row.chance12);
    n12.push_back(row.n12);
    gain12.push_back(row.gain12);
    gain_chance12.push_back(row.gain_chance12);
    gain_p12.push_back(row.gain_p12);
    group.push_back(row.group);
    variable.push_back(row.variable);
    mean.push_back(row.local_mean);
    lo.push_back(row.local_min);
    hi.push_back(row.local_max);
    sig.push_back(row.sig_percent);
    gq.push_back(row.global_q);
    gsig.push_back(row.global_sig);
  }
  Output& table = result.add_table("comparison");
  table.columns.push_back(make_string_column("group", texts(std::move(group))));
  table.columns.push_back(make_string_column("variable", texts(std::move(variable))));
  table.columns.push_back(make_numeric_column("local_mean", std::move(mean)));
  table.columns.push_back(make_numeric_column("local_min", std::move(lo)));
  table.columns.push_back(make_numeric_column("local_max", std::move(hi)));
  table.columns.push_back(make_numeric_column("sig_percent", std::move(sig)));
  table.columns.push_back(make_numeric_column("global_q", std::move(gq)));
  table.columns.push_back(make_numeric_column("global_sig", std::move(gsig)));
  // A pair's global test as an interaction, named as the interaction table of
  // the optimal-parameters detector names it, so one reading serves both.
  table.columns.push_back(make_numeric_column("chance12", std::move(chance12)));
  table.columns.push_back(make_numeric_column("n12", std::move(n12)));
  table.columns.push_back(make_numeric_column("gain12", std::move(gain12)));
  table.columns.push_back(make_numeric_column("gain_chance12", std::move(gain_chance12)));
  table.columns.push_back(make_numeric_column("gain_p12", std::move(gain_p12)));
  // The rows are in the order the windows bear out; a row's rank is given
  // only where it is ranked against every other of its group, and its mean
  // rests on the windows counted beside it, so that means over different
  // windows are not read as ranked.
  table.columns.push_back(make_integer_column("rank", std::move(rank)));
  table.columns.push_back(make_integer_column("windows", std::move(windows)));
}

// Case-sensitive. Both pointers must be non-null; a text shorter than the prefix simply does not
// match, since the comparison stops at its terminator.
bool starts_with(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Windows that all sit at their floor rest on no extent the variogram gave,
// and windows that hold nearly every point make the local q the global one:
// either is said, since the map alone does not show it.
void warn_window_extremes(Context& ctx, const PreparedData& d, const Settings& s, const LispResult& l) {
  if (l.n_window.empty()) return;
  const std::string m = std::to_string(d.m());
  const int32_t hi = *std::max_element(l.n_window.begin(), l.n_window.end());
  // The largest window equals the floor only if none grew past it, so testing the maximum covers
  // them all. When the floor is not below the number of points, the minimum is already the whole
  // set and this message would mislead, so it is held back.
  if (hi == s.min_window && static_cast<int64_t>(s.min_window) < static_cast<int64_t>(d.m())) {
    const std::string floor = std::to_string(s.min_window), k = kappa_km_text(l.kappa, l.kappa_by_hand);
    ctx.warn("Every window holds only the minimum of " + floor + " points: kappa = " + k +
                 " reaches fewer points than that around every point, so each window is its point's " + floor +
                 " nearest neighbours, and the local q rest on them rather than on the local extent.",
             "每个窗口都只含最少的 " + floor + " 个点：κ = " + k + " 在每个点周围覆盖的点都少于此数，因此每个窗口是该点最近的 " +
                 floor + " 个邻点，局部 q 依据它们而非局部范围。");
    // At most one of the two warnings is given per run.
    return;
  }
  double sum = 0;
  for (const auto w : l.n_window) sum += static_cast<double>(w);
  // Mean window size as a share of the used points. Windows of 140, 148 and 150 among 150 points
  // sum to 438, average 146 and give 0.973, which passes the 0.95 threshold and prints as 97.3%.
  const double share = sum / static_cast<double>(l.n_window.size()) / static_cast<double>(d.m());
  // Windows of every point are said by the local extent's own warning.
  if (share < 0.95 || l.kappa >= l.max_dist) return;
  // One decimal, cut rather than rounded: 99.96 % is not every point, and a
  // whole percent would make 99.6 % read as 99 %.
  char pct_text[16];
  std::snprintf(pct_text, sizeof pct_text, "%.1f", std::floor(share * 1000) / 10);
  const std::string pct = pct_text;
  ctx.warn("The windows hold on average " + pct + "% of the " + m +
               " points: the local q can differ little from the global q. A smaller kappa gives local windows.",
           "窗口平均包含 " + m + " 个点中的 " + pct + "%：局部 q 与全局 q 相差不大。较小的 κ 才能得到局部的窗口。");
}

// What the run rests on, said once it has run as every method's log says it:
// the points used of the table's rows, the local extent and where it came
// from, and the window sizes it gave.
void log_summary(Context& ctx, const PreparedData& d, const Settings& s, const LispResult& l) {
  // kappa_km_text gets the same arguments here as in the window warning, so kappa reads alike in
  // both. The English and Chinese sentences are built up in step; a clause added to one needs its
  // counterpart in the other.
  const std::string m = std::to_string(d.m()), n = std::to_string(d.n), k = kappa_km_text(l.kappa, l.kappa_by_hand);
  std::string en = "LISP: " + m + " of " + n + " points used; kappa = " + k;
  std::string zh = "LISP：使用 " + n + " 个点中的 " + m + " 个；κ = " + k;
  if (l.kappa_by_hand) {
    en += " (set by hand)";
    zh += "（手动指定）";
  } else {
    const std::string x = fixed_text(s.multiplier, 2), r = range_km_text(l.model.range);
    en += " (" + x + " × the variogram's range of " + r + ")";
    zh += "（变异函数变程 " + r + " 的 " + x + " 倍）";
  }
  // minmax_element gives nothing to dereference on an empty list, so the clause on windows is left
  // out then.
  if (!l.n_window.empty()) {
    const auto [lo, hi] = std::minmax_element(l.n_window.begin(), l.n_window.end());
    const std::string a = std::to_string(*lo), b = std::to_string(*hi);
    en += "; windows of " + a + " to " + b + " points";
    zh += "；窗口含 " + a + " 至 " + b + " 个点";
  }
  ctx.info(en + ".", zh + "。");
  // Called after the summary is logged, so a warning about the windows follows the line that
  // states kappa and their sizes.
  warn_window_extremes(ctx, d, s, l);
}

// The points go into the plane the run measures its distances in, by the
// same projection: the general formula has no tangent cone, so a set whose
// standard parallels round to one (points along a parallel, a strip a few
// metres tall) came out NaN and its maps drew no point. A vertex of an
// outline beyond the cone's domain has no place in it.
void into_the_plane(std::span<const double> lon, std::span<const double> lat, const spatial::AlbersParams& albers,
                    double per_metre, std::span<double> x, std::span<double> y) {
  try {
    spatial::albers_project(lon, lat, albers, x, y);
  } catch (const Error&) {
    // A failure blanks the whole span, not just the coordinate at fault. Callers that want to lose
    // only one vertex must therefore pass one at a time, as projected_path does.
    std::fill(x.begin(), x.end(), r::na_real());
    std::fill(y.begin(), y.end(), r::na_real());
    return;
  }
  // The projection works in metres; per_metre turns 12500 into 12.5 for kilometres and leaves
  // metres as they are. y must be as long as x, whose length drives the loop.
  for (size_t i = 0; i < x.size(); ++i) x[i] *= per_metre, y[i] *= per_metre;
}

std::string projected_path(const std::string& path, const spatial::AlbersParams& albers, double per_metre,
                           int32_t decimals) {
  // Each vertex is projected alone, so one beyond the projection's domain becomes NA without
  // taking the rest of the path along. The results go to px and py first, because lon and lat are
  // still being read as input during the call.
  return charts::moved_path(path, decimals, [&](double& lon, double& lat) {
    double px = 0.0, py = 0.0;
    into_the_plane({&lon, 1}, {&lat, 1}, albers, per_metre, {&px, 1}, {&py, 1});
    lon = px;
    lat = py;
  });
}

}  // namespace

// Puts points, polygons and outline into one coordinate frame, so they lie over each other on the
// map. Empty units mean degrees, which skip the projection; "km" is scaled to kilometres, and any
// other text is drawn in metres. The polygons and outline are taken by value and moved or
// rewritten into the plane.
MapPlane map_plane(const std::string& units, const PreparedData& d,
                   std::vector<std::optional<std::string>> polygons, std::string outline, Context& ctx) {
  MapPlane plane;
  plane.units = units.empty() ? "degrees" : units;
  if (plane.units == "degrees") {
    plane.x = d.lon;
    plane.y = d.lat;
    charts::carry_across_antimeridian(plane.x, plane.y, polygons, outline);
    plane.polygons = std::move(polygons);
    plane.outline = std::move(outline);
    return plane;
  }
  // Longitudes and latitudes under a metre or kilometre frame would give the
  // scale bar a degree for a unit.
  const spatial::AlbersParams albers = spatial::albers_for_points(d.lon, d.lat);
  const double per_metre = plane.units == "km" ? 0.001 : 1.0;
  plane.x.resize(d.lon.size());
  plane.y.resize(d.lat.size());
  into_the_plane(d.lon, d.lat, albers, per_metre, plane.x, plane.y);
  const auto [xlo, xhi] = std::minmax_element(plane.x.begin(), plane.x.end());
  const auto [ylo, yhi] = std::minmax_element(plane.y.begin(), plane.y.end());
  // Precision of the path texts follows the larger side of the points' extent: 40 km by 25 km
  // passes 40. Without points the iterators have nothing to refer to, so a fixed 6 is used and
  // they are not dereferenced.
  const int32_t decimals = plane.x.empty() ? 6 : charts::coordinate_decimals(std::max(*xhi - *xlo, *yhi - *ylo));
  plane.polygons.reserve(polygons.size());
  // A unit without a path keeps its empty place, so polygon i still belongs to point i.
  for (std::optional<std::string>& path : polygons) {
    plane.polygons.push_back(path ? std::optional<std::string>(projected_path(*path, albers, per_metre, decimals))
                                  : std::nullopt);
  }
  if (!outline.empty()) plane.outline = projected_path(outline, albers, per_metre, decimals);
  const std::string unit_en = plane.units == "km" ? "kilometres" : "metres";
  const std::string unit_zh = plane.units == "km" ? "千米" : "米";
  ctx.info("The maps are drawn in " + unit_en + " in the equal-area projection centred on the points (" +
               albers.definition + "), in which the run measures its distances.",
           "地图以" + unit_zh + "绘制于以点为中心的等积投影（" + albers.definition + "），本次运行的距离即在其中量算。");
  return plane;
}

// Turns neighbouring breaks into classes numbered from 1: breaks 0, 0.2, 0.5 give class 1 from 0
// to 0.2 and class 2 from 0.2 to 0.5. Fewer than two breaks add no rows. Rows are appended, so
// several figures can share one ClassRows.
void append_class_rows(ClassRows& rows, const std::string& figure,
                       const std::vector<double>& breaks) {
  for (size_t i = 1; i < breaks.size(); ++i) {
    rows.figure.emplace_back(figure);
    rows.klass.push_back(static_cast<int32_t>(i));
    rows.lower.push_back(breaks[i - 1]);
    rows.upper.push_back(breaks[i]);
  }
}

// Returns one path per used point, in the order of d.rows, or an empty vector, which means the
// maps draw points. The missing column, a column of another type and a layer without polygon text
// all end that way without a note; only exceeding the size limit is logged.
std::vector<std::optional<std::string>> point_polygons(const PreparedData& d, Context& ctx) {
  std::vector<std::optional<std::string>> polygons;
  const morvex_column* geom = find_field(*d.table, ".geom");
  if (geom == nullptr || geom->type != 4) return polygons;
  const std::span<const char* const> wkt = as_text(*geom);
  // Looks through the whole column, since the first rows may be null or empty of shapes; one
  // polygon text anywhere is enough. A layer of points is thus never parsed.
  const bool any_polygon = std::any_of(wkt.begin(), wkt.end(), [](const char* t) {
    return t != nullptr && (starts_with(t, "POLYGON") || starts_with(t, "MULTIPOLYGON"));
  });
  if (!any_polygon) return polygons;
  bool limit = false;
  charts::LayerShapes shapes = charts::parse_wkt_paths(wkt, &limit);
  if (shapes.kind == charts::LayerShapes::kPolygons) {
    polygons.reserve(d.rows.size());
    // Paths are indexed by table row and the result by used point, the reverse of spread. Each
    // path is moved out, so a row number must not occur twice in d.rows: the second use would find
    // an emptied string.
    for (int64_t row : d.rows) polygons.push_back(std::move(shapes.paths[static_cast<size_t>(row)]));
  } else if (limit) {
    const std::string units = std::to_string(charts::kMaxLayerUnits);
    const std::string vertices = std::to_string(charts::kMaxLayerVertices);
    ctx.info("The maps draw points, not the polygons (more than " + units + " units or " +
                 vertices + " vertices).",
             "地图以点绘制而非面（超过 " + units + " 个单元或 " + vertices + " 个顶点）。");
  }
  return polygons;
}

LispRun run_lisp_analysis(const Params& params, const Inputs& inputs, Context& ctx) {
  LispRun run;
  run.input = prepare_lisp_input(params, inputs, ctx);
  // d, l, result and report refer into run, so what is written through them is what the function
  // returns.
  const PreparedData& d = run.input.data;
  run.lisp = run_lisp_pipeline(ctx, d.lon, d.lat, d.y, d.x_spans, d.names, run.input.settings);
  const LispResult& l = run.lisp;
  log_summary(ctx, d, run.input.settings, l);
  Result& result = run.result;
  ReportInputs& report = run.report;

  add_local(result, d, l);
  Output& variogram = result.add_table("variogram");
  variogram.columns.push_back(make_numeric_column("dist", l.dist));
  variogram.columns.push_back(make_numeric_column("gamma", l.gamma));
  variogram.columns.push_back(make_integer_column("np", l.np));
  // A fit that could not be made (kappa set by hand) draws no curve; its
  // sample variogram may hold no bin at all.
  if (l.model.ok && !l.dist.empty()) {
    // The curve reaches as far as the largest distance in the sample variogram.
    const double largest = *std::max_element(l.dist.begin(), l.dist.end());
    l.model.curve(largest, kCurvePoints, report.curve_dist, report.curve_gamma);
  }
  // Added even when no curve was computed; its two columns are then empty.
  Output& curve = result.add_table("curve");
  curve.columns.push_back(make_numeric_column("dist", report.curve_dist));
  curve.columns.push_back(make_numeric_column("gamma", report.curve_gamma));
  add_fit(result, run.input, l);
  add_pairs(result, d, l);
  add_comparison(result, l);

  // All variables' local q are pooled before the breaks are taken, so a colour means the same
  // range of q on each variable's map.
  std::vector<double> pooled;
  for (const std::vector<double>& q : l.q) pooled.insert(pooled.end(), q.begin(), q.end());
  report.q_breaks = quintile_breaks(pooled);
  // assign discards the pooled q values, then the omega of every pair joins omega0 in one set of
  // breaks.
  pooled.assign(l.omega0.begin(), l.omega0.end());
  for (const std::vector<double>& omega : l.omega) pooled.insert(pooled.end(), omega.begin(), omega.end());
  report.omega_breaks = quintile_breaks(pooled);
  // omega0 also gets breaks from its own values. These go to the report only; the classes table
  // holds the two pooled sets.
  report.omega0_breaks = quintile_breaks(l.omega0);
  ClassRows classes;
  append_class_rows(classes, "q", report.q_breaks);
  append_class_rows(classes, "omega", report.omega_breaks);
  Output& table = result.add_table("classes");
  table.columns.push_back(make_string_column("figure", std::move(classes.figure)));
  table.columns.push_back(make_integer_column("class", std::move(classes.klass)));
  table.columns.push_back(make_numeric_column("lower", std::move(classes.lower)));
  table.columns.push_back(make_numeric_column("upper", std::move(classes.upper)));

  MapPlane plane = map_plane(params.map_units(), d, point_polygons(d, ctx),
                             charts::boundary_outline(params, inputs, ctx), ctx);
  // Read from the plane, not the parameter, because an empty setting has become "degrees" there.
  report.map_units = plane.units;
  report.polygons = std::move(plane.polygons);
  report.outline = std::move(plane.outline);
  // Comes after the moves above: the polygons and outline are read from report, while the point
  // coordinates are still in plane.
  build_report(result, l, d.names, report.curve_dist, report.curve_gamma, plane.x, plane.y,
               report.q_breaks, report.omega_breaks, report.omega0_breaks, report.outline,
               report.map_units, report.polygons, d.response);
  return run;
}

}  // namespace morvex::methods::lisp
