#pragma once
// Stability selection: for each task (a list of sample positions), B subsamples
// of its spatial blocks, a ranger forest on each, the ktop candidates of
// highest importance marked per subsample, and selection frequencies per
// candidate and per group (catalogue group and category). Every draw is made on
// the calling thread before any forest, and each task re-seeds the draws, so a
// result does not depend on threads, timing or the other tasks of the call.
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/context.h"
#include "gcf/learner_params.h"
#include "gcf/model_data.h"

namespace morvex::gcf {

struct SelectionResult {
  std::vector<std::string> variables;  // raw, then selected
  std::vector<std::string> raw;
  std::vector<std::string> selected;
  // Highest first; equal frequencies keep model order (group keys: first appearance).
  std::vector<std::pair<std::string, double>> frequencies;
  std::vector<std::pair<std::string, double>> group_frequencies;
  int64_t n_blocks = 0;
  int64_t n_samples = 0;
  // The ktop of the call: at least the number of candidates, it marks every
  // candidate of positive importance in every subsample.
  int32_t ktop = 0;
  // Candidates that vary at the samples: a constant one is never marked, so
  // a ktop at or above this count marks every candidate that can be.
  int64_t varying = 0;
};

// The candidates that ranked among the top in some resample: the one count
// every note, table and figure of a top count that ranks none apart gives,
// read from the frequencies the selection table writes.
size_t ranked_candidates(const SelectionResult& selection);

// A top count not below the candidates that rank marks, in each resample,
// every one the forest split on: the resamples rank none above another, and
// the `kept` variables are no pick of theirs. Every table and figure of the
// selection asks this one rule.
bool picked_none(const SelectionResult& selection, size_t kept);

// Sample position s has its predictors in data row data_rows[s], response y[s]
// and block block_labels[s]. With parallel false the subsamples run in order
// and report progress after each; with it true they share the pool.
template <class A>
std::vector<SelectionResult> select_many(const ModelData<A>& model, std::span<const int64_t> data_rows,
                                         std::span<const double> y, std::span<const std::string> block_labels,
                                         const std::vector<std::vector<int64_t>>& tasks, const SelectParams& params,
                                         bool parallel, Context& ctx, double progress_from, double progress_to);

template <class A>
SelectionResult select_once(const ModelData<A>& model, std::span<const int64_t> data_rows,
                            std::span<const double> y, std::span<const std::string> block_labels,
                            std::vector<int64_t> rows, const SelectParams& params, bool parallel, Context& ctx,
                            double progress_from, double progress_to);

// The subsamples of one task as select_many draws them.
struct SubsampleDraws {
  std::vector<std::string> blocks;          // distinct labels, first appearance
  std::vector<std::vector<int64_t>> drawn;  // B lists of block indices, draw order
  std::vector<std::vector<int64_t>> rows;   // B lists of the task's positions in drawn blocks, task order
};

// Raises the too-few-blocks error when floor(blocks * frac) < 1.
SubsampleDraws draw_subsamples(std::span<const std::string> block_labels, std::span<const int64_t> task,
                               const SelectParams& params, Context& ctx);

}  // namespace morvex::gcf
