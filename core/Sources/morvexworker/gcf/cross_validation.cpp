/*
 * Splits the samples into folds for each partition, has variables selected on each fold's training
 * samples, fits a baseline and a model forest per fold, and turns their held-out predictions into
 * fold, mean and pooled fit figures. cross_validate runs in stages that share index order: the
 * task list built first fixes the order of the selections and the layout of the prediction slots,
 * and the closing loop reads the slots back in that order. The forests may run in parallel, each
 * writing only its own slot, with one lock around the progress count. The smaller functions work
 * out how many folds a sample count needs, so that a run can be warned or refused before any
 * forest is fitted.
 */
#include "gcf/cross_validation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <numeric>
#include <string>
#include <string_view>
#include <utility>

#include "core/comparisons.h"
#include "core/error.h"
#include "gcf/arith.h"
#include "gcf/blocks.h"
#include "gcf/for_tasks.h"
#include "gcf/forest_fit.h"
#include "stats/na.h"
#include "stats/summary.h"
#include "spatial/grid_reach.h"

namespace morvex::gcf {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One fold that will be computed. train and test hold sample positions, 0 to n-1, which index y,
// block_labels and data_rows alike; they become rows of the model data only through data_rows.
// variables stays empty until the selections are back.
struct CVTask {
  int64_t partition = 0;
  int32_t fold = 0;
  std::vector<int64_t> train;
  std::vector<int64_t> test;
  std::vector<std::string> variables;
};

// Both values start as NaN, so a fit over no observations reads as missing and not as a perfect or
// zero score.
struct Fit {
  double r2 = kNaN;
  double rmse = kNaN;
};

// R² is 1 - sse / sst, with sst taken around the mean of these observations alone. Observations 1,
// 2, 3 predicted as 1, 2, 4 give sse 1 and sst 2, so R² is 0.5. When every observation equals the
// mean, as with a single test sample, sst is 0 and R² is not finite.
template <class A>
Fit fold_statistics(std::span<const double> obs, std::span<const double> pred) {
  const size_t m = obs.size();
  if (m == 0) return Fit{};
  const double ybar = mean<A>(obs);
  // The squared errors are kept as well as summed, because rmse takes them as a vector. sse and
  // sst are plain double sums for every A; only mean and rmse go through it.
  std::vector<double> sq(m);
  double sse = 0.0;
  double sst = 0.0;
  for (size_t i = 0; i < m; ++i) {
    const double e = obs[i] - pred[i];
    sq[i] = e * e;
    sse += sq[i];
  }
  for (size_t i = 0; i < m; ++i) {
    const double d = obs[i] - ybar;
    sst += d * d;
  }
  return Fit{1.0 - sse / sst, rmse<A>(sq)};
}

// Any other partition name is treated as random, both for the split and for the wording of the
// warnings.
bool is_spatial(const std::string& partition) { return partition == "spatial"; }

// The forest predicts the rows that hold a value of each of its variables;
// the others stay NA, as a gap of the grid stays a gap of its prediction.
template <class A>
std::vector<double> predict_complete_rows(const ModelData<A>& model, const std::vector<std::string>& vars,
                                          std::span<const int64_t> data_rows, std::span<const double> y,
                                          const std::vector<int64_t>& rows, const CVParams& cv_params) {
  // The pointers refer into model.values, so no column is copied. A variable that matches no
  // feature name adds no column here, and so is not part of the completeness check.
  std::vector<const std::vector<double>*> columns;
  for (const std::string& v : vars) {
    for (size_t f = 0; f < model.features.size(); ++f) {
      if (model.features[f] == v) columns.push_back(&model.values[f]);
    }
  }
  // Keeps the order of rows, which the merge at the end depends on.
  std::vector<int64_t> complete;
  complete.reserve(rows.size());
  for (int64_t r : rows) {
    const bool all = std::all_of(columns.begin(), columns.end(),
                                 [&](const std::vector<double>* c) { return std::isfinite((*c)[static_cast<size_t>(r)]); });
    if (all) complete.push_back(r);
  }
  // With no gap the forest's result already lines up with rows and needs no merging.
  if (complete.size() == rows.size()) {
    return rf_fit_predict(model, vars, data_rows, y, rows, cv_params.trees, cv_params.learner_seed);
  }
  std::vector<double> out(rows.size(), r::na_real());
  // With no complete row there is nothing to predict, so no forest is fitted and every entry stays
  // NA.
  if (complete.empty()) return out;
  const std::vector<double> part =
      rf_fit_predict(model, vars, data_rows, y, complete, cv_params.trees, cv_params.learner_seed);
  // complete is an ordered subsequence of rows, so one pass with a second cursor puts each
  // prediction back in place. For rows 4, 7, 9 with a gap in 7, part holds two values and out
  // becomes part[0], NA, part[1].
  for (size_t i = 0, k = 0; i < rows.size() && k < complete.size(); ++i) {
    if (rows[i] == complete[k]) out[i] = part[k++];
  }
  return out;
}

// A fold left out changes what the means and their spread are over: said,
// never left for the reader to take as the mean over every fold.
void folds_skipped_note(const std::string& partition, int64_t computed, int32_t folds, Context& ctx) {
  const std::string c = std::to_string(computed), f = std::to_string(folds);
  const bool spatial = is_spatial(partition);
  ctx.warn(std::string(spatial ? "Spatial-block" : "Random") + " cross-validation: " + c + " of " + f +
               " folds computed; each of the others has fewer than 10 training samples or no test sample. The mean "
               "and ± of R² and RMSE are over the " + c + " computed folds. Add samples or change the folds.",
           std::string(spatial ? "空间块" : "随机") + "交叉验证：" + f + " 折中计算了 " + c +
               " 折；其余各折的训练样本少于 10 个或没有测试样本。R² 和 RMSE 的均值与 ± 只来自已计算的 " + c +
               " 折。请增加样本或更改折数。");
}

}  // namespace

// data_rows, y and block_labels run in parallel, one entry per sample, though the labels are used
// here directly only for a spatial split. Folds that fail the size test never become tasks, so
// everything after the split works on the tasks and not on k.
template <class A>
CVResult cross_validate(const ModelData<A>& model, std::span<const int64_t> data_rows, std::span<const double> y,
                        std::span<const std::string> block_labels, const SelectParams& select_params,
                        const CVParams& cv_params, const std::vector<std::string>& partitions, bool parallel,
                        Context& ctx, const std::vector<int64_t>* predict_rows, double progress_to) {
  const int64_t n = static_cast<int64_t>(data_rows.size());
  const int32_t k = cv_params.folds;
  std::vector<std::string> raw;
  for (size_t j = 0; j < model.features.size(); ++j) {
    // The baseline variables are the features of category "X"; each fold's baseline forest uses
    // this same list, whatever the selection finds.
    if (model.categories[j] == "X") raw.push_back(model.features[j]);
  }

  CVResult out;
  out.partition_names = partitions;
  std::vector<CVTask> tasks;
  for (size_t p = 0; p < partitions.size(); ++p) {
    std::vector<int32_t> folds = is_spatial(partitions[p]) ? block_folds(block_labels, k, cv_params.seed_spatial)
                                                           : random_folds(n, k, cv_params.seed_random);
    // Fold numbers start at 1. Each sample goes to test when its fold is j and to train otherwise,
    // so the two lists are disjoint and together cover all n samples.
    for (int32_t j = 1; j <= k; ++j) {
      CVTask t;
      t.partition = static_cast<int64_t>(p);
      t.fold = j;
      for (int64_t s = 0; s < n; ++s) (folds[static_cast<size_t>(s)] == j ? t.test : t.train).push_back(s);
      if (!t.test.empty() && t.train.size() >= 10) tasks.push_back(std::move(t));
    }
    // Stored for every partition, including those with skipped folds, so fold_ids keeps the order
    // of partition_names. The move has to wait until the loop over j has read the folds.
    out.fold_ids.push_back(std::move(folds));
  }
  for (size_t p = 0; p < partitions.size(); ++p) {
    const int64_t computed = std::count_if(tasks.begin(), tasks.end(),
                                           [&](const CVTask& t) { return t.partition == static_cast<int64_t>(p); });
    // A partition with no computed fold is left out here, because it gets its own warning when the
    // results are gathered.
    if (computed > 0 && computed < k) folds_skipped_note(partitions[p], computed, k, ctx);
  }

  // The pointer itself is the switch: when it is not null, one more selection and two more forests
  // run on all samples.
  const bool full = predict_rows != nullptr;
  std::vector<std::vector<int64_t>> selection_tasks;
  selection_tasks.reserve(tasks.size() + (full ? 1 : 0));
  // The selection on all samples goes first, which shifts the selections of the folds by one;
  // first_task undoes that shift below.
  if (full) {
    std::vector<int64_t> all(static_cast<size_t>(n));
    std::iota(all.begin(), all.end(), 0);
    selection_tasks.push_back(std::move(all));
  }
  // Each fold passes only its training samples, so its test samples have no part in choosing the
  // variables they are later used to judge.
  for (const CVTask& t : tasks) selection_tasks.push_back(t.train);
  std::vector<SelectionResult> selections = select_many(model, data_rows, y, block_labels, selection_tasks,
                                                        select_params, parallel, ctx, 0.0, 0.85 * progress_to);
  selection_tasks.clear();
  const size_t first_task = full ? 1 : 0;
  for (size_t t = 0; t < tasks.size(); ++t) tasks[t].variables = std::move(selections[first_task + t].variables);
  if (full) out.selection = std::move(selections.front());
  selections.clear();

  // Slots hold the two all-sample forests first, if asked for, then a baseline and a model forest
  // for each task. With the all-sample pair and 3 tasks there are 8 slots; slot 5 gives d = 3,
  // which is task 1 with its selected variables.
  const int64_t full_slots = full ? 2 : 0;
  const int64_t slots = 2 * static_cast<int64_t>(tasks.size()) + full_slots;
  // Sized before the loop starts, so the workers never resize the outer vector and need no lock to
  // write their own slots.
  std::vector<std::vector<double>> predictions(static_cast<size_t>(slots));
  // Each finished model moves the bar over the span the selection left, in
  // finishing order under one lock so the fractions only grow; the last one is
  // the closing report below.
  const double models_from = 0.85 * progress_to;
  std::mutex finished_lock;
  int64_t finished = 0;
  auto model_finished = [&] {
    std::lock_guard<std::mutex> lock(finished_lock);
    ++finished;
    // With 8 slots and progress_to 1, the first finished forest reports 0.85 + 0.15 / 8, about
    // 0.869.
    if (finished < slots) {
      ctx.progress(models_from + (progress_to - models_from) * static_cast<double>(finished) /
                                     static_cast<double>(slots),
                   "Cross-validation");
    }
  };
  for_tasks(ctx, slots, parallel, [&](int64_t i) {
    std::vector<double>& slot = predictions[static_cast<size_t>(i)];
    if (i < full_slots) {
      // Slot 0 takes the raw variables reported by the selection on all samples, slot 1 the
      // selected ones. out.selection must therefore be filled before this loop runs, and is only
      // read in it.
      const std::vector<std::string>& vars = i == 0 ? out.selection.raw : out.selection.variables;
      slot = predict_complete_rows(model, vars, data_rows, y, *predict_rows, cv_params);
      model_finished();
      return;
    }
    const int64_t d = i - full_slots;
    const CVTask& t = tasks[static_cast<size_t>(d / 2)];
    const std::vector<std::string>& vars = d % 2 == 0 ? raw : t.variables;
    // Translates sample positions into data rows and gathers the matching y, so the forest sees
    // the training part only.
    std::vector<int64_t> train_rows(t.train.size());
    std::vector<double> train_y(t.train.size());
    for (size_t r = 0; r < t.train.size(); ++r) {
      const size_t s = static_cast<size_t>(t.train[r]);
      train_rows[r] = data_rows[s];
      train_y[r] = y[s];
    }
    std::vector<int64_t> test_rows(t.test.size());
    for (size_t r = 0; r < t.test.size(); ++r) test_rows[r] = data_rows[static_cast<size_t>(t.test[r])];
    slot = rf_fit_predict(model, vars, train_rows, train_y, test_rows, cv_params.trees, cv_params.learner_seed);
    model_finished();
  });
  if (full) {
    // Moving these two out is harmless to the loop below, which reads from full_slots onwards.
    out.prediction_base = std::move(predictions[0]);
    out.prediction_model = std::move(predictions[1]);
  }
  ctx.progress(progress_to, "Cross-validation");

  const double na = r::na_real();
  // The tasks were added partition by partition, so one cursor carried across the outer loop finds
  // each partition's run of tasks. A partition without tasks leaves the cursor where it is.
  size_t next_task = 0;
  for (size_t p = 0; p < partitions.size(); ++p) {
    std::vector<double> oof_base(static_cast<size_t>(n), na);
    std::vector<double> oof_model(static_cast<size_t>(n), na);
    std::vector<CVFold> folds;
    for (; next_task < tasks.size() && tasks[next_task].partition == static_cast<int64_t>(p); ++next_task) {
      const CVTask& t = tasks[next_task];
      const std::vector<double>& base = predictions[static_cast<size_t>(full_slots) + 2 * next_task];
      const std::vector<double>& gcf = predictions[static_cast<size_t>(full_slots) + 2 * next_task + 1];
      std::vector<double> obs(t.test.size());
      for (size_t r = 0; r < t.test.size(); ++r) {
        const size_t s = static_cast<size_t>(t.test[r]);
        obs[r] = y[s];
        // Predictions follow the order of t.test and are written back by sample position. Folds of
        // one partition do not overlap, so no entry is written twice.
        oof_base[s] = base[r];
        oof_model[s] = gcf[r];
      }
      const Fit fb = fold_statistics<A>(obs, base);
      const Fit fm = fold_statistics<A>(obs, gcf);
      // Filled by position: the four doubles must keep the field order of CVFold, base before
      // model and R² before RMSE, as a swap would still compile.
      folds.push_back(CVFold{partitions[p], t.fold, static_cast<int64_t>(t.test.size()),
                             static_cast<int64_t>(t.variables.size()), fb.r2, fm.r2, fb.rmse, fm.rmse, t.variables});
    }
    CVPartition part;
    part.partition = partitions[p];
    if (folds.empty()) {
      if (is_spatial(partitions[p])) {
        ctx.warn("Spatial-block cross-validation: no fold could be computed, because each needs at least 10 "
                 "training samples and a test sample. Add samples or use fewer folds.",
                 "空间块交叉验证：没有一折能够计算，因为每折至少需要 10 个训练样本和测试样本。请增加样本或减少折数。");
      } else {
        ctx.warn("Random cross-validation: no fold could be computed, because each needs at least 10 training "
                 "samples and a test sample. Add samples or use fewer folds.",
                 "随机交叉验证：没有一折能够计算，因为每折至少需要 10 个训练样本和测试样本。请增加样本或减少折数。");
      }
      part.r2_base = part.r2_base_sd = part.r2_model = part.r2_model_sd = na;
      part.rmse_base = part.rmse_base_sd = part.rmse_model = part.rmse_model_sd = na;
      part.r2_imp = part.rmse_imp = na;
      part.pooled_r2_base = part.pooled_r2_model = part.pooled_rmse_base = part.pooled_rmse_model = kNaN;
    } else {
      const size_t f = folds.size();
      std::vector<double> v(f);
      // Takes a pointer to a CVFold member so that one routine serves all four figures. The buffer
      // v is refilled in full on each call.
      auto summarise = [&](double CVFold::*field, double& m, double& sd) {
        for (size_t i = 0; i < f; ++i) v[i] = folds[i].*field;
        m = mean<A>(v);
        sd = fold_sd<A>(v);
      };
      summarise(&CVFold::r2_base, part.r2_base, part.r2_base_sd);
      summarise(&CVFold::r2_model, part.r2_model, part.r2_model_sd);
      summarise(&CVFold::rmse_base, part.rmse_base, part.rmse_base_sd);
      summarise(&CVFold::rmse_model, part.rmse_model, part.rmse_model_sd);
      part.r2_imp = cmp::relative_change_percent(part.r2_base, part.r2_model);
      // Positive when the model has the smaller error: a baseline RMSE of 2.0 against 1.5 gives 25
      // percent.
      part.rmse_imp = ((part.rmse_base - part.rmse_model) / part.rmse_base) * 100;
      std::vector<double> obs, pb, pm;
      for (int64_t s = 0; s < n; ++s) {
        const size_t u = static_cast<size_t>(s);
        // NA marks samples of folds that were not computed. Testing the baseline alone is enough
        // for those, since both vectors are filled together, and it keeps obs, pb and pm the same
        // length.
        if (std::isnan(oof_base[u])) continue;
        obs.push_back(y[u]);
        pb.push_back(oof_base[u]);
        pm.push_back(oof_model[u]);
      }
      // Pooled R² uses one mean over all the predicted samples, so it generally differs from the
      // mean of the fold values, where each fold has its own.
      const Fit pooled_base = fold_statistics<A>(obs, pb);
      const Fit pooled_model = fold_statistics<A>(obs, pm);
      part.pooled_r2_base = pooled_base.r2;
      part.pooled_r2_model = pooled_model.r2;
      part.pooled_rmse_base = pooled_base.rmse;
      part.pooled_rmse_model = pooled_model.rmse;
    }
    out.partitions.push_back(std::move(part));
    for (CVFold& fold : folds) out.folds.push_back(std::move(fold));
    out.oof_base.push_back(std::move(oof_base));
    out.oof_model.push_back(std::move(oof_model));
  }
  return out;
}

// Searches upwards from 11, ten to train on and one to test. The term (n + k - 1) / k is n / k
// rounded up, the largest test part. For 5 folds, 12 samples leave 12 - 3 = 9 and 13 leave 13 - 3
// = 10, so the answer is 13; for 2 folds it is 20.
int64_t least_to_validate(int32_t folds) {
  const int64_t k = std::max<int64_t>(folds, 2);
  int64_t n = kLeastFoldTraining + 1;
  while (n - (n + k - 1) / k < kLeastFoldTraining) ++n;
  return n;
}

// The bounds 2 to 100 match the range fewest_folds searches and the 100 used in the refusal below,
// so these need to change together.
std::optional<int32_t> folds_of(const Params& params) {
  if (!params.has("folds")) return std::nullopt;
  return read_bounded_integer(params, "folds", CVParams{}.folds, 2, 100);
}

// The need falls as k grows, so the first k that fits is the smallest. 20 samples or more give 2,
// 15 give 3, 12 give 6, 11 give 11, and 10 or fewer give none.
std::optional<int32_t> fewest_folds(int64_t samples) {
  for (int32_t k = 2; k <= 100; ++k) {
    if (samples >= least_to_validate(k)) return k;
  }
  return std::nullopt;
}

// For 12 samples this is 6, as five folds need 13. When no count works the usual number is
// returned all the same, so a result here does not mean that the samples suffice.
int32_t default_folds(int64_t samples) {
  return std::max(CVParams{}.folds, fewest_folds(samples).value_or(CVParams{}.folds));
}

// A count set in params is used as it is, even if too small for the samples;
// refuse_too_few_to_validate is the check for that.
int32_t folds_for(const Params& params, int64_t samples) {
  return folds_of(params).value_or(default_folds(samples));
}

namespace {

// Each fold trains on the samples outside it: more folds make each test part
// smaller and its training part larger, so too few samples for the folds set
// need more folds, not fewer, until even one test sample a fold leaves fewer
// than 10 to train on.
constexpr std::string_view kFoldNeedEn = ", because each fold needs at least 10 training samples and a test sample";
constexpr std::string_view kFoldNeedZh = "，因为每折至少需要 10 个训练样本和测试样本";

// What the samples need of the folds, as every step that counts them opens
// its warning or refusal.
std::string folds_needed_en(const std::string& n, const std::string& fewest) {
  // Ends without a full stop, because one caller continues the sentence and the other closes it.
  return "With " + n + " samples, the cross-validation of the last step needs at least " + fewest + " folds" +
         std::string(kFoldNeedEn);
}

std::string folds_needed_zh(const std::string& n, const std::string& fewest) {
  return "有 " + n + " 个样本时，最后一步的交叉验证至少需要 " + fewest + " 折" + std::string(kFoldNeedZh);
}

}  // namespace

void refuse_too_few_to_validate(int64_t samples, std::optional<int32_t> folds) {
  // 100 folds stand for the most lenient case, which needs 11 samples. Unknown folds therefore
  // refuse only 10 samples or fewer.
  const int64_t needed = folds ? least_to_validate(*folds) : least_to_validate(100);
  if (samples >= needed) return;
  const std::string n = std::to_string(samples), least = std::to_string(needed);
  const std::string k = folds ? std::to_string(*folds) : std::string();
  // Reached only with folds set, as unknown folds get here with too few samples for any count;
  // that is why k is never empty in this message. 12 samples with 5 folds are told to use at least
  // 6 folds or to reach 13 samples.
  if (const std::optional<int32_t> fewest = fewest_folds(samples)) {
    const std::string f = std::to_string(*fewest);
    throw_error(MORVEX_E_INVALID_INPUT,
                folds_needed_en(n, f) + "; with " + k + " folds it needs at least " + least + " samples. Use at least " +
                    f + " folds, or add samples.",
                folds_needed_zh(n, f) + "；" + k + " 折时至少需要 " + least + " 个样本。请至少使用 " + f +
                    " 折，或增加样本。");
  }
  const std::string any = std::to_string(least_to_validate(100));
  // The need for the chosen folds is added only where it exceeds the general minimum: 8 samples
  // with 5 folds hear of both 11 and 13, with 20 folds only of 11.
  const bool more = folds && needed > least_to_validate(100);
  throw_error(MORVEX_E_INVALID_INPUT,
              "With " + n + (samples == 1 ? " sample" : " samples") +
                  ", the cross-validation of the last step cannot run" + std::string(kFoldNeedEn) + ": it needs at least " +
                  any + " samples" + (more ? ", and " + least + " with " + k + " folds" : std::string()) +
                  ". Add samples.",
              "有 " + n + " 个样本时，最后一步的交叉验证无法进行" + std::string(kFoldNeedZh) + "：至少需要 " + any +
                  " 个样本" + (more ? "，" + k + " 折时需要 " + least + " 个" : std::string()) + "。请增加样本。");
}

void tell_folds_needed(int64_t samples, std::optional<int32_t> folds, Context& ctx) {
  if (folds) return;
  const std::optional<int32_t> fewest = fewest_folds(samples);
  // Warns for 11 to 19 samples only. From 20 on two folds are enough, and for 10 or fewer there is
  // no count to suggest.
  if (!fewest || *fewest <= 2) return;
  const std::string n = std::to_string(samples), k = std::to_string(*fewest);
  ctx.warn(folds_needed_en(n, k) + ".", folds_needed_zh(n, k) + "。");
}

void refuse_without_folds(const CVResult& cv) {
  // folds gathers every partition, so one computed fold in any of them lets the run go on.
  if (!cv.folds.empty()) return;
  throw_error(MORVEX_E_INVALID_INPUT,
              "No fold of the cross-validation could be computed, because each needs at least 10 training samples "
              "and a test sample. Add samples or use fewer folds.",
              "交叉验证没有一折能够计算，因为每折至少需要 10 个训练样本和测试样本。请增加样本或减少折数。");
}

// The template body lives in this source file, so each arithmetic type used elsewhere needs its
// instantiation here, or linking fails. The parameter list must follow the definition exactly.
#define MORVEX_GCF_CROSS_VALIDATE(A)                                                                            \
  template CVResult cross_validate<A>(const ModelData<A>&, std::span<const int64_t>, std::span<const double>, \
                                      std::span<const std::string>, const SelectParams&, const CVParams&,     \
                                      const std::vector<std::string>&, bool, Context&,                         \
                                      const std::vector<int64_t>*, double);
MORVEX_GCF_CROSS_VALIDATE(BuiltinArith)
MORVEX_GCF_CROSS_VALIDATE(RLinuxArith)
MORVEX_GCF_CROSS_VALIDATE(RArm64Arith)
#undef MORVEX_GCF_CROSS_VALIDATE

void report_cells_not_predicted(const std::vector<int64_t>& rows, size_t cells, Context& ctx) {
  if (rows.empty()) return;
  const std::string missing = std::to_string(rows.size()), total = std::to_string(cells),
                    named = spatial::record_numbers(rows);
  const std::string named_zh = spatial::record_numbers(rows, spatial::Language::zh);
  // Only the English text changes between singular and plural; the Chinese sentence serves both.
  const bool one = rows.size() == 1;
  ctx.warn(missing + " of " + total +
               (one ? " grid cells has a missing value of a model variable and is not predicted (grid row "
                    : " grid cells have a missing value of a model variable and are not predicted (grid rows ") +
               named + ").",
           "共 " + total + " 个格元中，有 " + missing + " 个缺少模型变量的值，未作预测（格网行 " + named_zh + "）。");
}

}  // namespace morvex::gcf
