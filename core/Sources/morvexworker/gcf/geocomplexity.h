#pragma once
// Geocomplexity of standardised covariates over row-standardised k-nearest
// neighbour weights: minus the location's local association plus, for every
// neighbour, its value times the mean of the neighbours both share.
#include <cstdint>
#include <vector>

#include "core/context.h"

namespace morvex::gcf {

struct GeocomplexityInput {
  const std::vector<std::vector<double>>& z;
  const std::vector<std::vector<int32_t>>& neighbours;
  double w;
  std::vector<std::vector<double>>& out;
};

// One column per covariate; neighbours[a] ascending, without a.
template <class A>
std::vector<std::vector<double>> geocomplexity(const std::vector<std::vector<double>>& z,
                                               const std::vector<std::vector<int32_t>>& neighbours, int32_t k,
                                               bool parallel, Context& context);

// Locations begin..end-1.
template <class A>
void geocomplexity_range(const GeocomplexityInput& in, int64_t begin, int64_t end, Context& context);

}  // namespace morvex::gcf
