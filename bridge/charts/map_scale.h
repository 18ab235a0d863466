#pragma once
// When a scale bar may stand for a map: a bar's length holds where it is
// measured, and only a map whose scale varies little across it reads right
// everywhere by it. Map charts and print layouts ask the same rule.

#include <utility>

namespace kestrow::charts::MapScale {

// Whether one bar stands for a whole map whose ground distance per unit runs
// from `least` to `most` across it: within a fifth of each other. A world or
// continental map, whose scale runs far wider, gets no bar.
bool holds(double least, double most);

// The least and most ground distance along a parallel per degree of
// longitude, as shares of the equator's, over latitudes lo to hi.
std::pair<double, double> alongParallels(double lo, double hi);

}  // namespace kestrow::charts::MapScale
