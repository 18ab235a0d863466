#include "gcf/field_step.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "core/error.h"
#include "core/name_positions.h"
#include "core/number_text.h"
#include "gcf/cell_index.h"
#include "gcf/field.h"
#include "gcf/field_params.h"
#include "gcf/gcf_runner.h"
#include "gcf/learner_params.h"
#include "gcf/sample_matching.h"
#include "gcf/step_names.h"
#include "gcf/tables.h"
#include "gcf/variables.h"
#include "spatial/grid_reach.h"
#include "stats/na.h"

namespace morvex::gcf {
namespace {

const std::vector<std::string>& field_keys() {
  static const std::vector<std::string> keys = {"step",      "arith",     "grid",  "covariates", "buffers",
                                                "qstep",     "probs",     "fineBand", "broadBand", "dNorm",
                                                "theta",     "bins",      "varioExp", "varioBuffers", "sweep"};
  return keys;
}

// Printed with "%.6g" and read back, so 0.03 stays 0.03.
double six_digits(double v) { return strtod_c_locale(format_general(v, 6)); }

double median_spacing(const std::vector<double>& x, const std::vector<double>& y) {
  return build_cell_index(x, y, 1).median_nn_distance();
}

// Variable names carry each radius and level as a short text: two values
// written alike would give two columns of one name once the whole field had
// been computed.
void check_labels_differ(std::vector<double> values, bool shared_decimals, const std::string& what_en,
                         const std::string& what_zh) {
  values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return !std::isfinite(v); }),
               values.end());
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  std::vector<std::string> labels;
  if (shared_decimals) {
    labels = fixed_labels(values);
  } else {
    for (double v : values) labels.push_back(number_label(v));
  }
  for (size_t i = 1; i < values.size(); ++i) {
    if (labels[i] != labels[i - 1]) continue;
    const std::string a = format_significant(values[i - 1]), b = format_significant(values[i]);
    throw_error(MORVEX_E_INVALID_PARAMS,
                "The " + what_en + " " + a + " and " + b + " would both be written " + labels[i] +
                    " in the variable names; use values that differ within 7 significant digits.",
                what_zh + " " + a + " 与 " + b + " 在变量名中都会写作 " + labels[i] + "；请使用前 7 位有效数字内不同的值。");
  }
}

}  // namespace

void refuse_geographic(const Params& params, const std::string& table) {
  // The bridge's mark is private to the steps: only a list of the tables in
  // longitude and latitude says anything.
  const Json* marked = params.find("_geographic");
  if (marked == nullptr || !marked->is_array()) return;
  spatial::refuse_degrees(params, table, "GCF", "its buffers, neighbours, variograms and spatial blocks",
                          "缓冲半径、近邻、变异函数和空间块");
}

std::vector<double> default_buffers(const std::vector<double>& x, const std::vector<double>& y) {
  const double m = median_spacing(x, y);
  double s = 1;
  if (std::isfinite(m) && m > 0) {
    const double e = std::floor(std::log10(m));
    double best = 1, best_distance = std::numeric_limits<double>::infinity();
    bool first = true;
    for (double p : {e - 1, e, e + 1}) {
      const double power = std::pow(10.0, p);
      for (double f : {1.0, 2.0, 2.5, 5.0}) {
        const double c = f * power;
        const double d = std::fabs(std::log(m / c));
        if (first) {
          first = false;
          if (std::isfinite(d)) {
            best = c;
            best_distance = d;
          }
          continue;
        }
        if (d < best_distance) {
          best = c;
          best_distance = d;
        }
      }
    }
    s = six_digits(best);
  }
  std::vector<double> buffers;
  for (int k = 2; k <= 10; ++k) buffers.push_back(six_digits(s * k));
  return buffers;
}

Result run_field_step(const Params& params, const Inputs& inputs, Context& ctx) {
  check_known_parameters(params, field_keys());

  const char* first = inputs.first().name;
  const std::string grid_name = params.get_string_or("grid", first != nullptr ? first : "");
  const morvex_table& grid = inputs.table(grid_name);
  refuse_geographic(params, grid_name);
  const auto [xn, yn] = table_coordinates(grid);
  const std::vector<double> all_x = numeric_field(grid, xn);
  const std::vector<double> all_y = numeric_field(grid, yn);

  std::vector<std::string> covariates = params.get_string_list_or("covariates", {});
  if (covariates.empty()) {
    for (int32_t c = 0; c < grid.ncol; ++c) {
      const morvex_column& col = grid.cols[c];
      const std::string name = col.name != nullptr ? col.name : "";
      if ((col.type == MORVEX_COL_DOUBLE || col.type == MORVEX_COL_INTEGER) && !is_coordinate_name(name)) {
        covariates.push_back(name);
      }
    }
  }
  if (covariates.empty()) throw_error(MORVEX_E_INVALID_PARAMS, "Choose at least one covariate.", "请至少选择一个协变量。");
  for (const std::string& c : covariates) {
    if (is_coordinate_name(c)) {
      throw_error(MORVEX_E_INVALID_PARAMS, "The covariates must be different from the coordinates (.x, .y, x, y).",
                  "协变量不能是坐标（.x、.y、x、y）。");
    }
  }
  if (const std::string* repeat = first_repeat(covariates)) {
    throw_error(MORVEX_E_INVALID_PARAMS, "The covariate " + *repeat + " is listed twice.",
                "协变量 " + *repeat + " 被列出了两次。");
  }
  std::vector<std::vector<double>> all_columns;
  all_columns.reserve(covariates.size());
  const FieldIndex& grid_fields = inputs.fields(grid_name);
  for (const std::string& c : covariates) all_columns.push_back(numeric_field(grid_fields, c));
  // A location without a value in any covariate (a raster's no-data cell, say)
  // is no place of the field: filled with medians it would be a neighbour of
  // the cells around it and get candidates of its own. The field is computed
  // over the other locations alone, as if that one were absent from the grid.
  const std::vector<size_t> present = locations_with_values(all_columns, all_x.size());
  // With no value anywhere, nothing is left out: the cleaning below then
  // reports the covariates as constant.
  const bool all_present = present.size() == all_x.size() || present.empty();
  std::vector<double> px, py;
  std::vector<std::vector<double>> pcolumns;
  if (!all_present) {
    px.reserve(present.size());
    py.reserve(present.size());
    for (size_t i : present) {
      px.push_back(all_x[i]);
      py.push_back(all_y[i]);
    }
    for (const std::vector<double>& col : all_columns) {
      std::vector<double>& kept = pcolumns.emplace_back();
      kept.reserve(present.size());
      for (size_t i : present) kept.push_back(col[i]);
    }
  }
  const std::vector<double>& x = all_present ? all_x : px;
  const std::vector<double>& y = all_present ? all_y : py;
  const std::vector<std::vector<double>>& columns = all_present ? all_columns : pcolumns;
  if (!all_present) {
    const auto absent = static_cast<int64_t>(all_x.size() - present.size());
    const std::string left = std::to_string(absent);
    ctx.warn(count_text(absent, "grid location", "grid locations") + " without a value in any covariate " +
                 (absent == 1 ? "was" : "were") + " left out of the field; " + (absent == 1 ? "its" : "their") +
                 " candidates are missing.",
             left + " 个在所有协变量中都无值的格网位置未参与计算；其候选变量为缺失值。");
  }
  // Covariates without two values on the grid are refused here with the
  // reason the SD toolsets give, before the count of the locations they leave
  // could stand in for it.
  if (std::none_of(all_columns.begin(), all_columns.end(),
                   [](const std::vector<double>& col) { return covariate_spread(col).varies; })) {
    std::vector<UnusableCovariate> unusable;
    for (size_t c = 0; c < covariates.size(); ++c) unusable.push_back({covariates[c], covariate_spread(all_columns[c])});
    warn_unusable_covariates(unusable, covariates.size(), all_x.size(), true, ctx);
    refuse_constant_covariates();
  }
  // Before anything indexes the grid: the spacing estimate and the degree
  // check build a cell index, which needs finite coordinates.
  check_locations(x, y);

  bool degrees = true;
  for (size_t i = 0; i < x.size() && degrees; ++i) degrees = std::fabs(x[i]) <= 180 && std::fabs(y[i]) <= 90;
  if (degrees) {
    const double m = median_spacing(x, y);
    if (std::isfinite(m) && m < 1) {
      ctx.warn("The coordinates look like longitude/latitude (degrees). GCF's buffers, neighbours and local "
               "variograms need projected coordinates in the buffers' unit; project the layer first.",
               "坐标看起来是经纬度（度）。GCF 的缓冲半径、近邻和局部变异函数需要与缓冲半径同单位的投影坐标；请先投影图层。");
    }
  }

  FieldParams fp;
  fp.buffers = params.has("buffers") ? params.get_number_list("buffers") : default_buffers(x, y);
  std::vector<double> sorted = fp.buffers;
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  if (params.has("probs")) {
    fp.probs = params.get_number_list("probs");
  } else {
    const double qstep = params.get_number_or("qstep", 0.05);
    check_range("qstep", qstep, 0.0001, 1);
    fp.probs = seq_by_capped(0, 1, qstep);
  }
  const std::vector<double> smallest = sorted.empty() ? std::vector<double>{} : std::vector<double>{sorted.front()};
  const std::vector<double> largest = sorted.empty() ? std::vector<double>{} : std::vector<double>{sorted.back()};
  fp.fine_band = params.get_number_list_or("fineBand", smallest);
  fp.broad_band = params.get_number_list_or("broadBand", largest);
  fp.d_norm = params.get_number_or("dNorm", sorted.empty() ? 0.0 : sorted.back());
  fp.theta = params.get_number_or("theta", 2);
  fp.bins = read_bounded_integer(params, "bins", 10, 2, 200);
  fp.vario_exp = params.get_bool_or("varioExp", true);
  fp.vario_buffers = params.get_number_list_or("varioBuffers", {});
  const bool sweep = params.get_bool_or("sweep", false);
  fp.gc_neighbours = 23;
  fp.unit = unit_suffix(params);
  check_labels_differ(fp.buffers, false, "buffers", "缓冲半径");
  check_labels_differ(fp.vario_buffers, false, "variogram buffers", "变异函数半径");
  check_labels_differ(fp.probs, true, "quantile levels", "分位水平");

  const bool fast = ctx.reference != 1;
  const ArithFlavour flavour = arith_flavour(params);
  const FieldResult field = with_flavour(flavour, [&]<class A>() {
    return compute_field<A>(x, y, columns, covariates, fp, sweep, fast, ctx);
  });

  const NamePositions covariate_at(covariates);
  const auto column_of = [&](const std::string& name) -> const std::vector<double>& {
    return columns[covariate_at.of(name)];
  };
  {
    std::vector<UnusableCovariate> unusable;
    for (const std::string& name : field.dropped) unusable.push_back({name, covariate_spread(column_of(name))});
    warn_unusable_covariates(unusable, covariates.size(), all_x.size(), true, ctx);
  }
  // The median stands in for a gap only where the neighbourhood candidates
  // read the covariate; the raw covariate keeps its gap, so the later steps
  // leave its samples out and do not predict its cells. Said here, with the
  // count among the locations of the field: the field list counts the grid
  // layer's empty locations too.
  const size_t empty = all_x.size() - x.size();
  for (const ImputedCovariate& f : field.imputed) {
    if (std::find(field.dropped.begin(), field.dropped.end(), f.name) != field.dropped.end()) continue;
    const std::string count = std::to_string(f.count), n = std::to_string(x.size());
    const std::string besides_en =
        empty > 0 ? ", besides the " + count_text(static_cast<int64_t>(empty), "grid location", "grid locations") +
                        " without any value"
                  : "";
    const std::string besides_zh =
        empty > 0 ? "（另有 " + std::to_string(empty) + " 个在所有协变量中都无值的格网位置）" : "";
    ctx.warn(f.name + ": " + count_text(f.count, "missing value", "missing values") + " among the " + n +
                 " locations of the field" + besides_en +
                 ". Its neighbourhood candidates read the median of " + f.name + " there, but " + f.name +
                 " itself stays missing: samples on those cells are left out of the selection and the cells are "
                 "not predicted.",
             f.name + "：参与计算的 " + n + " 个位置中有 " + count + " 个缺失值" + besides_zh + "。其邻域候选变量在这些位置使用 " +
                 f.name + " 的中位数，但 " + f.name + " 本身仍为缺失：落在这些格元上的样本不参与选择，这些格元也不做预测。");
  }
  // A covariate whose MAD over the field is 0 (half its locations or more
  // share one value) gives its MAD outlier variables no scale but the
  // tolerance of 1e-9: a window of another value reads as 1e9 MADs away.
  // Said once for all of them, as the constant covariates are.
  std::vector<std::string> flat, named;
  for (const std::string& c : field.without_spread) {
    const size_t before = named.size();
    for (const VariableEntry& e : field.catalog)
      if (e.group == c && (e.op == "poutlier_mad" || e.op == "noutlier_mad")) named.push_back(e.feature);
    if (named.size() > before) flat.push_back(c);
  }
  if (!flat.empty()) {
    const std::string n = std::to_string(field.n_locations), k = std::to_string(flat.size()),
                      total = std::to_string(field.covariates.size()), m = std::to_string(named.size());
    const bool one = flat.size() == 1;
    ctx.warn(k + " of " + total + " covariates " + (one ? "has" : "have") + " a MAD of 0 over the " + n +
                 " locations of the field, as half of them or more share one value (" +
                 spatial::name_list(flat, spatial::Language::en) + "), so " + (one ? "its " : "their ") + m +
                 " MAD outlier variables (" + spatial::name_list(named, spatial::Language::en) +
                 ") divide by a tolerance of 1e-9 instead of a spread: a window with another value reads as "
                 "about 1e9 MADs away, which measures no outlier.",
             "共 " + total + " 个协变量中，有 " + k + " 个在参与计算的 " + n + " 个位置上 MAD 为 0（一半或以上的位置取同一个值）：" +
                 spatial::name_list(flat, spatial::Language::zh) + "；" + (one ? "其 " : "它们的 ") + m +
                 " 个 MAD 离群变量（" + spatial::name_list(named, spatial::Language::zh) +
                 "）除以 1e-9 的容差而非离散程度：取值不同的窗口会显得偏离约 1e9 个 MAD，这并不度量离群。");
  }
  int64_t p = 0, d = 0;
  for (const VariableEntry& e : field.catalog) {
    p += e.category == "P" ? 1 : 0;
    d += e.category == "D" ? 1 : 0;
  }
  // The candidates are the generated variables, the count every later step
  // and the report give. Which covariates the models hold is chosen in the
  // selection step, where some may be unticked: this step cannot say.
  const std::string n = std::to_string(field.n_locations), k = std::to_string(field.covariates.size()),
                    m = std::to_string(p + d);
  const bool one = field.covariates.size() == 1;
  const StepName select = step_name("GCF", Step::select);
  ctx.info(n + " locations, " + count_text(static_cast<int64_t>(field.covariates.size()), "covariate", "covariates") +
               " → " + m + " candidate variables (P " + std::to_string(p) + ", D " + std::to_string(d) + "); " +
               (one ? "the covariate itself (X) is no candidate: it is"
                    : "the covariates themselves (X) are no candidates: each is") +
               " in the model when ticked in step 2 (" + select.en + ").",
           n + " 个位置，" + k + " 个协变量 → " + m + " 个候选变量（P " + std::to_string(p) + "，D " +
               std::to_string(d) + "）；协变量本身（X）不是候选变量：在第 2 步（" + select.zh +
               "）中勾选的协变量都在模型中。");

  Result result;
  const auto rows = static_cast<size_t>(field.n_locations);
  // Column j of a block, one value per grid row, missing at the locations
  // left out.
  const auto grid_column = [&](const std::vector<double>& block, size_t j) {
    const auto begin = block.begin() + static_cast<std::ptrdiff_t>(j * rows);
    if (all_present) return std::vector<double>(begin, begin + static_cast<std::ptrdiff_t>(rows));
    std::vector<double> out(all_x.size(), r::na_real());
    for (size_t k = 0; k < present.size(); ++k) out[present[k]] = begin[static_cast<std::ptrdiff_t>(k)];
    return out;
  };
  Output& candidates = result.add_fields("candidates", grid_name);
  for (size_t i = 0; i < field.variables.size(); ++i) {
    if (field.catalog[i].category == "X") continue;
    candidates.columns.push_back(make_numeric_column(field.variables[i], grid_column(field.values, i)));
  }
  Output& catalog = result.add_table("catalog");
  std::vector<std::optional<std::string>> cols[7];
  for (const VariableEntry& e : field.catalog) {
    cols[0].emplace_back(e.feature);
    cols[1].emplace_back(e.group);
    cols[2].emplace_back(e.category);
    cols[3].push_back(e.op.empty() ? std::nullopt : std::optional<std::string>(e.op));
    cols[4].push_back(e.scale.empty() ? std::nullopt : std::optional<std::string>(e.scale));
    cols[5].emplace_back(e.description);
    cols[6].emplace_back(e.description_zh);
  }
  const char* names[7] = {"feature", "group", "category", "operator", "scale", "description", "description_zh"};
  for (int c = 0; c < 7; ++c) catalog.columns.push_back(make_string_column(names[c], std::move(cols[c])));
  if (sweep) {
    Output& out = result.add_fields("sweep", grid_name);
    for (size_t j = 0; j < field.sweep_names.size(); ++j) {
      out.columns.push_back(make_numeric_column(field.sweep_names[j], grid_column(field.sweep_values, j)));
    }
  }
  ctx.progress(1, "");
  return result;
}

}  // namespace morvex::gcf
