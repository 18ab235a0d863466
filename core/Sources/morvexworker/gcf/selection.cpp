/*
 * Selects variables by fitting forests to random subsets of spatial blocks and counting how often
 * each candidate ranks near the top. A task is a list of sample positions; it gets B subsamples of
 * whole blocks, and each subsample gets one forest. The forests write their top candidates into a
 * shared mark table, one row per subsample, and the frequencies are counted only after all of them
 * have finished. Sample positions index the responses, the block labels and data_rows, and
 * data_rows in turn gives the row in the model's columns.
 */
#include "gcf/selection.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string_view>
#include <unordered_map>

#include "core/error.h"
#include "gcf/arith.h"
#include "gcf/blocks.h"
#include "gcf/for_tasks.h"
#include "learners/ranger_importance.h"
#include "stats/rng.h"
#include "stats/sample.h"

namespace morvex::gcf {

namespace {

constexpr const char* kSelecting = "Selecting variables";

[[noreturn]] void throw_no_candidates(const std::string& label) {
  if (label == "GCF") {
    throw_error(MORVEX_E_INVALID_INPUT, "The catalogue lists no GCF (P or D) variables to select from.",
                "变量目录中没有可供选择的 GCF（P 或 D）变量。");
  }
  throw_error(MORVEX_E_INVALID_INPUT, "The catalogue lists no " + label + " variables to select from.",
              "变量目录中没有可供选择的 " + label + " 变量。");
}

// Whether a column holds one value at every sample of a task (NaN counts as
// one value too).
bool constant_at(std::span<const double> column, std::span<const int64_t> data_rows, std::span<const int64_t> task) {
  // An empty task counts as constant, so no candidate can be kept for it, and front() is never
  // called on an empty span.
  if (task.empty()) return true;
  const double first = column[static_cast<size_t>(data_rows[static_cast<size_t>(task.front())])];
  for (int64_t s : task) {
    const double v = column[static_cast<size_t>(data_rows[static_cast<size_t>(s)])];
    if (!(v == first || (std::isnan(v) && std::isnan(first)))) return false;
  }
  return true;
}

// The distinct keys in order of first appearance and each entry's key index.
template <class Key>
std::vector<int64_t> index_in_order(std::span<const Key> keys, std::vector<std::string_view>& distinct) {
  // The map and distinct hold views, not copies, so the strings behind keys must outlive distinct.
  // For keys b, a, b and an empty distinct, distinct becomes b, a and the returned index is 0, 1,
  // 0.
  std::unordered_map<std::string_view, int64_t> at;
  at.reserve(keys.size());
  std::vector<int64_t> index(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    auto [it, fresh] = at.try_emplace(std::string_view(keys[i]), static_cast<int64_t>(distinct.size()));
    if (fresh) distinct.push_back(it->first);
    index[i] = it->second;
  }
  return index;
}

}  // namespace

// Draws params.B subsets of the task's blocks without replacement and lists the task's samples
// that fall in each. The generator is seeded afresh on every call, so a task's draws do not depend
// on which tasks were handled before it.
SubsampleDraws draw_subsamples(std::span<const std::string> block_labels, std::span<const int64_t> task,
                               const SelectParams& params, Context& ctx) {
  // The task's label of each of its samples, then each sample's block index:
  // a subsample is then one pass over the task with a mark per drawn block.
  std::vector<std::string_view> task_labels;
  task_labels.reserve(task.size());
  for (int64_t s : task) task_labels.push_back(block_labels[static_cast<size_t>(s)]);
  std::vector<std::string_view> distinct;
  const std::vector<int64_t> block_of = index_in_order(std::span<const std::string_view>(task_labels), distinct);
  const int64_t N = static_cast<int64_t>(distinct.size());
  // The block count is rounded down: 10 blocks at a fraction of 0.63 give 6 per draw, while 3
  // blocks at 0.3 give 0 and end in the error below.
  const int64_t m = static_cast<int64_t>(std::floor(static_cast<double>(N) * params.frac));
  if (m < 1) {
    const std::string count = std::to_string(N);
    throw_error(MORVEX_E_INVALID_INPUT,
                "Too few spatial blocks (" + count + ") for the stability resampling — use a smaller block size.",
                "空间块太少（" + count + " 个），无法做稳定性重抽样——请减小块大小。");
  }
  SubsampleDraws out;
  out.blocks.assign(distinct.begin(), distinct.end());
  out.drawn.resize(static_cast<size_t>(params.B));
  out.rows.resize(static_cast<size_t>(params.B));
  // One generator state runs through all the draws, so draw b depends on those before it and the
  // loop has to stay sequential.
  r::RngState state;
  r::set_seed(state, params.seed);
  std::vector<uint8_t> in_draw(static_cast<size_t>(N), 0);
  for (int32_t b = 0; b < params.B; ++b) {
    ctx.check_cancelled();
    // sample(u, m) on the distinct labels: the drawn positions are the blocks.
    std::vector<int64_t> drawn = r::sample(state, static_cast<double>(N), m, false);
    for (int64_t& p : drawn) {
      // The sampled positions count from 1; they are shifted to index in_draw, and are stored in
      // out.drawn counting from 0.
      p -= 1;
      in_draw[static_cast<size_t>(p)] = 1;
    }
    std::vector<int64_t>& rows = out.rows[static_cast<size_t>(b)];
    for (size_t k = 0; k < task.size(); ++k) {
      // Rows follow the order of the task, not the order in which blocks were drawn. With blocks
      // 0, 1, 0 for the task's samples and only block 0 drawn, the first and third samples are
      // taken.
      if (in_draw[static_cast<size_t>(block_of[k])] != 0) rows.push_back(task[k]);
    }
    rows.shrink_to_fit();
    // Only the marks just set are cleared, which leaves in_draw all zero for the next draw. This
    // has to come before drawn is moved away.
    for (int64_t p : drawn) in_draw[static_cast<size_t>(p)] = 0;
    out.drawn[static_cast<size_t>(b)] = std::move(drawn);
  }
  return out;
}

// Returns one result per task, in the order of tasks. All subsamples are drawn before the first
// forest is fitted, so the random draws are the same whether or not the forests run in parallel.
template <class A>
std::vector<SelectionResult> select_many(const ModelData<A>& model, std::span<const int64_t> data_rows,
                                         std::span<const double> y, std::span<const std::string> block_labels,
                                         const std::vector<std::vector<int64_t>>& tasks, const SelectParams& params,
                                         bool parallel, Context& ctx, double progress_from, double progress_to) {
  const size_t p = model.features.size();
  std::vector<std::string> raw;
  std::vector<size_t> candidates;
  for (size_t j = 0; j < p; ++j) {
    // Variables of category "X" skip the ranking and are part of every task's final list; all
    // others have to earn their place.
    if (model.categories[j] == "X") {
      raw.push_back(model.features[j]);
    } else {
      candidates.push_back(j);
    }
  }
  if (candidates.empty()) {
    if (!params.all_left_out) throw_no_candidates(params.label);
    // Nothing to resample for: the raw covariates are the selection, and the
    // blocks are counted as a resampling would have drawn them.
    std::vector<SelectionResult> results(tasks.size());
    for (size_t t = 0; t < tasks.size(); ++t) {
      std::vector<std::string_view> labels, distinct;
      for (int64_t s : tasks[t]) labels.push_back(block_labels[static_cast<size_t>(s)]);
      // Only the number of distinct labels is wanted here, so the returned index is dropped.
      index_in_order(std::span<const std::string_view>(labels), distinct);
      results[t].raw = raw;
      results[t].variables = raw;
      results[t].n_blocks = static_cast<int64_t>(distinct.size());
      results[t].n_samples = static_cast<int64_t>(tasks[t].size());
      results[t].ktop = params.ktop;
    }
    ctx.progress(progress_to, kSelecting);
    return results;
  }
  const size_t nc = candidates.size();

  std::vector<SelectionResult> results(tasks.size());
  const int64_t B = params.B;
  // Item t * B + b is subsample b of task t.
  std::vector<std::vector<int64_t>> item_rows;
  item_rows.reserve(tasks.size() * static_cast<size_t>(B));
  for (size_t t = 0; t < tasks.size(); ++t) {
    SubsampleDraws draws = draw_subsamples(block_labels, tasks[t], params, ctx);
    // Appending task by task and draw by draw is what makes the t * B + b numbering hold.
    for (auto& rows : draws.rows) item_rows.push_back(std::move(rows));
    results[t].raw = raw;
    results[t].n_blocks = static_cast<int64_t>(draws.blocks.size());
    results[t].n_samples = static_cast<int64_t>(tasks[t].size());
    results[t].ktop = params.ktop;
  }

  const int64_t n = static_cast<int64_t>(item_rows.size());
  int64_t T = parallel ? ctx.threads : 1;
  if (T < 2) T = 1;
  // Threads left over by the items are shared among the forests: 8 threads and 3 items give each
  // forest 2, while 8 threads and 100 items give each 1. The inner max avoids a division by zero
  // when there are no items.
  const int32_t forest_threads =
      static_cast<int32_t>(std::max<int64_t>(1, T / std::max<int64_t>(1, std::min(T, n))));
  // The sort below needs a cut no larger than the number of candidates; the results keep the
  // requested ktop.
  const int32_t ktop = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(params.ktop), nc));
  // Each item writes only its own stretch of nc bytes, so parallel items need no lock. Packed bits
  // would break that, as neighbouring items could share a byte.
  std::vector<uint8_t> marks(static_cast<size_t>(n) * nc, 0);
  std::vector<std::span<const double>> columns(model.values.begin(), model.values.end());
  const std::function<bool()> should_stop = [&ctx] { return ctx.is_cancelled(); };
  // Every subsample of every task is a subset of the same samples: their
  // columns are sorted once, not once per forest.
  const forest::SortedColumns sorted(columns, data_rows);

  for_tasks(ctx, n, parallel, [&](int64_t i) {
    const std::vector<int64_t>& rows = item_rows[static_cast<size_t>(i)];
    std::vector<int64_t> at(rows.size());
    std::vector<double> response(rows.size());
    for (size_t r = 0; r < rows.size(); ++r) {
      const size_t s = static_cast<size_t>(rows[r]);
      // The forest's values come from model rows but its responses from sample positions. With
      // data_rows 40, 7, 12 and rows 0, 2, at becomes 40, 12.
      at[r] = data_rows[s];
      response[r] = y[s];
    }
    const std::vector<double> x = gather_rows(columns, at);
    // The forest sees all p columns, the "X" ones included, so candidates are scored in their
    // presence. Every forest has the same seed and differs through its subsample, so the order in
    // which items run plays no part. The sorted columns were built over data_rows, hence the index
    // takes sample positions rather than at.
    const std::vector<double> importance =
        forest::ranger_importance(x, response, static_cast<int64_t>(rows.size()), static_cast<int64_t>(p),
                                  params.select_trees, 0, params.seed, forest_threads, should_stop,
                                  sorted.index(rows));
    std::vector<double> score(nc);
    for (size_t c = 0; c < nc; ++c) {
      const double v = importance[candidates[c]];
      // A NaN would break the ordering the sort relies on; as 0 the candidate ranks with the
      // unused ones and is never marked.
      score[c] = std::isfinite(v) ? v : 0.0;
    }
    std::vector<uint32_t> order(nc);
    std::iota(order.begin(), order.end(), 0u);
    // A strict order (importance down, model order on ties), so the marked set
    // does not depend on the sort's algorithm.
    std::partial_sort(order.begin(), order.begin() + ktop, order.end(), [&](uint32_t a, uint32_t b) {
      return score[a] > score[b] || (score[a] == score[b] && a < b);
    });
    // A candidate the forest never split on (a constant one among them) says
    // nothing about the response: ranked among the top ktop it is not marked,
    // or a ktop of every candidate would select them all.
    uint8_t* row_marks = marks.data() + static_cast<size_t>(i) * nc;
    // With scores 0, 5, 2, 0 and ktop 3 the order starts 1, 2, 0, and only candidates 1 and 2 are
    // marked.
    for (int32_t k = 0; k < ktop; ++k) {
      const uint32_t c = order[static_cast<size_t>(k)];
      if (score[c] > 0) row_marks[c] = 1;
    }
    // i + 1 equals the number of finished items only when they run one after another, so a
    // parallel run reports once, after the loop.
    if (!parallel) {
      ctx.progress(progress_from + (progress_to - progress_from) * static_cast<double>(i + 1) / static_cast<double>(n),
                   kSelecting);
    }
  });
  if (parallel) ctx.progress(progress_to, kSelecting);

  std::vector<std::string> keys(nc);
  for (size_t c = 0; c < nc; ++c) {
    // The category is part of the key, so members of one group under categories P and D form two
    // groups. The group keys are views into this vector, which must stay unchanged while they are
    // in use.
    keys[c] = model.groups[candidates[c]] + " " + model.categories[candidates[c]];
  }
  std::vector<std::string_view> group_keys;
  const std::vector<int64_t> group_of = index_in_order(std::span<const std::string>(keys), group_keys);
  const size_t ng = group_keys.size();
  const double dB = static_cast<double>(B);
  auto by_frequency = [](const std::pair<std::string, double>& a, const std::pair<std::string, double>& b) {
    return a.second > b.second;
  };
  std::vector<int64_t> count(nc);
  std::vector<int64_t> group_count(ng);
  std::vector<uint8_t> hit(ng);
  for (size_t t = 0; t < tasks.size(); ++t) {
    SelectionResult& res = results[t];
    std::fill(count.begin(), count.end(), 0);
    std::fill(group_count.begin(), group_count.end(), 0);
    for (int64_t b = 0; b < B; ++b) {
      const uint8_t* row_marks = marks.data() + (t * static_cast<size_t>(B) + static_cast<size_t>(b)) * nc;
      std::fill(hit.begin(), hit.end(), 0);
      for (size_t c = 0; c < nc; ++c) {
        if (row_marks[c] == 0) continue;
        ++count[c];
        hit[static_cast<size_t>(group_of[c])] = 1;
      }
      // A group counts once per subsample however many members were marked. With B = 4, one member
      // marked in draws 0 and 1 and another in 1 and 2, each member has frequency 0.5 but the
      // group 0.75, so it passes a pi of 0.7 that neither member reaches alone.
      for (size_t g = 0; g < ng; ++g) group_count[g] += hit[g];
    }
    // The most frequent member of each group, the first one on ties; a
    // member constant at the task's samples is never kept, even with pi 0.
    std::vector<int64_t> best(ng, -1);
    for (size_t c = 0; c < nc; ++c) {
      if (constant_at(model.values[candidates[c]], data_rows, tasks[t])) continue;
      ++res.varying;
      int64_t& bst = best[static_cast<size_t>(group_of[c])];
      if (bst < 0 || count[c] > count[static_cast<size_t>(bst)]) bst = static_cast<int64_t>(c);
    }
    for (size_t g = 0; g < ng; ++g) {
      const double freq = static_cast<double>(group_count[g]) / dB;
      res.group_frequencies.emplace_back(std::string(group_keys[g]), freq);
      // The threshold is inclusive and tests the group's frequency, not the member's. At most one
      // member per group is selected, and the selected ones stand in order of the groups' first
      // appearance, as the sorting comes later.
      if (freq >= params.pi && best[g] >= 0) {
        res.selected.push_back(model.features[candidates[static_cast<size_t>(best[g])]]);
      }
    }
    for (size_t c = 0; c < nc; ++c) {
      res.frequencies.emplace_back(model.features[candidates[c]], static_cast<double>(count[c]) / dB);
    }
    // Both sorts are stable and compare frequencies alone, so ties keep the model order.
    std::stable_sort(res.frequencies.begin(), res.frequencies.end(), by_frequency);
    std::stable_sort(res.group_frequencies.begin(), res.group_frequencies.end(), by_frequency);
    res.variables = res.raw;
    res.variables.insert(res.variables.end(), res.selected.begin(), res.selected.end());
  }
  return results;
}

// Counts the candidates marked in at least one subsample.
size_t ranked_candidates(const SelectionResult& selection) {
  return static_cast<size_t>(std::count_if(selection.frequencies.begin(), selection.frequencies.end(),
                                           [](const auto& f) { return f.second > 0; }));
}

// True when something was kept although the subsamples together marked no more distinct candidates
// than a single one may. With ktop 10 and kept above 0, 8 ranked candidates give true and 11 give
// false. The test for a positive ktop comes before the cast to an unsigned type.
bool picked_none(const SelectionResult& selection, size_t kept) {
  const size_t ranked = ranked_candidates(selection);
  return kept > 0 && ranked > 0 && selection.ktop > 0 && ranked <= static_cast<size_t>(selection.ktop);
}

template <class A>
SelectionResult select_once(const ModelData<A>& model, std::span<const int64_t> data_rows,
                            std::span<const double> y, std::span<const std::string> block_labels,
                            std::vector<int64_t> rows, const SelectParams& params, bool parallel, Context& ctx,
                            double progress_from, double progress_to) {
  std::vector<std::vector<int64_t>> tasks;
  tasks.push_back(std::move(rows));
  // The single result is moved out before the temporary vector holding it is destroyed at the end
  // of the statement.
  return std::move(select_many(model, data_rows, y, block_labels, tasks, params, parallel, ctx, progress_from,
                               progress_to)
                       .front());
}

// Instantiates both templates together, so a new arithmetic type takes one added line below.
#define MORVEX_GCF_SELECTION(A)                                                                                  \
  template std::vector<SelectionResult> select_many<A>(                                                          \
      const ModelData<A>&, std::span<const int64_t>, std::span<const double>, std::span<const std::string>,    \
      const std::vector<std::vector<int64_t>>&, const SelectParams&, bool, Context&, double, double);           \
  template SelectionResult select_once<A>(const ModelData<A>&, std::span<const int64_t>, std::span<const double>, \
                                          std::span<const std::string>, std::vector<int64_t>,                  \
                                          const SelectParams&, bool, Context&, double, double);
MORVEX_GCF_SELECTION(BuiltinArith)
MORVEX_GCF_SELECTION(RLinuxArith)
MORVEX_GCF_SELECTION(RArm64Arith)
#undef MORVEX_GCF_SELECTION

}  // namespace morvex::gcf
