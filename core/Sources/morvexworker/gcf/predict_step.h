#pragma once
// The "predict" step of "gcf": the selection again, cross-validation of the
// baseline and the GCF model, the grid prediction and the report.
#include <string>
#include <vector>

#include "core/context.h"
#include "core/inputs.h"
#include "core/params.h"
#include "core/result.h"
#include "gcf/gcf_runner.h"
#include "gcf/learner_params.h"
#include "gcf/setup.h"

namespace morvex::gcf {

Result predict_step(const Params& params, const Inputs& inputs, const GcfSetup& setup, Context& ctx,
                    const CVParams& cv, const std::vector<std::string>& partitions, bool fast, ArithFlavour flavour);

}  // namespace morvex::gcf
