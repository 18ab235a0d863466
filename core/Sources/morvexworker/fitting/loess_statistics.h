#pragma once
// The three summaries of the loess operator L (trace, delta1 = tr((I-L)(I-L)')
// and delta2 = tr(((I-L)(I-L)')^2)): exactly from L, or approximately from the
// trace by the fitted formulas of Cleveland, Grosse and Shyu with their
// coefficient table and correction curve.
#include <cstdint>

namespace morvex::r::loess_core {

void loess_delta_approx(const double& trL, const int32_t& n, const int32_t& degree,
                        const int32_t& tau, const int32_t& d, const int32_t& sing, int32_t& dk,
                        double& delta1, double& delta2);
void loess_approx_statistics(const double& trL, const int32_t& n, const int32_t& d,
                             const int32_t& tau, const int32_t& sing, double& delta1,
                             double& delta2);
// The correction curve on [0, 1], a fixed one-dimensional k-d tree surface.
double loess_delta_correction(const double& z);
void loess_approx_trace(const int32_t& tau, const int32_t& d, const double& span, double& trL);
// L (n x n) is read and restored (its diagonal to within the last bit); LL
// receives (I - L)(I - L)'.
void loess_exact_statistics(const int32_t& n, double* L, double* LL, double& trL, double& delta1,
                            double& delta2);

}  // namespace morvex::r::loess_core
