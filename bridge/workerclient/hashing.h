#pragma once
// Member-by-member hashing of the worker client's value types.
#include <cstddef>
#include <functional>

namespace kestrow::workerclient {

inline void hashCombine(std::size_t& seed, std::size_t value) noexcept {
  seed ^= value + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2);
}

template <class T>
void hashMix(std::size_t& seed, const T& value) {
  hashCombine(seed, std::hash<T>{}(value));
}

}  // namespace kestrow::workerclient
