#pragma once
// The "select" step of "gcf": the samples matched to grid cells, and the
// stability selection of the variables over spatial blocks.
#include "core/context.h"
#include "core/inputs.h"
#include "core/params.h"
#include "core/result.h"
#include "gcf/setup.h"

namespace morvex::gcf {

template <class A>
Result select_step(const Params& params, const Inputs& inputs, const GcfSetup& setup, Context& ctx, bool fast);

}  // namespace morvex::gcf
