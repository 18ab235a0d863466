/*
 * Holds the settings of one drawn series as optional values, with columns referred to by name
 * rather than by their data. The enums are paired with text tables that give their JSON spellings,
 * which the reading and writing functions use through the enum helpers.
 */
#pragma once
// A drawn series: which columns of the chart's data it draws, and with which mark.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "charts/chart_json.h"
#include "charts/palette_ref.h"

namespace kestrow::charts {

enum class PointShape { circle, ring };

// Position is the only link between a text and its enumerator, so both lists must keep the same
// order: ring has value 1 and takes the second text.
template <>
struct EnumTexts<PointShape> {
  static constexpr std::string_view name = "PointShape";
  static constexpr std::array<std::string_view, 2> texts = {"circle", "ring"};
};

// Unset differs from any set value: a series with dash unset is not equal to one with dash false.
struct Series {
  enum class Mark { point, line, bar, box, tile, quad, polygon, band };

  Series() = default;
  // Covers only the settings given most directly; the others start unset and are assigned
  // afterwards.
  Series(std::optional<Mark> mark, std::optional<std::string> x = std::nullopt,
         std::optional<std::string> y = std::nullopt, std::optional<std::string> group = std::nullopt)
      : mark(mark), x(std::move(x)), y(std::move(y)), group(std::move(group)) {}

  std::optional<bool> caps;
  std::optional<Mark> mark;
  std::optional<std::string> x;
  std::optional<std::string> y;
  std::optional<std::string> yUpper;
  std::optional<PaletteRef> palette;
  std::optional<std::vector<std::string>> corners;
  std::optional<std::string> rings;
  std::optional<bool> outline;
  std::optional<std::string> group;
  std::optional<std::string> error;
  std::optional<std::string> xError;
  std::optional<std::string> fill;
  std::optional<std::string> size;
  std::optional<std::string> text;
  std::optional<PointShape> shape;
  std::optional<LocalizedText> label;
  std::optional<std::int64_t> color;
  std::optional<bool> dash;
  std::optional<bool> points;

  static Series read(const Json& j, const ReadPath& path);
  void write(JsonWriter& w) const;
  friend bool operator==(const Series&, const Series&) = default;
  std::size_t hashValue() const;
};

// Stands after the struct because it needs the nested enum declared. A new mark needs its text at
// the same position and a larger array size.
template <>
struct EnumTexts<Series::Mark> {
  static constexpr std::string_view name = "Mark";
  static constexpr std::array<std::string_view, 8> texts = {"point", "line", "bar",     "box",
                                                            "tile",  "quad", "polygon", "band"};
};

}  // namespace kestrow::charts
