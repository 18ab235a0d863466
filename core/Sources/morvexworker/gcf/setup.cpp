#include "gcf/setup.h"

#include "gcf/field.h"
#include "gcf/tables.h"

namespace morvex::gcf {

GcfSetup build_setup(const Params& params, const Inputs& inputs) {
  GcfSetup s;
  const char* first = inputs.first().name;
  s.grid = params.get_string_or("grid", first != nullptr ? first : "");
  const morvex_table& grid = inputs.table(s.grid);
  const auto [xn, yn] = table_coordinates(grid);
  s.grid_x = numeric_field(grid, xn);
  s.grid_y = numeric_field(grid, yn);
  // The sample matching and the spatial blocks measure distances on the grid.
  check_coordinates(s.grid_x, s.grid_y);
  const std::vector<std::string> candidates = params.get_string_list_or("candidates", {});
  const std::vector<std::string> covariates = params.get_string_list_or("covariates", {});
  s.catalog = check_catalog(params, covariates, candidates, "GCF");
  s.grid_columns.reserve(s.catalog.features.size());
  for (const std::string& name : s.catalog.features) s.grid_columns.push_back(numeric_field(grid, name));
  s.select = read_select_params(params, s.block_size);
  return s;
}

}  // namespace morvex::gcf
