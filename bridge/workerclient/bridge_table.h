#pragma once
// Typed columns and tables: the unit of tabular data between the bridge and the worker.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "workerclient/bridge_error.h"
#include "workerclient/rna.h"

namespace kestrow::workerclient {

class BridgeColumn {
 public:
  // The payloads, in the order of the wire's column type tags (0 to 4).
  struct Doubles {
    std::vector<double> values;  // RNA::real() missing
    // Bit for bit, so a column with missing values equals its copy.
    friend bool operator==(const Doubles& a, const Doubles& b);
  };
  struct Ints {
    std::vector<int32_t> values;  // RNA::integer missing
    friend bool operator==(const Ints&, const Ints&) = default;
  };
  struct Logical {
    std::vector<int32_t> values;  // 1 true, 0 false, RNA::integer missing
    friend bool operator==(const Logical&, const Logical&) = default;
  };
  struct Categorical {
    std::vector<int32_t> codes;  // 1-based positions into labels, RNA::integer missing
    std::vector<std::string> labels;
    friend bool operator==(const Categorical&, const Categorical&) = default;
  };
  struct Strings {
    std::vector<std::optional<std::string>> values;
    friend bool operator==(const Strings&, const Strings&) = default;
  };
  using Data = std::variant<Doubles, Ints, Logical, Categorical, Strings>;
  enum class Kind : int32_t { doubles = 0, ints = 1, logical = 2, categorical = 3, strings = 4 };

  BridgeColumn() : data(Doubles{}) {}
  BridgeColumn(std::string name, Data data) : name(std::move(name)), data(std::move(data)) {}

  static BridgeColumn numeric(std::string name, const std::vector<std::optional<double>>& values);
  static BridgeColumn integers(std::string name, const std::vector<std::optional<int32_t>>& values);
  static BridgeColumn logical(std::string name, const std::vector<std::optional<bool>>& values);
  // Without labels the distinct present values in UTF-8 byte order become the labels;
  // a value that is not among the labels becomes missing.
  static BridgeColumn categorical(std::string name, const std::vector<std::optional<std::string>>& values,
                                  const std::optional<std::vector<std::string>>& labels = std::nullopt);
  static BridgeColumn strings(std::string name, std::vector<std::optional<std::string>> values);

  Kind kind() const noexcept { return static_cast<Kind>(data.index()); }
  // Number of values: the codes of a categorical column.
  int64_t count() const noexcept;

  // Numbers of a numeric, integer or logical column with every missing value (any NaN
  // included) absent; nothing for categorical and string columns.
  std::optional<std::vector<std::optional<double>>> doubleValues() const;
  // Labels per row of a categorical column, absent for codes outside the labels.
  std::optional<std::vector<std::optional<std::string>>> categoryValues() const;

  std::size_t hashValue() const;

  friend bool operator==(const BridgeColumn& a, const BridgeColumn& b) = default;

  std::string name;
  Data data;
};

class BridgeTable {
 public:
  BridgeTable() = default;
  // Without a row count the first column's count (0 without columns); then checked.
  BridgeTable(std::string name, std::vector<BridgeColumn> columns, std::optional<int64_t> rowCount = std::nullopt);

  // The first column of that name.
  const BridgeColumn* column(const std::string& name) const;

  // Throws BridgeError: a negative row count, a column of the wrong length, or a
  // category code outside its labels, in that order of checking.
  static void check(const std::vector<BridgeColumn>& columns, int64_t rowCount);

  std::size_t hashValue() const;
  friend bool operator==(const BridgeTable& a, const BridgeTable& b) = default;

  std::string name;
  std::vector<BridgeColumn> columns;
  int64_t rowCount = 0;
};

}  // namespace kestrow::workerclient

template <>
struct std::hash<kestrow::workerclient::BridgeColumn> {
  std::size_t operator()(const kestrow::workerclient::BridgeColumn& c) const { return c.hashValue(); }
};
template <>
struct std::hash<kestrow::workerclient::BridgeTable> {
  std::size_t operator()(const kestrow::workerclient::BridgeTable& t) const { return t.hashValue(); }
};
