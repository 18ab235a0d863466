/*
 * Holds the settings that split a chart into panels, with the axes a single panel may set for
 * itself. Only the splitting column is mandatory; the rest are optionals, so an unset setting
 * stays distinct from one set to a default-looking value. The EnumTexts specializations at the end
 * supply the JSON spellings of the enums.
 */
#pragma once
// Small multiples: a chart split into panels by the values of one column.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "charts/axis.h"
#include "charts/chart_json.h"

namespace kestrow::charts {

struct FacetPanel {
  FacetPanel() = default;
  // Inside the parentheses x and y are the parameters, which hide the members of the same name.
  FacetPanel(std::optional<Axis> x, std::optional<Axis> y) : x(std::move(x)), y(std::move(y)) {}

  std::optional<Axis> x;
  std::optional<Axis> y;

  static FacetPanel read(const Json& j, const ReadPath& path);
  void write(JsonWriter& w) const;
  friend bool operator==(const FacetPanel&, const FacetPanel&) = default;
  std::size_t hashValue() const;
};

struct FacetOptions {
  enum class Scales { fixed, free, freeX, freeY };
  enum class LabelPlace { top, x, y, none };
  enum class Tags { none, a, parenA, upperA };

  explicit FacetOptions(std::string by, std::optional<std::int64_t> columns = std::nullopt,
                        std::optional<Scales> scales = std::nullopt)
      : by(std::move(by)), columns(columns), scales(scales) {}

  std::string by;
  std::optional<std::int64_t> columns;
  std::optional<Scales> scales;
  // Unset and an empty list compare as different values.
  std::optional<std::vector<std::string>> order;
  std::optional<std::map<std::string, LocalizedText>> labels;
  std::optional<LabelPlace> label;
  std::optional<Tags> tags;
  std::optional<std::map<std::string, FacetPanel>> panels;

  static FacetOptions read(const Json& j, const ReadPath& path);
  void write(JsonWriter& w) const;
  // Compares the same members that hashValue combines; a new member belongs in both, or equality
  // and hash drift apart.
  friend bool operator==(const FacetOptions&, const FacetOptions&) = default;
  std::size_t hashValue() const;
};

template <>
struct EnumTexts<FacetOptions::Scales> {
  static constexpr std::string_view name = "Scales";
  // Texts stand in enumerator order: freeX has value 2 and texts[2] is "free_x".
  static constexpr std::array<std::string_view, 4> texts = {"fixed", "free", "free_x", "free_y"};
};
template <>
struct EnumTexts<FacetOptions::LabelPlace> {
  static constexpr std::string_view name = "LabelPlace";
  static constexpr std::array<std::string_view, 4> texts = {"top", "x", "y", "none"};
};
template <>
struct EnumTexts<FacetOptions::Tags> {
  static constexpr std::string_view name = "Tags";
  static constexpr std::array<std::string_view, 4> texts = {"none", "a", "(a)", "A"};
};

}  // namespace kestrow::charts
