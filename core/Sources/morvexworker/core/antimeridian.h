#pragma once
// Longitudes of a set that straddles the antimeridian: drawn from -180 to 180
// such a set would be two slivers at the opposite edges of a map of the whole
// world, so maps carry its western longitudes on east past 180 degrees.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace morvex::charts {

// Whether the longitudes lie narrower with the western ones continued east
// past 180 degrees: a set across the antimeridian.
bool across_antimeridian(std::span<const double> lon);

// The longitude continued east past 180 degrees where it is western.
inline double carried_east(double lon) { return lon < 0 ? lon + 360.0 : lon; }

// A path text ("x y" vertices between "," ";" "|") with every vertex's
// longitude continued east, written with `decimals`; the separators stay.
std::string path_carried_east(const std::string& path, int32_t decimals);

// Polygons and an outline carried east beside points already carried, at
// the decimals the points' extent asks.
void carry_paths_east(std::span<const double> lon, std::span<const double> lat,
                      std::span<std::optional<std::string>> polygons, std::string& outline);

// A map's points, their polygons and outline in degrees, carried east when
// the points lie across the antimeridian; left as they are otherwise. Whether
// they were carried.
bool carry_across_antimeridian(std::vector<double>& lon, std::span<const double> lat,
                               std::span<std::optional<std::string>> polygons, std::string& outline);

}  // namespace morvex::charts
