#pragma once
// Observed y against the out-of-fold predictions of the GCF model, preferring
// the spatial-block partition, with the identity line and the pooled R² drawn
// by the renderer.
#include <span>
#include <string>

#include "core/json.h"
#include "gcf/cross_validation.h"
#include "gcf/report_blocks.h"

namespace morvex::gcf {

// The panel form is the summary page's: a fixed title and no caption.
Json report_observed_predicted(const CVResult& cv, std::span<const double> observed, const ReportLabels& labels,
                               bool panel);
std::string report_observed_predicted_json(const CVResult& cv, std::span<const double> observed,
                                           const ReportLabels& labels);

}  // namespace morvex::gcf
