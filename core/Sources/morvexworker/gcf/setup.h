#pragma once
// What the select and predict steps share: the grid with its coordinates, the
// chosen variables checked against the catalogue with their grid columns, the
// stability-selection settings and the block size.
#include <string>
#include <vector>

#include "core/context.h"
#include "core/inputs.h"
#include "core/params.h"
#include "gcf/catalog.h"
#include "gcf/learner_params.h"

namespace morvex::gcf {

struct GcfSetup {
  std::string grid;
  std::vector<double> grid_x;
  std::vector<double> grid_y;
  CatalogVariables catalog;
  std::vector<std::vector<double>> grid_columns;  // one per catalog.features entry
  SelectParams select;
  double block_size = 0;
};

// The stages run in a fixed order, so a faulty request reports the first fault.
// A chosen covariate without two different values on the grid, which the
// field step left out, is left out here too, with a warning.
GcfSetup build_setup(const Params& params, const Inputs& inputs, Context& ctx);

}  // namespace morvex::gcf
