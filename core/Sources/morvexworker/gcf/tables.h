#pragma once
// How the GCF steps and the SD methods read their input tables: which columns
// hold a table's coordinates, and which covariates can be used.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/context.h"
#include "core/inputs.h"
#include "core/morvex.h"

namespace morvex::gcf {

// "x", "y", ".x" or ".y", case-sensitive.
bool is_coordinate_name(std::string_view name) noexcept;

// (".x", ".y") when both exist and ".x" holds a value that is not NaN or NA,
// else ("x", "y") when both exist; otherwise error code 2 naming the table.
std::pair<std::string, std::string> table_coordinates(const morvex_table& table);

// Read through `morvex::numeric_field`, which every method shares.
using morvex::numeric_field;

// The rows, ascending, at which at least one of the columns holds a finite
// value; every row of `rows` when there are no columns.
std::vector<size_t> locations_with_values(const std::vector<std::vector<double>>& columns, size_t rows);

// How many of a covariate's values are finite and whether two of them differ.
// A covariate without two different values tells a model nothing: every
// toolset leaves it out at its first step, and the later steps go without it
// rather than ask for it again.
struct CovariateSpread {
  int64_t valued = 0;
  bool varies = false;
};
CovariateSpread covariate_spread(std::span<const double> column);

// The warnings for covariates left out for that, of the `covariates` chosen,
// their values counted over the grid's `cells`: one sentence for each reason,
// naming every covariate it holds. `first` is the step that leaves them out;
// a later step says it goes without those the first step left out.
struct UnusableCovariate {
  std::string name;
  CovariateSpread spread;
};
void warn_unusable_covariates(const std::vector<UnusableCovariate>& unusable, size_t covariates, size_t cells,
                              bool first, Context& ctx);
// A first step none of whose covariates varies on the grid: error code 2 with
// the one reason every toolset gives.
[[noreturn]] void refuse_constant_covariates();

}  // namespace morvex::gcf
