/*
 * Turns a request's parameters and tables into one FieldInput and refuses bad choices with a text
 * in English and in Chinese. read_field_input fills the record; the other functions narrow it, or
 * check names and numbers against it or each other. covariates and grid_values run in parallel:
 * entry c of one belongs to entry c of the other, so a change to one must be made to both.
 */
#include "sd/field_input.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_set>

#include "core/error.h"
#include "gcf/catalog.h"
#include "gcf/tables.h"
#include "sd/number_label.h"

namespace morvex::sd {

const std::array<std::string, 13> kStepKeys = {"step", "samples",   "covariates", "candidates", "catalog",
                                                "y",    "blockSize", "B",          "frac",       "pi",
                                                "ktop", "selectTrees", "seed"};

FieldInput read_field_input(const Params& params, const Inputs& inputs) {
  FieldInput in;
  in.samples = params.get_string("samples");
  in.grid = params.get_string("grid");
  const morvex_table& samples = inputs.table(in.samples);
  const morvex_table& grid = inputs.table(in.grid);
  const FieldIndex& grid_fields = inputs.fields(in.grid);
  // These are the names of the coordinate columns, found separately for each table, so the two
  // tables need not use the same pair.
  const auto sample_xy = gcf::table_coordinates(samples);
  const auto grid_xy = gcf::table_coordinates(grid);
  in.sample_x = numeric_field(samples, sample_xy.first);
  in.sample_y = numeric_field(samples, sample_xy.second);
  in.grid_x = numeric_field(grid, grid_xy.first);
  in.grid_y = numeric_field(grid, grid_xy.second);

  in.covariates = params.get_string_list("covariates");
  if (in.covariates.empty()) {
    throw_error(MORVEX_E_INVALID_PARAMS, "Choose at least one covariate.", "请至少选择一个协变量。");
  }
  std::unordered_set<std::string> seen;
  for (const std::string& name : in.covariates) {
    if (gcf::is_coordinate_name(name)) {
      throw_error(MORVEX_E_INVALID_PARAMS,
                  "The covariates must be different from the coordinates (.x, .y, x, y).",
                  "协变量不能是坐标（.x、.y、x、y）。");
    }
    if (!seen.insert(name).second) {
      throw_error(MORVEX_E_INVALID_PARAMS, "The covariate " + name + " is chosen twice.",
                  "协变量 " + name + " 被选了两次。");
    }
    // Values come from the grid alone. Each pass adds one vector or throws, which keeps
    // grid_values in step with covariates.
    in.grid_values.push_back(numeric_field(grid_fields, name));
  }

  in.buffers = params.get_number_list("buffers");
  if (in.buffers.empty()) {
    throw_error(MORVEX_E_INVALID_PARAMS, "Give at least one buffer radius.", "请至少给出一个缓冲半径。");
  }
  for (double r : in.buffers) {
    // Written as the negation of what is allowed, so NaN and infinity are refused along with zero
    // and negatives.
    if (!(std::isfinite(r) && r > 0)) {
      throw_error(MORVEX_E_INVALID_PARAMS, "Buffer radii must be positive numbers.", "缓冲半径必须是正数。");
    }
  }
  check_unique_numbers(in.buffers, "buffer radius", "缓冲半径");
  return in;
}

// Packs the usable covariates to the front in place. With elev, lone, gap, flat, where lone and
// flat do not vary, gap moves from slot 2 to slot 1 and both vectors are cut to two.
bool leave_out_unusable_covariates(FieldInput& input, Context& ctx) {
  size_t kept = 0;
  std::vector<gcf::UnusableCovariate> unusable;
  for (size_t c = 0; c < input.covariates.size(); ++c) {
    const gcf::CovariateSpread spread = gcf::covariate_spread(input.grid_values[c]);
    if (!spread.varies) {
      unusable.push_back({input.covariates[c], spread});
      continue;
    }
    // Without this guard a covariate already in its slot would be moved onto itself, which can
    // empty it.
    if (kept != c) {
      input.covariates[kept] = std::move(input.covariates[c]);
      input.grid_values[kept] = std::move(input.grid_values[c]);
    }
    ++kept;
  }
  // Must be taken before the resize, after which both counts are equal. The warning below needs
  // the original count too.
  const bool left = kept < input.covariates.size();
  gcf::warn_unusable_covariates(unusable, input.covariates.size(), input.grid_x.size(), true, ctx);
  input.covariates.resize(kept);
  input.grid_values.resize(kept);
  if (kept == 0) gcf::refuse_constant_covariates();
  return left;
}

void check_unique_numbers(std::span<const double> values, std::string_view noun_en,
                          std::string_view noun_zh) {
  std::set<std::string> seen;
  for (double v : values) {
    // Comparing labels catches doubles that differ but would read the same in a message, such as
    // 0.001 and 0.0010000000000000002.
    std::string label = number_label(v);
    if (!seen.insert(label).second) {
      throw_error(MORVEX_E_INVALID_PARAMS, "The " + std::string(noun_en) + " " + label + " is given twice.",
                  std::string(noun_zh) + " " + label + " 重复了。");
    }
  }
}

void check_unique_columns(std::span<const std::string> names) {
  std::unordered_set<std::string_view> seen;
  for (const std::string& name : names) {
    if (!seen.insert(name).second) {
      throw_error(MORVEX_E_INVALID_PARAMS,
                  "The name " + name + " would be given to two columns: a covariate and a variable. Rename the covariate.",
                  "名称 " + name + " 会同时用于两列：一个协变量和一个变量。请给协变量改名。");
    }
  }
}

// c must be a valid index. samples and buffers stay empty in the result, so a caller takes the
// radii from the full input.
FieldInput one_covariate(const FieldInput& input, size_t c) {
  FieldInput one;
  one.grid = input.grid;
  one.sample_x = input.sample_x;
  one.sample_y = input.sample_y;
  one.grid_x = input.grid_x;
  one.grid_y = input.grid_y;
  one.covariates = {input.covariates[c]};
  one.grid_values = {input.grid_values[c]};
  return one;
}

std::string response_of(const Params& params, const FieldInput& input) {
  if (!params.has("y")) return std::string();
  // Only covariates still in the record are compared: once leave_out_unusable_covariates has
  // dropped a name, it no longer counts here.
  std::string y = params.get_string("y");
  // The later steps would refuse every variable made from it.
  if (std::find(input.covariates.begin(), input.covariates.end(), y) != input.covariates.end())
    gcf::refuse_response_among_predictors(y);
  return y;
}

}  // namespace morvex::sd
