#pragma once
// The study-area boundary of a run (the optional "boundary" parameter naming an
// input layer) as the maps use it: its outline path, the cells of a grid inside
// it, and the layer objects of a map chart. A boundary that cannot be drawn
// never fails the run; it becomes an info note and the maps draw less.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/inputs.h"
#include "core/json.h"
#include "core/morvex.h"
#include "core/outline.h"
#include "core/params.h"

namespace morvex::charts {

// The outline path of the "boundary" input for maps of points or units; empty
// when there is none. Only a boundary naming a missing input is an error.
std::string boundary_outline(const Params& params, const Inputs& inputs, Context& context);

// The outline of a grid run with the inside flag of each cell (x, y), present
// when the boundary holds cells; with a grid table of one polygon per cell,
// also the cell polygons (and then present even without a usable boundary).
std::optional<MapOutline> cell_outline(const Params& params, const Inputs& inputs, std::span<const double> cell_x,
                                       std::span<const double> cell_y, Context& context,
                                       const morvex_table* grid);

// Null for an empty path, else [{"name", "label": study-area boundary, "strings": [path]}].
Json boundary_layer(std::string_view name, const std::string& path);

// The boundary layer followed by a "units" layer of the unit paths (null where
// a unit has none); null when there is neither.
Json polygon_layer_with_labels(std::string_view name, const std::string& path,
                               const std::vector<std::optional<std::string>>& unit_paths);

// The layers of a grid map: the outline and the polygons of the cells inside it.
Json polygon_layer(std::string_view name, const MapOutline* outline);

}  // namespace morvex::charts
