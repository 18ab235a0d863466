// The method table's entry of "gc". It has a unit of its own so that programs
// that run the analysis without the method table never pull this symbol in.
#include "core/methods.h"
#include "core/result.h"
#include "gc/gc_runner.h"

namespace morvex::methods {

Result run_gc(const Params& params, const Inputs& inputs, Context& ctx) {
  return gc::run_analysis(params, inputs, ctx);
}

}  // namespace morvex::methods
