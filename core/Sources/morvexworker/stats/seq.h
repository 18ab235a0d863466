#pragma once
// R's seq(from, to, length.out) and the internal seq.int with the same
// arguments. They round their interior elements differently, and each keeps its
// own rounding: seq.int fuses the multiply-add, seq does not.
#include <cstdint>
#include <vector>

namespace morvex::r {

std::vector<double> seq(double from, double to, double length_out);
std::vector<double> seq_int(double from, double to, int64_t count);

}  // namespace morvex::r
