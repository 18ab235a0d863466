// The SIE engine per model: the prepared route (observations once, then each
// model) against the per-model route, at the default settings and at the limits
// (1000 bins on a 1000 x 1000 grid). Run with --benchmark_counters_tabular=true;
// "models_per_s" of the two routes gives their ratio.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <random>
#include <vector>

#include "sie/model_sie.h"

namespace {

using morvex::methods::sie::SieSettings;

struct Points {
  std::vector<double> y, x, c;
  std::vector<std::vector<double>> models;
};

Points make_points(size_t n, size_t models) {
  std::mt19937_64 rng(2025);
  std::normal_distribution<double> noise(0, 1);
  std::uniform_real_distribution<double> u(0, 1000);
  Points p;
  for (size_t i = 0; i < n; ++i) {
    p.x.push_back(u(rng));
    p.c.push_back(u(rng));
    p.y.push_back(std::sin(p.x.back() / 100) + std::cos(p.c.back() / 150) + 0.3 * noise(rng));
  }
  for (size_t m = 0; m < models; ++m) {
    std::vector<double> f(n);
    for (size_t i = 0; i < n; ++i) f[i] = p.y[i] + (0.2 + 0.1 * m) * noise(rng);
    p.models.push_back(std::move(f));
  }
  return p;
}

double peak_rss_mb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

SieSettings settings_for(int64_t limits) {
  SieSettings s;
  if (limits != 0) {
    s.nbins = 1000;
    s.scales = {1000};
  }
  return s;
}

constexpr size_t kModels = 4;

void BM_SiePrepared(benchmark::State& state) {
  const Points p = make_points(static_cast<size_t>(state.range(0)), kModels);
  const SieSettings s = settings_for(state.range(1));
  for (auto _ : state) {
    const auto info = morvex::methods::sie::prepare_observations(p.y, p.x, p.c, s, nullptr);
    for (const auto& f : p.models) {
      benchmark::DoNotOptimize(
          morvex::methods::sie::model_sie_prepared(info, p.y, f, s, nullptr).E);
    }
  }
  state.counters["models_per_s"] =
      benchmark::Counter(kModels, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["peak_rss_MB"] = peak_rss_mb();
}

void BM_SiePerModel(benchmark::State& state) {
  const Points p = make_points(static_cast<size_t>(state.range(0)), kModels);
  const SieSettings s = settings_for(state.range(1));
  for (auto _ : state) {
    for (const auto& f : p.models) {
      benchmark::DoNotOptimize(morvex::methods::sie::model_sie(p.y, f, p.x, p.c, s, nullptr).E);
    }
  }
  state.counters["models_per_s"] =
      benchmark::Counter(kModels, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["peak_rss_MB"] = peak_rss_mb();
}

// {points, 0 defaults / 1 limits}
BENCHMARK(BM_SiePrepared)->Args({10000, 0})->Args({100000, 0})->Args({100000, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SiePerModel)->Args({10000, 0})->Args({100000, 0})->Args({100000, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
