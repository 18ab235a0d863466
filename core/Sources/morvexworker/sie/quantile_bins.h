#pragma once
// Equal-frequency bins of a continuous variable (the observations, or a model's
// residuals) at R's type-7 quantiles.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace morvex::methods::sie {

// One code 1..n_bins per value, integer NA for a NaN; ties that make two breaks
// equal (or both NaN) raise the tie error, which names the values as `what`
// (English and Chinese) and the Bins control.
std::vector<int32_t> quantile_bins(std::span<const double> values, int32_t n_bins,
                                   std::string_view what_en = "the variable",
                                   std::string_view what_zh = "该变量");

}  // namespace morvex::methods::sie
