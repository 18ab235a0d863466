#pragma once
// R's unique, match, tabulate and table. Doubles compare by R's rules: NA only
// equals NA, every other NaN is one value, -0 equals 0.
#include <cstdint>
#include <span>
#include <vector>

namespace morvex::r {

std::vector<double> unique(std::span<const double> x);
std::vector<int32_t> unique(std::span<const int32_t> x);  // the integer NA is a plain value

// Smallest 1-based position of each element of x in table, integer NA if absent.
std::vector<int32_t> match(std::span<const double> x, std::span<const double> table);
std::vector<int32_t> match(std::span<const int32_t> x, std::span<const int32_t> table);

// Counts of 1..nbins; a negative nbins means max(1, max(bin)).
std::vector<int32_t> tabulate(std::span<const int32_t> bin, int32_t nbins);

struct IntTable {
  std::vector<int32_t> values;  // distinct non-missing values, ascending
  std::vector<int32_t> counts;
};

IntTable table(std::span<const int32_t> x);

}  // namespace morvex::r
