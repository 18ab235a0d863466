#pragma once
// The k-nearest-neighbour structure DSI's Moran statistics and local windows
// stand on: a distance choice from the "distance" parameter, an optional
// projection to a fixed Albers grid, then one of the two neighbour searches.
#include <cstdint>
#include <span>
#include <vector>

#include "spatial/knn.h"
#include "spatial/neighbour_index.h"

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

// The rows of knn_neighbors one point at a time, for a caller that uses each
// row once and keeps no table: the same neighbours in the same order, from
// the same search (the coordinates projected first for "albers3577"). The
// spdep-style search of the reference mode runs on one thread: call row()
// from the calling thread only when serial(); otherwise from any number of
// threads at once. The coordinates must outlive the rows.
class NeighbourRows {
 public:
  // knn_neighbors' errors: k not below the point count, then the search's
  // checks of the coordinates.
  NeighbourRows(Context& ctx, std::span<const double> x, std::span<const double> y, int k,
                Distance distance, bool reference);

  int k() const noexcept { return k_; }
  bool serial() const noexcept { return !index_; }
  // Row i into index (k entries); dist is scratch.
  void row(int64_t i, std::vector<int32_t>& index, std::vector<double>& dist) const;

 private:
  int k_;
  spatial::Metric metric_;
  std::vector<double> px_, py_;  // projected, for "albers3577"
  std::span<const double> x_, y_;
  spatial::NeighbourIndexHandle index_;
};

// One flag per link i -> index[i * k + e]: 1 when i is also among that
// neighbour's own neighbours. Linear in the links, whatever k; with ctx the
// rows share its pool.
std::vector<uint8_t> reciprocal_links(const spatial::KnnResult& nb, Context* ctx);

}  // namespace morvex::methods::dsi
