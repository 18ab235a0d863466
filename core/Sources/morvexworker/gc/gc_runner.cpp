/*
 * Turns a checked "gc" request into one column of values per variable, then into charts, maps,
 * tables and a summary. compute_fields reads the input, builds one neighbourhood shared by all
 * variables, and for each variable standardises, computes the local statistic, rescales it and
 * runs the curve step. run_analysis takes that GcComputation and adds the presentation. Values are
 * computed on complete rows and spread back over the table through in.rows.
 */
#include "gc/gc_runner.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "core/context.h"
#include "gc/curve_figure.h"
#include "gc/field_maps.h"
#include "gc/neighbourhood.h"
#include "stats/na.h"

namespace morvex::gc {

namespace {

// The 0-1 scale runs between the two most extreme local values, so a few
// outlying locations can press all others into a narrow band of it; the band
// that holds 95% of the locations is named when it spans a quarter of the
// scale or less.
void warn_narrow_band(const std::string& v, std::vector<double> gc, Context& ctx) {
  // The vector is a copy, so sorting leaves the caller's row order intact. Values must not be NaN,
  // which would break the ordering the sort relies on.
  std::sort(gc.begin(), gc.end());
  const size_t n = gc.size();
  // For 200 locations w is 190, and the loop compares the windows starting at 0 to 10; the
  // narrowest one wins, the lowest on a tie.
  const auto w = static_cast<size_t>(std::ceil(0.95 * static_cast<double>(n)));
  if (n < 20 || w < 2) return;
  size_t from = 0;
  for (size_t i = 1; i + w <= n; ++i) {
    if (gc[i + w - 1] - gc[i] < gc[from + w - 1] - gc[from]) from = i;
  }
  const double lo = gc[from], hi = gc[from + w - 1];
  if (hi - lo > 0.25) return;
  char a[32], b[32];
  std::snprintf(a, sizeof a, "%.2f", lo);
  std::snprintf(b, sizeof b, "%.2f", hi);
  ctx.warn("GC of '" + v + "': 95% of the locations lie between " + a + " and " + b +
               "; a few extreme locations set the rest of its 0–1 scale. Compare its values within that band.",
           "变量“" + v + "”的 GC：95% 的位置位于 " + a + " 与 " + b +
               " 之间；0–1 尺度的其余部分由少数极端位置决定。请在这一区间内比较其数值。");
}

}  // namespace

GcComputation compute_fields(const Params& params, const Inputs& inputs, Context& ctx) {
  GcComputation run;
  run.input = read_run_input(params, inputs, ctx);
  const RunInput& in = run.input;
  const bool reference = ctx.reference != 0;
  ctx.progress(0.05, "k-nearest neighbours");
  const Neighbourhood hood = build_neighbourhood(ctx, in.x, in.y, in.k, in.older, reference);
  const char* target = in.table->name;
  // The first output added to the new result, which is why the loop below can address it as
  // outputs[0].
  run.result.add_fields("gc", target != nullptr ? target : "");
  const size_t m = in.vars.size();
  for (size_t j = 0; j < m; ++j) {
    const std::string& v = in.vars[j];
    ctx.progress(0.1 + 0.85 * static_cast<double>(j) / static_cast<double>(m), "GC of " + v);
    const std::vector<double> z = standardise(in.values[j], in.older);
    std::vector<double> gc = rescale(local_moran(ctx, z, hood, reference), in.older);
    // Starts with NA in every table row, so dropped rows stay NA. If table row 2 was dropped,
    // gc[2] lands in cells[3].
    std::vector<double> cells(static_cast<size_t>(in.table->nrow), r::na_real());
    bool all_finite = true;
    for (size_t i = 0; i < in.rows.size(); ++i) {
      cells[static_cast<size_t>(in.rows[i])] = gc[i];
      all_finite = all_finite && std::isfinite(gc[i]);
    }
    run.result.outputs[0].columns.push_back(make_numeric_column("GC_" + v, std::move(cells)));
    if (!all_finite) {
      ctx.warn("GC of '" + v + "' is undefined: every location has the same local complexity.",
               "变量“" + v + "”的 GC 无定义：所有位置的局部复杂度相同。");
    } else if (!in.older) {
      warn_narrow_band(v, gc, ctx);
    }
    ctx.check_cancelled();
    // The curve step reads gc and must come before the move below empties it. Its table rows for
    // successive variables gather in run.tables.
    run.curves.push_back(run_curves(v, in.values[j], gc, reference, run.tables, ctx));
    run.gc.push_back(std::move(gc));
  }
  return run;
}

Result run_analysis(const Params& params, const Inputs& inputs, Context& ctx) {
  GcComputation run = compute_fields(params, inputs, ctx);
  const RunInput& in = run.input;
  // Both flags cover the whole set of variables and go into each figure, so they are needed before
  // the first one is drawn.
  const bool any = any_curve(run.curves);
  const bool all = all_curves(run.curves);
  const int m = static_cast<int>(in.vars.size());
  for (size_t j = 0; j < in.vars.size(); ++j) {
    const VariableCurves& c = run.curves[j];
    run.result.add_chart("curves_" + std::to_string(j + 1),
                         curve_figure(in.vars[j], c.bins, c.curve, m, any, all));
  }
  FieldMapInput maps;
  maps.table = in.table;
  maps.x = in.x;
  maps.y = in.y;
  maps.rows = in.rows;
  maps.names = &in.vars;
  // Points into run, so the maps have to be made while run is alive and its gc vectors are
  // unchanged.
  maps.gc = &run.gc;
  field_maps(maps, params, inputs, ctx, run.result);
  add_curve_tables(std::move(run.tables), run.result);
  run_summary(ctx, static_cast<int64_t>(in.rows.size()), in.n_dropped, in.k, in.older);
  ctx.progress(1.0, "done");
  // A member is not moved implicitly on return; without std::move the whole result would be
  // copied.
  return std::move(run.result);
}

}  // namespace morvex::gc
