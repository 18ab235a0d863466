#pragma once
// The k-nearest-neighbour structure DSI's Moran statistics and local windows
// stand on: a distance choice from the "distance" parameter, an optional
// projection to a fixed Albers grid, then one of the two neighbour searches.
#include <cstdint>
#include <span>
#include <vector>

#include "spatial/knn.h"

namespace morvex {
class Context;
}

namespace morvex::methods::dsi {

enum class Distance : int32_t {
  GreatCircle = 0,      // "greatcircle"
  Albers3577 = 1,       // "albers3577", squared metres
  GreatCircleSpdep = 2  // "greatcircle_spdep"
};

// x longitudes, y latitudes (degrees); the point itself is never a neighbour.
// reference picks spdep's search. Code 2 when k is not below the point count.
spatial::KnnResult knn_neighbors(Context& ctx, std::span<const double> x,
                                 std::span<const double> y, int k, Distance distance,
                                 bool reference);

// One flag per link i -> index[i * k + e]: 1 when i is also among that
// neighbour's own neighbours. Each row is sorted once, so a flag costs log k
// and all of them n k log k; with ctx the rows share its pool.
std::vector<uint8_t> reciprocal_links(const spatial::KnnResult& nb, Context* ctx);

}  // namespace morvex::methods::dsi
