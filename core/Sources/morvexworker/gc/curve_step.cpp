/*
 * Fits one variable's GC relation twice, over all points and through its quantile bins' means,
 * then logs failures and fallbacks in English and Chinese and appends the results as rows.
 * run_curves is called once per variable with the same CurveTables, so the order of the calls
 * becomes the order of the rows. After the last variable, add_curve_tables moves those lists into
 * three tables of the Result.
 */
#include "gc/curve_step.h"

#include <optional>
#include <utility>

#include "core/column.h"
#include "core/context.h"
#include "core/result.h"
#include "fitting/loess.h"

namespace morvex::gc {

namespace {

// Each string is moved into an optional that holds a value, so a column built from the list has no
// missing cell.
std::vector<std::optional<std::string>> texts(std::vector<std::string>&& v) {
  std::vector<std::optional<std::string>> out;
  out.reserve(v.size());
  for (std::string& s : v) out.emplace_back(std::move(s));
  return out;
}

}  // namespace

// gc[i] belongs to values[i], and values needs at least one entry because fit_curve dereferences
// its extremes. reference_mode picks the exact trace for the fit on all points; the fit on the
// bins uses the exact trace in both modes.
VariableCurves run_curves(const std::string& name, std::span<const double> values,
                          std::span<const double> gc, bool reference_mode, CurveTables& tables,
                          Context& ctx) {
  const CurveFit c = fit_curve(values, gc, reference_mode, 200, ctx);
  // A Cancelled thrown by either fit leaves before the first push_back, so the tables get no
  // partial rows of this variable.
  ctx.check_cancelled();
  QuantileBins b = quantile_bins(values, gc);
  BinCurve d = fit_bin_curve(b, 200, ctx);
  ctx.check_cancelled();
  const size_t m = b.size();
  const std::string mt = std::to_string(m);
  // Where the values leave too few bins for a curve (a variable of two
  // values, say), R's warnings on fitting them say the same in its own
  // words: one sentence says it, with their count.
  const bool curve = m != 1 && d.has_curve;
  // One bin can still give d a constant line through its single mean, hence the separate test of
  // m; R's warnings are then counted further down, not listed.
  if (curve) {
    for (const std::string& w : c.warnings) {
      ctx.info("Curve of '" + name + "', R " + c.method + " warning: " + w,
               "变量“" + name + "”的曲线，R " + c.method + " 警告：" + r::loess_warning_chinese(w));
    }
  }
  if (c.has_curve && c.method == "lm") {
    ctx.info("Table 'curve', '" + name + "': loess failed on all points; a straight line (lm) instead.",
             "表“curve”，变量“" + name + "”：全部点上的 loess 拟合失败，改用直线（lm）。");
  } else if (!c.has_curve) {
    ctx.info("Table 'curve', '" + name + "': the fit on all points cannot be evaluated on these values.",
             "表“curve”，变量“" + name + "”：全部点上的拟合无法计算。");
  }
  // A failed fit still adds its grid: 200 rows with NA in gc and "none" as method.
  for (size_t i = 0; i < c.x.size(); ++i) {
    tables.curve_variable.push_back(name);
    tables.curve_x.push_back(c.x[i]);
    tables.curve_gc.push_back(c.gc[i]);
    tables.curve_method.push_back(c.method);
  }

  if (curve) {
    for (const std::string& w : d.warnings) {
      ctx.info("Chart of '" + name + "', R " + d.method + " warning: " + w,
               "变量“" + name + "”的图，R " + d.method + " 警告：" + r::loess_warning_chinese(w));
    }
  }
  // Twenty-one probabilities cut at most 20 intervals, so a smaller m means that breaks coincided
  // or intervals stayed empty.
  if (m < 20) {
    ctx.info("'" + name + "': " + mt + (m == 1 ? " quantile bin" : " quantile bins") + " (tied values).",
             "变量“" + name + "”：" + mt + " 个分位数分箱（存在相同取值）。");
  }
  if (m != 1 && d.has_curve) {
    if (d.method == "lm") {
      ctx.warn("Curve of '" + name +
                   "': loess failed on the bins' means; a straight line (lm) is shown instead.",
               "变量“" + name + "”的曲线：对分箱均值的 loess 拟合失败，改用直线（lm）。");
    }
  } else if (const size_t warned = c.warnings.size() + d.warnings.size(); warned > 0) {
    // A fit that ended in "none" has an emptied warning list and adds 0 to this count.
    const std::string wt = std::to_string(warned);
    ctx.warn("No curve for '" + name + "': too few bins of different values to fit (" + mt + "), on which R's " +
                 "loess also gave " + wt + (warned == 1 ? " warning." : " warnings."),
             "变量“" + name + "”没有曲线：取值不同的分箱太少（" + mt + " 个），无法拟合，R 的 loess 对此也给出了 " + wt +
                 " 条警告。");
  } else {
    ctx.warn("No curve for '" + name + "': too few bins of different values to fit (" + mt + ").",
             "变量“" + name + "”没有曲线：取值不同的分箱太少（" + mt + " 个），无法拟合。");
  }
  // m also counts bins without a GC mean: 20 bins with one mean between them give a constant line,
  // 0 residual degrees of freedom and this warning.
  if (m != 1 && d.has_curve && !d.has_band) {
    ctx.warn("No confidence band for '" + name + "': " + mt +
                 " bins leave no residual degrees of freedom.",
             "变量“" + name + "”没有置信带：" + mt + " 个分箱没有剩余自由度。");
  }
  for (size_t i = 0; i < m; ++i) {
    tables.bins_variable.push_back(name);
    tables.bins_bin.push_back(b.bin[i]);
    tables.bins_n.push_back(b.n[i]);
    tables.bins_x.push_back(b.x[i]);
    tables.bins_gc.push_back(b.gc[i]);
    tables.bins_lower.push_back(b.lower[i]);
    tables.bins_upper.push_back(b.upper[i]);
  }
  // Without bins d.x is empty and adds nothing; a single bin adds 200 rows although the log
  // reports no curve.
  for (size_t i = 0; i < d.x.size(); ++i) {
    tables.bc_variable.push_back(name);
    tables.bc_x.push_back(d.x[i]);
    tables.bc_gc.push_back(d.gc[i]);
    tables.bc_lower.push_back(d.lower[i]);
    tables.bc_upper.push_back(d.upper[i]);
    tables.bc_method.push_back(d.method);
  }
  return VariableCurves{std::move(b), std::move(d)};
}

// Empties t, so it belongs after the last run_curves. Columns of one table come out equally long
// because run_curves pushes once to each of its lists per row.
void add_curve_tables(CurveTables&& t, Result& result) {
  {
    Output& o = result.add_table("curve");
    o.columns.push_back(make_string_column("variable", texts(std::move(t.curve_variable))));
    o.columns.push_back(make_numeric_column("x", std::move(t.curve_x)));
    o.columns.push_back(make_numeric_column("gc", std::move(t.curve_gc)));
    o.columns.push_back(make_string_column("method", texts(std::move(t.curve_method))));
  }
  {
    Output& o = result.add_table("bins");
    o.columns.push_back(make_string_column("variable", texts(std::move(t.bins_variable))));
    o.columns.push_back(make_integer_column("bin", std::move(t.bins_bin)));
    o.columns.push_back(make_integer_column("n", std::move(t.bins_n)));
    o.columns.push_back(make_numeric_column("x", std::move(t.bins_x)));
    o.columns.push_back(make_numeric_column("gc", std::move(t.bins_gc)));
    o.columns.push_back(make_numeric_column("lower", std::move(t.bins_lower)));
    o.columns.push_back(make_numeric_column("upper", std::move(t.bins_upper)));
  }
  {
    Output& o = result.add_table("bin_curve");
    o.columns.push_back(make_string_column("variable", texts(std::move(t.bc_variable))));
    o.columns.push_back(make_numeric_column("x", std::move(t.bc_x)));
    o.columns.push_back(make_numeric_column("gc", std::move(t.bc_gc)));
    o.columns.push_back(make_numeric_column("lower", std::move(t.bc_lower)));
    o.columns.push_back(make_numeric_column("upper", std::move(t.bc_upper)));
    o.columns.push_back(make_string_column("method", texts(std::move(t.bc_method))));
  }
}

}  // namespace morvex::gc
