#pragma once
// The "field" step of "gcf": the multi-scale candidate variables of every grid
// cell as new fields of the grid, with the catalogue that describes them. The
// scale settings the request leaves out come from the grid's spacing.
#include <string>
#include <vector>

#include "core/context.h"
#include "core/inputs.h"
#include "core/params.h"
#include "core/result.h"

namespace morvex::gcf {

Result run_field_step(const Params& params, const Inputs& inputs, Context& ctx);

// Error 2 when the bridge marks the table as longitude and latitude: every
// distance of the field, the matching and the blocks is in the coordinates'
// own unit, and degrees are none.
void refuse_geographic(const Params& params, const std::string& table);

// Nine radii 2s .. 10s, s the "nice" number (1, 2, 2.5 or 5 times a power of
// ten) nearest the median nearest-neighbour spacing in log terms; s is 1
// without a positive spacing.
std::vector<double> default_buffers(const std::vector<double>& x, const std::vector<double>& y);

}  // namespace morvex::gcf
