#pragma once
// An owned output column: what a method fills and places into its result, and
// what a table read from a file owns. The type codes are those of the C records.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace morvex {

struct Column {
  std::string name;
  int32_t type = 0;                                // 0 double ... 4 string
  std::vector<double> values;                      // type 0
  std::vector<int32_t> codes;                      // types 1, 2 and 3
  std::vector<std::optional<std::string>> strings; // type 4; empty = missing
  std::vector<std::string> labels;                 // type 3; code k names labels[k - 1]

  // Row count: values for type 0, string entries for type 4, codes otherwise.
  size_t size() const noexcept;
};

// The constructors check nothing: bad codes or unequal lengths are caught when
// the method's result is checked.
Column make_numeric_column(std::string name, std::vector<double> values);
Column make_integer_column(std::string name, std::vector<int32_t> values);
Column make_logical_column(std::string name, std::vector<int32_t> values);
Column make_categorical_column(std::string name, std::vector<int32_t> codes,
                               std::vector<std::string> labels);
Column make_string_column(std::string name, std::vector<std::optional<std::string>> values);

}  // namespace morvex
