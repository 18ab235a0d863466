// The method table's entry of "lisp". It has a unit of its own so that programs
// that run the analysis without the method table never pull this symbol in.
#include "core/context.h"
#include "core/methods.h"
#include "core/result.h"
#include "lisp/runner.h"

namespace morvex::methods {

Result run_lisp(const Params& params, const Inputs& inputs, Context& ctx) {
  lisp::LispRun run = lisp::run_lisp_analysis(params, inputs, ctx);
  ctx.progress(1.0, "");
  return std::move(run.result);
}

}  // namespace morvex::methods
