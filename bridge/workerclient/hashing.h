#pragma once
// Member-by-member hashing of the worker client's value types, on the bridge's
// one hash combiner.
#include <cstddef>
#include <functional>

#include "toolkit/hashing.h"

namespace kestrow::workerclient {

inline void hashCombine(std::size_t& seed, std::size_t value) noexcept { toolkit::hashMix(seed, value); }

template <class T>
void hashMix(std::size_t& seed, const T& value) {
  toolkit::hashMix(seed, std::hash<T>{}(value));
}

}  // namespace kestrow::workerclient
