#pragma once
// The "dsi" run from its parameters to its result: input, global stage and
// global outputs.
#include "core/result.h"

namespace morvex {
class Context;
class Inputs;
class Params;
}  // namespace morvex

namespace morvex::methods::dsi {

Result run_dsi_analysis(const Params& params, const Inputs& inputs, Context& ctx);

}  // namespace morvex::methods::dsi
