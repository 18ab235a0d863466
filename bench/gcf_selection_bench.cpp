// GCF stability selection and the forest fit at realistic sizes: select_once
// with 10,000 samples in 400 blocks, 3 raw covariates and 90 candidates (B 20,
// 50 trees per forest) on 1 and 8 threads; the work outside the forests (draws,
// row lists, gathers) on its own; rf_fit_predict with 500 trees on 8,000 rows
// predicting 100,000; cross_validate with 10,000 samples, 5 folds, both
// partitions, 3 raw covariates and 30 candidates (B 10, 50 selection trees, 100
// trees per model) predicting a 100,000-row grid; and the toolsets' own
// selection forests, 200 trees on 500 or 1,000 samples of 3 raw covariates and
// 90 candidates, 8 of the 80 resamples a selection draws, so one iteration is
// seconds (a fold's selection is 10 times it). peak_rss_mb is the process's
// peak resident memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "core/context.h"
#include "gcf/arith.h"
#include "gcf/blocks.h"
#include "gcf/cross_validation.h"
#include "gcf/forest_fit.h"
#include "gcf/selection.h"

namespace {

using morvex::gcf::BuiltinArith;
using morvex::gcf::ModelData;

struct Set {
  ModelData<BuiltinArith> model;
  std::vector<int64_t> data_rows;
  std::vector<double> y;
  std::vector<std::string> labels;
  std::vector<int64_t> all;
};

// n samples on a side x side grid of unit blocks; raw covariates r<k>, then
// groups of three candidates; y follows two candidates.
Set make_set(int64_t n, int side, int raw, int candidates) {
  std::mt19937_64 gen(42);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<double> x(static_cast<size_t>(n));
  std::vector<double> yc(static_cast<size_t>(n));
  for (size_t i = 0; i < x.size(); ++i) {
    x[i] = side * u(gen);
    yc[i] = side * u(gen);
  }
  std::vector<std::string> features, groups, categories;
  for (int k = 0; k < raw; ++k) {
    features.push_back("r" + std::to_string(k));
    groups.push_back(features.back());
    categories.push_back("X");
  }
  for (int k = 0; k < candidates; ++k) {
    features.push_back("c" + std::to_string(k));
    groups.push_back("g" + std::to_string(k / 3));
    categories.push_back(k % 2 == 0 ? "P" : "D");
  }
  std::vector<std::vector<double>> values(features.size(), std::vector<double>(static_cast<size_t>(n)));
  for (auto& col : values) {
    for (double& v : col) v = u(gen);
  }
  Set s;
  s.y.resize(static_cast<size_t>(n));
  for (size_t i = 0; i < s.y.size(); ++i) {
    s.y[i] = 3 * values[static_cast<size_t>(raw)][i] + 2 * values[static_cast<size_t>(raw + 4)][i] + 0.1 * u(gen);
  }
  s.data_rows.resize(static_cast<size_t>(n));
  std::iota(s.data_rows.begin(), s.data_rows.end(), 0);
  s.all = s.data_rows;
  s.labels = morvex::gcf::spatial_block_ids(x, yc, 1.0);
  s.model = ModelData<BuiltinArith>(std::move(features), std::move(groups), std::move(categories), std::move(values));
  return s;
}

const Set& selection_set() {
  static const Set s = make_set(10000, 20, 3, 90);
  return s;
}

morvex::gcf::SelectParams selection_params() {
  morvex::gcf::SelectParams p;
  p.B = 20;
  p.select_trees = 50;
  return p;
}

void report_memory(benchmark::State& state) {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_SelectOnce(benchmark::State& state) {
  const Set& s = selection_set();
  const auto p = selection_params();
  const auto threads = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    morvex::Context ctx(threads, 0, nullptr);
    auto r = morvex::gcf::select_once(s.model, s.data_rows, s.y, s.labels, s.all, p, threads > 1, ctx, 0, 1);
    benchmark::DoNotOptimize(r);
  }
  state.counters["forests"] = p.B;
  state.counters["s_per_forest"] =
      benchmark::Counter(static_cast<double>(p.B), benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
  report_memory(state);
}
BENCHMARK(BM_SelectOnce)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_SelectionForests(benchmark::State& state) {
  static const Set s1000 = make_set(1000, 20, 3, 90);
  static const Set s500 = make_set(500, 20, 3, 90);
  const Set& s = state.range(0) == 1000 ? s1000 : s500;
  morvex::gcf::SelectParams p;
  p.B = 8;
  p.select_trees = 200;
  const auto threads = static_cast<int32_t>(state.range(1));
  for (auto _ : state) {
    morvex::Context ctx(threads, 0, nullptr);
    auto r = morvex::gcf::select_once(s.model, s.data_rows, s.y, s.labels, s.all, p, threads > 1, ctx, 0, 1);
    benchmark::DoNotOptimize(r);
  }
  state.counters["s_per_forest"] =
      benchmark::Counter(static_cast<double>(p.B), benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
  report_memory(state);
}
BENCHMARK(BM_SelectionForests)
    ->Args({1000, 1})
    ->Args({500, 1})
    ->Args({1000, 4})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// What select_once does besides the forests: the draws and row lists, and
// each subsample's gather of its predictor matrix.
void BM_SelectOutsideForests(benchmark::State& state) {
  const Set& s = selection_set();
  const auto p = selection_params();
  std::vector<std::span<const double>> columns(s.model.values.begin(), s.model.values.end());
  for (auto _ : state) {
    morvex::Context ctx(1, 1, nullptr);
    const auto draws = morvex::gcf::draw_subsamples(s.labels, s.all, p, ctx);
    for (const auto& rows : draws.rows) {
      std::vector<double> response(rows.size());
      for (size_t r = 0; r < rows.size(); ++r) response[r] = s.y[static_cast<size_t>(rows[r])];
      auto x = morvex::gcf::gather_rows(columns, rows);
      benchmark::DoNotOptimize(x.data());
      benchmark::DoNotOptimize(response.data());
    }
  }
  report_memory(state);
}
BENCHMARK(BM_SelectOutsideForests)->Unit(benchmark::kMillisecond);

void BM_RfFitPredict(benchmark::State& state) {
  static const Set s = make_set(108000, 20, 3, 7);
  const std::vector<std::string> vars = {"r0", "r1", "r2", "c0", "c1", "c2", "c3", "c4", "c5", "c6"};
  std::vector<int64_t> train(8000);
  std::iota(train.begin(), train.end(), 0);
  std::vector<int64_t> predict(100000);
  std::iota(predict.begin(), predict.end(), 8000);
  const std::vector<double> y(s.y.begin(), s.y.begin() + 8000);
  for (auto _ : state) {
    auto pred = morvex::gcf::rf_fit_predict(s.model, vars, train, y, predict, 500, 1);
    benchmark::DoNotOptimize(pred.data());
  }
  report_memory(state);
}
BENCHMARK(BM_RfFitPredict)->Unit(benchmark::kMillisecond)->Iterations(1);

// The samples are the first 10,000 data rows; the grid is all 110,000.
void BM_CrossValidate(benchmark::State& state) {
  static const Set grid = make_set(110000, 20, 3, 30);
  const std::vector<int64_t> data_rows(grid.all.begin(), grid.all.begin() + 10000);
  const std::vector<double> y(grid.y.begin(), grid.y.begin() + 10000);
  const std::vector<std::string> labels(grid.labels.begin(), grid.labels.begin() + 10000);
  std::vector<int64_t> predict(100000);
  std::iota(predict.begin(), predict.end(), 10000);
  morvex::gcf::SelectParams sp;
  sp.B = 10;
  sp.select_trees = 50;
  morvex::gcf::CVParams cp;
  cp.trees = 100;
  const auto threads = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    morvex::Context ctx(threads, 0, nullptr);
    auto r = morvex::gcf::cross_validate(grid.model, data_rows, y, labels, sp, cp, {"spatial", "random"}, threads > 1,
                                         ctx, &predict, 1.0);
    benchmark::DoNotOptimize(r);
  }
  report_memory(state);
}
BENCHMARK(BM_CrossValidate)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
