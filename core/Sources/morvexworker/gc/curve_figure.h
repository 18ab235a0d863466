#pragma once
// The curve chart of one variable: the bins' mean GC with their 95 % intervals
// and, where one was fitted, the curve through the means with its band.
#include <span>
#include <string>

#include "gc/curve_step.h"

namespace morvex::gc {

// A curve counts only where it has at least two bins to rest on.
bool any_curve(std::span<const VariableCurves> curves);
bool all_curves(std::span<const VariableCurves> curves);  // true for no variables

// The caption depends on the whole run, so every figure of a run carries the same one.
std::string curve_figure(const std::string& name, const QuantileBins& bins, const BinCurve& curve,
                         int variable_count, bool any_curve, bool all_curves);

}  // namespace morvex::gc
