/*
 * Plain value types nested three deep: a legend may hold sections, and a section holds items.
 * Members that may be left out are std::optional, so an absent value stays distinct from an empty
 * one, in comparison as well. The values own their contents, and read builds them while write and
 * hashValue leave them unchanged.
 */
#pragma once
// The legend of a chart and its explicit sections.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "charts/chart_json.h"
#include "charts/series.h"

namespace kestrow::charts {

struct LegendSection {
  struct Item {
    Item(LocalizedText label, std::optional<PointShape> shape = std::nullopt,
         std::optional<std::int64_t> color = std::nullopt)
        : label(std::move(label)), shape(shape), color(color) {}

    LocalizedText label;
    std::optional<PointShape> shape;
    // Position among the chart's series colours; the renderer judges it.
    std::optional<std::int64_t> color;

    static Item read(const Json& j, const ReadPath& path);
    void write(JsonWriter& w) const;
    friend bool operator==(const Item&, const Item&) = default;
    std::size_t hashValue() const;
  };

  LegendSection(std::optional<LocalizedText> title, std::vector<Item> items)
      : title(std::move(title)), items(std::move(items)) {}

  std::optional<LocalizedText> title;
  std::vector<Item> items;

  static LegendSection read(const Json& j, const ReadPath& path);
  void write(JsonWriter& w) const;
  friend bool operator==(const LegendSection&, const LegendSection&) = default;
  std::size_t hashValue() const;
};

struct Legend {
  // Kept in step with EnumTexts below, whose texts follow this order: bottom is 2, and texts[2] is
  // "bottom".
  enum class Position { right, top, bottom, none };

  Legend() = default;
  // Labels and sections start absent here and are set on the object afterwards.
  Legend(std::optional<Position> position, std::optional<LocalizedText> title)
      : position(position), title(std::move(title)) {}

  // Absent is not the same as Position::none: the two compare unequal.
  std::optional<Position> position;
  std::optional<LocalizedText> title;
  std::optional<std::map<std::string, LocalizedText>> labels;
  std::optional<std::vector<LegendSection>> sections;

  static Legend read(const Json& j, const ReadPath& path);
  void write(JsonWriter& w) const;
  // A new member joins this comparison by itself but must be added to hashValue by hand.
  friend bool operator==(const Legend&, const Legend&) = default;
  std::size_t hashValue() const;
};

template <>
struct EnumTexts<Legend::Position> {
  static constexpr std::string_view name = "Position";
  static constexpr std::array<std::string_view, 4> texts = {"right", "top", "bottom", "none"};
};

}  // namespace kestrow::charts
