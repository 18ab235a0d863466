/*
 * An absent step returns before get_choice, so the default is settled here.
 */
#include "sd/step.h"

namespace morvex::sd {

std::string read_step(const Params& params) {
  if (!params.has("step")) return "field";
  return params.get_choice("step", {"field", "select", "cv"});
}

}  // namespace morvex::sd
