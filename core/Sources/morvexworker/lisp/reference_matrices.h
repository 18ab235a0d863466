#pragma once
// The reference run mode's full distance matrices (row-major n x n, km) and
// what it takes from them: the windows of all points and the sample variogram.
// The fast mode reaches the same lists without matrices. A null context skips
// the cancellation checks.
#include <cstdint>
#include <span>
#include <vector>

#include "lisp/variogram.h"

namespace morvex {
class Context;
}

namespace morvex::methods::lisp {

// Exactly symmetric: each entry is symmetric_gcdist of its two points.
std::vector<double> geographic_distance_matrix(std::span<const double> lon,
                                               std::span<const double> lat, Context* ctx);
// x and y in metres.
std::vector<double> planar_distance_matrix(std::span<const double> x, std::span<const double> y,
                                           Context* ctx);

// Every point within kappa in ascending index, or, when that is fewer than
// min_window, the min(n, min_window) nearest by distance, ties by index.
std::vector<std::vector<int32_t>> windows_from_matrix(std::span<const double> matrix, int64_t n,
                                                      double kappa, int32_t min_window,
                                                      Context* ctx);

Variogram variogram_from_matrix(std::span<const double> y, std::span<const double> matrix,
                                int32_t bins, double cutoff, Context* ctx);

}  // namespace morvex::methods::lisp
