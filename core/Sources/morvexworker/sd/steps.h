#pragma once
// The steps "select" and "cv", written once for both SD methods.
#include "core/context.h"
#include "core/inputs.h"
#include "core/params.h"
#include "core/result.h"
#include "sd/method.h"

namespace morvex::sd {

Result run_select(const Params& params, const Inputs& inputs, Context& ctx, const Method& method);
Result run_cv(const Params& params, const Inputs& inputs, Context& ctx, const Method& method);

}  // namespace morvex::sd
