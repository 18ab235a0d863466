#pragma once
// The map frame of a map chart: axes or bare, north arrow, scale bar, units and
// the coordinate system of its coordinates.

#include <optional>
#include <string>

#include "charts/chart_json.h"

namespace kestrow::charts {

struct MapStyle {
  enum class Units { degrees, metres, km };

  MapStyle() = default;
  MapStyle(std::optional<bool> bare, std::optional<bool> northArrow, std::optional<bool> scaleBar,
           std::optional<Units> units, std::optional<std::string> crs, std::optional<double> northAngle,
           std::optional<double> groundFactor, std::optional<double> barTrueAt = std::nullopt)
      : bare(bare),
        northArrow(northArrow),
        scaleBar(scaleBar),
        units(units),
        crs(std::move(crs)),
        northAngle(northAngle),
        groundFactor(groundFactor),
        barTrueAt(barTrueAt) {}

  std::optional<bool> bare;
  std::optional<bool> northArrow;
  std::optional<bool> scaleBar;
  std::optional<Units> units;
  // Passed through as given; an empty text is a present system.
  std::optional<std::string> crs;
  std::optional<double> northAngle;
  std::optional<double> groundFactor;
  // The latitude a plane's bar is true at, where the plane draws parallels as
  // its rows and its scale changes along them too much for a bar to hold
  // unsaid: `groundFactor` is then the ground along that parallel, and the
  // bar says where it holds. Absent in the charts the worker writes.
  std::optional<double> barTrueAt;

  static MapStyle read(const Json& j, const ReadPath& path);
  void write(JsonWriter& w) const;
  friend bool operator==(const MapStyle&, const MapStyle&) = default;
  std::size_t hashValue() const;
};

template <>
struct EnumTexts<MapStyle::Units> {
  static constexpr std::string_view name = "Units";
  static constexpr std::array<std::string_view, 3> texts = {"degrees", "metres", "km"};
};

}  // namespace kestrow::charts
