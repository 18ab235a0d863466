// The method table's entry of "dsi", in a unit of its own so that programs that
// run the analysis without the method table never pull this symbol in.
#include "core/methods.h"
#include "core/result.h"
#include "dsi/runner.h"

namespace morvex::methods {

Result run_dsi(const Params& params, const Inputs& inputs, Context& ctx) {
  return dsi::run_dsi_analysis(params, inputs, ctx);
}

}  // namespace morvex::methods
