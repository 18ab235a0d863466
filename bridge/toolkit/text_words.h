#pragma once
// Eight bytes of a text at a time, for the scans that pass over every reply:
// its texts are mostly ASCII that needs no escape, and eight such bytes are
// passed at once.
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

// Whether one of the bytes is 0x80 or above.
inline bool anyNonASCII(std::uint64_t word) { return (word & kHighs) != 0; }

// Whether one of the bytes is a control character (below 0x20), a quote or a
// backslash. A byte below `b` (at most 0x80) sets its high bit in the
// difference, and a borrow can only come from a byte that already did, so
// the answer is exact whatever the other bytes hold.
inline bool anyToEscape(std::uint64_t word) {
  const auto anyBelow = [](std::uint64_t w, std::uint64_t b) { return (w - kOnes * b) & ~w & kHighs; };
  return (anyBelow(word, 0x20) | anyBelow(word ^ (kOnes * '"'), 1) | anyBelow(word ^ (kOnes * '\\'), 1)) != 0;
}

}  // namespace kestrow::toolkit::words
