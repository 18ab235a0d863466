#pragma once
// The per-location engine of the last field stage: the window operators of
// every covariate at every buffer, the window quantiles, then the variogram
// exponent and the variable assembly.
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "gcf/field.h"
#include "gcf/variogram.h"

namespace morvex::gcf {

// Lists reused for every location of one call; the value buffers only grow.
struct WindowScratch {
  std::vector<int32_t> indices;
  std::vector<double> distances;
  std::vector<IndexDistance> query;
  // Where the lattice window serves the location: each neighbour's offset in
  // the window.
  std::vector<int32_t> entries;
  // Per buffer: positions in the query of the members with d <= r, and of
  // those with d > 0 as well.
  std::vector<std::vector<int32_t>> incl;
  std::vector<std::vector<int32_t>> excl;
  std::vector<int32_t> histogram;
  std::vector<double> values;
  std::vector<double> sorted;
  std::vector<double> deviations;
  std::vector<double> sorted_incl;
  std::vector<std::pair<double, double>> value_distance;
  std::vector<double> band;
  VariogramScratch variogram;
};

template <class A>
void compute_local_fields(const WindowContext& wc, int64_t begin, int64_t end);

// Ascending, -0 before +0. Inline, as every sort of window values calls it.
inline bool value_order(double a, double b) noexcept {
  return a < b || (a == b && std::signbit(a) && !std::signbit(b));
}

}  // namespace morvex::gcf
