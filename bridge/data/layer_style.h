#pragma once
// How one layer is drawn: the style's 26 settings with their defaults.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/rgb.h"
#include "toolkit/json_coding.h"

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
  // The user picked the palette: a new field or renderer keeps it where it
  // serves; one the program chose is chosen again for each.
  bool paletteChosen = false;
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

  // The radii between which point symbols sized by class lie.
  static constexpr double sizeRangeLower = 2.0;
  static constexpr double sizeRangeUpper = 9.0;
  // The counts of classes the style panel offers; a style itself holds any.
  static constexpr std::int64_t fewestClasses = 1;
  static constexpr std::int64_t mostClasses = 12;

  // Field by field; a NaN makes a style unequal even to its copy.
  friend bool operator==(const LayerStyle&, const LayerStyle&) = default;

  // Outlines only: on always leaves a visible outline (a missing or white one
  // turns black), a chosen colour survives; off leaves the outline alone.
  void setOutlineOnly(bool on);

  // The stored form. Reading starts from the default and throws
  // toolkit::DecodingError with the key path of a value of the wrong type, an
  // unknown enumeration text or a count that is not a whole number.
  static LayerStyle fromJSON(const toolkit::Json& j, const toolkit::CodingPath& path = {});
  // Compact text, keys in the fixed order, the same bytes for the same style.
  // Throws charts::EncodingError for a NaN or an infinity before any text is
  // returned (a JSON library would silently write null).
  std::string jsonText() const;
  // `jsonText` as a JSON value, for documents that embed the style.
  toolkit::Json toJSON() const;

  static constexpr std::array<Renderer, 6> allRenderers{Renderer::single,     Renderer::categories,
                                                        Renderer::graduated,  Renderer::ramp,
                                                        Renderer::classified, Renderer::rgb};
  static constexpr std::array<Method, 5> allMethods{Method::equal, Method::natural, Method::quantile, Method::sd,
                                                    Method::manual};
  static constexpr std::array<Stretch, 3> allStretches{Stretch::minMax, Stretch::percent, Stretch::sd};
  static constexpr std::array<PointDisplay, 2> allPointDisplays{PointDisplay::cells, PointDisplay::points};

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
