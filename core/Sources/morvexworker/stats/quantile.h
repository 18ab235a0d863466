#pragma once
// R's quantile (type 7), median and scale (centring by the column mean, scaling
// by the root mean square). quantile and median select the few positions they
// need instead of sorting everything.
#include <span>
#include <vector>

namespace morvex::r {

// Without na_rm a missing value in x is an error; a NaN probability gives itself.
std::vector<double> quantile(std::span<const double> x, std::span<const double> probs,
                             bool na_rm);
// quantile(x, probs, FALSE) of data already sorted ascending (no missing value).
std::vector<double> quantile_sorted(std::span<const double> sorted, std::span<const double> probs);
// Without na_rm a missing value gives NA; no data gives NA.
double median(std::span<const double> x, bool na_rm);

struct Scaled {
  std::vector<std::vector<double>> columns;
  std::vector<double> centers;  // empty unless centring
  std::vector<double> scales;   // empty unless scaling
};

Scaled scale(std::span<const std::span<const double>> columns, bool center, bool scale);

// The values that are not NaN, in input order.
std::vector<double> na_omit(std::span<const double> x);

}  // namespace morvex::r
