#pragma once
// A method's read-only view of the request's tables and the typed reads of their
// fields. Everything handed out points into the request's memory (the mapped
// request file), valid for the whole run; only to_doubles copies.
#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/morvex.h"

namespace morvex {

// One table's columns by name, built in one pass so that a reading of many
// fields costs one lookup each instead of a scan of every column. Equal names
// find the first of them, as find_field does. It points into the table, which
// outlives it.
class FieldIndex {
 public:
  explicit FieldIndex(const morvex_table& table);

  const morvex_table& table() const noexcept { return *table_; }
  const morvex_column* find(std::string_view name) const noexcept;
  // A missing field is get_field's error.
  const morvex_column& get(std::string_view name) const;

 private:
  const morvex_table* table_;
  std::unordered_map<std::string_view, int32_t> at_;
};

class Inputs {
 public:
  Inputs() = default;
  // Checks nothing: validate_inputs has run over the same tables before.
  Inputs(const morvex_table* tables, int32_t count);

  // Error code 2 "No input data." when there are no tables.
  const morvex_table& first() const;
  // Exact name match in request order, a null name matching the empty text;
  // none is error code 2 "Input '<name>' is missing.".
  const morvex_table& table(std::string_view name) const;
  // The same table's columns by name, indexed once for the whole run.
  const FieldIndex& fields(std::string_view name) const;

  size_t size() const noexcept { return tables_.size(); }
  bool empty() const noexcept { return tables_.empty(); }
  const std::vector<const morvex_table*>& tables() const noexcept { return tables_; }

 private:
  size_t position(std::string_view name) const;

  std::vector<const morvex_table*> tables_;
  std::vector<FieldIndex> fields_;
};

// A null name read as the empty text, as every comparison and message does.
inline std::string_view name_of(const char* name) noexcept {
  return name == nullptr ? std::string_view() : std::string_view(name);
}

// Fields are looked up in column order by exact name.
const morvex_column* find_field(const morvex_table& table, std::string_view name) noexcept;
const morvex_column& get_field(const morvex_table& table, std::string_view name);

// Typed views into the request's memory; a wrong type is field_type_error.
std::span<const double> as_numeric(const morvex_column& field);       // type 0
std::span<const int32_t> as_codes(const morvex_column& field);        // types 1, 2, 3
std::span<const char* const> as_text(const morvex_column& field);     // type 4, null = missing
std::span<const char* const> as_labels(const morvex_column& field);   // type 3

// One double per row: type 0 copied, type 1 converted with the missing integer
// becoming R's NA; any other type is a field type error.
std::vector<double> to_doubles(const morvex_column& field);

// A numeric field's values as doubles, an integer field's missing value
// becoming NA; an absent field is the field lookup error, any other type
// error code 2 saying the field is not numeric.
std::vector<double> numeric_field(const morvex_table& table, std::string_view name);
// The same through the table's index, for a reading of many fields.
std::vector<double> numeric_field(const FieldIndex& fields, std::string_view name);

// Error code 2 naming the field, the expected type and the field's actual type.
[[noreturn]] void field_type_error(const morvex_column& field, std::string_view expected_en,
                                   std::string_view expected_zh);

}  // namespace morvex
