#pragma once
// Combining hashes of members, for the value types that hash member by member.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>

namespace kestrow::toolkit {

inline void hashMix(std::size_t& seed, std::size_t h) {
  seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

// -0 hashes like 0, matching double equality.
inline std::size_t hashDouble(double d) {
  if (d == 0) d = 0;
  std::uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  return std::hash<std::uint64_t>{}(bits);
}

}  // namespace kestrow::toolkit
