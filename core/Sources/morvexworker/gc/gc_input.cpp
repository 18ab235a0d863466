/*
 * Reads the settings and the layer of a run and reduces them to the rows that are complete in both
 * coordinates and every variable. The first broken rule ends the work through throw_error, so a
 * returned RunInput has passed them all; dropped rows and small samples only bring a warning. The
 * list of complete rows is built first, and x, y and each column of values follow it, so entry i
 * of each belongs to table row rows[i].
 */
#include "gc/gc_input.h"

#include <cmath>

#include "core/context.h"
#include "core/error.h"
#include "core/inputs.h"
#include "core/json.h"
#include "core/number_text.h"
#include "core/params.h"
#include "stats/summary.h"

namespace morvex::gc {

namespace {

// i counts complete rows, but the message names the row of the table, counted from 1: with rows
// {0, 2, 3}, i = 1 gives "3".
std::string row_text(const RunInput& in, size_t i) {
  return std::to_string(in.rows[i] + 1);
}

}  // namespace

RunInput read_run_input(const Params& params, const Inputs& inputs, Context& ctx) {
  // boundary and map_units are not read here, but they are settings of the same run and have to be
  // known to this check.
  params.check_known({"layer", "vars", "k", "variant", "boundary", "map_units"});
  RunInput in;
  in.vars = params.get_string_list("vars");
  if (in.vars.empty()) {
    throw_error(MORVEX_E_INVALID_PARAMS, "Select at least one variable.", "请至少选择一个变量。");
  }
  for (size_t a = 0; a < in.vars.size(); ++a) {
    for (size_t b = a + 1; b < in.vars.size(); ++b) {
      if (in.vars[a] == in.vars[b]) {
        throw_error(MORVEX_E_INVALID_PARAMS, "Variable '" + in.vars[a] + "' is selected twice.",
                    "变量“" + in.vars[a] + "”被选择了两次。");
      }
    }
  }
  // Kept wide until its range is checked: a huge k must not wrap into range.
  const int64_t k = params.get_integer_or("k", 6);
  in.older = params.get_choice_or("variant", {"package", "calculator"}, "package") == "calculator";
  const Json* layer = params.find("layer");
  // A layer that is absent or null means the first table. The pointer leads into inputs, which
  // must outlive the returned value.
  in.table = layer != nullptr && !layer->is_null() ? &inputs.table(params.get_string("layer"))
                                                   : &inputs.first();
  const morvex_table& table = *in.table;

  std::string xname, yname;
  // A pair counts only when both columns exist: a table with .x, lon and lat but no .y uses lon
  // and lat.
  if (find_field(table, ".x") != nullptr && find_field(table, ".y") != nullptr) {
    xname = ".x";
    yname = ".y";
  } else if (find_field(table, "lon") != nullptr && find_field(table, "lat") != nullptr) {
    xname = "lon";
    yname = "lat";
  } else {
    throw_error(MORVEX_E_INVALID_INPUT,
                "No point coordinates: the layer needs a point geometry (or columns lon and lat "
                "in WGS-84 degrees).",
                "缺少点坐标：图层需要点几何（或 WGS-84 经纬度列 lon 和 lat）。");
  }
  for (const std::string& v : in.vars) {
    // Only the pair in use is refused. When .x and .y are the coordinates, a column named lon may
    // still be a variable.
    if (v == xname || v == yname) {
      throw_error(MORVEX_E_INVALID_PARAMS,
                  "The variables must be different from the coordinates (" + xname + ", " + yname +
                      ").",
                  "变量不能是坐标列（" + xname + "、" + yname + "）。");
    }
  }

  const FieldIndex fields(table);
  const std::vector<double> xs = numeric_field(fields, xname);
  const std::vector<double> ys = numeric_field(fields, yname);
  std::vector<std::vector<double>> columns;
  for (const std::string& v : in.vars) columns.push_back(numeric_field(fields, v));

  for (int64_t r = 0; r < table.nrow; ++r) {
    const size_t s = static_cast<size_t>(r);
    // Only NaN makes a row incomplete. Infinite values stay in, so that the checks below can
    // report their row instead of dropping it silently.
    bool complete = !std::isnan(xs[s]) && !std::isnan(ys[s]);
    for (const auto& c : columns) complete = complete && !std::isnan(c[s]);
    if (complete) in.rows.push_back(r);
  }
  const int64_t n = static_cast<int64_t>(in.rows.size());
  in.n_dropped = table.nrow - n;
  if (in.n_dropped > 0) {
    const std::string d = std::to_string(in.n_dropped);
    ctx.warn(count_text(in.n_dropped, "row", "rows") + " with missing values dropped.", "已剔除 " + d + " 行含缺失值的记录。");
  }
  const std::string nt = std::to_string(n);
  if (n < 2) {
    throw_error(MORVEX_E_INVALID_INPUT, "At least 2 complete rows are needed; found " + nt + ".",
                "至少需要 2 行完整记录，当前只有 " + nt + " 行。");
  }
  // The default k of 6 is checked as well, so 6 complete rows fail and 7 pass.
  if (!(k >= 1 && k < n)) {
    throw_error(MORVEX_E_INVALID_PARAMS,
                "k must be at least 1 and smaller than the number of complete rows (" + nt + ").",
                "k 必须至少为 1，且小于完整记录的行数（" + nt + "）。");
  }
  // Together with k < n this means that the older computation needs at least 3 complete rows.
  if (k == 1 && in.older) {
    throw_error(MORVEX_E_INVALID_PARAMS, "This computation needs k >= 2.",
                "这种计算方式要求 k >= 2。");
  }
  in.k = static_cast<int>(k);
  if (n < 30) {
    ctx.warn("Only " + nt + " complete rows; a meaningful geocomplexity needs at least 30.",
             "完整记录只有 " + nt + " 行；至少需要 30 行，结果才有意义。");
  }

  for (size_t i = 0; i < in.rows.size(); ++i) {
    const double x = xs[static_cast<size_t>(in.rows[i])];
    const double y = ys[static_cast<size_t>(in.rows[i])];
    // Longitudes may be written from -180 to 180 or from 0 to 360. The limits themselves pass, so
    // a pole at 90 is accepted.
    if (!std::isfinite(x) || std::fabs(y) > 90 || std::fabs(x) > 360 || !std::isfinite(y)) {
      const std::string r = row_text(in, i);
      throw_error(MORVEX_E_INVALID_INPUT,
                  "Coordinates must be WGS-84 longitude/latitude in degrees (row " + r + ").",
                  "坐标必须是 WGS-84 经纬度（度）（第 " + r + " 行）。");
    }
    in.x.push_back(x);
    in.y.push_back(y);
  }

  for (size_t j = 0; j < in.vars.size(); ++j) {
    const std::string& v = in.vars[j];
    std::vector<double> vals;
    vals.reserve(in.rows.size());
    for (size_t i = 0; i < in.rows.size(); ++i) {
      const double value = columns[j][static_cast<size_t>(in.rows[i])];
      if (std::isinf(value)) {
        const std::string r = row_text(in, i);
        throw_error(MORVEX_E_INVALID_INPUT,
                    "Variable '" + v + "' has an infinite value (row " + r + ").",
                    "变量“" + v + "”含无穷值（第 " + r + " 行）。");
      }
      vals.push_back(value);
    }
    const double s = r::sd(vals, false);
    // Finite values can still overflow when squared: 1e200 squared is beyond the range of a
    // double. This comes after the check for infinite values, which can name the row at fault.
    if (!std::isfinite(s)) {
      throw_error(MORVEX_E_INVALID_INPUT,
                  "Variable '" + v +
                      "' has values too large to standardise (its standard deviation overflows); "
                      "rescale it, e.g. divide by a power of ten.",
                  "变量“" + v + "”的数值过大，无法标准化（标准差溢出）；请先缩放，例如除以 10 的幂。");
    }
    // Standardising divides by this deviation, so zero has to be refused here.
    if (s == 0) {
      throw_error(MORVEX_E_INVALID_INPUT,
                  "Variable '" + v + "' is constant; its geocomplexity is undefined.",
                  "变量“" + v + "”为常数，地理复杂性无定义。");
    }
    in.values.push_back(std::move(vals));
  }
  return in;
}

}  // namespace morvex::gc
