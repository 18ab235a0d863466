/*
 * Sets a value to zero when it lies within a rounding band proportional to its terms' size.
 */
#include "stats/rounding.h"

#include <cmath>
#include <limits>

namespace morvex::r {

bool within_rounding_of_zero(double value, double scale) {
  const double band = kRoundingUlps * std::numeric_limits<double>::epsilon() * std::fabs(scale);
  // NaN compares false, so it is kept.
  return std::fabs(value) <= band;
}

double zero_within_rounding(double value, double scale) {
  return within_rounding_of_zero(value, scale) ? 0.0 : value;
}

}  // namespace morvex::r
