// The method table's entry of "opgd". It has a unit of its own so that programs
// that run the analysis without the method table never pull this symbol in.
#include "core/methods.h"
#include "core/result.h"
#include "gd/opgd_runner.h"

namespace morvex::methods {

Result run_opgd(const Params& params, const Inputs& inputs, Context& ctx) {
  return opgd::run_analysis(params, inputs, ctx);
}

}  // namespace morvex::methods
