#pragma once
// Samples off the grid: a sample with no grid cell that has a value within
// the largest buffer radius has no values of the field step, which no larger
// radius of the later steps would mend. Both field steps ask the grid-reach
// test with their own distance.
#include <optional>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/params.h"
#include "sd/baseline.h"
#include "sd/field_input.h"
#include "sd/left_out.h"
#include "spatial/grid_reach.h"

namespace morvex::sd {

// The samples on the grid by the nearest cell with a value in any covariate,
// counted and named once (error 2 when none is: when most lie among the
// grid's cells, the radii are said to be too small for them), with each
// sample's distance to the nearest cell valued in each covariate: `unit`
// follows the largest
// radius in the texts (" km", or empty for the coordinates' own unit).
// Fewer on the grid than `folds` folds of the last step can validate are
// refused here, before any heavy stage.
FieldReach samples_on_grid(const FieldInput& input, const NearestFn& nearest, const DistanceFn& distance,
                           const std::string& unit, const std::string& label, std::optional<int32_t> folds, bool fast,
                           Context& ctx);

// The models of the later steps need 10 samples: when fewer lie on the grid
// the step refuses (error 2) with how many lie on it and the reach, rather
// than a count of samples without values that they have.
void refuse_few_on_grid(const spatial::OnGrid& on, const spatial::GridReach& reach);

// The reach of the field step, as every SD step states it: the largest
// buffer radius with its unit suffix (" km", " m", or none).
spatial::GridReach largest_buffer_reach(const std::vector<double>& buffers, const std::string& unit);

// A method that measures in the coordinates' own unit refuses a table the
// bridge marks as longitude and latitude: its radii, blocks and outliers
// would be in degrees, which are no distance (error 2, before any work).
void refuse_degrees(const Params& params, const std::string& table, const std::string& label);

}  // namespace morvex::sd
