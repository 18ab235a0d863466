#pragma once
// The charts of the detectors that work on pairs of factors: the interaction
// detector and the ecological detector (the GD or the gdverse rule).
#include "gd/opgd_report.h"

namespace morvex::opgd::report {

// Adds "interactionplot" and "ecologicalplot"; nothing with fewer than three factors.
void add_pair_charts(Result& result, const ReportInput& input, FeaturePanels& panels);

}  // namespace morvex::opgd::report
