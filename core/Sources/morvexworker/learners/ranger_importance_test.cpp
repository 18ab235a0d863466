// The importance driver: bit-identical for any thread count, its refusals,
// stopping, failing trees, and agreement with R's ranger as a statistical oracle.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <numbers>
#include <numeric>
#include <stdexcept>
#include <system_error>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/error_testing.h"
#include "core/thread_pool.h"
#include "learners/ranger_importance.h"
#include "learners/ranger_importance_fixture.h"
#include "stats/rng.h"

namespace morvex::forest {
namespace {

struct Friedman {
  std::vector<double> x, y;
  int64_t n;
};

// set.seed(1); x <- matrix(runif(n * 10), n); y <- 10 sin(pi x1 x2) + 20 (x3 - 0.5)^2 + 10 x4 + 5 x5 + rnorm(n)
Friedman friedman(int64_t n) {
  morvex::r::RngState s;
  morvex::r::set_seed(s, 1);
  Friedman d{morvex::r::runif(s, n * 10, 0, 1), {}, n};
  const std::vector<double> noise = morvex::r::rnorm(s, n, 0, 1);
  for (int64_t i = 0; i < n; ++i) {
    const auto c = [&](int j) { return d.x[static_cast<size_t>(j * n + i)]; };
    d.y.push_back(10 * std::sin(std::numbers::pi * c(0) * c(1)) + 20 * (c(2) - 0.5) * (c(2) - 0.5) + 10 * c(3) +
                  5 * c(4) + noise[static_cast<size_t>(i)]);
  }
  return d;
}

const Friedman& friedman_300() {
  static const Friedman d = friedman(300);
  return d;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

TEST(RangerImportance, BitIdenticalForAnyThreadCount) {
  const Friedman& d = friedman_300();
  const std::vector<double> one = ranger_importance(d.x, d.y, d.n, 10, 40, 3, 17, 1, {});
  for (int32_t threads : {2, 8, 64}) {
    EXPECT_TRUE(same_bits(one, ranger_importance(d.x, d.y, d.n, 10, 40, 3, 17, threads, {}))) << threads;
  }
  EXPECT_FALSE(same_bits(one, ranger_importance(d.x, d.y, d.n, 10, 40, 3, 18, 1, {})));
  for (double v : one) EXPECT_GT(v, 0);
}

TEST(ConcurrencyRangerImportance, FourCallsOnPoolThreads) {
  const Friedman& d = friedman_300();
  std::vector<std::vector<double>> serial;
  for (int32_t seed = 1; seed <= 4; ++seed) serial.push_back(ranger_importance(d.x, d.y, d.n, 10, 20, 3, seed, 1, {}));
  Context ctx(4, 0, nullptr);
  std::vector<std::vector<double>> parallel(4);
  parallel_for(ctx, 4, 1, [&](int64_t begin, int64_t end) {
    for (int64_t i = begin; i < end; ++i) {
      parallel[static_cast<size_t>(i)] =
          ranger_importance(d.x, d.y, d.n, 10, 20, 3, static_cast<int32_t>(i + 1), 3, [] { return false; });
    }
  });
  for (size_t i = 0; i < 4; ++i) EXPECT_TRUE(same_bits(parallel[i], serial[i])) << i;
}

TEST(RangerImportance, AnUnusedPredictorGetsExactlyZero) {
  // x2 is constant: no split can use it.
  const Friedman& d = friedman_300();
  std::vector<double> x(d.x.begin(), d.x.begin() + 3 * 300);
  std::fill(x.begin() + 300, x.begin() + 600, 0.5);
  const std::vector<double> imp = ranger_importance(x, d.y, 300, 3, 30, 0, 5, 2, {});
  EXPECT_EQ(imp[1], 0.0);
  EXPECT_GT(imp[0], 0.0);
}

TEST(RangerImportance, Refusals) {
  const std::vector<double> x{1, 2, 3, 4, 5, 6}, y{1, 2, 3};
  const std::string dim_en = "ranger: the data matrix does not match its dimensions.";
  const std::string dim_zh = "ranger：数据矩阵与其维数不符。";
  const std::string par_en = "ranger: invalid number of trees, mtry, seed or threads.";
  const std::string par_zh = "ranger：树数、mtry、种子或线程数无效。";
  const std::string mtry_en = "ranger: mtry can not be larger than number of variables in data.";
  const std::string mtry_zh = "ranger:mtry can not be larger than number of variables in data.";
  struct Case {
    const char* name;
    int64_t n, p;
    int32_t trees, mtry, seed, threads, code;
    std::string en, zh;
  };
  const std::vector<Case> cases = {
      {"n 0 with no trees", 0, 2, 0, 1, 1, 1, 2, dim_en, dim_zh},
      {"x size", 2, 2, 5, 1, 1, 1, 2, dim_en, dim_zh},
      {"p 0", 3, 0, 5, 1, 1, 1, 2, dim_en, dim_zh},
      {"trees 0", 3, 2, 0, 1, 1, 1, 1, par_en, par_zh},
      {"mtry -1", 3, 2, 5, -1, 1, 1, 1, par_en, par_zh},
      {"seed 0", 3, 2, 5, 1, 0, 1, 1, par_en, par_zh},
      {"threads 0", 3, 2, 5, 1, 1, 0, 1, par_en, par_zh},
      {"mtry p + 1", 3, 2, 5, 3, 1, 1, 7, mtry_en, mtry_zh},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(testing::raises(
        [&] { ranger_importance(x, y, c.n, c.p, c.trees, c.mtry, c.seed, c.threads, {}); }, c.code, c.en, c.zh))
        << c.name;
  }
  EXPECT_NO_THROW(ranger_importance(x, y, 3, 2, 5, 2, 1, 1, {}));  // mtry = p
  // Missing values would make a split search and its partition disagree and
  // a tree grow without end: refused, as R's ranger does.
  const Friedman& d = friedman_300();
  std::vector<double> xm = d.x;
  xm[300 * 2 + 17] = std::nan("");
  EXPECT_TRUE(testing::raises([&] { ranger_importance(xm, d.y, d.n, 10, 5, 3, 1, 1, {}); }, 2,
                              "ranger: predictor 'x3' has missing values.", "ranger：解释变量“x3”含有缺失值。"));
  std::vector<double> ym = d.y;
  ym[4] = std::nan("");
  EXPECT_TRUE(testing::raises([&] { ranger_importance(d.x, ym, d.n, 10, 5, 3, 1, 1, {}); }, 2,
                              "ranger: the response has missing values.", "ranger：响应变量含有缺失值。"));
}

TEST(RangerImportance, StopsAndFailures) {
  const Friedman& d = friedman_300();
  std::atomic<int> asked{0};
  EXPECT_TRUE(testing::raises(
      [&] {
        ranger_importance(d.x, d.y, d.n, 10, 20, 3, 1, 4, [&] {
          ++asked;
          return true;
        });
      },
      5, "Cancelled by the user.", Cancelled().zh()));
  EXPECT_GE(asked.load(), 1);
  // A tree that throws: code 7 with its text, after every thread has joined.
  std::atomic<int> grown{0};
  RangerHooks tree_fails;
  tree_fails.before_tree = [&](uint64_t tree) {
    if (tree == 5) throw std::runtime_error("tree 5 failed");
    ++grown;
  };
  EXPECT_TRUE(testing::raises([&] { ranger_importance(d.x, d.y, d.n, 10, 40, 3, 1, 4, {}, tree_fails); }, 7,
                              "ranger: tree 5 failed", "ranger:tree 5 failed"));
  const int after = grown.load();
  EXPECT_LT(after, 40);  // no tree starts after the failure is seen
  // A thread that cannot start stops the others.
  RangerHooks no_thread;
  no_thread.before_thread_start = [](int32_t t) {
    if (t == 2) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  try {
    ranger_importance(d.x, d.y, d.n, 10, 40, 3, 1, 4, {}, no_thread);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), 7);
    EXPECT_EQ(e.en().rfind("ranger: ", 0), 0u);
  }
}

TEST(RangerImportance, AgreesWithRsRanger) {
  // Shares of the total over three of our seeds, against R's mean and spread
  // over 20 seeds; R's draws differ from ours, so only the distribution counts.
  const Friedman d = friedman(2000);
  std::vector<double> mean(10, 0.0);
  for (int32_t seed : {11, 12, 13}) {
    const std::vector<double> imp = ranger_importance(d.x, d.y, d.n, 10, 500, 3, seed, 8, {});
    const double total = std::accumulate(imp.begin(), imp.end(), 0.0);
    for (size_t j = 0; j < 10; ++j) mean[j] += imp[j] / total / 3;
  }
  using namespace ranger_fixture;
  for (size_t j = 0; j < 10; ++j) {
    EXPECT_NEAR(mean[j], kShareMean[j], 4 * kShareSd[j] + 1e-4) << "x" << j + 1;
  }
  // The signal predictors rank as in R: x4, x2, x1, x5, x3 above every noise predictor.
  std::vector<size_t> order(10);
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return mean[a] > mean[b]; });
  EXPECT_EQ(std::vector<size_t>(order.begin(), order.begin() + 5), (std::vector<size_t>{3, 1, 0, 4, 2}));
}

}  // namespace
}  // namespace morvex::forest
