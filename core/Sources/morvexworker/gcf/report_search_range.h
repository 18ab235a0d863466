#pragma once
// The SD select step's chart of where the selected variables sit in search
// range b: the kilometre form with the quantile level τ on the y axis, and the
// coordinate-units form with one row per covariate and the outlier sign above
// or below it. Both start from the selected-variables base, which the category
// table of the GCF report shares.
#include <string>

#include "core/json.h"
#include "gcf/catalog.h"
#include "gcf/report_blocks.h"

namespace morvex::gcf {

// Head ("Selected variables", RdBu in 7 classes), the columns variable, r and
// abs_r, "sizeScale" and "legend".
ChartBuilder selected_variables_base(const std::string& id, double width, double height,
                                     const SelectedCatalog& selected);
std::string report_search_range_km(const SelectedCatalog& selected, const ReportLabels& labels);
std::string report_search_range_units(const SelectedCatalog& selected, const ReportLabels& labels);
// {"label", "shape"[, "color"]}: the colour only when it is 0 or more.
Json legend_item(Json label, const std::string& shape, int32_t colour);

}  // namespace morvex::gcf
