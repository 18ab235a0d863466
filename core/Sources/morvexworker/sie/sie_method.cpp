// The method table's entry of "sie". It has a unit of its own so that programs
// that run the analysis without the method table never pull this symbol in.
#include "core/methods.h"
#include "core/result.h"
#include "sie/sie_runner.h"

namespace morvex::methods {

Result run_sie(const Params& params, const Inputs& inputs, Context& ctx) {
  return run_sie_analysis(params, inputs, ctx);
}

}  // namespace morvex::methods
