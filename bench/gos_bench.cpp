// The GOS kernel: gos_fast over the six default κ (uncertainty on one) against
// gos_reference called once per κ, 2,000 training rows and 3 covariates; then
// the whole "gos" run through run_method with grids of 10,000 and 100,000 cells
// and without a grid on 10,000 samples, beside its final prediction alone (its
// share of the run). Run with --benchmark_counters_tabular=true; "rows_per_s" of
// the kernels gives their ratio, "exp_per_pair" the exponentials per sample-row
// pair (about 1 in the fast path). Last, the κ thresholds of one row alone.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/column.h"
#include "core/context.h"
#include "core/loaded_table.h"
#include "core/run_method.h"
#include "gos/matrix.h"
#include "gos/quantile_one.h"
#include "gos/similarity.h"

namespace {

using morvex::methods::gos::Matrix;

constexpr int64_t kTrain = 2000;
constexpr int32_t kCovariates = 3;
const std::vector<double> kKappas = {0.01, 0.03, 0.05, 0.08, 0.2, 1};

Matrix random_matrix(std::mt19937_64& g, int64_t rows) {
  std::normal_distribution<double> z(0, 1);
  Matrix m;
  m.rows = rows;
  m.cols = kCovariates;
  m.data.resize(static_cast<size_t>(rows * kCovariates));
  for (double& v : m.data) v = z(g);
  return m;
}

struct Data {
  Matrix train, pred;
  std::vector<double> y;
};

Data make_data(int64_t m) {
  std::mt19937_64 g(2025);
  Data d;
  d.train = random_matrix(g, kTrain);
  d.pred = random_matrix(g, m);
  std::normal_distribution<double> noise(0, 0.3);
  for (int64_t k = 0; k < kTrain; ++k) {
    d.y.push_back(d.train.at(k, 0) + std::sin(d.train.at(k, 1)) + noise(g));
  }
  return d;
}

double peak_rss_mb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// Exponentials per sample-row pair on the first rows, counted by the fast
// path's rule: one for the smallest exponent, one more for each other exponent
// within 1e-12 of it or when it is below -700.
double exp_per_pair(const Data& d) {
  const std::vector<double> s = morvex::methods::gos::covariate_sd(d.train, d.pred);
  const int64_t rows = std::min<int64_t>(d.pred.rows, 200);
  double calls = 0;
  std::vector<double> a(static_cast<size_t>(kCovariates));
  std::vector<double> ex(static_cast<size_t>(kTrain * kCovariates));
  for (int64_t i = 0; i < rows; ++i) {
    for (int32_t c = 0; c < kCovariates; ++c) {
      double total = 0;
      for (int64_t k = 0; k < kTrain; ++k) {
        const double diff = d.pred.at(i, c) - d.train.at(k, c);
        ex[static_cast<size_t>(c * kTrain + k)] = diff * diff;
        total += diff * diff;
      }
      const double delta = std::sqrt(total / static_cast<double>(d.pred.rows));
      const double w = s[static_cast<size_t>(c)] * s[static_cast<size_t>(c)] / delta;
      for (int64_t k = 0; k < kTrain; ++k) ex[static_cast<size_t>(c * kTrain + k)] /= -(w * w * 2);
    }
    for (int64_t k = 0; k < kTrain; ++k) {
      double a_min = ex[static_cast<size_t>(k)];
      for (int32_t c = 1; c < kCovariates; ++c) a_min = std::min(a_min, ex[static_cast<size_t>(c * kTrain + k)]);
      calls += 1;
      for (int32_t c = 0; c < kCovariates; ++c) {
        const double v = ex[static_cast<size_t>(c * kTrain + k)];
        if (v != a_min && (a_min < -700 || v <= a_min + 1e-12)) calls += 1;
      }
    }
  }
  return calls / static_cast<double>(rows * kTrain);
}

void BM_GosFast(benchmark::State& state) {
  const Data d = make_data(state.range(0));
  morvex::Context ctx(static_cast<int32_t>(state.range(1)), 0, nullptr);
  for (auto _ : state) {
    auto r = morvex::methods::gos::gos_fast(d.train, d.y, d.pred, kKappas, 4, ctx);
    benchmark::DoNotOptimize(r.predictions.data());
  }
  state.counters["rows_per_s"] =
      benchmark::Counter(static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["exp_per_pair"] = exp_per_pair(d);
  state.counters["peak_rss_MB"] = peak_rss_mb();
}

void BM_GosReference(benchmark::State& state) {
  const Data d = make_data(state.range(0));
  morvex::Context ctx(1, 1, nullptr);
  for (auto _ : state) {
    for (double kappa : kKappas) {
      auto r = morvex::methods::gos::gos_reference(d.train, d.y, d.pred, kappa, ctx);
      benchmark::DoNotOptimize(r.prediction.data());
    }
  }
  state.counters["rows_per_s"] =
      benchmark::Counter(static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["peak_rss_MB"] = peak_rss_mb();
}

// A samples table (y, a, b, c) and a grid table (a, b, c) of the random data.
std::unique_ptr<morvex::io::LoadedTable> table_of(const Matrix& x, const std::vector<double>* y,
                                                  const char* name) {
  std::vector<morvex::Column> cols;
  if (y != nullptr) cols.push_back(morvex::make_numeric_column("y", *y));
  const char* const names[] = {"a", "b", "c"};
  for (int32_t c = 0; c < kCovariates; ++c) {
    const auto col = x.column(c);
    cols.push_back(morvex::make_numeric_column(names[c], std::vector<double>(col.begin(), col.end())));
  }
  return std::make_unique<morvex::io::LoadedTable>(name, std::move(cols));
}

// Arguments: samples, grid cells (0: no grid), threads, run mode.
void BM_GosRun(benchmark::State& state) {
  const int64_t cells = state.range(1);
  Data d = make_data(cells > 0 ? cells : 1);
  if (cells == 0) {
    std::mt19937_64 g(7);
    d.train = random_matrix(g, state.range(0));
    d.y.clear();
    for (int64_t k = 0; k < d.train.rows; ++k) d.y.push_back(d.train.at(k, 0) + std::sin(d.train.at(k, 1)));
  }
  const auto samples = table_of(d.train, &d.y, "samples");
  const auto grid = table_of(d.pred, nullptr, "grid");
  std::vector<morvex_table> tables = {samples->view()};
  std::string params = R"({"y":"y","x":["a","b","c"])";
  if (cells > 0) {
    tables.push_back(grid->view());
    params += R"(,"grid":"grid")";
  }
  params += "}";
  const morvex_options options{static_cast<int32_t>(state.range(2)), static_cast<int32_t>(state.range(3))};
  for (auto _ : state) {
    morvex_result* r = morvex::run_method("gos", params.c_str(), tables.data(),
                                          static_cast<int32_t>(tables.size()), &options, nullptr, nullptr);
    if (r->status != 0) state.SkipWithError(r->message_en);
    morvex_free_result(r);
  }
  state.counters["peak_rss_MB"] = peak_rss_mb();
}

// The final prediction of a grid run alone: all samples, λ only, uncertainty on.
void BM_GosFinalPrediction(benchmark::State& state) {
  const Data d = make_data(state.range(1));
  morvex::Context ctx(static_cast<int32_t>(state.range(2)), 0, nullptr);
  const double lambda[] = {0.08};
  for (auto _ : state) {
    auto r = morvex::methods::gos::gos_fast(d.train, d.y, d.pred, lambda, 0, ctx);
    benchmark::DoNotOptimize(r.predictions.data());
  }
  state.counters["peak_rss_MB"] = peak_rss_mb();
}

// The κ thresholds of one row over n similarities: one copy and one
// selection per κ (way 0, as the kernel did) against one plan over all κ
// (way 1), for the six default κ and for twenty.
void BM_GosKappaThresholds(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  std::mt19937_64 g(3);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<double> sim(n);
  for (double& v : sim) v = u(g);
  std::vector<double> kappas = kKappas;
  if (state.range(1) == 20) {
    kappas.clear();
    for (int i = 1; i <= 20; ++i) kappas.push_back(0.05 * i);
  }
  std::vector<double> probs;
  for (double k : kappas) probs.push_back(1 - k);
  const morvex::methods::gos::QuantilePlan plan(static_cast<int64_t>(n), probs);
  std::vector<double> copy(n), out(probs.size());
  for (auto _ : state) {
    if (state.range(2) == 0) {
      for (size_t j = 0; j < probs.size(); ++j) {
        copy = sim;
        out[j] = morvex::methods::gos::quantile_one(copy, probs[j]);
      }
    } else {
      copy = sim;
      plan.evaluate(copy, out);
    }
    benchmark::DoNotOptimize(out.data());
  }
}

}  // namespace

BENCHMARK(BM_GosKappaThresholds)
    ->ArgsProduct({{10000}, {6, 20}, {0, 1}})
    ->ArgNames({"n", "kappas", "way"})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GosRun)
    ->Args({2000, 10000, 1, 0})
    ->Args({2000, 10000, 8, 0})
    ->Args({2000, 100000, 1, 0})
    ->Args({2000, 100000, 8, 0})
    ->Args({10000, 0, 1, 0})
    ->Args({10000, 0, 8, 0})
    ->Args({2000, 10000, 1, 1})
    ->ArgNames({"samples", "cells", "threads", "mode"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_GosFinalPrediction)
    ->ArgsProduct({{2000}, {10000, 100000}, {1, 8}})
    ->ArgNames({"samples", "cells", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

BENCHMARK(BM_GosFast)
    ->ArgsProduct({{10000, 100000}, {1, 8}})
    ->ArgNames({"rows", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_GosReference)
    ->Args({10000})
    ->ArgNames({"rows"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
