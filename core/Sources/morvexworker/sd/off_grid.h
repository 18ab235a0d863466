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
// A radius must hold `fewest_cells` cells with a value for a variable to be
// other than 0 (sdo's min_cells, and 2 for a spread; 1 for sda): the radius
// the refusal suggests holds that many around each sample among the cells.
FieldReach samples_on_grid(const FieldInput& input, const NearestFn& nearest, const DistanceFn& distance,
                           const std::string& unit, const std::string& label, std::optional<int32_t> folds, bool fast,
                           int64_t fewest_cells, Context& ctx);

// x past its third significant digit: a cell at exactly a radius is out of
// its reach, so a radius of that length reaches what lies at x.
double rounded_past(double x);

// For each listed sample, the distance within which it has `fewest` cells
// with a value of the covariate (every one of them nearer than any radius
// beyond it); infinite where the covariate has fewer cells.
std::vector<double> reach_of_cells(const FieldInput& input, size_t covariate, const std::vector<size_t>& samples,
                                   int64_t fewest, const DistanceFn& distance);

// The least radius, past its third significant digit, that holds `fewest`
// cells valued in every covariate around each listed sample; NaN when a
// covariate has fewer cells.
double radius_holding(const FieldInput& input, const std::vector<size_t>& samples, int64_t fewest,
                      const DistanceFn& distance);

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
