#pragma once
// R's type 7 quantile at one probability by selection: the kernel needs one
// threshold per κ for every row, and a sort per threshold would dominate its cost.
#include <cstdint>
#include <vector>

namespace morvex::methods::gos {

// Reorders `values` (pass a scratch copy); the probability is clamped to [0, 1];
// no values gives NA. Equal to morvex::r::quantile bit for bit on values
// without NaN.
double quantile_one(std::vector<double>& values, double prob);

// The type 7 value at `prob` of values whose 1-based positions from `first` on
// hold their sorted values (`sorted_tail` starts at position `first`); n is the
// count of all values. The uncertainty reads its six levels this way.
double quantile_sorted_tail(const double* sorted_tail, int64_t first, int64_t n, double prob);

}  // namespace morvex::methods::gos
