#pragma once
// The figure comparing the baseline with the GCF model in cross-validation,
// one bar panel per partition kind on a common R² axis, beside the map of the
// GCF prediction over the grid (a panel the summary page reuses).
#include <string>
#include <vector>

#include "core/charts.h"
#include "core/json.h"
#include "core/outline.h"
#include "gcf/cross_validation.h"

namespace morvex::gcf {

// outline may be null; with one, only the cells inside it are drawn.
Json prediction_map(const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& values,
                    const std::string& y_name, const charts::MapOutline* outline, const std::string& map_unit,
                    bool map_marks);

std::string report_model_comparison(const CVResult& cv, const std::vector<double>& x, const std::vector<double>& y,
                                    const std::vector<double>& predicted, const std::string& y_name,
                                    const charts::MapOutline* outline, const std::string& map_unit);

// The map record's outline and polygon columns: those outline_layers writes.
void set_outline_columns(charts::MapSpec& spec, const charts::MapOutline* outline);

}  // namespace morvex::gcf
