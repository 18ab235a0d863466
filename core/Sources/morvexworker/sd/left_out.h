#pragma once
// What the field step leaves out of the later steps, decided once where the
// variables are made and carried in the catalogue's columns "left_out" and
// "left_out_records": the selection, the model and every table and map of them
// read it there instead of each testing the variables again.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/inputs.h"
#include "core/result.h"
#include "sd/baseline.h"
#include "sd/catalog.h"
#include "sd/field_input.h"
#include "spatial/grid_reach.h"

namespace morvex::sd {

struct Method;

// Every finite value of at(0) … at(n − 1) equal (none at all too).
template <class At>
bool all_equal(size_t n, At&& at) {
  bool seen = false;
  double first = 0;
  for (size_t i = 0; i < n; ++i) {
    const double x = at(i);
    if (!std::isfinite(x)) continue;
    if (!seen) {
      first = x;
      seen = true;
    } else if (x != first) {
      return false;
    }
  }
  return true;
}

// The reasons, as the catalogue stores them.
inline constexpr const char* kEmptyRadius = "empty radius";
inline constexpr const char* kConstantOverGrid = "constant over the grid";

// Where the samples lie against the grid: on it by the largest radius, and
// per covariate each sample's distance to the nearest cell with a value of it.
struct FieldReach {
  spatial::OnGrid on;
  std::vector<std::vector<double>> to_covariate;  // [covariate][sample], infinite when none
};

// The samples on the grid that a radius leaves without a cell valued in a
// covariate: [covariate][radius], ascending 0-based records. Decided by the
// grid-reach test, so every method and step draws the line alike.
std::vector<std::vector<std::vector<int64_t>>> radius_gaps(const FieldReach& reach, const std::vector<double>& buffers,
                                                           const std::string& unit);

// The field step's record: every generated entry (category other than "X")
// of covariate c and radius j whose radius leaves a sample on the grid
// without a value is marked with its records; every other one that is
// constant over the grid cells while it varies at the samples on the grid is
// marked too (its values there would mean another thing than at the samples).
// Each is said once, with its count and names; when nothing would be left to
// select, the step refuses here with the later steps' reason (error 2).
// `variables` is the step's output beside the samples.
void record_left_out(std::vector<CatalogEntry>& entries, const Output& variables,
                     const FieldReach& reach, const FieldInput& input, const std::string& unit, const Method& method,
                     Context& ctx);

// The later steps fit on the samples that have a value of every covariate:
// when fewer than 10 samples on the grid do, the field step refuses (error 2)
// with the covariates that lack values and their records, rather than let
// the selection refuse what this step said was done. A covariate the samples
// lack has the baseline's nearest-cell values in `variables`.
void refuse_few_with_covariates(const FieldInput& input, const Inputs& inputs, const Output& variables,
                                const spatial::OnGrid& on, const std::string& unit);

// The later steps' reading: of the chosen generated variables, the ones the
// field step left out, said with the same counts and records; returns their
// names.
std::vector<std::string> tell_left_out(const std::vector<VariableSpec>& specs, int64_t generated, const Method& method,
                                       Context& ctx);

}  // namespace morvex::sd
