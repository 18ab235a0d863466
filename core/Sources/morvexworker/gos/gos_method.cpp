// The method table's entry of "gos", in a unit of its own so that programs that
// run the analysis without the method table never pull this symbol in.
#include "core/methods.h"
#include "core/result.h"
#include "gos/runner.h"

namespace morvex::methods {

Result run_gos(const Params& params, const Inputs& inputs, Context& ctx) {
  return gos::run_gos_analysis(params, inputs, ctx);
}

}  // namespace morvex::methods
