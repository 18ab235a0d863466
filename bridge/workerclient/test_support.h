#pragma once
// Helpers shared by the worker client's tests.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/localized_text.h"

namespace kestrow::workerclient::testing {

// The key of a key text, "" for any other text.
inline std::string keyOf(const toolkit::LocalizedText& text) { return text.id().value_or(""); }

// The English renderings of a key text's arguments.
inline std::map<std::string, std::string> argumentsOf(const toolkit::LocalizedText& text) {
  std::map<std::string, std::string> out;
  if (const auto* args = text.arguments()) {
    for (const auto& [name, value] : *args) out[name] = value.en();
  }
  return out;
}

// Bytes as the stand-in worker's script writes them: two hex digits each.
inline std::string hex(const std::vector<uint8_t>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

// One progress record as the worker writes it, with the length it claims.
inline std::vector<uint8_t> record(double fraction, std::string_view message, uint32_t length) {
  std::vector<uint8_t> r(12 + message.size());
  std::memcpy(r.data(), &length, 4);
  std::memcpy(r.data() + 4, &fraction, 8);
  for (size_t i = 0; i < message.size(); ++i) r[12 + i] = static_cast<uint8_t>(message[i]);
  return r;
}
inline std::vector<uint8_t> record(double fraction, std::string_view message) {
  return record(fraction, message, static_cast<uint32_t>(message.size()));
}

}  // namespace kestrow::workerclient::testing
