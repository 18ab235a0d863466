/*
 * Turns a parameter set and input tables into a finished result. It checks the parameters, keeps
 * the complete rows of one layer, builds the response and the factors over those rows, runs the
 * core and passes its output to the table and report builders. Vectors built here from the layer
 * follow used_rows, so position k stands for layer row used_rows[k]. Continuous factors come
 * before categorical ones throughout, and the loop that builds the factors tells them apart by
 * position alone. Errors carry an English and a Chinese text.
 */
#include "gd/opgd_runner.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "core/context.h"
#include "core/error.h"
#include "core/inputs.h"
#include "core/outline_layers.h"
#include "core/params.h"
#include "core/response_check.h"
#include "core/result.h"
#include "gd/categorical.h"
#include "gd/discretize.h"
#include "gd/opgd_core.h"
#include "gd/opgd_report.h"
#include "gd/opgd_report_pieces.h"
#include "gd/opgd_tables.h"

namespace morvex::opgd {
namespace {

// The 'itv' error takes its upper bound from kMaxIntervals, but the lower bound 2 is typed into
// both texts, so a new minimum has to be changed there too.
constexpr int64_t kMinIntervals = 2;
constexpr int64_t kMaxIntervals = 20;
// Compared with the rows left after dropping missing cells, not with the layer's own row count.
constexpr int64_t kMinRows = 30;

// Keeps the first occurrence and the order: a, y, a, b becomes a, y, b. The search runs before the
// move, so the names already in out are intact when compared.
std::vector<std::string> without_repeats(std::vector<std::string> names) {
  std::vector<std::string> out;
  out.reserve(names.size());
  for (std::string& n : names) {
    if (std::find(out.begin(), out.end(), n) == out.end()) out.push_back(std::move(n));
  }
  return out;
}

bool contains(const std::vector<std::string>& list, const std::string& name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

std::string join(const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += names[i];
  }
  return out;
}

// Missing cells of one column, read through its typed view.
struct MissingTest {
  // Only the span that matches type is filled; the other two stay empty. Spans do not own their
  // cells, so the column's data must outlive this object.
  std::span<const double> numbers;
  std::span<const int32_t> codes;
  std::span<const char* const> texts;
  int32_t type = 0;

  explicit MissingTest(const morvex_column& c) : type(c.type) {
    if (type == MORVEX_COL_DOUBLE) numbers = as_numeric(c);
    else if (type == MORVEX_COL_STRING) texts = as_text(c);
    else codes = as_codes(c);
  }
  // A row past the end of the span counts as missing, so a short column drops rows instead of
  // being read out of bounds. An infinite value is not missing here; values_at_rows refuses it
  // later.
  bool at(size_t r) const {
    if (type == MORVEX_COL_DOUBLE) return r >= numbers.size() || std::isnan(numbers[r]);
    if (type == MORVEX_COL_STRING) return r >= texts.size() || texts[r] == nullptr;
    return r >= codes.size() || codes[r] == MORVEX_NA_INTEGER;
  }
};

// Accepts double and integer columns only. Categorical and logical columns are refused although
// they hold integer codes. The roles go into the error text, so the user sees which parameter
// named the field.
const morvex_column& numeric_field(const FieldIndex& layer, const std::string& name, const char* role_en,
                                   const char* role_zh) {
  const morvex_column& c = layer.get(name);
  if (c.type != MORVEX_COL_DOUBLE && c.type != MORVEX_COL_INTEGER) {
    throw_error(MORVEX_E_INVALID_INPUT, std::string(role_en) + " " + quoted(name) + " must be numeric.",
                std::string(role_zh) + quoted_zh(name) + "必须是数值型。");
  }
  return c;
}

}  // namespace

std::vector<double> values_at_rows(std::span<const int64_t> used_rows, const morvex_column& column,
                                   std::string_view role_en, std::string_view role_zh) {
  const std::vector<double> all = to_doubles(column);
  std::vector<double> out;
  out.reserve(used_rows.size());
  for (int64_t r : used_rows) {
    // Each used row must be a valid index of the column. Infinity is looked for here and not over
    // the whole column, so one in a dropped row does no harm.
    const double v = all[static_cast<size_t>(r)];
    if (std::isinf(v)) {
      const std::string_view name = name_of(column.name);
      throw_error(MORVEX_E_INVALID_INPUT, std::string(role_en) + " " + quoted(name) + " contains infinite values.",
                  std::string(role_zh) + quoted_zh(name) + "含有无穷值。");
    }
    out.push_back(v);
  }
  return out;
}

Result run_analysis(const Params& params, const Inputs& inputs, Context& ctx) {
  // Runs before any parameter is read, so a misspelt name is an error rather than a silent fall
  // back to a default.
  params.check_known({"layer", "y", "cont", "cat", "discmethod", "itv", "fct_sig", "eco_method", "boundary",
                      "map_units"});
  const morvex_table& layer = params.has("layer") ? inputs.table(params.get_string("layer")) : inputs.first();
  const std::string response_name = params.get_string("y");
  std::vector<std::string> cont = without_repeats(params.get_string_list_or("cont", {}));
  std::vector<std::string> cat = without_repeats(params.get_string_list_or("cat", {}));

  // The response cannot explain itself, and a name in both lists stays continuous. With response
  // y, cont a, y, b and cat c, b, y, s, the factors are a, b, c, s and set_aside is y, b, y.
  std::vector<std::string> set_aside;
  std::vector<std::string> kept;
  for (std::string& name : cont) {
    if (name == response_name) set_aside.push_back(std::move(name));
    else kept.push_back(std::move(name));
  }
  cont = std::move(kept);
  // kept has just been moved from; clearing it gives it a known empty state before it is filled
  // again.
  kept.clear();
  for (std::string& name : cat) {
    if (name == response_name || contains(cont, name)) set_aside.push_back(std::move(name));
    else kept.push_back(std::move(name));
  }
  cat = std::move(kept);
  // Tested after the names are set aside, so a request whose only factor is the response is
  // refused as well.
  if (cont.empty() && cat.empty()) {
    throw_error(MORVEX_E_INVALID_PARAMS, "Select at least one explanatory variable (continuous or categorical).",
                "请至少选择一个解释变量（连续或类别）。");
  }

  Settings settings;
  for (const std::string& word : params.get_string_list_or("discmethod", {"equal", "natural", "quantile"})) {
    const std::optional<gd::DiscMethod> method = gd::parse_disc_method(word);
    if (!method) {
      throw_error(MORVEX_E_INVALID_PARAMS,
                  "Parameter 'discmethod': unknown method " + quoted(word) +
                      " (equal, natural, quantile, geometric, sd).",
                  "参数 'discmethod'：未知的离散化方法 " + quoted(word) + "（可选 equal、natural、quantile、geometric、sd）。");
    }
    // Parsed methods are compared, not words, so two spellings of one method would count as a
    // repeat.
    if (std::find(settings.methods.begin(), settings.methods.end(), *method) != settings.methods.end()) {
      throw_error(MORVEX_E_INVALID_PARAMS, "Parameter 'discmethod': " + quoted(word) + " is listed twice.",
                  "参数 'discmethod'：" + quoted(word) + " 重复出现。");
    }
    settings.methods.push_back(*method);
  }
  // An empty method list is accepted when all factors are categorical, because nothing is left to
  // discretise.
  if (!cont.empty() && settings.methods.empty()) {
    throw_error(MORVEX_E_INVALID_PARAMS, "Parameter 'discmethod': tick at least one discretization method.",
                "参数 'discmethod'：请至少选择一种离散化方法。");
  }
  const std::vector<int64_t> itv = params.get_integer_list_or("itv", {3, 7});
  if (itv.size() != 2) {
    throw_error(MORVEX_E_INVALID_PARAMS, "Parameter 'itv' must be [from, to].", "参数 'itv' 必须是 [起, 止]。");
  }
  // Needs the size check above, since it reads both elements.
  if (itv[0] < kMinIntervals || itv[1] > kMaxIntervals || itv[0] > itv[1]) {
    const std::string top = std::to_string(kMaxIntervals);
    throw_error(MORVEX_E_INVALID_PARAMS,
                "Parameter 'itv': the numbers of intervals must satisfy 2 ≤ from ≤ to ≤ " + top + ".",
                "参数 'itv'：区间数须满足 2 ≤ 起 ≤ 止 ≤ " + top + "。");
  }
  // Both ends are included: the default 3, 7 gives 3, 4, 5, 6, 7. The range check above makes the
  // narrowing to 32 bits lossless.
  for (int64_t c = itv[0]; c <= itv[1]; ++c) settings.interval_counts.push_back(static_cast<int32_t>(c));
  const bool fct_sig = params.get_bool_or("fct_sig", true);
  const bool gdverse_eco = params.get_choice_or("eco_method", {"GD", "gdverse"}, "GD") == "gdverse";

  const FieldIndex fields(layer);
  const morvex_column& response_column = numeric_field(fields, response_name, "The response", "因变量");
  // Continuous columns go in first and categorical ones after them; the factor loop below finds
  // names and kinds by this order.
  std::vector<const morvex_column*> factor_columns;
  for (const std::string& name : cont) {
    factor_columns.push_back(&numeric_field(fields, name, "The continuous factor", "连续因子"));
  }
  for (const std::string& name : cat) factor_columns.push_back(&fields.get(name));

  std::vector<MissingTest> tests;
  tests.reserve(factor_columns.size() + 1);
  tests.emplace_back(response_column);
  for (const morvex_column* c : factor_columns) tests.emplace_back(*c);
  std::vector<int64_t> used_rows;
  // A negative row count would turn into a huge size_t, hence the test before the cast.
  used_rows.reserve(layer.nrow > 0 ? static_cast<size_t>(layer.nrow) : 0);
  for (int64_t r = 0; r < layer.nrow; ++r) {
    const auto missing = [r](const MissingTest& t) { return t.at(static_cast<size_t>(r)); };
    // A gap in the response or in one factor drops the row for all of them, so the vectors keep
    // equal length and line up.
    if (std::none_of(tests.begin(), tests.end(), missing)) used_rows.push_back(r);
  }
  tests.clear();
  const int64_t used = static_cast<int64_t>(used_rows.size());
  if (used < kMinRows) {
    const std::string n = std::to_string(used), least = std::to_string(kMinRows);
    throw_error(MORVEX_E_INVALID_INPUT, "Only " + n + " complete rows — at least " + least + " are needed.",
                "只有 " + n + " 行完整数据，至少需要 " + least + " 行。");
  }
  const int64_t dropped = layer.nrow - used;

  const std::vector<double> response = values_at_rows(used_rows, response_column, "The response", "因变量");
  // Otherwise every q is 0 / 0, and a continuous factor would be blamed for
  // having no discretisation that gives one.
  check_response_varies(response, response_name,
                        {kAnalysisScopeEn,
                         "there is nothing for the factors to explain, and every q value would be undefined",
                         kAnalysisScopeZh, "没有可供因子解释的变化，q 值也无定义"});
  std::vector<FactorInput> factors;
  factors.reserve(factor_columns.size());
  std::vector<uint64_t> continuous_indices;
  for (size_t i = 0; i < factor_columns.size(); ++i) {
    FactorInput f;
    if (i < cont.size()) {
      f.name = cont[i];
      f.continuous = true;
      f.values = values_at_rows(used_rows, *factor_columns[i], "The continuous factor", "连续因子");
      // The position in factors, which run_core takes to find the continuous ones; as they come
      // first, these are 0 up to cont.size() - 1.
      continuous_indices.push_back(i);
    } else {
      f.name = cat[i - cont.size()];
      code_categorical(*factor_columns[i], used_rows, f.name, f);
    }
    factors.push_back(std::move(f));
  }

  // This note precedes the row count, and both are written only after the input checks above have
  // passed.
  if (!set_aside.empty()) {
    ctx.info("Not used as factors (already the response or a continuous factor): " + join(set_aside) + ".",
             "以下字段已是因变量或连续因子，不再作为因子：" + report::listed_zh(set_aside) + "。");
  }
  ctx.info("Rows used: " + std::to_string(used) + " (" + std::to_string(dropped) + " dropped for missing values).",
           "使用 " + std::to_string(used) + " 行（因缺失值删除 " + std::to_string(dropped) + " 行）。");

  const Output output = run_core(response, factors, continuous_indices, settings, ctx);

  ctx.progress(1.0, "Writing results");
  Result result;
  add_result_tables(result, factors, output, used_rows, layer);

  // Geometry is optional: without a text column of this name the span is empty. It covers the
  // whole layer rather than the used rows, so used_rows goes to the report with it.
  const morvex_column* geom = find_field(layer, ".geom");
  const std::span<const char* const> geometry =
      geom != nullptr && geom->type == MORVEX_COL_STRING ? as_text(*geom) : std::span<const char* const>();
  // Braced members are evaluated in order, so the three late parameters are read last.
  const report::ReportInput input{factors,
                                        output,
                                        response,
                                        fct_sig,
                                        gdverse_eco,
                                        geometry,
                                        used_rows,
                                        params.is_geographic("layer"),
                                        charts::boundary_outline(params, inputs, ctx),
                                        params.map_units(),
                                        response_name};
  report::add_report(result, input, ctx);
  return result;
}

}  // namespace morvex::opgd
