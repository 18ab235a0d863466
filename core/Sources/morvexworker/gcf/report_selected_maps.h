#pragma once
// The selected GCF variables at the grid cells, six small maps to a page. Each
// map's palette, scale ends and legend title follow from the kind of variable
// its name encodes; with varied colours the palettes are dealt from lists
// shuffled by a seed of the mapped names, so a run repeats its colours.
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/json.h"
#include "core/outline.h"
#include "gcf/catalog.h"

namespace morvex::gcf {

enum class MapScale {
  quantile,   // the 0.01 and 0.99 quantiles of the finite values
  unit,       // 0 to 1
  diverging,  // centred on 0, no ends
  intensity,  // 0 to the 0.99 quantile when it is positive
};

struct MapStyle {
  std::string_view palette;
  MapScale scale = MapScale::quantile;
  Json label;
};

// The style of a variable from its name without the covariate prefix.
MapStyle map_style(std::string_view rest);

// The shuffled sequential and diverging palette lists of the mapped names.
struct ShuffledPalettes {
  std::vector<std::string_view> sequential;
  std::vector<std::string_view> diverging;
};
ShuffledPalettes shuffle_palettes(const std::vector<std::string>& names);

// One compact text per page, first page first; empty when nothing is mapped or
// a page would hold more than a million tiles (then with an info note).
std::vector<std::string> report_selected_maps(const SelectedCatalog& selection,
                                              const std::vector<std::string>& grid_names,
                                              const std::vector<std::vector<double>>& grid_values,
                                              const std::vector<double>& grid_x, const std::vector<double>& grid_y,
                                              const charts::MapOutline* outline, const std::string& map_unit,
                                              bool colour_by_kind, Context& ctx);

}  // namespace morvex::gcf
