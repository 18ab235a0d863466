#pragma once
// Eight bytes of a text at a time, for the scans that pass over every reply:
// its texts are mostly ASCII that needs no escape, and eight such bytes are
// passed at once.
#include <bit>
#include <cstdint>
#include <cstring>

namespace kestrow::toolkit::words {

constexpr std::uint64_t kOnes = 0x0101010101010101u;
constexpr std::uint64_t kHighs = 0x8080808080808080u;

// The eight bytes from `p` on.
inline std::uint64_t at(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// The high bit of each byte that is a control character (below 0x20), a
// quote or a backslash. A byte below `b` (at most 0x80) sets its high bit in
// the difference, and a borrow can only come from a byte that already did:
// whether any bit is set is exact whatever the other bytes hold, and so is
// the first byte marked, though bytes after it may be marked falsely.
inline std::uint64_t toEscape(std::uint64_t word) {
  const auto anyBelow = [](std::uint64_t w, std::uint64_t b) { return (w - kOnes * b) & ~w & kHighs; };
  return anyBelow(word, 0x20) | anyBelow(word ^ (kOnes * '"'), 1) | anyBelow(word ^ (kOnes * '\\'), 1);
}

// How many of the eight bytes come before the first one whose high bit is
// set in `marked` (8 when none is), so that a scan can jump to it.
inline int bytesBefore(std::uint64_t marked) {
  if (marked == 0) return 8;
  if constexpr (std::endian::native == std::endian::little) return std::countr_zero(marked) / 8;
  return std::countl_zero(marked) / 8;
}

// How many of the eight bytes come before the first one that is 0x80 or
// above or needs an escape.
inline int plainBytes(std::uint64_t word) { return bytesBefore((word & kHighs) | toEscape(word)); }

}  // namespace kestrow::toolkit::words
