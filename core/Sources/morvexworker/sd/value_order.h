#pragma once
// Neighbourhood values sort ascending with a negative zero before a positive
// one, so a level-0 quantile of {+0, -0} is -0 whatever the input order.
#include <cmath>

namespace morvex::sd {

inline bool value_before(double a, double b) noexcept {
  return a < b || (a == b && std::signbit(a) && !std::signbit(b));
}

}  // namespace morvex::sd
