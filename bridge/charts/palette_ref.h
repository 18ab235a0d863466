#pragma once
// The reference by which a chart, a series or a fill scale names a palette of
// the table and says how to take colours from it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "charts/chart_json.h"

namespace kestrow::charts {

struct PaletteRef {
  PaletteRef(std::string name, std::optional<std::int64_t> classes = std::nullopt,
             std::optional<bool> reverse = std::nullopt,
             std::optional<std::vector<std::string>> levels = std::nullopt,
             std::optional<std::int64_t> skip = std::nullopt, std::optional<bool> cycle = std::nullopt,
             std::optional<std::vector<std::int64_t>> picks = std::nullopt,
             std::optional<std::string> cross = std::nullopt)
      : name(std::move(name)),
        classes(classes),
        reverse(reverse),
        levels(std::move(levels)),
        skip(skip),
        cycle(cycle),
        picks(std::move(picks)),
        cross(std::move(cross)) {}

  std::string name;
  std::optional<std::int64_t> classes;
  std::optional<bool> reverse;
  std::optional<std::vector<std::string>> levels;
  std::optional<std::int64_t> skip;
  std::optional<bool> cycle;
  std::optional<std::vector<std::int64_t>> picks;
  std::optional<std::string> cross;

  static PaletteRef read(const Json& j, const ReadPath& path);
  void write(JsonWriter& w) const;
  friend bool operator==(const PaletteRef&, const PaletteRef&) = default;
  std::size_t hashValue() const;
};

}  // namespace kestrow::charts
