#pragma once
// Sort keys of the ordering family: doubles and integers mapped to unsigned
// 64-bit keys whose ascending order is the comparison rule of R's order, so a
// stable radix sort on them orders as R does. Missing values map to the two
// extreme keys, which no number reaches.
#include <bit>
#include <cstdint>
#include <span>
#include <vector>

namespace morvex::r {

inline constexpr uint64_t kMissingLastKey = ~UINT64_C(0);
inline constexpr uint64_t kMissingFirstKey = 0;

// Ascending key of a number; -0 and 0 share one key.
inline uint64_t number_key(double x) {
  const uint64_t bits = std::bit_cast<uint64_t>(x == 0.0 ? 0.0 : x);
  return (bits & (UINT64_C(1) << 63)) ? ~bits : bits | (UINT64_C(1) << 63);
}

inline uint64_t number_key(int32_t x) {
  return static_cast<uint64_t>(static_cast<uint32_t>(x) ^ 0x80000000u) + 1u;
}

// Sorts idx stably by keys (both of one length, keys indexed like idx).
void stable_sort_by_key(std::vector<uint64_t>& keys, std::vector<int32_t>& idx);

// Moves the value of every 1-based position (all within x, x without NaN) to
// where a full ascending sort would put it, in O(n log k) for k positions. Only
// those positions are defined afterwards; sort_partial is R's arrangement.
void select_positions(std::vector<double>& x, std::vector<int64_t> positions);

}  // namespace morvex::r
