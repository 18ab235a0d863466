#pragma once
// The "calculator" exponential model of LISP: weighted least squares of the
// nugget and partial sill over a logarithmic grid of ranges.
#include <cstdint>
#include <span>
#include <vector>

namespace morvex::methods::lisp {

// gamma(h) = c0 + c (1 - exp(-h / a_par)); distances in the variogram's unit.
struct ExponentialFit {
  bool ok = false;
  double c0 = 0.0;
  double c = 0.0;
  double a_par = 0.0;
  double rss = 0.0;
  double sill = 0.0;
  double range = 0.0;  // the practical range, 3 a_par

  // xs = seq(0, to, length.out = count) and the model at each.
  void curve(double to, int32_t count, std::vector<double>& xs, std::vector<double>& ys) const;
};

inline constexpr int32_t kGridRanges = 400;

// Never throws for a bad candidate range: a model that cannot be found has ok
// false. Cancellation raised inside passes through.
ExponentialFit fit_exponential_grid(std::span<const double> dist, std::span<const double> gamma,
                                    std::span<const int32_t> np);

}  // namespace morvex::methods::lisp
