#pragma once
// R's missing values as the statistics see them: any NaN is missing, and where a
// result is missing it carries R's NA pattern so that NA and NaN stay apart on the
// way back to R-minded callers.
#include <bit>
#include <cstdint>
#include <limits>

namespace morvex::r {

inline constexpr uint64_t kNaRealBits = 0x7FF00000000007A2ull;
inline constexpr uint64_t kNanBits = 0x7FF8000000000000ull;
inline constexpr int32_t kNaInteger = std::numeric_limits<int32_t>::min();

constexpr double na_real() noexcept { return std::bit_cast<double>(kNaRealBits); }

// Missing in the statistics' sense: NA and every other NaN alike.
constexpr bool is_missing(double x) noexcept { return x != x; }

// R's NA in particular: the NaN whose low word is 1954.
constexpr bool is_na(double x) noexcept {
  return x != x && (std::bit_cast<uint64_t>(x) & 0xFFFFFFFFull) == 1954u;
}

// Arithmetic keeps NA's low word but quiets it (0x7FF80000000007A2 on x86-64);
// a result that is NA in R's sense is handed out with the exact NA pattern.
constexpr double exact_na(double x) noexcept { return is_na(x) ? na_real() : x; }

}  // namespace morvex::r
