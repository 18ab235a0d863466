#pragma once
// What the field step leaves out of the later steps, decided once where the
// variables are made and carried in the catalogue's columns "left_out" and
// "left_out_records": the selection, the model and every table and map of them
// read it there instead of each testing the variables again.
#include <optional>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/first_step_naming.h"
#include "core/inputs.h"
#include "core/result.h"
#include "sd/baseline.h"
#include "sd/catalog.h"
#include "sd/field_input.h"
#include "spatial/constant_at_samples.h"
#include "spatial/grid_reach.h"

namespace morvex::sd {

struct Method;

using spatial::all_equal;

// The reasons, as the catalogue stores them.
using first_step_naming::Reason;
inline constexpr const char* kEmptyRadius =
    first_step_naming::kCatalogueReasons[static_cast<std::size_t>(Reason::empty_radius)];
inline constexpr const char* kConstantOverGrid =
    first_step_naming::kCatalogueReasons[static_cast<std::size_t>(Reason::constant_over_grid)];
inline constexpr const char* kZeroAtSamples = first_step_naming::kCatalogueReasons[static_cast<std::size_t>(Reason::zero)];
inline constexpr const char* kConstantAtSamples =
    first_step_naming::kCatalogueReasons[static_cast<std::size_t>(Reason::constant)];

// Where the samples lie against the grid: on it by the largest radius, and
// per covariate each sample's distance to the nearest cell with a value of it.
struct FieldReach {
  spatial::OnGrid on;
  std::vector<std::vector<double>> to_covariate;  // [covariate][sample], infinite when none
};

// The samples the later steps use (`used`) that a radius leaves without a
// cell valued in a covariate: [covariate][radius], ascending 0-based
// records. Decided by the grid-reach test, so every method and step draws
// the line alike; a sample the later steps leave out for want of a
// covariate's value leaves no variable out as well.
std::vector<std::vector<std::vector<int64_t>>> radius_gaps(const FieldReach& reach, const std::vector<uint8_t>& used,
                                                           const std::vector<double>& buffers,
                                                           const std::string& unit);

// The field step's record: every generated entry (category other than "X")
// of covariate c and radius j whose radius leaves a used sample without a
// value is marked with its records; every other one that is constant over
// the grid cells while it varies at the used samples is marked too (its values there would mean another thing than at the samples).
// Each is said once, with its count and names; when nothing would be left to
// select, the step refuses here with the later steps' reason (error 2).
// `variables` is the step's output beside the samples.
void record_left_out(std::vector<CatalogEntry>& entries, const Output& variables, const FieldReach& reach,
                     const std::vector<uint8_t>& used, const FieldInput& input, const std::string& unit, const Method& method,
                     Context& ctx);

// A generated variable with one value at every sample the later steps use
// tells the selection nothing: those the field step found `zero` (or,
// with another value, `constant`) at every sample are no candidates of the
// later steps, so the form, the selection and the report count the same
// candidates the field step said it found. Where every other generated
// variable is left out as well, these are left out all the same: the later
// steps then select among the raw covariates alone and say why.
void leave_out_one_valued(std::vector<CatalogEntry>& entries, const std::set<std::string>& zero,
                          const std::set<std::string>& constant);

// The samples the later steps use: those on the grid with a value of every
// covariate (a covariate the samples lack has the baseline's nearest-cell
// values in `variables`) and, when the response `y` is named, with a value
// of it. The others are said once, with their records, as the selection
// leaves them out. When fewer than 10 remain the field step
// refuses (error 2) with the covariates that lack values and their records,
// and when fewer remain than `folds` folds can validate, with the folds'
// reason, rather than let a later step refuse what this one said was done.
std::vector<uint8_t> samples_the_models_use(const FieldInput& input, const Inputs& inputs, const Output& variables,
                                            const spatial::OnGrid& on, const std::string& unit, std::optional<int32_t> folds,
                                            const std::string& y, Context& ctx);

// How the field step's summary counts the samples: the records, and the
// samples the models use when some were left out, so the count never reads
// as the models' own.
struct SampleCount {
  std::string en, zh;
};
SampleCount samples_counted(const std::vector<uint8_t>& used);

// The samples with y on the grid that have no value of a covariate within
// the largest radius: one sentence, said alike by every step that leaves them
// out; `without_y_there` when a record without y lay there too, which was
// counted under that cause alone.
// The later steps refer to the field step's sentence (`as_named`) without
// naming the samples again.
void tell_covariate_gaps(const std::vector<int64_t>& records, const std::vector<std::string>& lacking,
                         const spatial::GridReach& reach, bool without_y_there, Context& ctx, bool as_named = false);

// The later steps' reading: of the chosen generated variables, the ones the
// field step left out, said with the same counts and records, as a warning
// in every step; returns their names.
std::vector<std::string> tell_left_out(const std::vector<VariableSpec>& specs, int64_t generated, const Method& method,
                                       Context& ctx);

}  // namespace morvex::sd
