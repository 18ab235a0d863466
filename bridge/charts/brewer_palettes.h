#pragma once
// The ColorBrewer 2.0 schemes: the built-in palette table of charts and maps.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "charts/chart_json.h"

namespace kestrow::charts {

struct BrewerPalette {
  enum class Category { sequential, diverging, qualitative };

  std::string name;
  Category category;
  bool colorblind;
  // For each class count the scheme defines, that many "#RRGGBB" texts.
  std::map<std::int64_t, std::vector<std::string>> classes;

  friend bool operator==(const BrewerPalette&, const BrewerPalette&) = default;
};

template <>
struct EnumTexts<BrewerPalette::Category> {
  static constexpr std::string_view name = "Category";
  static constexpr std::array<std::string_view, 3> texts = {"sequential", "diverging", "qualitative"};
};

// The 35 schemes, diverging, then qualitative, then sequential; built on first
// use and shared read-only by every thread.
const std::vector<BrewerPalette>& brewerPalettes();

}  // namespace kestrow::charts
