#pragma once
// The GCF summary page: the table of selected variables, the cross-validated
// R² bars, the prediction map and observed against predicted, resized into one
// figure with a caption on how to read it.
#include <string>
#include <vector>

#include "core/outline.h"
#include "gcf/catalog.h"
#include "gcf/cross_validation.h"

namespace morvex::gcf {

std::string report_summary_page(const CVResult& cv, const SelectedCatalog& selected,
                                const std::vector<double>& y_observed, const std::vector<double>& x,
                                const std::vector<double>& y, const std::vector<double>& predicted,
                                const std::string& y_name, const charts::MapOutline* outline,
                                const std::string& map_unit);

}  // namespace morvex::gcf
