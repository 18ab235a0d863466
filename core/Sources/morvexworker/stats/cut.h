#pragma once
// R's cut: class breaks from a number of intervals, interval codes and the
// interval labels R prints (significant digits raised until adjacent breaks
// print apart).
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace morvex::r {

struct CutResult {
  std::vector<int32_t> codes;  // 1-based interval, integer NA when missing or outside
  std::vector<double> breaks;  // ascending
  std::vector<std::string> labels;
};

// Breaks of R's cut(x, intervals): equal steps over the range, ends pushed out by
// a thousandth of the range.
std::vector<double> cut_breaks(std::span<const double> x, double intervals);
std::vector<double> cut_breaks(std::span<const double> x, int32_t intervals);

// One break is a number of intervals; otherwise the breaks are sorted with the
// missing ones dropped.
CutResult cut(std::span<const double> x, std::span<const double> breaks, bool right = true,
              bool include_lowest = false, int32_t dig_lab = 3);
CutResult cut(std::span<const double> x, int32_t intervals, bool right = true,
              bool include_lowest = false, int32_t dig_lab = 3);
// cut's test of ascending breaks: two equal neighbours raise its error.
void check_unique_breaks(std::span<const double> breaks);
// With ascending breaks already known.
CutResult cut_code(std::span<const double> x, std::vector<double> breaks, bool right = true,
                   bool include_lowest = false, int32_t dig_lab = 3);

}  // namespace morvex::r
