#pragma once
// R's rules for logarithms, powers and rounding, so that calculated fields
// give the numbers R gives.

#include <cstdint>

namespace kestrow::toolkit {

struct RMath {
  // Natural logarithm: -Inf at 0, NaN below 0 and for NaN.
  static double log(double x);
  // Bases 10 and 2 exactly use the dedicated functions; any other base is
  // log(x) / log(base).
  static double log(double x, double base);
  static double pow(double x, double y);
  // x to a whole power by repeated squaring.
  static double powDi(double x, std::int64_t n);
  // round(x, digits) with R's choice between the two decimal candidates.
  static double round(double x, double digits);
};

}  // namespace kestrow::toolkit
