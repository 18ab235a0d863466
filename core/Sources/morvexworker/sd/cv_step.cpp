// The step "cv": cross-validation of the selected model against the raw
// covariates, one selection over all samples, and the grid prediction.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/error.h"
#include "core/outline_layers.h"
#include "gcf/arith.h"
#include "gcf/catalog.h"
#include "gcf/cross_validation.h"
#include "gcf/learner_params.h"
#include "gcf/report_cv.h"
#include "gcf/report_observed_predicted.h"
#include "gcf/report_prediction_baseline.h"
#include "gcf/selection.h"
#include "gcf/selection_outputs.h"
#include "gcf/tables.h"
#include "sd/field_input.h"
#include "sd/grid_prediction.h"
#include "sd/left_out.h"
#include "sd/model_input.h"
#include "sd/steps.h"
#include "spatial/constant_at_samples.h"
#include "stats/summary.h"
#include "spatial/grid_reach.h"

namespace morvex::sd {
namespace {

using A = gcf::RArm64Arith;

const std::vector<std::string>& cv_keys() {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> k(kStepKeys.begin(), kStepKeys.end());
    for (const char* more : {"grid", "trees", "folds", "partitions", "seedSpatial", "seedRandom", "learnerSeed",
                             "boundary", "map_units"}) {
      k.emplace_back(more);
    }
    return k;
  }();
  return keys;
}

[[noreturn]] void grid_lacks(const std::string& grid, const std::string& field) {
  throw_error(MORVEX_E_INVALID_INPUT,
              "The grid " + grid + " has no field " + field + ": the prediction needs every covariate on the grid.",
              "格网 " + grid + " 没有字段 " + field + "：预测需要格网上有全部协变量。");
}

// The grid cells are the generator's targets as well as its cells.
FieldInput grid_field_input(const Params& params, const Inputs& inputs, const ModelInput& in) {
  FieldInput g;
  g.grid = params.get_string("grid");
  const morvex_table& table = inputs.table(g.grid);
  const FieldIndex& fields = inputs.fields(g.grid);
  const auto xy = gcf::table_coordinates(table);
  g.grid_x = numeric_field(table, xy.first);
  g.grid_y = numeric_field(table, xy.second);
  g.sample_x = g.grid_x;
  g.sample_y = g.grid_y;
  std::unordered_set<std::string_view> read;
  for (const std::string& group : in.groups) {
    if (!read.insert(group).second) continue;
    if (fields.find(group) == nullptr) grid_lacks(g.grid, group);
    g.covariates.push_back(group);
    g.grid_values.push_back(numeric_field(fields, group));
  }
  return g;
}

void grid_variables_table(Result& result, const std::vector<VariableSpec>& specs, const GridPrediction& prediction,
                          size_t cells) {
  Output& out = result.add_table("gridVariables");
  std::vector<int32_t> cell_row(cells);
  for (size_t c = 0; c < cells; ++c) cell_row[c] = static_cast<int32_t>(c + 1);
  out.columns.push_back(make_integer_column("cell_row", std::move(cell_row)));
  for (size_t k = 0; k < specs.size(); ++k) {
    out.columns.push_back(make_numeric_column(specs[k].name, prediction.generated[k]));
  }
}

void oof_table(Result& result, const gcf::CVResult& cv, const ModelInput& in, const std::string& id) {
  Output& out = result.add_table("oof");
  std::vector<int32_t> sample_row(in.rows.size());
  for (size_t s = 0; s < in.rows.size(); ++s) sample_row[s] = static_cast<int32_t>(in.rows[s] + 1);
  out.columns.push_back(make_integer_column("sample_row", std::move(sample_row)));
  out.columns.push_back(make_numeric_column("y", in.y));
  out.columns.push_back(
      make_string_column("block", std::vector<std::optional<std::string>>(in.blocks.begin(), in.blocks.end())));
  for (size_t p = 0; p < cv.partition_names.size(); ++p) {
    const std::string& name = cv.partition_names[p];
    out.columns.push_back(make_integer_column("fold_" + name, cv.fold_ids[p]));
    out.columns.push_back(make_numeric_column("oof_base_" + name, cv.oof_base[p]));
    out.columns.push_back(make_numeric_column("oof_" + id + "_" + name, cv.oof_model[p]));
  }
}

// The raw covariates of the model, at the samples and on the grid: the field
// step has already left out the generated variables constant over the grid
// cells.
std::vector<spatial::CovariateSpread> raw_spread(const ModelInput& in, const FieldInput& grid) {
  std::unordered_map<std::string_view, size_t> at;
  for (size_t c = 0; c < grid.covariates.size(); ++c) at.try_emplace(grid.covariates[c], c);
  std::vector<spatial::CovariateSpread> raw;
  for (size_t v = 0; v < in.names.size(); ++v) {
    if (in.categories[v] != "X") continue;
    const auto found = at.find(in.groups[v]);
    if (found == at.end()) continue;
    spatial::CovariateSpread c{in.names[v], {}, grid.grid_values[found->second]};
    c.at_samples.reserve(in.rows.size());
    for (const auto row : in.rows) c.at_samples.push_back(in.values[v][static_cast<size_t>(row)]);
    raw.push_back(std::move(c));
  }
  return raw;
}

}  // namespace

Result run_cv(const Params& params, const Inputs& inputs, Context& ctx, const Method& method) {
  gcf::check_known_parameters(params, cv_keys());
  gcf::CVParams cv_params = gcf::read_cv_params(params);
  const std::vector<std::string> partitions = gcf::read_partitions(params);
  ModelInput in = read_model_input(params, inputs, ctx, method);
  cv_params.folds = gcf::folds_for(params, static_cast<int64_t>(in.rows.size()));
  const FieldInput grid = grid_field_input(params, inputs, in);
  spatial::tell_constant_at_samples(raw_spread(in, grid), ctx);
  const gcf::ModelData<A> model(in.names, in.groups, in.categories, in.values);
  const bool parallel = ctx.reference != 1;

  ctx.progress(0.0, "Selecting variables");
  const gcf::CVResult cv = gcf::cross_validate<A>(model, in.rows, in.y, in.blocks, in.select, cv_params, partitions,
                                                  parallel, ctx, nullptr, 0.6);
  gcf::refuse_without_folds(cv);
  std::vector<int64_t> positions(in.rows.size());
  for (size_t i = 0; i < positions.size(); ++i) positions[i] = static_cast<int64_t>(i);
  const gcf::SelectionResult selection = gcf::select_once<A>(model, in.rows, in.y, in.blocks, std::move(positions),
                                                             in.select, parallel, ctx, 0.6, 0.7);
  const gcf::CatalogVariables variables{in.names, in.groups, in.categories, in.catalog};
  gcf::tell_selection(params, selection, variables, in.values, in.rows, in.y, ctx, method.name);
  gcf::cv_summary_notes(cv, r::sd(in.y, false), ctx);

  const std::vector<VariableSpec> specs =
      read_variable_specs(*in.catalog, selection.selected, method, named_levels(params, method));
  // The catalogue's group of a repeated feature is its last row's for the model
  // and its first row's for the variable's description; a variable whose
  // covariate the grid was not read for would get no grid values from the
  // generator.
  const std::unordered_set<std::string_view> on_grid(grid.covariates.begin(), grid.covariates.end());
  for (const VariableSpec& spec : specs) {
    if (!on_grid.contains(spec.group)) grid_lacks(grid.grid, spec.group);
  }
  const GridPrediction prediction = predict_grid(in, grid, selection, cv_params, specs, parallel, ctx, method);

  Result result;
  Output& fields = result.add_fields("prediction", grid.grid);
  fields.columns.push_back(make_numeric_column("pred_base", prediction.base));
  fields.columns.push_back(make_numeric_column("pred_" + method.id, prediction.model));
  fields.columns.push_back(make_numeric_column("pred_diff", prediction.diff));
  gcf::selection_table(result, selection, variables);
  grid_variables_table(result, specs, prediction, grid.grid_x.size());
  gcf::cv_results_table(result, cv, method.id);
  oof_table(result, cv, in, method.id);

  const morvex_table& grid_table = inputs.table(grid.grid);
  const std::optional<charts::MapOutline> outline =
      charts::cell_outline(params, inputs, grid.grid_x, grid.grid_y, ctx, &grid_table);
  const charts::MapOutline* shape = outline ? &*outline : nullptr;
  if (method.describe) {
    const std::string maps = method.describe(specs, prediction.generated, grid, shape, params.map_units(),
                                               gcf::picked_none(selection, specs.size()), ctx);
    if (!maps.empty()) result.add_chart(method.describe_chart_id, maps);
  }
  const gcf::ReportLabels labels = report_labels(method);
  result.add_chart("predictionplot",
                   gcf::report_prediction_vs_baseline(grid.grid_x, grid.grid_y, prediction.model, prediction.base,
                                                      params.get_string("y"), labels, method.geographic, shape,
                                                      params.map_units()));
  result.add_chart("cvplot", gcf::report_cv_r2(cv, labels));
  result.add_chart("scatter", gcf::report_observed_predicted_json(cv, in.y, labels));
  ctx.progress(1.0, "");
  return result;
}

}  // namespace morvex::sd
