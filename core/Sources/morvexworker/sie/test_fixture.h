#pragma once
// Test helper: the numeric columns of a committed CSV fixture of this folder.
#include <map>
#include <string>
#include <vector>

#include "core/csv.h"

namespace morvex::methods::sie::testing {

inline std::string fixture_path(const std::string& name) {
  return std::string(KESTROW_SOURCE_DIR) + "/core/Sources/morvexworker/sie/testdata/" + name;
}

struct Fixture {
  std::map<std::string, std::vector<double>> numbers;     // numeric columns
  std::map<std::string, std::vector<std::string>> texts;  // text columns
};

inline Fixture read_fixture(const std::string& name) {
  io::LoadedTable table(io::read_csv_table(fixture_path(name), name, {}));
  Fixture out;
  for (const Column& c : table.columns()) {
    if (c.type == 0) {
      out.numbers[c.name] = c.values;
    } else if (c.type == 4) {
      for (const auto& s : c.strings) out.texts[c.name].push_back(s.value_or("NA"));
    } else {
      for (int32_t code : c.codes) out.numbers[c.name].push_back(static_cast<double>(code));
    }
  }
  return out;
}

}  // namespace morvex::methods::sie::testing
