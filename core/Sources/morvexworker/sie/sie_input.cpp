// The "sie" parameters, the observation, coordinate and prediction columns, and
// the folds.
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/context.h"
#include "core/error.h"
#include "core/inputs.h"
#include "core/params.h"
#include "core/response_check.h"
#include "sie/number_text.h"
#include "sie/sie_runner.h"
#include "stats/na.h"

namespace morvex::methods {
namespace {

// Turns the request's parameters and one table into a RunInput, or stops at the first error.
// read_run_input drives the rest: it checks the keys, reads the settings, then y, the coordinates
// and the predictions, and the fold column last, so this order decides which message a request
// with several mistakes gets. An infinite value stops the run in a coordinate but only earns a
// warning in y or a prediction. For folds, the column type selects how folds_by_value recognises a
// missing value and writes a label. The keys boundary and map_units are accepted here but not
// read.
constexpr std::string_view kKeys[] = {"layer", "y",      "pred", "coord_x",  "coord_y",  "fold",
                                      "nbins", "scales", "tau",  "boundary", "map_units"};

sie::SieSettings read_settings(const Params& params) {
  sie::SieSettings s;
  const int64_t nbins = params.get_integer_or("nbins", 20);
  // The range is checked on the 64-bit value, before the cast to 32 bits: 4294967298 would
  // otherwise narrow to 2 and pass.
  check_range("nbins", static_cast<double>(nbins), 2, 1000);
  s.nbins = static_cast<int32_t>(nbins);
  // Cleared so that the list holds just what is appended below. Order and repeats are kept: 8, 4,
  // 8 stays three scales.
  s.scales.clear();
  for (int64_t g : params.get_integer_list_or("scales", {4, 6, 8, 10})) {
    check_range("scales", static_cast<double>(g), 2, 1000);
    s.scales.push_back(static_cast<int32_t>(g));
  }
  // An empty list never enters the loop above, so its range check cannot catch this case.
  if (s.scales.empty()) {
    throw_error(MORVEX_E_INVALID_PARAMS, "`scales` must contain grid sizes of at least 2.",
                "`scales` 中的格网尺度都必须至少为 2。");
  }
  s.tau = params.get_number_or("tau", 1.0);
  // Written as a negated condition so that NaN is refused too, along with infinity, zero and
  // negative numbers.
  if (!(std::isfinite(s.tau) && s.tau > 0)) {
    throw_error(MORVEX_E_INVALID_PARAMS, "Parameter 'tau' must be a positive number.",
                "参数“tau”必须是正数。");
  }
  return s;
}

std::vector<double> read_column(const Params& params, const morvex_table& table,
                                std::string_view key) {
  return to_doubles(get_field(table, params.get_string(key)));
}

bool has_infinite(const std::vector<double>& v) {
  return std::any_of(v.begin(), v.end(), [](double x) { return std::isinf(x); });
}

// Collects the names first and warns once for all of them, y before the predictions. Coordinates
// are not looked at, because check_coordinate_field has already refused infinite ones.
void warn_infinite(const Params& params, const Data& data, Context& ctx) {
  std::vector<std::string> names;
  if (has_infinite(data.y)) names.push_back(params.get_string("y"));
  for (size_t m = 0; m < data.preds.size(); ++m) {
    if (has_infinite(data.preds[m])) names.push_back(data.names[m]);
  }
  if (names.empty()) return;
  std::string list;
  for (const std::string& name : names) {
    if (!list.empty()) list += ", ";
    list += "'" + name + "'";
  }
  ctx.warn("Infinite values in " + list +
               ": the bins then carry little information and E is not meaningful.",
           "字段 " + list + " 中有无穷大值：分箱几乎不含信息，E 没有意义。");
}

// One fold per distinct present value, ascending; rows placed by binary search.
template <class T, class Missing, class Label>
std::vector<Fold> folds_by_value(std::span<const T> values, Missing missing, Label label,
                                 int64_t& unfolded) {
  std::vector<T> distinct;
  for (T v : values) {
    // Missing values must go before the sort: NaN has no place in the order that std::sort and
    // lower_bound rely on.
    if (!missing(v)) distinct.push_back(v);
  }
  std::sort(distinct.begin(), distinct.end());
  // Equality decides what is one fold, so 0.0 and -0.0 share one.
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  std::vector<Fold> folds(distinct.size());
  for (size_t k = 0; k < distinct.size(); ++k) folds[k].label = label(distinct[k]);
  for (size_t i = 0; i < values.size(); ++i) {
    if (missing(values[i])) {
      // Adds to the caller's count without resetting it, so the caller must start it at zero.
      ++unfolded;
      continue;
    }
    // Each present value is in distinct, so the search lands exactly on its fold. Rows are visited
    // in order, which leaves each fold's rows ascending and no fold empty.
    const auto k = std::lower_bound(distinct.begin(), distinct.end(), values[i]) - distinct.begin();
    folds[static_cast<size_t>(k)].rows.push_back(static_cast<int64_t>(i));
  }
  return folds;
}

}  // namespace

// Refuses a coordinate with an infinite value or without extent. Missing values are skipped, and
// an empty column passes.
void check_coordinate_field(const std::string& field, std::span<const double> values) {
  if (values.empty()) return;
  // The layer's own geometry reaches the worker under names no user gave:
  // the form calls them by what they are.
  const bool geometry = field == ".x" || field == ".y";
  const std::string axis = field == ".x" ? "X" : "Y";
  const std::string en = geometry ? axis + " coordinate (from geometry)" : field;
  const std::string zh = geometry ? axis + " 坐标（取自几何）" : field;
  double lo = INFINITY, hi = -INFINITY;
  for (size_t r = 0; r < values.size(); ++r) {
    const double v = values[r];
    if (std::isinf(v)) {
      // Rows are counted from 1 in the message, missing ones included: for 1, NaN, infinity it
      // says row 3.
      const std::string row = std::to_string(r + 1);
      throw_error(MORVEX_E_INVALID_INPUT,
                  "The coordinate field '" + en + "' has an infinite value (row " + row + ").",
                  "坐标字段“" + zh + "”有无穷大值（第 " + row + " 行）。");
    }
    if (v != v) continue;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  // If all values are missing, lo stays at plus infinity and hi at minus infinity, so they differ
  // and the column passes. A single present value gives lo == hi and is refused.
  if (lo == hi) {
    throw_error(MORVEX_E_INVALID_INPUT,
                "All values of the coordinate field '" + en +
                    "' are equal: the points have no extent, so no grid can be laid over them (R: "
                    "'breaks' are not unique).",
                "坐标字段“" + zh +
                    "”的值全部相同：点没有空间范围，无法铺设格网（R：'breaks' are not unique）。");
  }
}

// Folds are ordered by the stored value, not by the label: categorical folds follow their codes,
// and FALSE comes before TRUE. Unused categories get no fold, since folds are made from the values
// found in the rows.
std::vector<Fold> read_folds(const morvex_column& column, int64_t& unfolded) {
  const std::string name(name_of(column.name));
  switch (column.type) {
    case MORVEX_COL_DOUBLE:
      return folds_by_value<double>(
          as_numeric(column), [](double v) { return v != v; },
          [](double v) { return sie::number_text(v); }, unfolded);
    case MORVEX_COL_INTEGER:
      return folds_by_value<int32_t>(
          as_codes(column), [](int32_t v) { return v == r::kNaInteger; },
          [](int32_t v) { return std::to_string(v); }, unfolded);
    case MORVEX_COL_LOGICAL:
      return folds_by_value<int32_t>(
          as_codes(column), [](int32_t v) { return v == r::kNaInteger; },
          [](int32_t v) { return std::string(v == 0 ? "FALSE" : "TRUE"); }, unfolded);
    case MORVEX_COL_CATEGORICAL: {
      const std::span<const char* const> labels = as_labels(column);
      return folds_by_value<int32_t>(
          as_codes(column), [](int32_t v) { return v == r::kNaInteger; },
          [&](int32_t v) {
            // Codes count from 1 and the label array from 0. The missing code never gets here, as
            // labels are made for present values only; a null label becomes an empty string.
            const char* l = labels[static_cast<size_t>(v - 1)];
            return std::string(l == nullptr ? "" : l);
          },
          unfolded);
    }
    default:
      throw_error(MORVEX_E_INVALID_INPUT,
                  "The fold field '" + name + "' must be numeric or categorical.",
                  "折号字段“" + name + "”必须是数值型或类别型。");
  }
}

RunInput read_run_input(const Params& params, const Inputs& inputs, Context& ctx) {
  params.check_known(std::span<const std::string_view>(kKeys));
  RunInput in;
  // The table is borrowed, not copied: in.table is valid only as long as the table behind inputs,
  // which must outlive the result.
  in.table = params.has("layer") ? &inputs.table(params.get_string("layer")) : &inputs.first();
  const morvex_table& table = *in.table;
  in.settings = read_settings(params);
  in.settings.y_name = params.get_string("y");
  // One field as both coordinates puts every observation on the diagonal:
  // the grid cells would measure nothing the user meant.
  if (params.get_string("coord_x") == params.get_string("coord_y")) {
    const std::string name = params.get_string("coord_x");
    throw_error(MORVEX_E_INVALID_PARAMS,
                "The field '" + name + "' is chosen as both the X and the Y coordinate. Choose two different fields.",
                "字段“" + name + "”同时被选为 X 坐标和 Y 坐标。请选择两个不同的字段。");
  }
  Data& data = in.data;
  data.y = read_column(params, table, "y");
  // Its quantile bins would all coincide, which no number of bins can mend.
  check_response_varies(data.y, in.settings.y_name,
                        {kAnalysisScopeEn, "its quantile bins cannot be told apart, and E would be undefined",
                         kAnalysisScopeZh, "无法划分其分位数分箱，E 也无定义"});
  data.coord_x = read_column(params, table, "coord_x");
  data.coord_y = read_column(params, table, "coord_y");
  data.names = params.get_string_list("pred");
  if (data.names.empty()) {
    throw_error(MORVEX_E_INVALID_PARAMS, "Choose at least one prediction field.",
                "请至少选择一个预测字段。");
  }
  // The set holds views into data.names, so that list must not change while the set is in use.
  // Checking for repeats before any prediction column is read means that a, zz, a reports the
  // repeat and not the unknown field zz.
  std::unordered_set<std::string_view> chosen;
  for (const std::string& name : data.names) {
    if (!chosen.insert(name).second) {
      throw_error(MORVEX_E_INVALID_PARAMS, "Prediction field '" + name + "' is chosen twice.",
                  "预测字段“" + name + "”被选了两次。");
    }
  }
  const FieldIndex fields(table);
  for (const std::string& name : data.names) data.preds.push_back(to_doubles(fields.get(name)));
  check_coordinate_field(params.get_string("coord_x"), data.coord_x);
  check_coordinate_field(params.get_string("coord_y"), data.coord_y);
  // Comes after the coordinate checks, so a run refused for its coordinates gives no warning about
  // infinite values first.
  warn_infinite(params, data, ctx);
  // Without a fold field, data.folds stays empty.
  if (params.has("fold")) {
    const morvex_column& column = get_field(table, params.get_string("fold"));
    data.folds = read_folds(column, in.unfolded);
    // Reached when all values of the field are missing.
    if (data.folds.empty()) {
      const std::string name(name_of(column.name));
      throw_error(MORVEX_E_INVALID_INPUT, "The fold field '" + name + "' has no values.",
                  "折号字段“" + name + "”没有取值。");
    }
    // A field of one value per observation (a name or a code) makes folds of
    // one row each, where no fold statistic means anything.
    if (data.folds.size() >= 2 &&
        std::all_of(data.folds.begin(), data.folds.end(), [](const Fold& f) { return f.rows.size() < 2; })) {
      const std::string name(name_of(column.name));
      throw_error(MORVEX_E_INVALID_INPUT,
                  "The fold field '" + name + "' gives every observation a fold of its own (" +
                      std::to_string(data.folds.size()) +
                      " folds of one row). Choose a field that groups the observations into a few folds.",
                  "折号字段“" + name + "”使每个观测自成一折（" + std::to_string(data.folds.size()) +
                      " 折，每折一行）。请选择把观测分成少数几折的字段。");
    }
  }
  return in;
}

}  // namespace morvex::methods
