#pragma once
// An owned output column: what a method fills and places into its result, and
// what a table read from a file owns. The type codes are those of the C records.
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "core/morvex.h"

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

// Text-pointer arrays behind C column records; a deque keeps every array at its
// address while more are added.
using TextPointerArrays = std::deque<std::vector<const char*>>;

// The C record of an owned column: it points into the column, and into a new
// array of `arrays` for string cells and labels.
morvex_column column_record(const Column& column, TextPointerArrays& arrays);
// An owned copy of a C column record (a missing string cell stays missing).
Column copy_column(const morvex_column& record);

}  // namespace morvex
