/*
 * Counts the finite values strictly below and above a midpoint and holds both counts to a least
 * share.
 */
#include "charts/palette_share.h"

#include <cmath>
#include <cstddef>

namespace kestrow::charts::PaletteShare {

bool diverges(const std::vector<double>& values, double midpoint) {
  std::size_t below = 0, above = 0, finite = 0;
  for (double x : values) {
    if (!std::isfinite(x)) continue;
    ++finite;
    below += x < midpoint ? 1 : 0;
    above += x > midpoint ? 1 : 0;
  }
  const double least = kLeast * static_cast<double>(finite);
  // With no finite values `least` is 0, so the tests against zero are what make the answer false.
  return below > 0 && above > 0 && static_cast<double>(below) >= least && static_cast<double>(above) >= least;
}

}  // namespace kestrow::charts::PaletteShare
