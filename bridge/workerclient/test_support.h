#pragma once
// Helpers shared by the worker client's tests.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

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

}  // namespace kestrow::workerclient::testing
