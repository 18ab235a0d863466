#pragma once
// Samples off the grid: a sample with no grid cell within the largest buffer
// radius has no values of the field step, which no larger radius of the later
// steps would mend. Both field steps count them the same way.
#include <cstdint>
#include <string>

#include "core/context.h"
#include "core/params.h"

namespace morvex::sd {

// located: samples with both coordinates; inside: those on the grid; reach:
// the largest radius as the user reads it ("0.3 km", "200"); label: "SDA" or
// "SDO". None inside is error 2; some outside is a warning.
void report_off_grid(int64_t located, int64_t inside, const std::string& reach, const std::string& label,
                     Context& ctx);

// A method that measures in the coordinates' own unit refuses a table the
// bridge marks as longitude and latitude: its radii, blocks and outliers
// would be in degrees, which are no distance (error 2, before any work).
void refuse_degrees(const Params& params, const std::string& table, const std::string& label);

}  // namespace morvex::sd
