#pragma once
// Shorthands of the statistics tests: R's missing values and bit-exact checks.
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "stats/na.h"

namespace morvex::r::testing {

inline const double NA = na_real();
inline const double NaN = std::bit_cast<double>(kNanBits);
inline const double Inf = std::numeric_limits<double>::infinity();
inline constexpr int32_t NA_INT = kNaInteger;

inline uint64_t bits(double x) { return std::bit_cast<uint64_t>(x); }

// Equal as R's identical() sees doubles: NA only equals NA, NaN only NaN, and
// the sign of zero counts.
inline ::testing::AssertionResult same_values(const std::vector<double>& got,
                                              const std::vector<double>& want) {
  if (got.size() != want.size()) {
    return ::testing::AssertionFailure() << "length " << got.size() << " instead of " << want.size();
  }
  for (size_t i = 0; i < got.size(); ++i) {
    const double a = got[i], b = want[i];
    const bool ok = (a != a || b != b) ? (a != a && b != b && is_na(a) == is_na(b))
                                       : (a == b && std::signbit(a) == std::signbit(b));
    if (!ok) return ::testing::AssertionFailure() << "element " << i << ": " << a << " instead of " << b;
  }
  return ::testing::AssertionSuccess();
}

// Within a relative tolerance: for R values summed in long double, and NA where NA.
inline ::testing::AssertionResult near_values(const std::vector<double>& got,
                                              const std::vector<double>& want,
                                              double rel = 1e-14) {
  if (got.size() != want.size()) {
    return ::testing::AssertionFailure() << "length " << got.size() << " instead of " << want.size();
  }
  for (size_t i = 0; i < got.size(); ++i) {
    const double a = got[i], b = want[i];
    if (b != b) {
      if (!(a != a && is_na(a) == is_na(b))) return ::testing::AssertionFailure() << "element " << i << ": " << a << " instead of " << b;
      continue;
    }
    if (!(std::fabs(a - b) <= rel * std::fabs(b)) && a != b) {
      return ::testing::AssertionFailure() << "element " << i << ": " << a << " instead of " << b;
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace morvex::r::testing
