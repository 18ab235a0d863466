#pragma once
// The exponential where R's results are reproduced. R maps NaN to itself (so NA
// stays NA, whatever the platform's exp does with a payload) and takes 1 + a for
// arguments too small to matter, which keeps those results independent of the
// C library's rounding near 0.
#include <cmath>

namespace morvex::r {

inline double exp(double a) noexcept {
  if (a != a) return a;
  if (a == 0.0) return 1.0;
  if (std::fabs(a) <= 0x1p-26) return 1.0 + a;
  return std::exp(a);
}

}  // namespace morvex::r
