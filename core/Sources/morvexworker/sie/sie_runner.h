#pragma once
// The "sie" runner's own records and stages, behind morvex::methods::run_sie:
// parameters, data and folds; model groups by missing predictions; the fast
// (shared observation side, parallel) and reference (per model, serial)
// evaluations; and the result tables. Visible to the folder's tests.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/morvex.h"
#include "sie/model_sie.h"
#include "sie/settings.h"

namespace morvex {
class Context;
class Inputs;
class Params;
class Result;
}  // namespace morvex

namespace morvex::methods {

struct Fold {
  std::string label;
  std::vector<int64_t> rows;  // 0-based, ascending
};

struct Data {
  std::vector<double> y;
  std::vector<double> coord_x;
  std::vector<double> coord_y;
  std::vector<std::vector<double>> preds;
  std::vector<std::string> names;
  std::vector<Fold> folds;
};

struct ModelGroup {
  Data data;
  std::vector<int64_t> models;  // position of each model in the run's model list
  int64_t dropped = 0;          // rows of the full data lacking a prediction of the group
};

struct ModelResult {
  double E = 0;
  std::vector<sie::ScaleProfile> profile;
  double R2_pooled = 0;
  std::vector<double> fold_E;
  std::vector<double> fold_R2;
  std::vector<std::string> fold_labels;
  std::vector<int32_t> fold_sizes;
};

// The observation side of one row subset: entry 0 is all rows of the group and
// reads the group's own vectors, so its three vectors stay empty.
struct SubsetSample {
  std::vector<double> y;
  std::vector<double> coord_x;
  std::vector<double> coord_y;
  sie::ObservationInfo obs_profile;
};

// What the parameter stage hands on.
struct RunInput {
  sie::SieSettings settings;
  Data data;
  int64_t unfolded = 0;  // rows whose fold value is missing
  const morvex_table* table = nullptr;
};

// Finite values that spread; NaN is skipped, the first infinite value wins.
void check_coordinate_field(const std::string& field, std::span<const double> values);
RunInput read_run_input(const Params& params, const Inputs& inputs, Context& ctx);
std::vector<Fold> read_folds(const morvex_column& column, int64_t& unfolded);

std::vector<ModelGroup> build_groups(const Data& all);
// The no-rows error, then per group its warnings, group by group.
void check_groups(const std::vector<ModelGroup>& groups, const Data& all, Context& ctx);

std::vector<ModelResult> run_fast(const Data& data, const sie::SieSettings& settings, Context& ctx,
                                  double p0, double p1);
void scatter_results(std::vector<ModelResult>& results, const ModelGroup& group,
                     std::vector<ModelResult>&& group_results);
// Tells its share from `from` on, to 1.
void run_reference(const Data& all, const std::vector<ModelGroup>& groups,
                   const sie::SieSettings& settings, Context& ctx,
                   std::vector<ModelResult>& results, double from = 0);
// Either path by the run mode, the fast one falling back to the reference one
// on an error; ends with progress 1.
std::vector<ModelResult> evaluate(const Data& all, const std::vector<ModelGroup>& groups,
                                  const sie::SieSettings& settings, Context& ctx);

struct ModelSummary {
  std::vector<double> E, E_se, R2, R2_se, R2_pooled;
  std::vector<double> E_chance;  // filled by the runner from chance_levels
};
ModelSummary summarise(const std::vector<ModelResult>& results);
void add_tables(Result& result, const Data& all, const std::vector<ModelResult>& results,
                const ModelSummary& summary);

// E's chance level, the E the largest of the models compared passes by chance
// no more often than kChanceRatePercent in a hundred: shuffle s moves every
// model's predictions of a group alike across its rows, drawn from R's stream
// seeded with kChanceSeed + s, and the level is the 95th smallest of the
// largest E over the kChanceShuffles shuffles (the ⌈0.95 (B + 1)⌉-th where
// only B of them give an E). Each model's own percentile would not do: the
// largest of ten noise models passes its own about four times in ten.
inline constexpr int64_t kChanceShuffles = 99;
inline constexpr int32_t kChanceSeed = 1;
inline constexpr int64_t kChanceRatePercent = 5;

// Each model's E on each shuffle of its group; NaN where its shuffled residuals
// cannot be binned.
struct ShuffledE {
  size_t models = 0;
  std::vector<double> e;  // shuffle s, model m at s * models + m
  double at(int64_t s, size_t m) const { return e[static_cast<size_t>(s) * models + m]; }
};
ShuffledE shuffled_e(const ModelGroup& group, const sie::SieSettings& settings, Context& ctx);
// The level over the models marked compared; NaN where too few shuffles give
// one of them an E for any level to hold at that rate (fewer than 19 of 99).
double largest_e_level(const ShuffledE& shuffles, const std::vector<bool>& compared);
// The level of each model's group, in the run's model order, taken over the
// group's models that have an E; NaN where none has.
std::vector<double> chance_levels(const Data& all, const std::vector<ModelGroup>& groups,
                                  const std::vector<ModelResult>& results, const sie::SieSettings& settings,
                                  Context& ctx);

Result run_sie_analysis(const Params& params, const Inputs& inputs, Context& ctx);

}  // namespace morvex::methods
