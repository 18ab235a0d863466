#pragma once
// Tool outputs as a manifest declares them, and the field style rules of
// outputs (and parameters) that add fields to a layer.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/json_coding.h"
#include "toolkit/localized_text.h"

namespace kestrow::toolkit {

enum class OutputType { table, field, raster, chart };

struct OutputTypes {
  static std::string_view rawValue(OutputType t);
  static std::optional<OutputType> fromRawValue(std::string_view text);
};

struct FieldStyle {
  std::optional<std::string> fields;  // pattern; "*" is any run of characters
  std::string palette;
  std::optional<bool> reverse;
  std::optional<std::int64_t> classes;
  std::optional<bool> categorical;
  std::optional<double> min;
  std::optional<double> max;
  std::optional<std::vector<double>> quantiles;
  std::optional<double> midpoint;

  FieldStyle() = default;
  FieldStyle(std::optional<std::string> fields, std::string palette)
      : fields(std::move(fields)), palette(std::move(palette)) {}

  // Whether the rule applies to a field of that name.
  bool matches(std::string_view name) const;
  // The 35 ColorBrewer palette names.
  static const std::set<std::string, std::less<>>& paletteNames();
  // The names in the order they are listed (diverging, qualitative, sequential).
  static const std::vector<std::string>& paletteNameList();

  static FieldStyle fromJSON(const Json& j, const CodingPath& path = {});
  Json toJSON() const;
  friend bool operator==(const FieldStyle&, const FieldStyle&) = default;
};

struct Output {
  std::string id;
  OutputType type = OutputType::table;
  LocalizedText title;
  std::optional<LocalizedText> help;
  std::optional<std::string> chart;
  std::optional<std::string> of;
  std::optional<bool> optional;
  std::optional<bool> repeat;
  std::optional<std::string> repeatOver;
  std::optional<bool> pages;
  std::optional<std::vector<FieldStyle>> styles;

  Output() = default;
  Output(std::string id, OutputType type, LocalizedText title)
      : id(std::move(id)), type(type), title(std::move(title)) {}

  bool isRepeated() const { return repeat.value_or(false); }
  // 0 for the output's own id; n for "<id>_<n>" of a repeated output.
  std::optional<std::int64_t> instance(std::string_view resultId) const;

  static Output fromJSON(const Json& j, const CodingPath& path = {});
  Json toJSON() const;
  friend bool operator==(const Output&, const Output&) = default;
};

}  // namespace kestrow::toolkit
