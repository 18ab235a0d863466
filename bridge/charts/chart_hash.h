#pragma once
// Hashing of chart records, member by member in declaration order. Absent and
// present values hash apart; maps are ordered by key, so their hash does not
// depend on the order their members were read in.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "toolkit/hashing.h"
#include "toolkit/localized_text.h"

namespace kestrow::charts {

inline std::size_t hashOf(double d) { return toolkit::hashDouble(d); }
inline std::size_t hashOf(std::int64_t i) { return std::hash<std::int64_t>{}(i); }
inline std::size_t hashOf(bool b) { return std::hash<bool>{}(b); }
inline std::size_t hashOf(const std::string& s) { return std::hash<std::string>{}(s); }
inline std::size_t hashOf(const toolkit::LocalizedText& t) { return t.hashValue(); }
inline std::size_t hashOf(const toolkit::Language& l) { return std::hash<std::string>{}(l.code()); }

template <class E>
  requires std::is_enum_v<E>
std::size_t hashOf(E e) {
  return std::hash<std::underlying_type_t<E>>{}(static_cast<std::underlying_type_t<E>>(e));
}

template <class T>
  requires requires(const T& t) { t.hashValue(); }
std::size_t hashOf(const T& t) {
  return t.hashValue();
}

template <class T>
std::size_t hashOf(const std::optional<T>& o);
template <class T>
std::size_t hashOf(const std::vector<T>& v);
template <class V>
std::size_t hashOf(const std::map<std::string, V>& m);

template <class T>
std::size_t hashOf(const std::optional<T>& o) {
  std::size_t seed = o.has_value() ? 1 : 0;
  if (o) toolkit::hashMix(seed, hashOf(*o));
  return seed;
}

template <class T>
std::size_t hashOf(const std::vector<T>& v) {
  std::size_t seed = v.size();
  for (const auto& e : v) toolkit::hashMix(seed, hashOf(e));
  return seed;
}

template <class V>
std::size_t hashOf(const std::map<std::string, V>& m) {
  std::size_t seed = m.size();
  for (const auto& [k, v] : m) {
    toolkit::hashMix(seed, hashOf(k));
    toolkit::hashMix(seed, hashOf(v));
  }
  return seed;
}

// The hash of the members, in the order given.
template <class... T>
std::size_t hashMembers(const T&... members) {
  std::size_t seed = 0;
  (toolkit::hashMix(seed, hashOf(members)), ...);
  return seed;
}

}  // namespace kestrow::charts
