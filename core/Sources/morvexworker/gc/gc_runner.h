#pragma once
// The "gc" run: the checked input, the neighbourhood, the GC fields of every
// variable and each variable's curve step, then the figures, maps, tables and
// summary.
#include <string>
#include <vector>

#include "core/result.h"
#include "gc/curve_step.h"
#include "gc/gc_input.h"

namespace morvex::gc {

struct GcComputation {
  RunInput input;
  Result result;  // holds the fields output "gc"
  std::vector<VariableCurves> curves;
  CurveTables tables;
  std::vector<std::vector<double>> gc;  // per variable, on the complete rows, for the maps
};

GcComputation compute_fields(const Params& params, const Inputs& inputs, Context& ctx);

Result run_analysis(const Params& params, const Inputs& inputs, Context& ctx);

}  // namespace morvex::gc
