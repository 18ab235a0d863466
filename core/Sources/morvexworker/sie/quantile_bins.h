#pragma once
// Equal-frequency bins of a continuous variable (the observations, or a model's
// residuals) at R's type-7 quantiles.
#include <cstdint>
#include <span>
#include <vector>

namespace morvex::methods::sie {

// One code 1..n_bins per value, integer NA for a NaN; ties that make two breaks
// equal (or both NaN) raise the tie error naming n_bins.
std::vector<int32_t> quantile_bins(std::span<const double> values, int32_t n_bins);

}  // namespace morvex::methods::sie
