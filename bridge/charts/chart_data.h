#pragma once
// A chart's data: named columns of numbers or of texts that describe the same
// rows. Series, facets and options refer to the columns by name.

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "charts/chart_json.h"

namespace kestrow::charts {

class Column {
 public:
  // The values of a column: numbers (missing as NaN) or optional texts.
  // They live in shared immutable storage, so copying a chart, cutting it into
  // panels or filling in its map system never copies a million cells, and a
  // list compared with an unchanged copy of itself is equal without looking at
  // its elements: a chart with missing numbers equals its own copy, while two
  // reads of the same text do not.
  class Values {
   public:
    using Numbers = std::vector<double>;
    using Strings = std::vector<std::optional<std::string>>;

    static Values numbers(Numbers values);
    static Values strings(Strings values);

    bool holdsNumbers() const { return v_.index() == 0; }
    // The list of the kind the column holds, else nullptr.
    const Numbers* numbers() const;
    const Strings* strings() const;
    std::size_t count() const;

    friend bool operator==(const Values& a, const Values& b);
    std::size_t hashValue() const;

   private:
    explicit Values(std::variant<std::shared_ptr<const Numbers>, std::shared_ptr<const Strings>> v)
        : v_(std::move(v)) {}
    std::variant<std::shared_ptr<const Numbers>, std::shared_ptr<const Strings>> v_;
  };

  Column(std::string name, std::vector<double> numbers, std::optional<LocalizedText> label = std::nullopt);
  Column(std::string name, std::vector<std::optional<std::string>> strings,
         std::optional<LocalizedText> label = std::nullopt);
  Column(std::string name, Values values, std::optional<LocalizedText> label = std::nullopt);

  std::size_t count() const { return values.count(); }
  const Values::Numbers* numbers() const { return values.numbers(); }
  const Values::Strings* strings() const { return values.strings(); }

  // The values at the given positions, in that order; positions may repeat.
  // std::out_of_range for a position outside the column.
  Column subset(std::span<const std::size_t> positions) const;
  // The cell as display text: nothing for a missing value, a number by its
  // short text. std::out_of_range for a position outside the column.
  std::optional<std::string> text(std::size_t row) const;

  static Column read(const Json& j, const ReadPath& path);
  void write(JsonWriter& w) const;

  friend bool operator==(const Column&, const Column&) = default;
  std::size_t hashValue() const;

  std::string name;
  std::optional<LocalizedText> label;
  Values values;
};

class ChartData {
 public:
  ChartData() = default;
  explicit ChartData(std::vector<Column> columns) : columns(std::move(columns)) {}

  // The first column of exactly that name.
  const Column* column(std::string_view name) const;
  // The count of the first column; 0 without columns.
  std::size_t rowCount() const;
  // The data as CSV text: a header of quoted names, then one line per row of
  // the first column. A later column shorter than the first gives bare NA cells.
  std::string csv() const;

  static ChartData read(const Json& j, const ReadPath& path);
  void write(JsonWriter& w) const;

  friend bool operator==(const ChartData&, const ChartData&) = default;
  std::size_t hashValue() const;

  std::vector<Column> columns;
};

}  // namespace kestrow::charts
