// The GCF field computation on jittered lattices (spacing 1) of 10^4 and 10^5
// cells: three covariates, buffers 2 … 10, 21 quantile levels, the variogram on.
// Fast mode on 1 and 8 threads, the reference mode at 10^4 cells. Counters:
// seconds per stage (from the progress reports), microseconds per location and
// the process's peak resident memory. BM_VariogramShare times the same call
// with and without the variogram, so the difference is the local variogram
// exponent's share. BM_ComputeFieldGrid runs the fast mode on true regular
// grids of 100 x 100 and 300 x 300 cells (40 m cells at a projected origin,
// the buffers scaled to them) on 1 and 4 threads, as a gridded prediction
// table reaches the field step, and the 100 x 100 and 300 x 300 grids again
// with 5 % of their cells absent from the table, as a raster's no-data cells
// are left out, the 300 x 300 ones on 8 threads too; the label is a digest of
// the field's bits, cpu_s the process's user and system seconds per run.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/context.h"
#include "gcf/arith.h"
#include "gcf/field.h"
#include "result_digest.h"

namespace {

struct Grid {
  std::vector<double> x, y;
  std::vector<std::vector<double>> covariates;
  std::vector<std::string> names{"smooth", "rough", "classes"};
};

Grid make_grid(int64_t n) {
  std::mt19937_64 gen(static_cast<uint64_t>(n));
  std::uniform_real_distribution<double> jitter(-0.25, 0.25);
  std::normal_distribution<double> noise(0.0, 1.0);
  Grid g;
  const auto side = static_cast<int64_t>(std::ceil(std::sqrt(static_cast<double>(n))));
  g.covariates.assign(3, std::vector<double>(static_cast<size_t>(n)));
  for (int64_t i = 0; i < n; ++i) {
    const double x = static_cast<double>(i % side) + jitter(gen);
    const double y = static_cast<double>(i / side) + jitter(gen);
    g.x.push_back(x);
    g.y.push_back(y);
    const auto k = static_cast<size_t>(i);
    g.covariates[0][k] = std::sin(x / 17.0) + std::cos(y / 23.0);
    g.covariates[1][k] = noise(gen);
    g.covariates[2][k] = std::floor(4.0 * (0.5 + 0.5 * std::sin((x + y) / 31.0)));
  }
  return g;
}

// side x side cell centres of a raster: row-major, y descending as raster rows
// are written, the covariates as in make_grid; each cell is left out with the
// given probability (in percent), scattered as no-data cells are.
Grid make_regular_grid(int64_t side, double spacing, double x0, double y0, int64_t absent_percent) {
  std::mt19937_64 gen(static_cast<uint64_t>(side));
  std::mt19937_64 holes(static_cast<uint64_t>(side) + 1);
  std::normal_distribution<double> noise(0.0, 1.0);
  std::bernoulli_distribution absent(static_cast<double>(absent_percent) / 100.0);
  Grid g;
  g.covariates.assign(3, std::vector<double>());
  for (int64_t row = 0; row < side; ++row) {
    for (int64_t col = 0; col < side; ++col) {
      const auto c = static_cast<double>(col);
      const auto r = static_cast<double>(side - 1 - row);
      const double rough = noise(gen);
      if (absent(holes)) continue;
      g.x.push_back(x0 + spacing * c);
      g.y.push_back(y0 + spacing * r);
      g.covariates[0].push_back(std::sin(c / 17.0) + std::cos(r / 23.0));
      g.covariates[1].push_back(rough);
      g.covariates[2].push_back(std::floor(4.0 * (0.5 + 0.5 * std::sin((c + r) / 31.0))));
    }
  }
  return g;
}

morvex::gcf::FieldParams bench_params() {
  morvex::gcf::FieldParams p;
  for (int b = 2; b <= 10; ++b) p.buffers.push_back(b);
  p.probs = morvex::gcf::seq_by_capped(0, 1, 0.05);
  p.d_norm = 10;
  p.vario_exp = true;
  p.fine_band = {2};
  p.broad_band = {10};
  return p;
}

// Args: cells, threads, reference mode.
void BM_ComputeField(benchmark::State& state) {
  const Grid g = make_grid(state.range(0));
  const auto threads = static_cast<int32_t>(state.range(1));
  const bool parallel = state.range(2) == 0;
  std::vector<double> stage(4, 0.0);
  for (auto _ : state) {
    using clock = std::chrono::steady_clock;
    auto last = clock::now();
    int current = -1;
    morvex::Context ctx(threads, parallel ? 0 : 1, [&](double f, const char*) {
      const int s = f < 0.01 ? 0 : f < 0.04 ? 1 : f < 0.07 ? 2 : 3;
      if (s != current) {
        const auto now = clock::now();
        if (current >= 0) stage[static_cast<size_t>(current)] += std::chrono::duration<double>(now - last).count();
        last = now;
        current = s;
      }
      return false;
    });
    const morvex::gcf::FieldResult r = morvex::gcf::compute_field<morvex::gcf::BuiltinArith>(
        g.x, g.y, g.covariates, g.names, bench_params(), false, parallel, ctx);
    stage[3] += std::chrono::duration<double>(clock::now() - last).count();
    benchmark::DoNotOptimize(r.values.data());
  }
  const double it = static_cast<double>(state.iterations());
  state.counters["s_summaries"] = stage[0] / it;
  state.counters["s_gc_scalevar"] = stage[1] / it;
  state.counters["s_local_norm"] = stage[2] / it;
  state.counters["s_windows"] = stage[3] / it;
  state.counters["us_per_location"] =
      1e6 * (stage[0] + stage[1] + stage[2] + stage[3]) / it / static_cast<double>(state.range(0));
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

BENCHMARK(BM_ComputeField)
    ->Args({10000, 1, 0})
    ->Args({10000, 8, 0})
    ->Args({10000, 1, 1})
    ->Args({100000, 1, 0})
    ->Args({100000, 8, 0})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

// User and system seconds of every thread of the process so far.
double process_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec); };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

morvex::gcf::FieldParams scaled_params(double spacing) {
  morvex::gcf::FieldParams p = bench_params();
  for (double& b : p.buffers) b *= spacing;
  p.d_norm *= spacing;
  p.fine_band = {p.buffers.front()};
  p.broad_band = {p.buffers.back()};
  return p;
}

// Args: cells per side, threads, percent of the cells absent.
void BM_ComputeFieldGrid(benchmark::State& state) {
  constexpr double spacing = 40.0;
  const Grid g = make_regular_grid(state.range(0), spacing, 178460.0, 329620.0, state.range(2));
  const auto threads = static_cast<int32_t>(state.range(1));
  double seconds = 0;
  double cpu_seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = process_cpu_seconds();
    morvex::Context ctx(threads, 0, nullptr);
    const morvex::gcf::FieldResult r = morvex::gcf::compute_field<morvex::gcf::BuiltinArith>(
        g.x, g.y, g.covariates, g.names, scaled_params(spacing), false, true, ctx);
    benchmark::DoNotOptimize(r.values.data());
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cpu_seconds += process_cpu_seconds() - cpu_start;
    // Two builds whose labels agree gave the same field bits.
    kestrow::bench::ResultDigest digest;
    digest.bytes(r.values.data(), r.values.size() * sizeof(double));
    digest.bytes(r.sweep_values.data(), r.sweep_values.size() * sizeof(double));
    state.SetLabel(digest.hex());
  }
  state.counters["us_per_location"] =
      1e6 * seconds / static_cast<double>(state.iterations()) / static_cast<double>(g.x.size());
  state.counters["cpu_s"] = cpu_seconds / static_cast<double>(state.iterations());
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

BENCHMARK(BM_ComputeFieldGrid)
    ->Args({100, 1, 0})
    ->Args({100, 1, 5})
    ->Args({100, 4, 0})
    ->Args({100, 4, 5})
    ->Args({300, 1, 0})
    ->Args({300, 1, 5})
    ->Args({300, 4, 0})
    ->Args({300, 8, 0})
    ->Args({300, 8, 5})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

// Args: cells, threads, reference mode, variogram on.
void BM_VariogramShare(benchmark::State& state) {
  const Grid g = make_grid(state.range(0));
  const auto threads = static_cast<int32_t>(state.range(1));
  const bool parallel = state.range(2) == 0;
  morvex::gcf::FieldParams params = bench_params();
  params.vario_exp = state.range(3) != 0;
  for (auto _ : state) {
    morvex::Context ctx(threads, parallel ? 0 : 1, nullptr);
    const morvex::gcf::FieldResult r = morvex::gcf::compute_field<morvex::gcf::BuiltinArith>(
        g.x, g.y, g.covariates, g.names, params, false, parallel, ctx);
    benchmark::DoNotOptimize(r.values.data());
  }
}

BENCHMARK(BM_VariogramShare)
    ->Args({10000, 1, 0, 0})
    ->Args({10000, 1, 0, 1})
    ->Args({10000, 1, 1, 0})
    ->Args({10000, 1, 1, 1})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace
