/*
 * Runs the stability selection once over the matched samples and turns its outcome into the tables
 * and chart of the step's result. The samples come first, because the selection reads their model,
 * cells, responses and blocks. The catalogue records are then built from the selection, and both
 * the variables table and the chart draw on them.
 */
#include "gcf/select_step.h"

#include "gcf/arith.h"
#include "gcf/catalog.h"
#include "gcf/report_catalog_table.h"
#include "gcf/sample_matching.h"
#include "gcf/selection.h"
#include "gcf/selection_outputs.h"

namespace morvex::gcf {

template <class A>
Result select_step(const Params& params, const Inputs& inputs, const GcfSetup& setup, Context& ctx, bool fast) {
  // Missing candidate values away from the samples do not matter to the selection.
  const SampleSet<A> samples = prepare_samples<A>(params, inputs, setup, ctx);
  const SelectionResult selection = select_once<A>(samples.model, samples.cells, samples.y, samples.blocks,
                                                   samples.rows, setup.select, fast, ctx, 0.0, 1.0);
  const SelectedCatalog records =
      tell_selection(params, selection, setup.catalog, setup.grid_columns, samples.cells, samples.y, ctx, "GCF");
  Result result;
  selection_table(result, selection, setup.catalog);
  selected_variables_table(result, records.entries, "op");
  // With no selected record the tables are still written but the chart is left out.
  if (!records.entries.empty()) result.add_chart("selectedplot", report_catalog_table_json(records));
  ctx.progress(1.0, "");
  return result;
}

// The template body is visible only here, so a further arithmetic type needs its own line or its
// callers fail to link.
template Result select_step<BuiltinArith>(const Params&, const Inputs&, const GcfSetup&, Context&, bool);
template Result select_step<RLinuxArith>(const Params&, const Inputs&, const GcfSetup&, Context&, bool);
template Result select_step<RArm64Arith>(const Params&, const Inputs&, const GcfSetup&, Context&, bool);

}  // namespace morvex::gcf
