/*
 * Turns the parameters and input tables of a run into checked settings, a complete-case sample
 * matrix and an optional prediction grid. read_settings comes first, since its covariate list
 * fixes the column order that read_samples and read_grid both use. The sample and grid results
 * keep table_rows, which leads from a matrix row back to its row in the input table. A failed
 * check throws at once with an English and a Chinese text, and log_summary reports the counts once
 * all the reading has succeeded.
 */
#include "gos/preparation.h"

#include <functional>
#include <algorithm>
#include <cmath>

#include "core/context.h"
#include "core/error.h"
#include "core/inputs.h"
#include "core/params.h"
#include "core/response_check.h"
#include "gos/similarity.h"
#include "stats/na.h"
#include "stats/order.h"
#include "stats/summary.h"
#include "stats/unique.h"

namespace morvex::methods::gos {
namespace {

// The keys check_known accepts. boundary and map_units are listed although read_settings stores
// neither, because a run that gives them would otherwise be refused.
constexpr std::string_view kKeys[] = {"samples", "grid",    "boundary", "map_units", "y",
                                      "x",       "dolog",   "dooutlier", "outcoef",  "kappas",
                                      "nrepeat", "nsplit",  "zeta"};

std::string count_text(int64_t n) { return std::to_string(n); }

// The covariates of the rows in `rows`, column-major in covariate order.
Matrix rows_of(const std::vector<std::vector<double>>& columns, const std::vector<int64_t>& rows) {
  Matrix x;
  x.rows = static_cast<int64_t>(rows.size());
  x.cols = static_cast<int32_t>(columns.size());
  x.data.reserve(rows.size() * columns.size());
  // The outer loop is over covariates, so each covariate's values lie together. Rows {0, 3} of a =
  // 1..4 and b = 1..4 give 1, 4, 1, 4.
  for (const auto& column : columns) {
    for (int64_t r : rows) x.data.push_back(column[static_cast<size_t>(r)]);
  }
  return x;
}

// True when at least one covariate is missing in the row; the row must exist in each column.
bool any_missing(const std::vector<std::vector<double>>& columns, size_t row) {
  return std::any_of(columns.begin(), columns.end(),
                     [row](const std::vector<double>& c) { return r::is_missing(c[row]); });
}

}  // namespace

std::vector<double> read_numeric(const FieldIndex& fields, std::string_view name) {
  const morvex_column& field = fields.get(name);
  // Type 1 is the integer column, the same code read_samples tests for its choice of mean. The
  // check comes before the conversion, so a text column ends in a named error.
  if (field.type != 0 && field.type != 1) {
    const std::string table_name(name_of(fields.table().name));
    const std::string column(name);
    throw_error(MORVEX_E_INVALID_INPUT,
                "Field '" + column + "' of '" + table_name + "' is not numeric.",
                quoted_zh(table_name) + "的字段" + quoted_zh(column) + "不是数值型。");
  }
  return to_doubles(field);
}

// The checks run top to bottom and the first failure wins. Unknown keys come first, so a misspelt
// key is reported even when the covariate list is also too short.
GosSettings read_settings(const Params& params) {
  params.check_known(kKeys);
  GosSettings s;
  s.samples = params.get_string_or("samples", "samples");
  if (params.has("grid")) s.grid = params.get_string("grid");
  s.y = params.get_string("y");
  for (std::string& name : params.get_string_list("x")) {
    // y and repeats are dropped silently and the first occurrence keeps its place: y, a, b, a
    // becomes a, b. This order becomes the column order of both matrices.
    if (name == s.y || std::find(s.covariates.begin(), s.covariates.end(), name) != s.covariates.end()) {
      continue;
    }
    s.covariates.push_back(std::move(name));
  }
  // Counted after the dropping, so ["y", "a"] and ["a", "a"] both fail here.
  if (s.covariates.size() < 2) {
    throw_error(MORVEX_E_INVALID_PARAMS,
                "Select at least 2 covariates (other than y): GOS combines them with a minimum "
                "operator, so a single covariate is not a geographical configuration.",
                "请至少选择 2 个协变量（不含 y）：GOS 用最小值算子组合协变量，单个协变量不构成地理配置。");
  }
  s.dolog = params.get_bool_or("dolog", false);
  s.dooutlier = params.get_bool_or("dooutlier", false);
  s.outcoef = params.get_number_or("outcoef", 2.5);
  // The coefficient matters only with outlier removal on, so a value of 0 passes when dooutlier is
  // false.
  if (s.dooutlier && !(std::isfinite(s.outcoef) && s.outcoef > 0)) {
    throw_error(MORVEX_E_INVALID_PARAMS, "The outlier coefficient must be a positive number.",
                "异常值系数必须是正数。");
  }
  std::vector<double> kappas;
  for (double k : params.get_number_list_or("kappas", {0.01, 0.03, 0.05, 0.08, 0.2, 1})) {
    // Missing entries are skipped before the count, so one real κ beside a missing one is still
    // too few.
    if (!r::is_missing(k)) kappas.push_back(k);
  }
  if (kappas.size() < 2) {
    throw_error(MORVEX_E_INVALID_PARAMS, "Give at least two candidate κ values.",
                "请至少给出两个候选 κ 值。");
  }
  for (double k : kappas) {
    if (!(k > 0) || k > 1) {
      throw_error(MORVEX_E_INVALID_PARAMS, "Every κ must be greater than 0 and at most 1.",
                  "每个 κ 都必须大于 0 且不超过 1。");
    }
  }
  // Counted before repeats go, so two equal values pass and leave one κ.
  s.kappas = r::unique(r::sort(kappas, false, r::NaLast::remove));
  const double nrepeat = params.get_number_or("nrepeat", 3);
  // The range is tested on the number as given, before truncation: 20.5 is refused although it
  // would become 20, 0.5 is refused, and 2.9 passes and becomes 2.
  if (!(std::isfinite(nrepeat) && nrepeat >= 1 && nrepeat <= 20)) {
    throw_error(MORVEX_E_INVALID_PARAMS, "Repeats must be between 1 and 20.",
                "重复次数必须在 1 到 20 之间。");
  }
  s.nrepeat = static_cast<int32_t>(std::trunc(nrepeat));
  s.nsplit = params.get_number_or("nsplit", 0.5);
  if (!(std::isfinite(s.nsplit) && s.nsplit >= 0.1 && s.nsplit <= 0.9)) {
    throw_error(MORVEX_E_INVALID_PARAMS, "The training share must be between 0.1 and 0.9.",
                "训练集比例必须在 0.1 到 0.9 之间。");
  }
  s.zeta = params.get_number_or("zeta", 0.9);
  // An exact comparison without tolerance, so 0.91 is refused and not moved to the nearest level.
  const auto level = std::find(kZetaLevels.begin(), kZetaLevels.end(), s.zeta);
  if (level == kZetaLevels.end()) {
    throw_error(MORVEX_E_INVALID_PARAMS, "ζ must be one of 0.9, 0.95, 0.99, 0.995, 0.999, 1.",
                "ζ 必须是 0.9、0.95、0.99、0.995、0.999、1 之一。");
  }
  s.zeta_index = level - kZetaLevels.begin();
  return s;
}

// The order of steps matters: incomplete rows go first, then the response is checked and logged,
// then outliers are marked, and only then are the samples counted and the matrix built.
GosSamples read_samples(const GosSettings& settings, const Inputs& inputs) {
  const morvex_table& table = inputs.table(settings.samples);
  const FieldIndex& fields = inputs.fields(settings.samples);
  GosSamples out;
  out.n_total = table.nrow;
  const morvex_column& response_field = fields.get(settings.y);
  // Noted from the column itself, since the response is held as doubles from the next line on.
  const bool integer_response = response_field.type == 1;
  const std::vector<double> response = read_numeric(fields, settings.y);
  std::vector<std::vector<double>> columns;
  for (const std::string& name : settings.covariates) columns.push_back(read_numeric(fields, name));

  std::vector<int64_t> complete;
  for (size_t row = 0; row < response.size(); ++row) {
    // Completeness is settled before the log check, so a response of 0 in a row with a missing
    // covariate does not stop a log run.
    if (!r::is_missing(response[row]) && !any_missing(columns, row)) {
      complete.push_back(static_cast<int64_t>(row));
    }
  }
  out.n_incomplete = out.n_total - static_cast<int64_t>(complete.size());
  // working[k] belongs to table row complete[k]. The steps below keep the two aligned by index.
  std::vector<double> working(complete.size());
  for (size_t k = 0; k < complete.size(); ++k) working[k] = response[static_cast<size_t>(complete[k])];
  // Otherwise κ is chosen on rounding noise and every accuracy figure is 0 / 0.
  check_response_varies(working, settings.y,
                        {kAnalysisScopeEn,
                         "there is nothing for the covariates to explain, and the accuracy figures (R², RMSE) would be "
                         "undefined",
                         kAnalysisScopeZh, "没有可供协变量解释的变化，精度指标（R²、RMSE）也无定义"});

  if (settings.dolog) {
    if (std::any_of(working.begin(), working.end(), [](double v) { return !(v > 0); })) {
      throw_error(MORVEX_E_INVALID_INPUT,
                  "The log-transform needs a strictly positive response; " + settings.y +
                      " has values <= 0.",
                  "对数变换要求因变量严格为正；" + settings.y + " 含有 <= 0 的值。");
    }
    // From here on the mean, the standard deviation, the outlier limits and the stored y are on
    // the log scale.
    for (double& v : working) v = std::log(v);
  }

  // Outliers are flagged, not erased, so that working and complete keep the same indices until the
  // final copy.
  std::vector<bool> outlier(working.size(), false);
  if (settings.dooutlier) {
    double centre = 0.0;
    // Logged values are no longer integers, so the integer mean applies only to an untransformed
    // integer response.
    if (integer_response && !settings.dolog) {
      // R's mean of an integer vector: no refinement pass, unlike the double mean.
      const auto codes = as_codes(response_field);
      std::vector<int32_t> kept(complete.size());
      // Takes the raw integers of the same complete rows, so centre and spread describe the same
      // samples.
      for (size_t k = 0; k < complete.size(); ++k) kept[k] = codes[static_cast<size_t>(complete[k])];
      centre = r::mean_int(kept, true);
    } else {
      centre = r::mean(working, true);
    }
    const double spread = r::sd(working, true);
    // With mean 29, sd 85 and coefficient 2.5 the limits are about 241 and -184, so a response of
    // 500 is dropped. The limits are computed once and not again after the removal.
    const double hi = centre + spread * settings.outcoef;
    const double lo = centre - spread * settings.outcoef;
    for (size_t k = 0; k < working.size(); ++k) {
      const double v = working[k];
      // The comparisons are strict, so a value exactly on a limit stays.
      outlier[k] = r::is_missing(v) || v > hi || v < lo;
      out.n_outliers += outlier[k] ? 1 : 0;
    }
  }
  for (size_t k = 0; k < working.size(); ++k) {
    if (outlier[k]) continue;
    // complete is ascending and is read in order, so table_rows stays ascending and y[k] belongs
    // to table_rows[k].
    out.table_rows.push_back(complete[k]);
    out.y.push_back(working[k]);
  }
  const auto usable = static_cast<int64_t>(out.y.size());
  // Counted after both kinds of removal; exactly 30 passes.
  if (usable < kMinSamples) {
    throw_error(MORVEX_E_INVALID_INPUT,
                "Only " + count_text(usable) + " usable samples — at least " +
                    count_text(kMinSamples) + " are needed.",
                "可用样本只有 " + count_text(usable) + " 个——至少需要 " + count_text(kMinSamples) +
                    " 个。");
  }
  // Built from the untransformed columns with the final row list, so row k of x matches y[k].
  out.x = rows_of(columns, out.table_rows);
  // A covariate of one value over the samples has standard deviation 0 in
  // every split, so every similarity would be 0 / 0: refused by name before
  // any work, as the response is.
  for (int32_t c = 0; c < out.x.cols; ++c) {
    const auto v = out.x.column(c);
    // Looks for the first neighbouring pair that differs: 4, 4, 5 has one and passes, 4, 4, 4 has
    // none and is refused. Since outliers are already gone, a covariate that varied only through
    // them is refused too.
    if (std::adjacent_find(v.begin(), v.end(), std::not_equal_to<>()) != v.end()) continue;
    const std::string& name = settings.covariates[static_cast<size_t>(c)];
    throw_error(MORVEX_E_INVALID_INPUT,
                "Covariate " + name + " takes a single value over the " + count_text(out.x.rows) +
                    " usable samples, so its similarity is undefined. Remove it from the covariates.",
                "协变量 " + name + " 在 " + count_text(out.x.rows) +
                    " 个可用样本上只有一个取值，因此其相似度无定义。请将其从协变量中移除。");
  }
  return out;
}

std::optional<GosGrid> read_grid(const GosSettings& settings, const Inputs& inputs) {
  if (settings.grid.empty()) return std::nullopt;
  const morvex_table& table = inputs.table(settings.grid);
  const FieldIndex& fields = inputs.fields(settings.grid);
  GosGrid out;
  out.n_total = table.nrow;
  // Collects all absent names before any column is read, because read_numeric would stop at the
  // first one.
  std::string missing;
  for (const std::string& name : settings.covariates) {
    if (fields.find(name) != nullptr) continue;
    if (!missing.empty()) missing += ", ";
    missing += name;
  }
  if (!missing.empty()) {
    throw_error(MORVEX_E_INVALID_INPUT,
                "The prediction grid is missing these covariates: " + missing + ".",
                "预测格网缺少这些协变量：" + missing + "。");
  }
  std::vector<std::vector<double>> columns;
  for (const std::string& name : settings.covariates) columns.push_back(read_numeric(fields, name));
  for (int64_t row = 0; row < out.n_total; ++row) {
    // Only covariates decide whether a cell is usable; missing coordinates do not exclude it here.
    if (!any_missing(columns, static_cast<size_t>(row))) out.table_rows.push_back(row);
  }
  out.n_incomplete = out.n_total - static_cast<int64_t>(out.table_rows.size());
  if (out.table_rows.empty()) {
    throw_error(MORVEX_E_INVALID_INPUT, "The prediction grid has no usable rows.",
                "预测格网没有可用的行。");
  }
  // Uses the covariate order of the samples, so column c means the same variable in both matrices.
  out.x = rows_of(columns, out.table_rows);
  return out;
}

void log_summary(const GosSettings& settings, const GosSamples& samples, const GosGrid* grid,
                 Context& ctx) {
  const std::string n = count_text(samples.x.rows);
  const std::string incomplete = count_text(samples.n_incomplete);
  const std::string outliers = count_text(samples.n_outliers);
  const std::string p = count_text(static_cast<int64_t>(settings.covariates.size()));
  const std::string k = count_text(static_cast<int64_t>(settings.kappas.size()));
  const std::string repeats = count_text(settings.nrepeat);
  // Outliers, κ values and repeats can each be 1 and need a singular form. Covariates cannot,
  // since read_settings demands two.
  ctx.info("GOS: " + n + " samples used (" + incomplete + " incomplete, " + outliers +
               (samples.n_outliers == 1 ? " outlier removed), " : " outliers removed), ") + p + " covariates, " + k +
               (settings.kappas.size() == 1 ? " κ value × " : " κ values × ") + repeats +
               (settings.nrepeat == 1 ? " repeat." : " repeats."),
           "GOS：使用 " + n + " 个样本（剔除不完整 " + incomplete + " 个、异常值 " + outliers +
               " 个），" + p + " 个协变量，" + k + " 个 κ × " + repeats + " 次重复。");
  // grid is null for a run without one. The warning is a separate entry, written only when cells
  // were left out.
  if (grid != nullptr && grid->n_incomplete > 0) {
    const std::string left_out = count_text(grid->n_incomplete);
    ctx.warn(left_out + (grid->n_incomplete == 1
                             ? " grid cell with missing covariates was left out (its results are NA)."
                             : " grid cells with missing covariates were left out (their results are NA)."),
             left_out + " 个格元的协变量有缺失，未参与计算（结果为 NA）。");
  }
}

}  // namespace morvex::methods::gos
