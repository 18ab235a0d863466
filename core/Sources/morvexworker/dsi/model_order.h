#pragma once
// The two orders the models are listed in: by θ for the result rows and the
// flags, and by θ then name for the report pages. Both are indices into the
// rows, which stay where they are; NaN sorts last.
#include <cstdint>
#include <vector>

#include "dsi/model_row.h"

namespace morvex::methods::dsi {

// theta_max descending, then theta_probable descending; ties keep input order.
// Values that print alike at three decimals are ties.
std::vector<int64_t> order_by_theta(const std::vector<ModelRow>& rows);
// theta_max descending, equal values by collate_less of the names.
std::vector<int64_t> order_by_theta_then_name(const std::vector<ModelRow>& rows);

}  // namespace morvex::methods::dsi
