#pragma once
// The GCF report's table of the selected variables: one column per covariate,
// one row per variable label (category, operator or statistic and band), a dot
// sized by |r| and coloured by its sign where a selected variable sits.
#include <string>

#include "core/json.h"
#include "gcf/catalog.h"

namespace morvex::gcf {

// The compact form is the summary page's panel.
Json report_catalog_table(const SelectedCatalog& selected, bool compact, bool point_labels);
// The full form with point labels, as compact text.
std::string report_catalog_table_json(const SelectedCatalog& selected);

}  // namespace morvex::gcf
