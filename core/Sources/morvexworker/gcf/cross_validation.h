#pragma once
// Cross-validation of the selected GCF variables against the baseline of raw
// covariates: per partition ("spatial" blocks or "random" samples) k folds, a
// stability selection on each fold's training samples, a baseline and a GCF
// forest per fold, fold and pooled R² and RMSE, and on request both models
// fitted on all samples to predict given data rows.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/context.h"
#include "gcf/learner_params.h"
#include "gcf/model_data.h"
#include "gcf/selection.h"

namespace morvex::gcf {

struct CVFold {
  std::string partition;
  int32_t fold = 0;
  int64_t n_test = 0;
  int64_t n_selected = 0;
  double r2_base = 0;
  double r2_model = 0;
  double rmse_base = 0;
  double rmse_model = 0;
  std::vector<std::string> variables;
};

struct CVPartition {
  std::string partition;
  double r2_base = 0;
  double r2_base_sd = 0;
  double r2_model = 0;
  double r2_model_sd = 0;
  double rmse_base = 0;
  double rmse_base_sd = 0;
  double rmse_model = 0;
  double rmse_model_sd = 0;
  double r2_imp = 0;
  double rmse_imp = 0;
  double pooled_r2_base = 0;
  double pooled_r2_model = 0;
  double pooled_rmse_base = 0;
  double pooled_rmse_model = 0;
};

struct CVResult {
  std::vector<CVFold> folds;
  std::vector<CVPartition> partitions;
  std::vector<std::string> partition_names;
  std::vector<std::vector<int32_t>> fold_ids;
  // NA for a sample in no computed fold.
  std::vector<std::vector<double>> oof_base;
  std::vector<std::vector<double>> oof_model;
  // Empty without prediction rows.
  SelectionResult selection;
  std::vector<double> prediction_base;
  std::vector<double> prediction_model;
};

// A fold is computed when it has a test sample and at least 10 training
// samples. predict_rows may be null. Progress: the selection fills 0 to
// 0.85 * progress_to, each finished model forest the rest with
// "Cross-validation", ending at progress_to.
template <class A>
CVResult cross_validate(const ModelData<A>& model, std::span<const int64_t> data_rows, std::span<const double> y,
                        std::span<const std::string> block_labels, const SelectParams& select_params,
                        const CVParams& cv_params, const std::vector<std::string>& partitions, bool parallel,
                        Context& ctx, const std::vector<int64_t>* predict_rows, double progress_to);

// Each fold trains on at least this many samples and tests at least one, so a
// set of this many or fewer can never be cross-validated, whatever the folds.
inline constexpr int64_t kLeastFoldTraining = 10;

// The fewest samples of which `folds` random folds give every fold at least
// 10 training samples: the folds are as equal as the samples allow, so the
// fold with the most test samples, ceil(n / folds), trains on the fewest.
// Spatial blocks can be less even; the cross-validation says which folds it
// could not compute.
int64_t least_to_validate(int32_t folds);

// The fold count a step's settings give; none when they give none (the fields
// and the selection have no such setting, and the last step then chooses it
// for the samples it has).
std::optional<int32_t> folds_of(const Params& params);

// The fewest folds that validate `samples` (2 to 100), none when no fold count
// can: with fewer samples each fold must test fewer of them.
std::optional<int32_t> fewest_folds(int64_t samples);

// The last step's folds when its settings give none: its usual five, or more
// where five cannot validate the samples.
int32_t default_folds(int64_t samples);

// The folds the last step uses for `samples`: its settings', or its default.
int32_t folds_for(const Params& params, int64_t samples);

// Refuses, where the samples are first counted, a set the cross-validation
// of the last step could not use with `folds` folds, with that step's reason;
// with the folds not yet known, only a set that no fold count can validate.
void refuse_too_few_to_validate(int64_t samples, std::optional<int32_t> folds);

// Where the folds are not yet known, tells how many folds the samples need,
// when they need more than two: the step that counts them last says it once,
// so the last step's folds can be chosen before it refuses them.
void tell_folds_needed(int64_t samples, std::optional<int32_t> folds, Context& ctx);

// Refuses a run whose every partition went without a computed fold: a step
// that computed nothing must not end as if it had.
void refuse_without_folds(const CVResult& cv);

// The grid cells that no forest predicted (0-based rows), counted and named:
// a warning, none when every cell has its prediction.
void report_cells_not_predicted(const std::vector<int64_t>& rows, size_t cells, Context& ctx);

}  // namespace morvex::gcf
