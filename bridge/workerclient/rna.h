#pragma once
// R's missing-value conventions, shared bit for bit with the worker.
#include <bit>
#include <cstdint>

namespace kestrow::workerclient {

struct RNA {
  static constexpr uint64_t realBits = 0x7FF00000000007A2ull;
  static constexpr int32_t integer = INT32_MIN;
  static constexpr double real() noexcept { return std::bit_cast<double>(realBits); }
  // R's NA is one particular NaN: any other NaN (0/0, say) is not missing in R's sense.
  static constexpr bool isNA(double value) noexcept {
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    return value != value && (bits & 0xFFFFFFFFull) == 1954;
  }
};

}  // namespace kestrow::workerclient
