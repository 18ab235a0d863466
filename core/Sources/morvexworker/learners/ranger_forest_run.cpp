// The forest's own threaded run: growing, prediction, out-of-bag error and
// permutation importance over fixed ranges of trees, one per thread, while the
// calling thread waits and reports progress.
#include <cmath>
#include <ostream>
#include <thread>

#include "learners/ranger_forest.h"
#include "learners/ranger_utility.h"

namespace ranger {

// Prediction mode ends after predict(). Otherwise growing comes first, because the error and
// permutation steps both work on the grown trees. Modes 1 and 5 have no step here, since grow()
// gathers their importance itself. An exception from one step skips those after it.
void Forest::run(bool verbose, bool computeOobError) {
  const auto say = [&](const char* text) {
    if (verbose && verboseOut != nullptr) *verboseOut << text << '\n';
  };
  if (predictionMode) {
    say("Predicting ..");
    predict();
    return;
  }
  say("Growing trees ..");
  grow();
  say("Computing prediction error ..");
  if (computeOobError) evaluateOob();
  if (importanceMode == 2 || importanceMode == 3 || importanceMode == 4 || importanceMode == 6) {
    say("Computing permutation variable importance ..");
    measurePermutationImportance();
  }
}

// Keeps the ranges grow() has cut, and cuts them here when predict() runs without a grow() before
// it. With no trees they stay empty, which rangeOf turns into no work.
void Forest::ensureThreadRanges() {
  if (threadRanges.empty() && numTrees > 0) splitEvenly(threadRanges, 0, numTrees - 1, numThreads);
}

// Changing progress under the mutex keeps reportProgress from missing the change between its test
// and its wait. One notification is enough, as only the calling thread waits.
void Forest::advanceProgress(uint64_t items) {
  {
    std::lock_guard<std::mutex> lock(progressMutex);
    progress += items;
  }
  progressCondition.notify_one();
}

// Keeps the first failure and drops later ones. The lock ends with this call, which matters
// because the thread bodies go on to advanceProgress, and that takes the same non-recursive mutex.
void Forest::recordFailure(std::exception_ptr failure) {
  std::lock_guard<std::mutex> lock(progressMutex);
  if (!threadFailure) threadFailure = failure;
}

namespace {

// The work items of thread t's range, or none when the range is absent.
std::pair<uint64_t, uint64_t> rangeOf(const std::vector<uint32_t>& ranges, uint32_t t) {
  // A range needs both boundaries, t and t + 1. With boundaries {0, 1, 2, 3} and eight threads, t
  // = 2 gets [2, 3), while t = 3 finds size 4 <= 4 and gets an empty range.
  if (ranges.size() <= static_cast<size_t>(t) + 1) return {0, 0};
  return {ranges[t], ranges[t + 1]};
}

}  // namespace

void Forest::growTreeRange(uint32_t thread, std::vector<double>* importance) {
  const auto [first, end] = rangeOf(threadRanges, thread);
  for (uint64_t i = first; i < end; ++i) {
    // An exception that left a thread body would end the process through std::terminate, so it is
    // stored here for the calling thread to raise.
    try {
      if (beforeTreeGrows) beforeTreeGrows(i);
      trees[i]->grow(importance);
    } catch (...) {
      recordFailure(std::current_exception());
      // Counts the failing tree and those behind it in one step. A range [10, 20) that fails at 13
      // has counted 3 and adds 7, so the total still reaches maxProgress.
      advanceProgress(end - i);
      return;
    }
    advanceProgress(1);
  }
}

void Forest::predictTreeRange(uint32_t thread, const Data* predictionData, bool oobOnly) {
  const auto [first, end] = rangeOf(threadRanges, thread);
  for (uint64_t i = first; i < end; ++i) {
    try {
      trees[i]->predict(predictionData, oobOnly);
    } catch (...) {
      recordFailure(std::current_exception());
      advanceProgress(end - i);
      return;
    }
    advanceProgress(1);
  }
}

void Forest::aggregatePredictionsInThread(uint32_t thread) {
  std::vector<uint32_t> ranges;
  // These ranges cut samples, so threadRanges, which cuts trees, does not serve here. Each thread
  // works out the same boundaries and takes its own slice.
  if (numSamples > 0) splitEvenly(ranges, 0, numSamples - 1, numThreads);
  const auto [first, end] = rangeOf(ranges, thread);
  for (uint64_t s = first; s < end; ++s) {
    try {
      combineTreePredictions(s);
    } catch (...) {
      recordFailure(std::current_exception());
      advanceProgress(end - s);
      return;
    }
    advanceProgress(1);
  }
}

void Forest::permutationImportanceInThread(uint32_t thread, std::vector<double>* importance,
                                           std::vector<double>* variance, std::vector<double>* casewise) {
  const auto [first, end] = rangeOf(threadRanges, thread);
  for (uint64_t i = first; i < end; ++i) {
    try {
      trees[i]->accumulatePermutationImportance(*importance, *variance, *casewise);
    } catch (...) {
      recordFailure(std::current_exception());
      advanceProgress(end - i);
      return;
    }
    advanceProgress(1);
  }
}

void Forest::reportProgress(const std::string& operation, uint64_t maxProgress) {
  using std::chrono::duration_cast;
  using std::chrono::seconds;
  std::unique_lock<std::mutex> lock(progressMutex);
  const auto start = progressClock();
  auto lastReport = start;
  // Returns at once when maxProgress is 0. A spurious wakeup merely repeats the test. The clock is
  // read only after a wakeup, so one long item can delay a line well past 31 seconds.
  while (progress < maxProgress) {
    progressCondition.wait(lock);
    const auto now = progressClock();
    if (progress > 0 && now - lastReport >= seconds(31)) {
      const double r = static_cast<double>(progress) / static_cast<double>(maxProgress);
      const double elapsed = static_cast<double>(duration_cast<seconds>(now - start).count());
      // Assumes the remaining items take as long as the finished ones: 25% after 40 seconds gives
      // (4 - 1) * 40 = 120 seconds. The test for progress > 0 keeps 1 / r finite.
      const auto remaining = static_cast<uint32_t>((1 / r - 1) * elapsed);
      if (verboseOut != nullptr) {
        *verboseOut << operation << " Progress: " << static_cast<int64_t>(std::round(100 * r))
                    << "%. Estimated remaining time: " << formatDuration(remaining) << "." << '\n';
      }
      lastReport = now;
    }
  }
}

namespace {

// Starts the threads, waits in reportProgress, joins every thread and raises
// the first failure of any of them.
template <class Start>
void runAndReport(Forest& forest, std::vector<std::thread>& threads, std::exception_ptr& failure,
                  const std::string& operation, uint64_t items, Start start) {
  std::exception_ptr startFailure;
  // Needs at least one thread when items is above 0, because only the threads advance progress and
  // end the wait below.
  for (uint32_t t = 0; t < forest.numThreads; ++t) {
    try {
      threads.emplace_back(start, t);
    } catch (...) {
      startFailure = std::current_exception();
      break;
    }
  }
  // Destroying a joinable std::thread calls std::terminate, and the running threads use the
  // caller's locals by reference, so they are joined before the exception leaves. They finish
  // their ranges first.
  if (startFailure) {
    for (std::thread& thread : threads) thread.join();
    std::rethrow_exception(startFailure);
  }
  try {
    forest.reportProgress(operation, items);
  } catch (...) {
    // Unwinding out of reportProgress has released the progress lock by now. The threads need that
    // lock to finish, so joining while holding it would deadlock.
    for (std::thread& thread : threads) thread.join();
    throw;
  }
  for (std::thread& thread : threads) thread.join();
  // Read without the lock, since the joins make the threads' writes visible. It is a reference
  // because the threads set it after this call has begun.
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

void Forest::grow() {
  // Without trees there is no range to cut (end would wrap below 0).
  if (numTrees > 0) splitEvenly(threadRanges, 0, numTrees - 1, numThreads);
  createTrees();
  // Seeds are handed out on the calling thread in tree order before any thread starts, so they do
  // not depend on how trees are shared out.
  for (uint64_t i = 0; i < numTrees; ++i) {
    // Either one entry per tree or a single entry shared by all of them. The outer vector must
    // hold at least one element, even if that element is empty.
    const std::vector<double>* weights = &splitSelectWeights[splitSelectWeights.size() > 1 ? i : 0];
    const std::vector<uint64_t>* inbag = &manualInbag[manualInbag.size() > 1 ? i : 0];
    trees[i]->init(data.get(), mtry, numSamples, treeSeed(i), &alwaysSplitVariables, weights, importanceMode,
                   &minNodeSize, &minBucket, withReplacement, memorySaving, splitRule, &caseWeights, inbag,
                   keepInbag, &sampleFraction, alpha, minprop, poissonTau, holdout, numRandomSplits, maxDepth,
                   &regularizationFactors, regularizationUseDepth, &variablesUsed, saveNodeStats);
  }
  variableImportance.resize(numVariables, 0.0);
  progress = 0;
  const bool impurity = importanceMode == 1 || importanceMode == 5;
  // Each thread adds to an array of its own, so the sums need no lock. Outside modes 1 and 5 the
  // arrays stay empty.
  std::vector<std::vector<double>> arrays(numThreads);
  for (auto& a : arrays) {
    if (impurity) a.assign(numVariables, 0.0);
  }
  std::vector<std::thread> threads;
  threadFailure = nullptr;
  runAndReport(*this, threads, threadFailure, "Growing trees..", numTrees,
               [&](uint32_t t) { growTreeRange(t, &arrays[t]); });
  if (impurity) {
    variableImportance.resize(numVariables, 0.0);
    for (const auto& a : arrays) {
      for (uint64_t j = 0; j < numVariables; ++j) variableImportance[j] += a[j];
    }
    arrays.clear();
    for (double& v : variableImportance) v /= static_cast<double>(numTrees);
  }
}

void Forest::predict() {
  ensureThreadRanges();
  progress = 0;
  {
    std::vector<std::thread> threads;
    threadFailure = nullptr;
    runAndReport(*this, threads, threadFailure, "Predicting..", numTrees,
                 [&](uint32_t t) { predictTreeRange(t, data.get(), false); });
  }
  reservePredictions();
  // No thread is running here, so no lock is taken. Without the reset the count left by the trees
  // could end the second wait early and lose its progress lines.
  progress = 0;
  std::vector<std::thread> threads;
  threadFailure = nullptr;
  runAndReport(*this, threads, threadFailure, "Aggregating predictions..", numSamples,
               [&](uint32_t t) { aggregatePredictionsInThread(t); });
}

void Forest::evaluateOob() {
  ensureThreadRanges();
  progress = 0;
  std::vector<std::thread> threads;
  threadFailure = nullptr;
  runAndReport(*this, threads, threadFailure, "Computing prediction error..", numTrees,
               [&](uint32_t t) { predictTreeRange(t, data.get(), true); });
  // Reached only if every tree predicted, as runAndReport raises a failure first.
  measureOobError();
}

void Forest::measurePermutationImportance() {
  ensureThreadRanges();
  progress = 0;
  const bool withVariance = importanceMode == 2 || importanceMode == 4;
  const bool casewise = importanceMode == 6;
  std::vector<std::vector<double>> importances(numThreads, std::vector<double>(numVariables, 0.0));
  std::vector<std::vector<double>> variances(numThreads);
  std::vector<std::vector<double>> casewises(numThreads);
  for (uint32_t t = 0; t < numThreads; ++t) {
    if (withVariance) variances[t].assign(numVariables, 0.0);
    // Every thread holds a full sample-by-variable table: 4 threads, 300 samples and 5 variables
    // take 6000 doubles.
    if (casewise) casewises[t].assign(numSamples * numVariables, 0.0);
  }
  std::vector<std::thread> threads;
  threadFailure = nullptr;
  runAndReport(*this, threads, threadFailure, "Computing permutation importance..", numTrees, [&](uint32_t t) {
    permutationImportanceInThread(t, &importances[t], &variances[t], &casewises[t]);
  });

  variableImportance.resize(numVariables, 0.0);
  std::vector<double> variance(numVariables, 0.0);
  for (uint32_t t = 0; t < numThreads; ++t) {
    for (uint64_t j = 0; j < numVariables; ++j) {
      variableImportance[j] += importances[t][j];
      if (withVariance) variance[j] += variances[t][j];
    }
  }
  if (casewise) {
    variableImportanceCasewise.resize(numSamples * numVariables, 0.0);
    for (uint32_t t = 0; t < numThreads; ++t) {
      for (uint64_t k = 0; k < numSamples * numVariables; ++k) variableImportanceCasewise[k] += casewises[t][k];
    }
  }
  // Hides the member of the same name for the rest of this method.
  const double trees = static_cast<double>(numTrees);
  for (uint64_t j = 0; j < numVariables; ++j) {
    variableImportance[j] /= trees;
    if (withVariance && variance[j] != 0) {
      // Divides the mean by its standard error, and so needs the mean from the line above. With 4
      // trees, an importance sum of 8 and a variance sum of 20, the mean is 2, v is 20 / 4 - 4 =
      // 1, and the result is 2 / sqrt(1 / 4) = 4.
      const double v = variance[j] / trees - variableImportance[j] * variableImportance[j];
      variableImportance[j] /= std::sqrt(v / trees);
    }
  }
  if (casewise) {
    for (double& v : variableImportanceCasewise) v /= trees;
  }
}

}  // namespace ranger
