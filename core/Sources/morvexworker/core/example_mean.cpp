// The hidden method that runs a small real computation end to end: parameters,
// inputs, progress, a log entry, an output table and a chart.
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/inputs.h"
#include "core/json.h"
#include "core/methods.h"
#include "core/params.h"
#include "core/result.h"
#include "stats/summary.h"

namespace morvex::methods {

// Works in three passes: select the numeric fields, compute a mean and a count for each, then
// build the table and the chart from the same vectors, so that row i and bar i describe the same
// field.
Result run_example_mean(const Params& params, const Inputs& inputs, Context& ctx) {
  params.check_known({"columns", "na_rm"});
  const morvex_table& table = inputs.first();
  const bool na_rm = params.get_bool_or("na_rm", false);
  // Holds pointers rather than column copies, in the order the parameter lists them or, without
  // it, in table order.
  std::vector<const morvex_column*> selected;
  if (params.has("columns")) {
    const FieldIndex fields(table);
    for (const std::string& name : params.get_string_list("columns")) {
      const morvex_column& field = fields.get(name);
      // A field requested by name with another type is reported, while the default selection below
      // passes over such fields silently.
      if (field.type != MORVEX_COL_DOUBLE && field.type != MORVEX_COL_INTEGER) {
        field_type_error(field, "numeric", "数值型");
      }
      selected.push_back(&field);
    }
  } else {
    for (int32_t c = 0; c < table.ncol; ++c) {
      const morvex_column& field = table.cols[c];
      if (field.type == MORVEX_COL_DOUBLE || field.type == MORVEX_COL_INTEGER) selected.push_back(&field);
    }
  }
  // Also reached when "columns" is given as an empty list.
  if (selected.empty()) throw_error(MORVEX_E_INVALID_INPUT, "The input has no numeric field.", "输入数据没有数值型字段。");

  const size_t k = selected.size();
  std::vector<std::optional<std::string>> names;
  std::vector<double> means;
  std::vector<int32_t> counts;
  for (size_t i = 0; i < k; ++i) {
    const morvex_column& field = *selected[i];
    // Reported before the field is computed: with four fields the fractions are 0, 0.25, 0.5 and
    // 0.75, and 1.0 follows after the loop.
    ctx.progress(static_cast<double>(i) / static_cast<double>(k), field.name);
    const size_t n = static_cast<size_t>(field.n);
    // Without `na_rm` the count stays the full column length, missing values included.
    int64_t count = field.n;
    double mean = 0;
    if (field.type == MORVEX_COL_INTEGER) {
      mean = r::mean_int(std::span<const int32_t>(field.ints, n), na_rm);
      if (na_rm) {
        count = 0;
        for (size_t j = 0; j < n; ++j) count += field.ints[j] != MORVEX_NA_INTEGER;
      }
    } else {
      mean = r::mean(std::span<const double>(field.values, n), na_rm);
      if (na_rm) {
        count = 0;
        // NaN never equals itself, so the comparison adds 0 for it: 1, NaN, 3 gives a count of 2.
        for (size_t j = 0; j < n; ++j) count += field.values[j] == field.values[j];
      }
    }
    names.emplace_back(field.name);
    means.push_back(mean);
    counts.push_back(static_cast<int32_t>(count));
  }
  ctx.progress(1.0, "");
  ctx.info("Computed " + std::to_string(k) + " column means.", "已计算 " + std::to_string(k) + " 个字段的均值。");

  Result result;
  Json x = Json::array();
  Json y = Json::array();
  // Must run before the table is built, since `names` and `means` are moved into its columns
  // there.
  for (size_t i = 0; i < k; ++i) {
    x.push(Json(*names[i]));
    y.push(Json(means[i]));
  }
  Output& out = result.add_table("means");
  out.columns.push_back(make_string_column("column", std::move(names)));
  out.columns.push_back(make_numeric_column("mean", std::move(means)));
  out.columns.push_back(make_integer_column("n", std::move(counts)));
  Json chart = Json::object();
  chart.set("type", Json("bar"));
  chart.set("x", std::move(x));
  chart.set("y", std::move(y));
  result.add_chart("means_chart", chart.dump());
  return result;
}

}  // namespace morvex::methods
