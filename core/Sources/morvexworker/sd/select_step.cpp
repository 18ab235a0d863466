// The step "select": one stability selection over all used samples.
#include "core/run_method.h"
#include "gcf/arith.h"
#include "gcf/catalog.h"
#include "gcf/learner_params.h"
#include "gcf/report_search_range.h"
#include "gcf/selection.h"
#include "gcf/selection_outputs.h"
#include "sd/field_input.h"
#include "sd/model_input.h"
#include "sd/steps.h"

namespace morvex::sd {

// Unknown parameter keys are checked before the model input is read, so the selection works only
// from the samples, values and blocks in that input. Its result is then summarised, and the
// summary feeds both the selected-variables table and the chart. Tables are added in a fixed
// order, the selection first, and method.geographic decides between the tau and sign layouts and
// between a range in kilometres and one in coordinate units.
Result run_select(const Params& params, const Inputs& inputs, Context& ctx, const Method& method) {
  gcf::check_known_parameters(params, kStepKeys);
  const ModelInput in = read_model_input(params, inputs, ctx, method);
  using A = gcf::RArm64Arith;
  const gcf::ModelData<A> model(in.names, in.groups, in.categories, in.values);
  // Positions count through in.rows from 0, so with 150 used samples they run from 0 to 149.
  std::vector<int64_t> positions(in.rows.size());
  for (size_t i = 0; i < positions.size(); ++i) positions[i] = static_cast<int64_t>(i);
  const gcf::SelectionResult selection = gcf::select_once<A>(model, in.rows, in.y, in.blocks, std::move(positions),
                                                             in.select, ctx.reference != 1, ctx, 0.0, 1.0);
  const gcf::CatalogVariables variables{in.names, in.groups, in.categories, in.catalog};
  const gcf::SelectedCatalog summary =
      gcf::tell_selection(params, selection, variables, in.values, in.rows, in.y, ctx, method.name);
  Result result;
  gcf::selection_table(result, selection, variables);
  gcf::selected_variables_table(result, summary.entries, method.geographic ? "tau" : "sign");
  if (!summary.entries.empty()) {
    const gcf::ReportLabels labels = report_labels(method);
    result.add_chart("selectedplot", method.geographic ? gcf::report_search_range_km(summary, labels)
                                                       : gcf::report_search_range_units(summary, labels));
  }
  ctx.progress(1.0, "");
  return result;
}

}  // namespace morvex::sd
