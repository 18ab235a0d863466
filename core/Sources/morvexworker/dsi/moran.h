#pragma once
// Global Moran's I over the k-nearest-neighbour structure with row-standardised
// weights 1/k, as spdep's moran.test with its defaults (randomisation, upper
// tail). The weights stay implicit in the neighbour table. The fast entry
// builds the lag in parallel over weight constants computed once per run; the
// serial entry does everything on the calling thread. Both give the same bits.
#include <span>

#include "spatial/knn.h"

namespace morvex {
class Context;
}

namespace morvex::methods::dsi {

struct MoranWeights {
  double s1 = 0;  // 1/2 sum_ij (w_ij + w_ji)^2
  double s2 = 0;  // sum_i (w_i. + w_.i)^2
};

struct Moran {
  double i = 0;
  double p = 0;  // upper tail of the standard deviate
};

// ctx may be null: then no cancellation checks.
MoranWeights moran_weights(const spatial::KnnResult& nb, Context* ctx);
// x has one value per point of nb and no NA; a constant x gives NA, NA.
Moran moran_serial(std::span<const double> x, const spatial::KnnResult& nb, Context* ctx);
Moran moran_fast(Context& ctx, std::span<const double> x, const spatial::KnnResult& nb,
                 const MoranWeights& weights);
// z centred values, lag their spatial lag.
Moran moran_from_lag(std::span<const double> z, std::span<const double> lag,
                     const MoranWeights& weights);

}  // namespace morvex::methods::dsi
