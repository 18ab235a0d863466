#pragma once
// Plot coordinates as whole hundredths of a point: area paths are quantised so
// that duplicate points and ring orientation are decided exactly.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

namespace kestrow::charts {

// round(v × 100), halves away from zero, clamped to ±1e8; NaN as 0.
inline std::int64_t hundredths(double v) {
  const double q = std::round(v * 100);
  if (std::isnan(q)) return 0;
  return static_cast<std::int64_t>(std::clamp(q, -1e8, 1e8));
}

// v / 100 with two decimals, trailing zeros and point trimmed: the text fixed
// notation gives for a whole number of hundredths, without a detour through doubles.
inline void appendHundredths(std::string& out, std::int64_t v) {
  if (v < 0) out += '-';
  const std::uint64_t a = v < 0 ? static_cast<std::uint64_t>(-v) : static_cast<std::uint64_t>(v);
  out += std::to_string(a / 100);
  const auto frac = static_cast<unsigned>(a % 100);
  if (frac == 0) return;
  out += '.';
  out += static_cast<char>('0' + frac / 10);
  if (frac % 10 != 0) out += static_cast<char>('0' + frac % 10);
}

}  // namespace kestrow::charts
