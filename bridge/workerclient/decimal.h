#pragma once
// Integers as the decimal texts of message arguments, independent of any locale.
#include <charconv>
#include <cstdint>
#include <string>

namespace kestrow::workerclient {

inline std::string decimal(int64_t value) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

inline std::string decimalUnsigned(uint64_t value) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

}  // namespace kestrow::workerclient
