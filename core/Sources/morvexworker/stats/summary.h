#pragma once
// R's sum, mean, colMeans, var and sd on read-only spans. Every test for a missing
// value is a test for NaN; a missing result is R's NA. Sums run in index order in
// plain double precision.
#include <cstdint>
#include <span>

namespace morvex::r {

double sum(std::span<const double> x, bool na_rm);
// R's two-pass mean, which refines the first quotient by the mean residual.
double mean(std::span<const double> x, bool na_rm);
double mean_int(std::span<const int32_t> x, bool na_rm);
// colMeans: one pass, no refinement.
double col_mean(std::span<const double> x, bool na_rm);
double var(std::span<const double> x, bool na_rm);
double sd(std::span<const double> x, bool na_rm);

}  // namespace morvex::r
