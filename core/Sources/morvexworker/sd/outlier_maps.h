#pragma once
// The maps of the selected SDO variables at the grid cells: one panel per
// variable, positive outliers on a red scale from 0 and negative ones on a
// reversed blue scale ending at 0, joined into one multi-panel chart whose
// caption explains the statistic. The target of the sdo descriptor's describe.
#include <string>
#include <vector>

#include "core/context.h"
#include "core/outline.h"
#include "sd/catalog.h"
#include "sd/field_input.h"

namespace morvex::methods {

// values[k] holds variable k at every grid cell of input. The empty text when
// there is no variable or more than 1000000 tiles (drawn cells times
// variables), the latter with an info note.
std::string outlier_maps(const std::vector<sd::VariableSpec>& variables,
                         const std::vector<std::vector<double>>& values, const sd::FieldInput& input,
                         const charts::MapOutline* outline, const std::string& map_unit, bool picked_none,
                         Context& ctx);

}  // namespace morvex::methods
