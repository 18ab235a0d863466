// The forest's own threaded run: out-of-bag error and permutation importance
// against R's ranger on synthetic data, the same bits for the same thread
// count, failures on a thread, and the progress and verbose texts.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "learners/ranger_data.h"
#include "learners/ranger_forest.h"
#include "learners/ranger_forest_run_fixture.h"

namespace ranger {
namespace {

using morvex::forest::DataMorvex;
using namespace run_fixture;

const std::vector<double>& response(int which) {
  return which == 0 ? kY : (which == 1 ? kYBeta : kYPoisson);
}

std::unique_ptr<ForestRegression> makeForest(ForestOptions options, const std::vector<double>& y) {
  auto data = std::make_unique<DataMorvex>(kX, y, y.size(), 5);
  data->variableNames = {"x1", "x2", "x3", "x4", "x5"};
  auto forest = std::make_unique<ForestRegression>();
  forest->initWithData(std::move(data), options);
  // A steady clock that never moves: no progress line can depend on load.
  forest->progressClock = [] { return std::chrono::steady_clock::time_point{}; };
  return forest;
}

ForestOptions options(uint32_t seed, uint32_t threads, uint32_t trees = 100) {
  ForestOptions o;
  o.numTrees = trees;
  o.seed = seed;
  o.numThreads = threads;
  return o;
}

// R's seeds spread the error; a correct forest lies well inside four
// standard deviations of their mean, a wrong rule far outside.
::testing::AssertionResult within(const Spread& r, double value) {
  if (std::fabs(value - r.mean) <= 4 * r.sd) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << value << " outside R's " << r.mean << " +- 4 x " << r.sd;
}

class RangerRunOob : public ::testing::TestWithParam<const OobCase*> {};

TEST_P(RangerRunOob, OutOfBagErrorWithinRsSpread) {
  const OobCase& c = *GetParam();
  ForestOptions o = options(7, 4);
  o.splitRule = c.splitRule;
  o.numRandomSplits = c.numRandomSplits;
  auto forest = makeForest(o, response(c.response));
  forest->run(false, true);
  EXPECT_TRUE(within(c.oob, forest->overallPredictionError));
}

std::vector<const OobCase*> oobCases() {
  std::vector<const OobCase*> v;
  for (const OobCase& c : kOobCases) v.push_back(&c);
  return v;
}

INSTANTIATE_TEST_SUITE_P(R, RangerRunOob, ::testing::ValuesIn(oobCases()),
                         [](const ::testing::TestParamInfo<const OobCase*>& info) {
                           return std::string(info.param->name);
                         });

// Scaled importances have heavy tails over seeds, so the mean of five seeded
// forests is held to R's mean within two of R's standard deviations.
TEST(RangerRun, PermutationImportancesWithinRsSpread) {
  for (const ImportanceCase& c : kImportanceCases) {
    std::vector<double> mean(5, 0.0);
    for (uint32_t seed = 1; seed <= 5; ++seed) {
      ForestOptions o = options(seed, 4);
      o.importanceMode = c.mode;
      auto forest = makeForest(o, kY);
      forest->run(false, true);
      std::vector<double> values = forest->variableImportance;
      if (c.mode == 6) {
        ASSERT_EQ(forest->variableImportanceCasewise.size(), 300u * 5);
        for (uint64_t j = 0; j < 5; ++j) {
          double sum = 0;
          for (uint64_t s = 0; s < 300; ++s) sum += forest->variableImportanceCasewise[j * 300 + s];
          values[j] = sum / 300;
        }
      }
      for (uint64_t j = 0; j < 5; ++j) mean[j] += values[j] / 5;
    }
    for (uint64_t j = 0; j < 5; ++j) {
      const Spread& r = c.variables[j];
      EXPECT_LE(std::fabs(mean[j] - r.mean), 2 * r.sd) << "mode " << c.mode << " x" << j + 1 << ": " << mean[j];
    }
  }
}

struct Outcome {
  std::vector<std::vector<double>> splitValues;
  std::vector<std::vector<uint64_t>> splitVariables;
  double oob = 0;
  std::vector<double> importance;
};

Outcome runWith(uint32_t threads, uint32_t mode, uint32_t trees = 40) {
  ForestOptions o = options(5, threads, trees);
  o.importanceMode = mode;
  auto forest = makeForest(o, kY);
  forest->run(false, true);
  Outcome out;
  for (const auto& tree : forest->trees) {
    out.splitValues.push_back(tree->getSplitValues());
    out.splitVariables.push_back(tree->getSplitVariables());
  }
  out.oob = forest->overallPredictionError;
  out.importance = forest->variableImportance;
  return out;
}

TEST(ConcurrencyRangerRun, SameThreadsSameBitsAndOneAgainstEight) {
  for (uint32_t mode : {1u, 3u}) {
    const Outcome a = runWith(4, mode);
    const Outcome b = runWith(4, mode);
    EXPECT_EQ(a.splitValues, b.splitValues);
    EXPECT_EQ(a.oob, b.oob);
    EXPECT_EQ(a.importance, b.importance);

    const Outcome one = runWith(1, mode);
    const Outcome eight = runWith(8, mode);
    EXPECT_EQ(one.splitValues, eight.splitValues);
    EXPECT_EQ(one.splitVariables, eight.splitVariables);
    EXPECT_EQ(one.oob, eight.oob);
    ASSERT_EQ(one.importance.size(), eight.importance.size());
    // Only the order of the per-thread sums differs.
    for (size_t j = 0; j < one.importance.size(); ++j) {
      EXPECT_NEAR(one.importance[j], eight.importance[j], 1e-12 * std::fabs(one.importance[j])) << mode;
    }
  }
}

TEST(ConcurrencyRangerRun, MoreThreadsThanTreesAndNoVerboseOutput) {
  const Outcome few = runWith(8, 3, 3);
  EXPECT_EQ(few.splitValues.size(), 3u);
  EXPECT_EQ(few.splitValues, runWith(1, 3, 3).splitValues);
  EXPECT_TRUE(std::isfinite(few.oob));
  ForestOptions o = options(5, 2, 4);
  auto forest = makeForest(o, kY);
  ASSERT_EQ(forest->verboseOut, nullptr);
  forest->run(true, true);
  EXPECT_TRUE(std::isfinite(forest->overallPredictionError));

  // No trees: nothing to grow or wait for, and no error to measure.
  auto empty = makeForest(options(5, 4, 0), kY);
  empty->run(false, true);
  EXPECT_TRUE(empty->trees.empty());
  EXPECT_TRUE(std::isnan(empty->overallPredictionError));
}

TEST(ConcurrencyRangerRun, AFailingTreeJoinsEveryThreadAndRaisesItsError) {
  for (uint32_t threads : {1u, 4u}) {
    auto forest = makeForest(options(5, threads, 20), kY);
    std::atomic<int> grown{0};
    forest->beforeTreeGrows = [&](uint64_t tree) {
      if (tree == 6) throw std::runtime_error("tree 6 failed");
      ++grown;
    };
    try {
      forest->run(false, true);
      FAIL() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "tree 6 failed");
    }
    // Every other range ran to its end; the failed range stopped at its tree.
    EXPECT_GE(grown.load(), threads == 1 ? 6 : 15);
    EXPECT_EQ(forest->progress, 20u);
  }
}

TEST(RangerRun, VerboseTextsInOrder) {
  ForestOptions o = options(5, 2, 4);
  std::ostringstream out;
  o.verboseOut = &out;
  o.importanceMode = 3;
  auto forest = makeForest(o, kY);
  forest->run(true, true);
  EXPECT_EQ(out.str(),
            "Growing trees ..\nComputing prediction error ..\nComputing permutation variable importance ..\n");
  std::ostringstream quiet;
  ForestOptions q = options(5, 2, 4);
  q.verboseOut = &quiet;
  auto silent = makeForest(q, kY);
  silent->run(false, true);
  EXPECT_EQ(quiet.str(), "");
}

TEST(RangerRun, ProgressLineThroughAnInjectedClock) {
  ForestOptions o = options(5, 1, 4);
  std::ostringstream out;
  o.verboseOut = &out;
  auto forest = makeForest(o, kY);
  std::atomic<int> calls{0};
  // Every reading is 40 seconds after the previous one.
  forest->progressClock = [&] {
    return std::chrono::steady_clock::time_point{} + std::chrono::seconds(40 * calls++);
  };
  forest->progress = 0;
  // The clock is read under the progress lock, so each step below lands
  // while reportProgress waits. At 75% the remaining 40 seconds come out as
  // 39.99... and are cut to 39.
  std::thread helper([&] {
    for (int k = 1; k <= 4; ++k) {
      while (calls.load() < k) std::this_thread::yield();
      forest->advanceProgress(1);
    }
  });
  forest->reportProgress("Growing trees..", 4);
  helper.join();
  EXPECT_EQ(out.str(),
            "Growing trees.. Progress: 25%. Estimated remaining time: 2 minutes, 0 seconds.\n"
            "Growing trees.. Progress: 50%. Estimated remaining time: 1 minute, 20 seconds.\n"
            "Growing trees.. Progress: 75%. Estimated remaining time: 39 seconds.\n"
            "Growing trees.. Progress: 100%. Estimated remaining time: 0 seconds.\n");

  // Readings 10 seconds apart, the last 30 seconds after the start: nothing.
  std::ostringstream none;
  forest->verboseOut = &none;
  calls = 0;
  forest->progressClock = [&] {
    return std::chrono::steady_clock::time_point{} + std::chrono::seconds(10 * calls++);
  };
  forest->progress = 0;
  std::thread quick([&] {
    for (int k = 1; k <= 3; ++k) {
      while (calls.load() < k) std::this_thread::yield();
      forest->advanceProgress(1);
    }
  });
  forest->reportProgress("Predicting..", 3);
  quick.join();
  EXPECT_EQ(none.str(), "");
}

}  // namespace
}  // namespace ranger
