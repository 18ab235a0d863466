#pragma once
// When a scale bar may stand for a map: a bar's length holds where it is
// measured, and only a map whose scale varies little across it reads right
// everywhere by it. Map charts and print layouts ask the same rule.

#include <optional>
#include <string>
#include <utility>

#include "toolkit/localized_text.h"

namespace kestrow::charts::MapScale {

// Whether one bar stands for a whole map whose ground distance per unit runs
// from `least` to `most` across it: within a fifth of each other. A world or
// continental map, whose scale runs far wider, gets no bar.
bool holds(double least, double most);

// The least and most ground distance along a parallel per degree of
// longitude, as shares of the equator's, over latitudes lo to hi.
std::pair<double, double> alongParallels(double lo, double hi);

// The whole degree of latitude a bar is true at on a map whose rows are the
// parallels `lo` to `hi`, its middle row at `mid`, where its scale varies too
// much across it for a bar to hold unsaid: of the whole degrees the map
// spans, the one nearest the middle at which the scale at every latitude of
// the map lies within a fifth of the scale there, either way (the middle of
// 52° to 62.5° N, not its two edges against each other); none where no one
// length stands for the map.
std::optional<double> statedLatitude(double lo, double mid, double hi);

// Metres along the parallel at `lat` per degree of longitude, on WGS 84.
double parallelMetresPerDegree(double lat);

// A bar's label with the latitude it is true at ("200 km at 57° N").
std::string barLabel(const std::string& length, double latitude, const toolkit::Language& language);

}  // namespace kestrow::charts::MapScale
