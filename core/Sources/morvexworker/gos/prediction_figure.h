#pragma once
// The figure of a grid run: the prediction map, the uncertainty map at the
// chosen ζ and the κ–RMSE chart, as one three-panel chart specification.
#include <string>

#include "core/json.h"
#include "core/morvex.h"
#include "gos/preparation.h"
#include "gos/runner.h"

namespace morvex::methods::gos {

// The compact JSON text of the figure; empty when the grid has no ".x"/".y"
// columns or no predicted cell with finite coordinates.
std::string prediction_figure(const GosSettings& settings, const GosOutput& out,
                              const morvex_table& grid, Json kappa_chart, bool geographic,
                              const std::string& units, const Params& params, const Inputs& inputs,
                              Context& ctx);

}  // namespace morvex::methods::gos
