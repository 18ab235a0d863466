#pragma once
// The global stage of a "dsi" run: the neighbours and zones it measures over,
// Moran's I and q of the response and of every residual, and per model its
// explained shares, θ range and accuracy, with the two orders the results are
// listed in. The neighbours and zones stay for the local stage.
#include <cstdint>
#include <vector>

#include "dsi/accuracy.h"
#include "dsi/input.h"
#include "dsi/model_order.h"
#include "dsi/model_row.h"
#include "dsi/moran.h"
#include "dsi/zoning.h"
#include "spatial/knn.h"

namespace morvex {
class Context;
}

namespace morvex::methods::dsi {

struct GlobalDsi {
  spatial::KnnResult neighbours;     // links only: nothing reads the distances
  Strata strata;
  std::vector<Moran> moran;          // response first, then one per model
  std::vector<double> q;             // the same order
  std::vector<ModelRow> rows;        // model order
  std::vector<Accuracy> accuracy;    // model order
  // Whether θ can order the models (cmp::structure_share_ranks of the
  // response's Moran's I, and no column read as the other kind): where it
  // cannot, the order is the models' own.
  bool theta_ranks = true;
  ModelOrder order;                  // decide_model_order
};

// Reports progress 0.05 to 0.95 and turns the zoning's warnings into warnings
// of the run. Reference mode runs every step serially on its reference path.
GlobalDsi compute_global(const DsiSettings& settings, const DsiData& data, Context& ctx);

}  // namespace morvex::methods::dsi
