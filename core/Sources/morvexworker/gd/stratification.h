#pragma once
// The stratification every detector works on: one stratum code per row, the
// number of strata and one label per stratum.
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace morvex::gd {

// R's NA_integer: a row in no stratum.
inline constexpr int32_t kNaCode = std::numeric_limits<int32_t>::min();

struct Stratification {
  std::vector<int32_t> codes;  // 1 .. n_strata, or kNaCode
  int32_t n_strata = 0;
  std::vector<std::string> labels;  // label of stratum k at index k - 1
};

}  // namespace morvex::gd
