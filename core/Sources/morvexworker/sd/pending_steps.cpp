// The shared steps whose code is not part of this build yet.
#include "core/run_method.h"
#include "sd/steps.h"

namespace morvex::sd {

void step_not_implemented(const Method& method, const char* step) {
  not_implemented(method.id + " step " + step);
}

Result run_cv(const Params&, const Inputs&, Context&, const Method& method) {
  step_not_implemented(method, "cv");
}

}  // namespace morvex::sd
