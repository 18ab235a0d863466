#pragma once
// The numeric core of "gc": the neighbourhood of the complete points, built
// once per run, and per variable its standardised values, the local
// geocomplexity term of every point and that term rescaled to 0-1.
#include <cstdint>
#include <span>
#include <vector>

#include "spatial/knn.h"

namespace morvex {
class Context;
}

namespace morvex::gc {

struct Neighbourhood {
  int32_t kind = 0;  // 0: over the neighbour list ("package"); 1: over the knn table ("calculator")
  spatial::KnnResult knn;
  spatial::NeighbourList list;  // rows sorted ascending; only for kind 0
};

// x, y: longitude and latitude in degrees; k below the point count.
Neighbourhood build_neighbourhood(Context& ctx, std::span<const double> x,
                                  std::span<const double> y, int k, bool older, bool reference);

std::vector<double> standardise(std::span<const double> values, bool older);

// One point of the fast "package" computation, over the sorted list.
double local_moran_at(std::span<const double> z, const spatial::NeighbourList& list, int64_t i,
                      std::vector<double>& scratch);

std::vector<double> local_moran(Context& ctx, std::span<const double> z,
                                const Neighbourhood& hood, bool reference);

std::vector<double> rescale(std::span<const double> local, bool older);

}  // namespace morvex::gc
