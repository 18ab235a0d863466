#pragma once
// Test helpers of the GOS folder: committed CSV fixtures (numbers written by
// testdata/make_gos_fixtures.R), matrices built from columns, and bit checks.
#include <gtest/gtest.h>
#include "core/golden_testing.h"

#include <bit>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/csv.h"
#include "core/loaded_table.h"
#include "gos/matrix.h"

namespace morvex::methods::gos::testing {

inline std::string fixture_path(const std::string& name) {
  return std::string(KESTROW_SOURCE_DIR) + "/core/Sources/morvexworker/gos/testdata/" + name;
}

struct Fixture {
  std::map<std::string, std::vector<double>> numbers;
  std::map<std::string, std::vector<std::string>> texts;
};

inline Fixture read_fixture(const std::string& name) {
  const io::LoadedTable table(io::read_csv_table(fixture_path(name), name, {}));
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

inline Matrix matrix_of(const std::vector<std::vector<double>>& columns) {
  Matrix m;
  m.cols = static_cast<int32_t>(columns.size());
  m.rows = columns.empty() ? 0 : static_cast<int64_t>(columns[0].size());
  for (const auto& c : columns) m.data.insert(m.data.end(), c.begin(), c.end());
  return m;
}

// Rows [begin, end) of the columns.
inline Matrix rows_between(const std::vector<std::vector<double>>& columns, size_t begin, size_t end) {
  std::vector<std::vector<double>> part;
  for (const auto& c : columns) part.emplace_back(c.begin() + static_cast<std::ptrdiff_t>(begin),
                                                   c.begin() + static_cast<std::ptrdiff_t>(end));
  return matrix_of(part);
}

// Identical bit patterns, NaN payloads included.
inline ::testing::AssertionResult same_bits(const std::vector<double>& got,
                                            const std::vector<double>& want) {
  if (got.size() != want.size()) {
    return ::testing::AssertionFailure() << "length " << got.size() << " instead of " << want.size();
  }
  for (size_t i = 0; i < got.size(); ++i) {
    if (std::bit_cast<uint64_t>(got[i]) != std::bit_cast<uint64_t>(want[i])) {
      return ::testing::AssertionFailure() << "element " << i << ": " << got[i] << " instead of "
                                           << want[i];
    }
  }
  return ::testing::AssertionSuccess();
}

// The text against a committed golden file of testdata; with KESTROW_WRITE_GOLDENS
// set the file is written instead (review the difference before committing).
inline ::testing::AssertionResult matches_golden(const std::string& text, const std::string& name) {
  return morvex::testing::matches_golden_file(text, fixture_path(name));
}

}  // namespace morvex::methods::gos::testing
