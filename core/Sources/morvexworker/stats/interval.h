#pragma once
// Interval codes of values against ascending breaks: R's .bincode and
// findInterval. Both return 32-bit results, so at most 2^31 - 1 breaks.
#include <cstdint>
#include <span>
#include <vector>

namespace morvex::r {

// Intervals (b[k-1], b[k]] with right, [b[k-1], b[k]) without; include_lowest
// closes the outer end. Integer NA outside the breaks and for missing values.
std::vector<int32_t> bincode(std::span<const double> x, std::span<const double> breaks,
                             bool right, bool include_lowest);

// For each value, the number of elements of vec not greater than it (smaller
// than it with left_open), adjusted at the ends as R's findInterval does.
std::vector<int32_t> find_interval(std::span<const double> x, std::span<const double> vec,
                                   bool rightmost_closed = false, bool all_inside = false,
                                   bool left_open = false);

}  // namespace morvex::r
