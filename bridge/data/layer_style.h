#pragma once
// How one layer is drawn: the style's 26 settings with their defaults.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/rgb.h"

namespace kestrow::data {

struct LayerStyle {
  enum class Renderer { single, categories, graduated, ramp, classified, rgb };
  enum class Method { equal, natural, quantile, sd, manual };
  enum class Stretch { minMax, percent, sd };
  enum class PointDisplay { cells, points };

  Renderer renderer = Renderer::single;
  RGB fill{0.6, 0.6, 0.6};
  std::optional<RGB> stroke = RGB{1.0, 1.0, 1.0};
  double opacity = 1.0;
  bool noFill = false;
  double pointRadius = 3.0;
  double lineWidth = 0.6;
  PointDisplay pointDisplay = PointDisplay::cells;
  std::optional<RGB> cellStroke;
  std::optional<std::string> field;
  std::string palette = "YlGnBu";
  bool reverse = false;
  Method method = Method::natural;
  std::int64_t classes = 5;
  std::vector<double> manualBreaks;
  bool sizeByClass = false;
  std::optional<double> domainMin;
  std::optional<double> domainMax;
  std::optional<double> midpoint;
  Stretch stretch = Stretch::percent;
  double stretchLow = 2.0;
  double stretchHigh = 98.0;
  double stretchSD = 2.0;
  std::optional<RGB> noData;
  std::optional<std::string> legendTitle;
  std::optional<std::int64_t> decimals;

  // Field by field; a NaN makes a style unequal even to its copy.
  friend bool operator==(const LayerStyle&, const LayerStyle&) = default;

  static std::string_view rawValue(Renderer v);
  static std::string_view rawValue(Method v);
  static std::string_view rawValue(Stretch v);
  static std::string_view rawValue(PointDisplay v);
  static std::optional<Renderer> rendererFromRawValue(std::string_view text);
  static std::optional<Method> methodFromRawValue(std::string_view text);
  static std::optional<Stretch> stretchFromRawValue(std::string_view text);
  static std::optional<PointDisplay> pointDisplayFromRawValue(std::string_view text);
};

}  // namespace kestrow::data
