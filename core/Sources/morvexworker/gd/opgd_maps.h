#pragma once
// Maps of the layer's units coloured by each factor's strata, with the colours
// of the factor's risk-mean chart, as one panel chart; the best factor's panel
// also goes to the feature figure.
#include <string>
#include <vector>

#include "gd/opgd_report.h"

namespace morvex::opgd::report {

// The chart's compact JSON text, or an empty text (with an info note) when the
// layer cannot be drawn.
std::string risk_mean_maps(const ReportInput& input, const std::vector<PaletteChoice>& palettes,
                           FeaturePanels& panels, Context& ctx);

}  // namespace morvex::opgd::report
