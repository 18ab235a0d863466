#pragma once
// Spatial weights over neighbour lists in the manner of spdep (nb2listw,
// lag.listw, spweights.constants, moran, moran.test). Every defect raises code
// 2 with spdep's meaning; sums run in stored order in double precision.
#include <cstdint>
#include <span>
#include <vector>

#include "spatial/knn.h"

namespace morvex::spatial {

enum class WeightsStyle : int32_t {
  W = 0,  // each region's weights sum to 1
  B = 1,  // the basic weights as they are
  C = 2,  // all weights sum to the number of regions with neighbours
  U = 3,  // all weights sum to 1
  S = 4,  // variance-stabilising
};

struct WeightsList {
  std::vector<int64_t> offsets{0};
  std::vector<int32_t> neighbours;
  std::vector<double> weights;  // parallel to neighbours
  WeightsStyle style = WeightsStyle::W;
  bool zero_policy = false;

  int64_t regions() const noexcept { return static_cast<int64_t>(offsets.size()) - 1; }
};

struct WeightsConstants {
  double n = 0, n1 = 0, n2 = 0, n3 = 0, nn = 0;
  double S0 = 0, S1 = 0, S2 = 0;
};

struct MoranStatistic {
  double I = 0;
  double K = 0;
};

enum class Alternative : int32_t { Greater = 0, Less = 1, TwoSided = 2 };

struct MoranTest {
  double I = 0;
  double expectation = 0;
  double variance = 0;
  double z = 0;  // standard deviate
  double p_value = 0;
  bool negative_variance = false;
  bool kurtosis_overflow = false;
};

// general_weights: empty for none, else one per neighbour entry in entry order.
WeightsList nb2listw(const NeighbourList& nb, WeightsStyle style, bool zero_policy,
                     std::span<const double> general_weights = {});

std::vector<double> lag_listw(const WeightsList& lw, std::span<const double> x);

WeightsConstants spweights_constants(const WeightsList& lw, bool adjust_n);

MoranStatistic moran(std::span<const double> x, const WeightsList& lw, double n, double S0);

MoranTest moran_test(std::span<const double> x, const WeightsList& lw, bool randomisation,
                     Alternative alternative, bool rank, bool adjust_n, bool drop_EI2);

// The two-pass mean: (sum v) / N, then corrected by the mean residual when that
// is finite; NaN for no values. Kept apart from r::mean, which rescues a total
// that overflows: here such a quotient is returned as it is.
double two_pass_mean(std::span<const double> v) noexcept;

// Offsets from 0, never decreasing, ending at the entry count, with every
// neighbour a region index and one weight per entry; code 7 otherwise. Lists
// made by nb2listw always pass; a hand-built one could send reads astray.
void check_weights_list(const WeightsList& lw);

}  // namespace morvex::spatial
