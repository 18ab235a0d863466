// R-compatible loess as the geocomplexity method calls it (span 0.75,
// degree 2, interpolate): fits of one predictor at 10,000 and 100,000
// points with the approximate trace, 10,000 and 40,000 with the exact
// trace, family symmetric at 100,000, prediction at 200 points, two
// predictors at 2,000 with exact statistics, and standard errors at 200
// points for 10,000.
// The data are x = i / n on a sine with a deterministic wiggle, made the
// same way by loess_bench.R, which times R's loess on them side by side:
//   Rscript bench/loess_bench.R
// peak_MB is the process's maximum resident size: run one benchmark per
// process (--benchmark_filter) to read it per case.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <vector>

#include "fitting/loess.h"

namespace {

using namespace morvex::r;

struct Data {
  std::vector<double> x, y;
};

// Column j steps by its own irrational fraction: steps that differ by a whole
// number (0.618... and 1.618...) would give the same column twice, and the
// two-predictor fit would time a degenerate, collinear case.
constexpr double kSteps[] = {0.618033988749895, 0.414213562373095, 0.732050807568877};

Data curve(int32_t n, int32_t d) {
  Data data;
  for (int32_t j = 0; j < d; ++j) {
    for (int32_t i = 1; i <= n; ++i) data.x.push_back(std::fmod(i * kSteps[j], 1.0));
  }
  for (int32_t i = 0; i < n; ++i) {
    const double t = data.x[i];
    data.y.push_back(std::sin(6 * t) + 0.3 * std::sin(97.0 * i) + (d > 1 ? data.x[i + n] : 0.0));
  }
  return data;
}

double peak_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_LoessFit(benchmark::State& state) {
  const auto n = static_cast<int32_t>(state.range(0));
  const auto d = static_cast<int32_t>(state.range(1));
  const int64_t kind = state.range(2);  // 0 approximate trace, 1 exact trace, 2 symmetric, 3 exact statistics
  const Data data = curve(n, d);
  LoessOptions o;
  o.trace_hat = kind == 1 || kind == 3 ? LoessTraceHat::exact : LoessTraceHat::approximate;
  if (kind == 2) o.family = LoessFamily::symmetric;
  if (kind == 3) o.statistics = LoessStatistics::exact;
  for (auto _ : state) {
    LoessFit fit = loess(data.x, d, data.y, {}, o, nullptr);
    benchmark::DoNotOptimize(fit.s);
  }
  state.counters["peak_MB"] = peak_mb();
}
BENCHMARK(BM_LoessFit)
    ->Args({10000, 1, 0})
    ->Args({100000, 1, 0})
    ->Args({10000, 1, 1})
    ->Args({40000, 1, 1})
    ->Args({100000, 1, 2})
    ->Args({2000, 2, 3})
    ->Unit(benchmark::kMillisecond);

std::vector<double> grid200() {
  std::vector<double> at;
  for (int i = 0; i < 200; ++i) at.push_back(i / 199.0 * 0.9999 + 0.00005);
  return at;
}

void BM_LoessPredict(benchmark::State& state) {
  const auto n = static_cast<int32_t>(state.range(0));
  const bool se = state.range(1) != 0;
  const Data data = curve(n, 1);
  LoessOptions o;
  o.trace_hat = LoessTraceHat::approximate;
  const LoessFit fit = loess(data.x, 1, data.y, {}, o, nullptr);
  const std::vector<double> at = grid200();
  for (auto _ : state) {
    if (se) {
      LoessPrediction p = predict_loess_se(fit, at, nullptr, nullptr);
      benchmark::DoNotOptimize(p.se_fit.data());
    } else {
      std::vector<double> p = predict_loess(fit, at, nullptr, nullptr);
      benchmark::DoNotOptimize(p.data());
    }
  }
  state.counters["peak_MB"] = peak_mb();
}
BENCHMARK(BM_LoessPredict)->Args({10000, 0})->Args({10000, 1})->Unit(benchmark::kMillisecond);

}  // namespace
