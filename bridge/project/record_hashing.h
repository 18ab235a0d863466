#pragma once
// Member-by-member hashing for the records of the project store: optional
// fields hash their presence, lists their length and elements.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/hashing.h"

namespace kestrow::project::hashing {

using toolkit::hashMix;

template <class T>
std::size_t of(const T& v);
template <class T>
std::size_t of(const std::optional<T>& v);
template <class T>
std::size_t of(const std::vector<T>& v);

template <class T>
std::size_t of(const T& v) {
  if constexpr (std::is_same_v<T, double>) {
    return toolkit::hashDouble(v);
  } else if constexpr (requires { v.hashValue(); }) {
    return v.hashValue();
  } else {
    return std::hash<T>{}(v);
  }
}

template <class T>
std::size_t of(const std::optional<T>& v) {
  std::size_t seed = v ? 1 : 0;
  if (v) hashMix(seed, of(*v));
  return seed;
}

template <class T>
std::size_t of(const std::vector<T>& v) {
  std::size_t seed = v.size();
  for (const auto& e : v) hashMix(seed, of(e));
  return seed;
}

template <class... T>
std::size_t combine(const T&... fields) {
  std::size_t seed = 0;
  (hashMix(seed, of(fields)), ...);
  return seed;
}

}  // namespace kestrow::project::hashing
