// The tree learners at realistic sizes on the Friedman data
// y = 10 sin(pi x1 x2) + 20 (x3 - 0.5)^2 + 10 x4 + 5 x5 + noise over ten
// uniform predictors, drawn with R's generator so that learners_bench.R times
// R on the very same rows. Peak memory is the process's resident peak.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "learners/kmeans.h"
#include "learners/random_forest.h"
#include "learners/ranger_forest.h"
#include "learners/ranger_importance.h"
#include "learners/rpart.h"
#include "stats/rng.h"

namespace {

struct Friedman {
  std::vector<double> y;
  std::vector<std::vector<double>> x;  // ten columns
};

// set.seed(1); x <- matrix(runif(n * 10), n); y <- ... + rnorm(n)
Friedman friedman(int64_t n) {
  morvex::r::RngState state;
  morvex::r::set_seed(state, 1);
  const std::vector<double> u = morvex::r::runif(state, n * 10, 0, 1);
  const std::vector<double> noise = morvex::r::rnorm(state, n, 0, 1);
  Friedman d;
  d.x.assign(10, std::vector<double>(static_cast<size_t>(n)));
  for (int64_t j = 0; j < 10; ++j) {
    for (int64_t i = 0; i < n; ++i) d.x[j][i] = u[j * n + i];
  }
  d.y.resize(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) {
    const auto& x = d.x;
    d.y[i] = 10 * std::sin(std::numbers::pi * x[0][i] * x[1][i]) + 20 * (x[2][i] - 0.5) * (x[2][i] - 0.5) +
             10 * x[3][i] + 5 * x[4][i] + noise[i];
  }
  return d;
}

// Column-major n x 10.
std::vector<double> matrix_of(const Friedman& d) {
  std::vector<double> x;
  for (const auto& column : d.x) x.insert(x.end(), column.begin(), column.end());
  return x;
}

const Friedman& friedman_100k() {
  static const Friedman d = friedman(100'000);
  return d;
}

double peak_rss_mb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// The zoning controls of LISP and DSI.
void BM_Rpart(benchmark::State& state) {
  const Friedman& d = friedman_100k();
  morvex::r::RpartData data;
  data.response = d.y;
  for (int j = 0; j < 10; ++j) data.predictors.push_back({"x" + std::to_string(j + 1), d.x[j], 0});
  morvex::r::RpartControl control;
  control.cp = static_cast<double>(state.range(1)) / 1000.0;
  control.xval = static_cast<int32_t>(state.range(0));
  size_t leaves = 0;
  for (auto _ : state) {
    morvex::r::RngState rng;
    morvex::r::set_seed(rng, 42);
    const morvex::r::RpartFit fit = morvex::r::rpart(data, control, morvex::r::random_stream(rng), nullptr);
    leaves = fit.nodes.size();
    benchmark::DoNotOptimize(fit.where.data());
  }
  state.counters["nodes"] = static_cast<double>(leaves);
  state.counters["peak_rss_MB"] = peak_rss_mb();
}
// {xval, cp x 1000}
BENCHMARK(BM_Rpart)->Args({0, 10})->Args({10, 10})->Args({10, 1})->Unit(benchmark::kMillisecond)->Iterations(3);

// randomForest(x, y, ntree = 500, mtry = 3, nodesize = 5) after set.seed(42);
// 2n + 1 node slots per tree are held, as R holds them.
void BM_RandomForest(benchmark::State& state) {
  const int64_t n = state.range(0);
  const Friedman d = friedman(n);
  const std::vector<double> x = matrix_of(d);
  for (auto _ : state) {
    const morvex::r::RandomForestFit fit = morvex::r::randomForest(x, d.y, n, 10, 500, 3, 5, 42, std::nullopt);
    benchmark::DoNotOptimize(fit.oob_mse.data());
  }
  state.counters["peak_rss_MB"] = peak_rss_mb();
}
BENCHMARK(BM_RandomForest)->Arg(2000)->Arg(10000)->Unit(benchmark::kSecond)->Iterations(1);

void BM_RandomForestPredict(benchmark::State& state) {
  const Friedman d = friedman(10000);
  const std::vector<double> x = matrix_of(d);
  const morvex::r::RandomForestFit fit = morvex::r::randomForest(x, d.y, 10000, 10, 500, 3, 5, 42, std::nullopt);
  for (auto _ : state) {
    const std::vector<double> p = morvex::r::predict_randomForest(fit, x, 10000);
    benchmark::DoNotOptimize(p.data());
  }
}
BENCHMARK(BM_RandomForestPredict)->Unit(benchmark::kMillisecond)->Iterations(3);

// set.seed(1); x <- matrix(rnorm(n * p), n); set.seed(3); kmeans(x, 8, iter.max = 50, nstart = 25)
void BM_KmeansHartiganWong(benchmark::State& state) {
  const int64_t n = state.range(0);
  const int32_t p = static_cast<int32_t>(state.range(1));
  morvex::r::RngState rng;
  morvex::r::set_seed(rng, 1);
  const std::vector<double> x = morvex::r::rnorm(rng, n * p, 0, 1);
  for (auto _ : state) {
    morvex::r::RngState seeds;
    morvex::r::set_seed(seeds, 3);
    const morvex::r::KmeansResult r =
        morvex::r::kmeans(x, static_cast<int32_t>(n), p, 8, morvex::r::random_stream(seeds), 50, 25,
                          morvex::r::KmeansAlgorithm::HartiganWong, nullptr);
    benchmark::DoNotOptimize(r.cluster.data());
  }
  state.counters["peak_rss_MB"] = peak_rss_mb();
}
BENCHMARK(BM_KmeansHartiganWong)->Args({100000, 4})->Args({1000000, 2})->Unit(benchmark::kSecond)->Iterations(1);

// ranger_importance with 500 trees, mtry 3 (50 trees for one thread at
// 100,000 rows); the time per tree is the comparable figure.
void BM_RangerImportance(benchmark::State& state) {
  const int64_t n = state.range(0);
  const auto threads = static_cast<int32_t>(state.range(1));
  const auto trees = static_cast<int32_t>(state.range(2));
  const Friedman d = friedman(n);
  const std::vector<double> x = matrix_of(d);
  double ms = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const std::vector<double> imp = morvex::forest::ranger_importance(x, d.y, n, 10, trees, 3, 42, threads, {});
    benchmark::DoNotOptimize(imp.data());
    ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["ms_per_tree"] = ms / static_cast<double>(state.iterations()) / trees;
  state.counters["peak_rss_MB"] = peak_rss_mb();
}
BENCHMARK(BM_RangerImportance)
    ->Args({10000, 1, 500})
    ->Args({10000, 8, 500})
    ->Args({100000, 1, 50})
    ->Args({100000, 8, 500})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

// One stability-selection forest as sda cv grows it at the form's defaults:
// about 900 rows, 47 candidate columns of which half are binned (28 levels,
// many ties, as the buffer-quantile columns are) and half continuous, 200
// trees, mtry = sqrt(p), one thread (the step runs its forests in parallel).
void BM_RangerImportanceSdShape(benchmark::State& state) {
  constexpr int64_t n = 900;
  constexpr int64_t p = 47;
  morvex::r::RngState rng;
  morvex::r::set_seed(rng, 7);
  std::vector<double> x = morvex::r::runif(rng, n * p, 0, 1);
  const std::vector<double> noise = morvex::r::rnorm(rng, n, 0, 1);
  for (int64_t j = 0; j < p; j += 2) {
    for (int64_t i = 0; i < n; ++i) x[j * n + i] = std::floor(x[j * n + i] * 28);
  }
  std::vector<double> y(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) y[i] = 0.3 * x[i] + 10 * x[n + i] + 0.2 * x[4 * n + i] + 5 * x[5 * n + i] + noise[i];
  for (auto _ : state) {
    const std::vector<double> imp = morvex::forest::ranger_importance(x, y, n, p, 200, 0, 42, 1, {});
    benchmark::DoNotOptimize(imp.data());
  }
}
BENCHMARK(BM_RangerImportanceSdShape)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The forest's own run: ranger(y ~ ., d, num.trees = 500, mtry = 3,
// importance = "permutation", seed = 42) in learners_bench.R; out-of-bag error
// and raw permutation importance (mode 3) on its own threads.
std::unique_ptr<ranger::ForestRegression> ranger_forest(const Friedman& d, int64_t n, uint32_t trees,
                                                        uint32_t threads, uint32_t rule, uint32_t mode) {
  auto data = std::make_unique<morvex::forest::DataMorvex>(matrix_of(d), d.y, static_cast<uint64_t>(n), 10);
  for (int j = 1; j <= 10; ++j) data->variableNames.push_back("x" + std::to_string(j));
  auto forest = std::make_unique<ranger::ForestRegression>();
  ranger::ForestOptions o;
  o.numTrees = trees;
  o.mtry = 3;
  o.seed = 42;
  o.numThreads = threads;
  o.importanceMode = mode;
  o.splitRule = rule;
  forest->initWithData(std::move(data), o);
  return forest;
}

void BM_RangerRun(benchmark::State& state) {
  const int64_t n = state.range(0);
  const auto threads = static_cast<uint32_t>(state.range(1));
  const uint32_t trees = 500;
  const Friedman d = friedman(n);
  double ms = 0;
  for (auto _ : state) {
    auto forest = ranger_forest(d, n, trees, threads, 1, 3);
    const auto start = std::chrono::steady_clock::now();
    forest->run(false, true);
    benchmark::DoNotOptimize(forest->variableImportance.data());
    ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["ms_per_tree"] = ms / static_cast<double>(state.iterations()) / trees;
  state.counters["peak_rss_MB"] = peak_rss_mb();
}
BENCHMARK(BM_RangerRun)->Args({10000, 1})->Args({10000, 8})->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// Maxstat (4) and beta (6) trees at 10,000 rows, one thread: the time per
// tree. Beta needs a response in (0, 1): the Friedman response is squeezed
// through a logistic curve.
void BM_RangerRuleTrees(benchmark::State& state) {
  const int64_t n = 10000;
  const auto rule = static_cast<uint32_t>(state.range(0));
  const uint32_t trees = static_cast<uint32_t>(state.range(1));
  Friedman d = friedman(n);
  if (rule == 6) {
    for (double& y : d.y) y = 1 / (1 + std::exp(-(y - 14) / 5));
  }
  double ms = 0;
  for (auto _ : state) {
    auto forest = ranger_forest(d, n, trees, 1, rule, 0);
    const auto start = std::chrono::steady_clock::now();
    forest->run(false, false);
    benchmark::DoNotOptimize(forest->trees.data());
    ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["ms_per_tree"] = ms / static_cast<double>(state.iterations()) / trees;
}
BENCHMARK(BM_RangerRuleTrees)->Args({4, 20})->Args({6, 1})->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
