#pragma once
// The SD methods' two prediction maps, their own model beside the baseline
// over the raw covariates, on one colour range so equal values look equal.
#include <string>
#include <vector>

#include "core/json.h"
#include "core/outline.h"
#include "gcf/report_blocks.h"

namespace morvex::gcf {

// What both maps of one figure share.
struct ComparisonContext {
  const std::vector<double>& x;
  const std::vector<double>& y;
  const std::string& y_name;
  const ReportLabels& labels;
  bool lonlat = false;
  const charts::MapOutline* outline = nullptr;
  const std::string& map_unit;
  double lo = 0;  // the common range; unused unless hi > lo
  double hi = 0;
};

Json comparison_map(const ComparisonContext& context, const std::string& id_suffix, Json title,
                    const std::vector<double>& values, bool map_marks);

std::string report_prediction_vs_baseline(const std::vector<double>& x, const std::vector<double>& y,
                                          const std::vector<double>& model_values,
                                          const std::vector<double>& baseline_values, const std::string& y_name,
                                          const ReportLabels& labels, bool lonlat,
                                          const charts::MapOutline* outline, const std::string& map_unit);

}  // namespace morvex::gcf
