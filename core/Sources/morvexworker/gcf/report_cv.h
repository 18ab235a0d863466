#pragma once
// The cross-validated R² charts: the baseline (raw covariates) beside the
// model over the method's variables, mean over folds with one SD, per
// partition kind; a method's own chart with one facet per kind, and the
// summary page's panel with the kinds along the x axis.
#include <string>

#include "core/json.h"
#include "gcf/cross_validation.h"
#include "gcf/report_blocks.h"

namespace morvex::gcf {

std::string report_cv_r2(const CVResult& cv, const ReportLabels& labels);
Json report_summary_cv_r2(const CVResult& cv);

}  // namespace morvex::gcf
