#pragma once
// The geocomplexity value of each point: minus the average, over its
// neighbours j, of x[i] x[j] plus, where i and j share neighbours, x[j] times
// the mean of x over the shared ones. Variants for a k-nearest table and for
// a weights list. Both poll the optional context every 256 points.
#include <span>
#include <vector>

#include "spatial/knn.h"
#include "spatial/weights.h"

namespace morvex {
class Context;
}

namespace morvex::gc {

// Every index entry must be a point index (no -1): choose k below the point count.
std::vector<double> geocomplexity_knn(std::span<const double> x,
                                      const spatial::KnnResult& neighbours,
                                      Context* ctx = nullptr);

// Each region's neighbours must be in ascending order (weights are found by
// binary search). Neighbours of weight 0 take no part; a region without any
// other neighbour gets NaN.
std::vector<double> geocomplexity_listw(std::span<const double> x, const spatial::WeightsList& lw,
                                        Context* ctx = nullptr);

}  // namespace morvex::gc
