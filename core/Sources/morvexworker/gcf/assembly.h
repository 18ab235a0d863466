#pragma once
// The last step at each location: the sweep columns and the value of every GCF
// variable from its recipe.
#include <cstdint>
#include <vector>

#include "gcf/field.h"

namespace morvex::gcf {

// The mean of the values that are not NaN (R's NA counts as NaN); NaN when none.
double band_mean(const std::vector<double>& values);

// The band-averaged window quantile at level position q.
double band_quantile_mean(const WindowContext& wc, const VariableRecipe& recipe, int32_t q,
                          const double* window_quantiles, std::vector<double>& band);

void assemble_location(const WindowContext& wc, int64_t a, const double* local_fields,
                       const double* window_quantiles, std::vector<double>& band);

}  // namespace morvex::gcf
