#pragma once
// How far a computed value may sit from its exact one through rounding alone.
// A quantity that is a difference of nearly equal terms (1 - a / b, a gain
// between two errors, a share of two sums) comes out as a few units in the last
// place when the terms are equal: that is no signal, and whatever ranks models
// by it, or scales an axis to it, must see zero.
namespace morvex::r {

// Units in the last place of the terms' size that rounding of a few sums of
// products can leave.
inline constexpr double kRoundingUlps = 64;

// True when value is no farther from zero than kRoundingUlps units in the last
// place of scale, the size of the terms it was computed from (1 for a ratio or
// 1 - a / b). False for NaN.
bool within_rounding_of_zero(double value, double scale);
// 0 where within_rounding_of_zero, else value (NaN and NA pass unchanged).
double zero_within_rounding(double value, double scale);

}  // namespace morvex::r
