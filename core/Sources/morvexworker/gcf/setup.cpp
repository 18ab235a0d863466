#include "gcf/setup.h"

#include "core/inputs.h"
#include "gcf/field.h"
#include "gcf/field_step.h"
#include "gcf/tables.h"

namespace morvex::gcf {

GcfSetup build_setup(const Params& params, const Inputs& inputs, Context& ctx) {
  GcfSetup s;
  const char* first = inputs.first().name;
  s.grid = params.get_string_or("grid", first != nullptr ? first : "");
  const FieldIndex& grid = inputs.fields(s.grid);
  refuse_geographic(params, s.grid);
  if (params.has("samples")) refuse_geographic(params, params.get_string("samples"));
  const auto [xn, yn] = table_coordinates(grid.table());
  s.grid_x = numeric_field(grid, xn);
  s.grid_y = numeric_field(grid, yn);
  // The sample matching and the spatial blocks measure distances on the grid.
  check_coordinates(s.grid_x, s.grid_y);
  const std::vector<std::string> candidates = params.get_string_list_or("candidates", {});
  std::vector<std::string> covariates;
  std::vector<UnusableCovariate> unusable;
  const std::vector<std::string> chosen = params.get_string_list_or("covariates", {});
  for (const std::string& name : chosen) {
    // A field the grid lacks, or holds as text, is left to the checks below,
    // which name it as before.
    const morvex_column* column = grid.find(name);
    const bool numeric = column != nullptr && (column->type == MORVEX_COL_DOUBLE || column->type == MORVEX_COL_INTEGER);
    const CovariateSpread spread = numeric ? covariate_spread(numeric_field(grid, name)) : CovariateSpread{0, true};
    if (spread.varies) {
      covariates.push_back(name);
    } else {
      unusable.push_back({name, spread});
    }
  }
  warn_unusable_covariates(unusable, chosen.size(), s.grid_x.size(), false, ctx);
  s.catalog = check_catalog(params, covariates, candidates, "GCF");
  s.grid_columns.reserve(s.catalog.features.size());
  for (const std::string& name : s.catalog.features) s.grid_columns.push_back(numeric_field(grid, name));
  s.select = read_select_params(params, s.block_size);
  return s;
}

}  // namespace morvex::gcf
