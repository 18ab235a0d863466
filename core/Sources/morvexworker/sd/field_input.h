#pragma once
// The inputs of the SD field step in one record that owns its copies: the
// samples and grid tables' coordinates, the covariates' grid values and the
// buffer radii, with the checks both methods share.
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/inputs.h"
#include "core/params.h"

namespace morvex::sd {

struct FieldInput {
  std::string samples;  // option "samples"
  std::string grid;     // option "grid"
  std::vector<double> sample_x, sample_y;
  std::vector<double> grid_x, grid_y;
  std::vector<std::string> covariates;
  std::vector<std::vector<double>> grid_values;  // per covariate, one value per grid cell
  std::vector<double> buffers;
};

FieldInput read_field_input(const Params& params, const Inputs& inputs);

// The response the field step was given ("y"), empty when none was: its
// records without a value are no samples of the models. A response among
// the covariates is refused here, as the selection would refuse it.
std::string response_of(const Params& params, const FieldInput& input);

// A covariate without two different values on the grid is left out, with
// the warning every toolset gives for it; none left is error code 2. True
// when any was left out.
bool leave_out_unusable_covariates(FieldInput& input, Context& ctx);

// The input narrowed to covariate c, for a method that computes one covariate
// at a time: the grid's name, both coordinate sets and that covariate's grid
// values.
FieldInput one_covariate(const FieldInput& input, size_t c);

// Values are the same when their number labels are: error code 1 naming the
// repeated label with the given nouns.
void check_unique_numbers(std::span<const double> values, std::string_view noun_en,
                          std::string_view noun_zh);

// Every column name a field step writes beside the samples, covariates first.
void check_unique_columns(std::span<const std::string> names);

// The keys the "select" step accepts and the "cv" step extends.
extern const std::array<std::string, 13> kStepKeys;

}  // namespace morvex::sd
