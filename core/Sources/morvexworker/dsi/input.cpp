/*
 * Turns the run's parameters into DsiSettings, then uses these to pull the selected fields out of
 * the input table as DsiData. read_dsi_settings needs no table and refuses bad parameters;
 * read_dsi_data relies on its checks, such as at least one model and distinct location and
 * response fields. Rows with a missing value in any selected field are removed first, and the
 * later checks and the residuals see just the rows that remain. Errors end the run by throwing,
 * while dropped rows, a changed k and columns of doubtful kind are reported on the Context.
 */
#include "dsi/input.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "core/comparisons.h"
#include "core/context.h"
#include "core/error.h"
#include "core/number_text.h"
#include "core/inputs.h"
#include "core/params.h"
#include "core/response_check.h"
#include "dsi/model_names.h"
#include "stats/na.h"
#include "stats/summary.h"

namespace morvex::methods::dsi {
namespace {

// A column whose mean reads as the other kind than the one declared: read as
// errors, predictions make a poor model look good (and the reverse), and
// nothing later in the run shows it.
bool warn_wrong_kind(const DsiSettings& settings, const DsiData& d, size_t m, Context& ctx) {
  // The fixed positions in d.columns are used here, so this may run only once the compact columns
  // have been filled.
  const std::vector<double>& y = d.columns[2];
  const std::vector<double>& column = d.columns[3 + m];
  const double mean_y = r::mean(y, false), mean_c = r::mean(column, false);
  const cmp::ColumnKind kind = cmp::model_column_kind(mean_y, r::sd(y, false), mean_c);
  // Returns early unless the column looks like the opposite of what was declared. A column that
  // fits its declaration, or any other verdict, gives no warning.
  if (kind != (settings.predictions ? cmp::ColumnKind::kLikeErrors : cmp::ColumnKind::kLikePredictions)) return false;
  const std::string name = settings.models[m];
  // Rounded for the message alone; the verdict above was reached on the full values.
  const std::string mc = format_general(mean_c, 4), my = format_general(mean_y, 4);
  const std::string rc = format_general(r::cor(column, y, r::CovUse::everything), 2);
  const std::string response_en = "the response's (" + my + ")", response_zh = "响应变量的均值（" + my + "）";
  // Every text below hangs on this one flag, so the two messages stay mirror images. With
  // predictions declared, the column is said to look like errors, with a mean near 0 rather than
  // near the response's.
  const bool p = settings.predictions;
  // What the column looks like, what it was declared to be, and what reading it so does.
  const std::string seen_en = p ? "errors" : "predictions", set_en = p ? "predictions" : "errors";
  const std::string seen_zh = p ? "误差" : "预测值", set_zh = p ? "预测值" : "误差";
  const std::string near_en = p ? "0" : response_en, far_en = p ? response_en : "0";
  const std::string near_zh = p ? "0" : response_zh, far_zh = p ? response_zh : "0";
  const std::string reading_en = p ? "the errors are taken as the response minus these values"
                                   : "its values are read as errors and its R², θ and η describe them as such";
  const std::string reading_zh = p ? "误差按响应变量减去这些值计算" : "其值按误差读取，所得 R²、θ 与 η 也按误差解释";
  const std::string choice_set_en = p ? "Predictions" : "Errors", choice_seen_en = p ? "Errors" : "Predictions";
  ctx.warn("Model column '" + name + "' looks like " + seen_en + ", not " + set_en + ": its mean (" + mc +
               ") lies near " + near_en + " rather than near " + far_en + ", and its correlation with the response is " +
               rc + ". \"The model columns hold\" is set to \"" + choice_set_en + "\", so " + reading_en +
               "; if the column holds " + seen_en + ", choose \"" + choice_seen_en + "\".",
           "模型字段" + quoted_zh(name) + "看起来是" + seen_zh + "而非" + set_zh + "：其均值（" + mc + "）接近" + near_zh +
               "，而非接近" + far_zh + "，与响应变量的相关系数为 " + rc + "。“模型字段的内容”设为“" + set_zh +
               "”，因此" + reading_zh + "；若该字段是" + seen_zh + "，请选择“" + seen_zh + "”。");
  return true;
}

// A new parameter has to be added here as well as read below, or check_known refuses it. boundary
// and map_units are accepted but not copied into DsiSettings.
constexpr std::string_view kKeys[] = {"layer",     "lon",      "lat",         "y",
                                      "models",    "model_input", "predictors", "k",
                                      "distance",  "n_strata", "seed",        "local_n",
                                      "local_kappa_km", "boundary", "map_units"};

bool contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Any text without a branch of its own gives GreatCircle. get_choice_or has already limited the
// text to three values, so a new choice needs both an entry there and a branch here.
Distance distance_of(const std::string& text) {
  if (text == "albers3577") return Distance::Albers3577;
  if (text == "greatcircle_spdep") return Distance::GreatCircleSpdep;
  return Distance::GreatCircle;
}

// Checked against the range first, so the narrowing never wraps.
int32_t checked_int32(std::string_view key, int64_t value, int64_t low, int64_t high) {
  // Without this check 4294967306 would narrow to 10, which is a valid local_n. Large integers may
  // lose digits as doubles, but they stay far outside the ranges used here.
  check_range(key, static_cast<double>(value), static_cast<double>(low),
              static_cast<double>(high));
  return static_cast<int32_t>(value);
}

}  // namespace

// The order of the checks decides which error is reported when several parameters are bad. Unknown
// keys come first, and the relations between the fields come after the single values.
DsiSettings read_dsi_settings(const Params& params) {
  params.check_known(kKeys);
  DsiSettings s;
  if (params.has("layer")) s.layer = params.get_string("layer");
  s.lon = params.get_string("lon");
  s.lat = params.get_string("lat");
  s.y = params.get_string("y");
  s.models = params.get_string_list("models");
  s.predictions =
      params.get_choice_or("model_input", {"errors", "predictions"}, "errors") == "predictions";
  const std::vector<std::string> predictors = params.get_string_list_or("predictors", {});
  s.k_requested = params.get_integer_or("k", 8);
  s.distance_text = params.get_choice_or(
      "distance", {"greatcircle", "albers3577", "greatcircle_spdep"}, "greatcircle_spdep");
  s.distance = distance_of(s.distance_text);
  // n_strata and seed are read here but range-checked further down, after the window distance.
  // With local_kappa_km at -5 and n_strata at 0, the error is therefore about the distance.
  const int64_t n_strata = params.get_integer_or("n_strata", 12);
  const int64_t seed = params.get_integer_or("seed", 42);
  s.local_n = checked_int32("local_n", params.get_integer_or("local_n", 50), 10, 100000);
  if (params.has("local_kappa_km")) {
    const double kappa = params.get_number("local_kappa_km");
    // Written as a negation so that NaN fails too; an infinite value passes the first half and is
    // caught by isfinite.
    if (!(kappa > 0 && std::isfinite(kappa))) {
      throw_error(MORVEX_E_INVALID_PARAMS, "The distance of the local windows must be above 0 km.",
                  "局部窗口的距离必须大于 0 km。");
    }
    s.local_kappa_km = kappa;
  }
  s.n_strata = checked_int32("n_strata", n_strata, 1, 1000000);
  // The lowest int32, -2147483648, is excluded, as R uses that value for a missing integer.
  s.seed = checked_int32("seed", seed, -2147483647, 2147483647);
  if (s.models.empty()) {
    throw_error(MORVEX_E_INVALID_PARAMS, "Select at least one model residual column.",
                "请至少选择一个模型残差字段。");
  }
  if (s.lon == s.lat || s.lon == s.y || s.lat == s.y) {
    throw_error(MORVEX_E_INVALID_PARAMS,
                "Longitude, latitude and the dependent variable must be three different columns.",
                "经度、纬度和因变量必须是三个不同的字段。");
  }
  // Only a clash with location or response is an error. A model named twice passes and is carried
  // through as two models.
  for (const std::string& m : s.models) {
    if (m == s.lon || m == s.lat || m == s.y) {
      throw_error(MORVEX_E_INVALID_PARAMS,
                  "The error columns must be different from location and dependent variable.",
                  "误差字段必须与位置字段和因变量不同。");
    }
  }
  for (const std::string& p : predictors) {
    // A predictor that is already in use or repeated is skipped without an error. With z as
    // response and e as model, lon, a, z, e, a, b becomes a, b, in the order of first appearance.
    if (p == s.lon || p == s.lat || p == s.y || contains(s.models, p) ||
        contains(s.predictors, p)) {
      continue;
    }
    s.predictors.push_back(p);
  }
  return s;
}

DsiData read_dsi_data(const DsiSettings& settings, const Inputs& inputs, Context& ctx) {
  const morvex_table& table =
      settings.layer.empty() ? inputs.first() : inputs.table(settings.layer);
  DsiData d;
  d.table_name = std::string(name_of(table.name));
  d.n_total = table.nrow;
  // This order fixes the column positions used from here on. With two models and one predictor,
  // the models are columns 3 and 4 and the predictor is column 5.
  d.fields = {settings.lon, settings.lat, settings.y};
  d.fields.insert(d.fields.end(), settings.models.begin(), settings.models.end());
  d.fields.insert(d.fields.end(), settings.predictors.begin(), settings.predictors.end());

  std::vector<std::vector<double>> full;
  std::string not_numeric;
  int64_t not_numeric_count = 0;
  const FieldIndex fields(table);
  for (const std::string& name : d.fields) {
    const morvex_column& field = fields.get(name);
    // The loop goes on after a bad field so that one error can name them all.
    if (field.type != 0 && field.type != 1) {
      if (!not_numeric.empty()) not_numeric += ", ";
      not_numeric += name;
      ++not_numeric_count;
      continue;
    }
    // After the first bad field nothing more is converted: the run is about to end, and full would
    // no longer line up with d.fields.
    if (not_numeric.empty()) full.push_back(to_doubles(field));
  }
  if (!not_numeric.empty()) {
    throw_error(MORVEX_E_INVALID_INPUT,
                (not_numeric_count == 1 ? "Selected column not numeric: " : "Selected columns not numeric: ") +
                    not_numeric,
                "所选字段不是数值型：" + not_numeric);
  }

  // One missing cell in any field, a predictor included, removes the row for all fields, so every
  // column keeps the same length. d.rows leads back to the table: if row 3 is incomplete,
  // d.rows[3] is 4.
  for (int64_t row = 0; row < d.n_total; ++row) {
    const auto at = static_cast<size_t>(row);
    if (std::none_of(full.begin(), full.end(),
                     [at](const std::vector<double>& c) { return r::is_missing(c[at]); })) {
      d.rows.push_back(row);
    }
  }
  const int64_t n = d.n();
  // Counts complete rows, not table rows: 30 rows with one missing cell leave 29 and fail, while
  // exactly 30 pass.
  if (n < kMinCompleteRows) {
    const std::string count = std::to_string(n);
    throw_error(MORVEX_E_INVALID_INPUT,
                "Only " + count + " complete rows — at least 30 are needed for a meaningful DSI.",
                "只有 " + count + " 行完整数据——计算有意义的 DSI 至少需要 30 行。");
  }
  d.columns.reserve(full.size());
  for (const std::vector<double>& column : full) {
    std::vector<double> compact;
    compact.reserve(d.rows.size());
    for (int64_t row : d.rows) compact.push_back(column[static_cast<size_t>(row)]);
    d.columns.push_back(std::move(compact));
  }
  // Drops the full-length columns; from here on index i means the i-th complete row.
  full.clear();

  // |x| <= 360 is false for an infinite coordinate, so it fails here too.
  for (size_t i = 0; i < d.rows.size(); ++i) {
    if (!(std::fabs(d.columns[0][i]) <= 360 && std::fabs(d.columns[1][i]) <= 90)) {
      throw_error(MORVEX_E_INVALID_INPUT,
                  "Location values outside valid degree ranges — are these projected "
                  "coordinates? This tool expects WGS84 degrees.",
                  "位置值超出经纬度的有效范围——是否为投影坐标？本工具需要 WGS84 经纬度（度）。");
    }
  }
  // Starts at 2 because the degree check has covered the two coordinates. An infinite value in a
  // row that was dropped does not count.
  for (size_t c = 2; c < d.columns.size(); ++c) {
    if (std::any_of(d.columns[c].begin(), d.columns[c].end(),
                    [](double v) { return std::isinf(v); })) {
      throw_error(MORVEX_E_INVALID_INPUT, "Field '" + d.fields[c] + "' contains infinite values.",
                  "字段" + quoted_zh(d.fields[c]) + "含有无穷值。");
    }
  }
  if (d.dropped() > 0) {
    const std::string count = std::to_string(d.dropped());
    ctx.info("Dropped " + count_text(d.dropped(), "row", "rows") + " with missing values in the selected fields.",
             "已删除所选字段中含缺失值的 " + count + " 行。");
  }

  // Stays valid because d.columns is not changed again before the return. The check comes before
  // the comparison of kinds, which uses the response's standard deviation and correlation.
  const std::vector<double>& response = d.columns[2];
  check_response_varies(response, settings.y,
                        {kAnalysisScopeEn,
                         "there is nothing for the models to explain, and their R² and the similarity indices would be "
                         "undefined",
                         kAnalysisScopeZh, "没有可供模型解释的变化，R² 与相似性指数也无定义"});
  std::vector<bool> wrong_kind(settings.models.size());
  // Runs over all models before any residual is built, and keeps the results as flags because the
  // labels do not exist yet.
  for (size_t m = 0; m < settings.models.size(); ++m) wrong_kind[m] = warn_wrong_kind(settings, d, m, ctx);
  for (size_t m = 0; m < settings.models.size(); ++m) {
    const std::vector<double>& column = d.columns[3 + m];
    // Declared errors are taken as residuals unchanged, even if a warning was given for the
    // column.
    if (!settings.predictions) {
      d.residuals.push_back(column);
      continue;
    }
    std::vector<double> r(column.size());
    // Observed minus predicted: a response of 10 with a prediction of 12 gives -2.
    for (size_t i = 0; i < column.size(); ++i) r[i] = response[i] - column[i];
    d.residuals.push_back(std::move(r));
  }
  d.labels = model_names(settings.models, settings.predictions);
  for (size_t m = 0; m < wrong_kind.size(); ++m) {
    if (wrong_kind[m]) d.wrong_kind.push_back(d.labels[m]);
  }

  // Clamped in 64 bits first: the requested k is any integer and n - 1 bounds it.
  const int64_t k = std::min(std::max<int64_t>(settings.k_requested, 2), n - 1);
  d.k = static_cast<int32_t>(std::min<int64_t>(k, 2147483647));
  if (d.k != settings.k_requested) {
    const std::string text = std::to_string(d.k);
    ctx.info("k set to " + text + " (between 2 and the number of points − 1).",
             "k 已设为 " + text + "（介于 2 与点数 − 1 之间）。");
  }
  return d;
}

}  // namespace morvex::methods::dsi
