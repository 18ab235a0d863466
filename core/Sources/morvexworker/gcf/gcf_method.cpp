// The method table's entry of "gcf". It has a unit of its own so that programs
// that run the analysis without the method table never pull this symbol in.
#include "core/methods.h"
#include "core/result.h"
#include "gcf/gcf_runner.h"

namespace morvex::methods {

Result run_gcf(const Params& params, const Inputs& inputs, Context& ctx) {
  return gcf::run_analysis(params, inputs, ctx);
}

}  // namespace morvex::methods
