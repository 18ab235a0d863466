#include "dsi/runner.h"

#include "core/context.h"
#include "dsi/global.h"
#include "dsi/input.h"
#include "dsi/result_tables.h"

namespace morvex::methods::dsi {

Result run_dsi_analysis(const Params& params, const Inputs& inputs, Context& ctx) {
  const DsiSettings settings = read_dsi_settings(params);
  const DsiData data = read_dsi_data(settings, inputs, ctx);
  const GlobalDsi global = compute_global(settings, data, ctx);
  Result result;
  add_global_outputs(result, settings, data, global, data.table_name, ctx);
  // The report's charts, then the local stage and its maps, follow the global
  // outputs here; the local stage reuses global.neighbours and global.strata.
  ctx.progress(1.0, "");
  return result;
}

}  // namespace morvex::methods::dsi
