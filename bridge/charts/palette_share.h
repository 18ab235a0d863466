#pragma once
// When a field is drawn in a diverging palette: its values lie on both sides
// of the midpoint in a real share. Layer symbology and the chart renderer's
// colour bars ask the same rule.

#include <vector>

namespace kestrow::charts::PaletteShare {

// The least share of the finite values each side of the midpoint must hold.
inline constexpr double kLeast = 0.05;

// Whether the finite values lie on both sides of `midpoint`, each side
// holding at least kLeast of them. A field that cannot go below its midpoint
// (a q, a p) never does.
bool diverges(const std::vector<double>& values, double midpoint);

}  // namespace kestrow::charts::PaletteShare
