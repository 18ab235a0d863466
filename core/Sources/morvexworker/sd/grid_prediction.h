#pragma once
// The "cv" step's prediction of the grid: the selected SD variables computed
// again at every grid cell by the method's own generator, and the two forests
// (raw covariates only, all selected variables) fitted on the used samples and
// predicting every cell that has a value of each of their variables.
#include <vector>

#include "core/context.h"
#include "gcf/learner_params.h"
#include "gcf/selection.h"
#include "sd/catalog.h"
#include "sd/field_input.h"
#include "sd/method.h"
#include "sd/model_input.h"

namespace morvex::sd {

struct GridPrediction {
  std::vector<double> base;   // per grid cell, NA where not predicted
  std::vector<double> model;
  std::vector<double> diff;   // model - base
  std::vector<std::vector<double>> generated;  // per generated variable, one value per grid cell
};

// grid: the grid cells as both the generator's targets and its cells, with the
// grid columns of every covariate the model's variables belong to. The forests
// are two tasks of one parallel loop when parallel is set.
GridPrediction predict_grid(const ModelInput& in, const FieldInput& grid, const gcf::SelectionResult& selection,
                            const gcf::CVParams& cv, const std::vector<VariableSpec>& specs, bool parallel,
                            Context& ctx, const Method& method);

}  // namespace morvex::sd
