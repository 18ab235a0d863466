/*
 * Every public overload ends in checked_fit, which refuses bad input before fit copies the data
 * and sets up the forest. fit prepares all trees on the calling thread, then that thread and any
 * helpers claim tree numbers from one atomic counter. Decreases meet in TreeOrderSum, while
 * failures and stop requests meet in Growth. The sums are read only after all helpers have joined
 * and neither a failure nor a stop was recorded.
 */
#include "learners/ranger_importance.h"

#include <atomic>
#include <cmath>
#include <exception>
#include <limits>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "core/error.h"
#include "core/params.h"

namespace morvex::forest {

OrderedForest::~OrderedForest() = default;

namespace {

using ImportanceList = std::vector<std::pair<uint64_t, double>>;

// The decreases of the finished trees, added in tree order as soon as every
// earlier tree is done: the bits are those of a sum after all trees, and a
// list is freed once it is added.
class TreeOrderSum {
 public:
  TreeOrderSum(uint64_t trees, uint64_t p) : lists_(trees), done_(trees, false), sums_(p, 0.0) {}
  // Takes no lock: lists_ never changes size, one thread claims each tree, and finished() reads a
  // list only after its owner has marked it done under the mutex.
  ImportanceList& list(uint64_t tree) { return lists_[tree]; }
  // The call that closes a gap also adds the trees waiting behind it. If trees finish as 2, 0, 1,
  // then 2 waits, 0 is added at once, and the call for 1 adds 1 and then 2, leaving next_ at 3.
  void finished(uint64_t tree) {
    std::lock_guard<std::mutex> lock(mutex_);
    // vector<bool> packs its flags into shared words, so even writes for different trees need the
    // lock.
    done_[tree] = true;
    while (next_ < done_.size() && done_[next_]) {
      for (const auto& [variable, decrease] : lists_[next_]) sums_[variable] += decrease;
      // Swapping with an empty list releases the memory; clear() would keep the capacity.
      ImportanceList().swap(lists_[next_]);
      ++next_;
    }
  }
  const std::vector<double>& sums() const { return sums_; }

 private:
  std::mutex mutex_;
  std::vector<ImportanceList> lists_;
  std::vector<bool> done_;
  uint64_t next_ = 0;
  std::vector<double> sums_;
};

// State shared by the growth threads. The first failure is kept and later ones are dropped.
// Setting stop keeps threads from claiming more trees, but a tree already growing runs to its end.
struct Growth {
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> next{0};
  std::mutex failure_lock;
  std::exception_ptr failure;
  void fail(std::exception_ptr e) {
    std::lock_guard<std::mutex> lock(failure_lock);
    if (!failure) failure = e;
    stop.store(true);
  }
};

std::vector<double> fit(std::span<const double> x, std::span<const double> y, int64_t n, int64_t p,
                        int32_t numTrees, int32_t mtry, int32_t seed, int32_t threads,
                        const std::function<bool()>& should_stop, const RangerHooks& hooks, ValueIndex* index) {
  auto data = std::make_unique<DataMorvex>(std::vector<double>(x.begin(), x.end()),
                                           std::vector<double>(y.begin(), y.end()), static_cast<uint64_t>(n),
                                           static_cast<uint64_t>(p));
  // The index's contents are handed over, so the caller must not use them afterwards.
  if (index != nullptr) data->adoptValueIndex(std::move(index->codes), std::move(index->unique));
  OrderedForest forest;
  std::ostringstream verbose;
  ranger::ForestOptions options;
  options.mtry = static_cast<uint32_t>(mtry);
  options.numTrees = static_cast<uint32_t>(numTrees);
  options.verboseOut = &verbose;
  options.seed = static_cast<uint32_t>(seed);
  // The parallel work is done by the threads started below, not by the forest itself.
  options.numThreads = 1;
  options.importanceMode = 1;
  options.splitRule = 1;
  forest.initWithData(std::move(data), options);

  forest.trees.reserve(forest.numTrees);
  for (uint64_t i = 0; i < forest.numTrees; ++i) forest.trees.push_back(std::make_unique<ranger::TreeRegression>());
  const std::vector<double>* no_weights = &forest.splitSelectWeights[0];
  const std::vector<uint64_t>* no_inbag = &forest.manualInbag[0];
  // Seeds depend on the tree number and not on the thread, so it does not matter which thread
  // grows a tree.
  for (uint64_t i = 0; i < forest.numTrees; ++i) {
    forest.trees[i]->init(forest.data.get(), forest.mtry, forest.numSamples, forest.treeSeed(i),
                          &forest.alwaysSplitVariables, no_weights, forest.importanceMode, &forest.minNodeSize,
                          &forest.minBucket, forest.withReplacement, forest.memorySaving, forest.splitRule,
                          &forest.caseWeights, no_inbag, forest.keepInbag, &forest.sampleFraction, forest.alpha,
                          forest.minprop, forest.poissonTau, forest.holdout, forest.numRandomSplits, forest.maxDepth,
                          &forest.regularizationFactors, forest.regularizationUseDepth, &forest.variablesUsed,
                          forest.saveNodeStats);
  }
  forest.variableImportance.assign(static_cast<size_t>(p), 0.0);
  TreeOrderSum sum(forest.numTrees, static_cast<uint64_t>(p));
  Growth growth;

  auto loop = [&] {
    std::vector<double> scratch(static_cast<size_t>(p), 0.0);
    while (true) {
      if (growth.stop.load()) return;
      // Asked before each claim, by every growth thread and possibly at the same time, so the
      // callback must tolerate concurrent calls.
      if (should_stop && should_stop()) {
        growth.stop.store(true);
        return;
      }
      // Each number is handed out once. The counter may run past numTrees, since each thread that
      // finds no tree left has still raised it.
      const uint64_t i = growth.next.fetch_add(1);
      if (i >= forest.numTrees) return;
      try {
        if (hooks.before_tree) hooks.before_tree(i);
        ranger::Tree& tree = *forest.trees[i];
        // Must be set before grow(), so that the decreases land in this tree's own list.
        tree.importanceList = &sum.list(i);
        tree.grow(&scratch);
        tree.importanceList = nullptr;
        // The driver never reads a grown tree again.
        forest.trees[i].reset();
        // Only after grow() has returned, because the list may be added and freed within this
        // call.
        sum.finished(i);
      } catch (...) {
        // An exception leaving a std::thread would terminate the process, so it is stored here and
        // rethrown by the calling thread after the joins.
        growth.fail(std::current_exception());
        return;
      }
    }
  };

  // The calling thread counts as one: 8 threads for 3 trees give a count of 3, so two helpers
  // start.
  const int64_t count = std::min<int64_t>(threads, numTrees);
  std::vector<std::thread> started;
  for (int64_t t = 1; t < count; ++t) {
    try {
      if (hooks.before_thread_start) hooks.before_thread_start(static_cast<int32_t>(t));
      started.emplace_back(loop);
    } catch (...) {
      // A thread that cannot start stops the others; they are joined below.
      growth.fail(std::current_exception());
      break;
    }
  }
  loop();
  // Must come before any throw or return: the helpers use this function's locals by reference, and
  // destroying a joinable std::thread terminates the process.
  for (std::thread& t : started) t.join();
  // Tested before stop, because fail() sets stop too and a failure would otherwise be reported as
  // a cancellation.
  if (growth.failure) std::rethrow_exception(growth.failure);
  if (growth.stop.load()) throw Cancelled();

  for (size_t j = 0; j < static_cast<size_t>(p); ++j) forest.variableImportance[j] += sum.sums()[j];
  for (double& v : forest.variableImportance) v /= static_cast<double>(numTrees);
  return forest.variableImportance;
}

std::vector<double> checked_fit(std::span<const double> x, std::span<const double> y, int64_t n, int64_t p,
                                int32_t numTrees, int32_t mtry, int32_t seed, int32_t threads,
                                const std::function<bool()>& should_stop, const RangerHooks& hooks, ValueIndex* index) {
  // The division tests that n * p fits in int64_t before the product is formed; p <= 0 has already
  // ended the condition by then.
  if (n <= 0 || p <= 0 || (p != 0 && n > std::numeric_limits<int64_t>::max() / p) ||
      static_cast<uint64_t>(x.size()) != static_cast<uint64_t>(n * p) ||
      static_cast<uint64_t>(y.size()) != static_cast<uint64_t>(n)) {
    throw_error(MORVEX_E_INVALID_INPUT, "ranger: the data matrix does not match its dimensions.",
                "ranger：数据矩阵与其维数不符。");
  }
  // mtry 0 is let through. A negative one must not be, as fit casts it to unsigned and -1 would
  // become 4294967295.
  if (numTrees <= 0 || mtry < 0 || seed == 0 || threads <= 0) {
    throw_error(MORVEX_E_INVALID_PARAMS, "ranger: invalid number of trees, mtry, seed or threads.",
                "ranger：树数、mtry、种子或线程数无效。");
  }
  // The trees are grown without the missing-value branches: a NaN predictor
  // value is counted on one side by the split search and sent to the other
  // by the partition, which can leave a child as large as its parent and
  // split it for ever. R's ranger refuses missing data too.
  for (int64_t j = 0; j < p; ++j) {
    for (int64_t i = 0; i < n; ++i) {
      // x is stored column by column: with n = 300, row 17 of column 2 is at 617 and is reported
      // as x3.
      if (std::isnan(x[static_cast<size_t>(j * n + i)])) {
        const std::string name = "x" + std::to_string(j + 1);
        throw_error(MORVEX_E_INVALID_INPUT, "ranger: predictor '" + name + "' has missing values.",
                    "ranger：解释变量" + quoted_zh(name) + "含有缺失值。");
      }
    }
  }
  for (double v : y) {
    if (std::isnan(v)) {
      throw_error(MORVEX_E_INVALID_INPUT, "ranger: the response has missing values.", "ranger：响应变量含有缺失值。");
    }
  }
  // codes holds one entry per cell of x, unique one per predictor.
  if (index != nullptr && (index->codes.size() != x.size() || index->unique.size() != static_cast<size_t>(p))) {
    throw_error(MORVEX_E_INTERNAL, "ranger: the value index does not match the data matrix.",
                "ranger：取值索引与数据矩阵不符。");
  }
  try {
    return fit(x, y, n, p, numTrees, mtry, seed, threads, should_stop, hooks, index);
  } catch (const Error&) {
    // Keeps the code and both texts of an Error, a cancellation included; the handler below would
    // turn them into an internal error.
    throw;
  } catch (const std::exception& e) {
    throw_error(MORVEX_E_INTERNAL, std::string("ranger: ") + e.what(), std::string("ranger:") + e.what());
  }
}

}  // namespace

std::vector<double> ranger_importance(std::span<const double> x, std::span<const double> y, int64_t n, int64_t p,
                                      int32_t numTrees, int32_t mtry, int32_t seed, int32_t threads,
                                      const std::function<bool()>& should_stop, const RangerHooks& hooks) {
  return checked_fit(x, y, n, p, numTrees, mtry, seed, threads, should_stop, hooks, nullptr);
}

std::vector<double> ranger_importance(std::span<const double> x, std::span<const double> y, int64_t n, int64_t p,
                                      int32_t numTrees, int32_t mtry, int32_t seed, int32_t threads,
                                      const std::function<bool()>& should_stop, ValueIndex index) {
  // index is this call's own parameter, so its address stays valid until the forest is done.
  return checked_fit(x, y, n, p, numTrees, mtry, seed, threads, should_stop, RangerHooks{}, &index);
}

std::vector<double> ranger_importance(std::span<const double> x, std::span<const double> y, int64_t n, int64_t p,
                                      int32_t numTrees, int32_t mtry, int32_t seed, int32_t threads,
                                      const std::function<bool()>& should_stop) {
  return ranger_importance(x, y, n, p, numTrees, mtry, seed, threads, should_stop, RangerHooks{});
}

}  // namespace morvex::forest
