// The automatic variogram fit on points spread over a 100 km square (planar
// metres): the exact way on one thread and the indexed way on 1 and 8 threads.
// Every run's fit is compared with the exact way's: the counter "identical" is
// 1 when all bits agree. peak_MB is the process's maximum resident size, so
// run one benchmark per process (--benchmark_filter) to read it per case; the
// speed-up is BM_AutofitIndexed/n/1 over BM_AutofitIndexed/n/8.
// BM_SampleVariogramWays times one sample variogram of 20,000 points on 4
// threads by each way, with the automatic fit's cutoff (35 % of the diagonal,
// half the pairs) and a short one (3.5 %): the cheaper way should match the
// faster of the two in time; and the whole-set case of 40,000 points on 1 and
// 4 threads, where the cheaper way takes every pair in blocks on the pool.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "core/context.h"
#include "fitting/variogram.h"
#include "fitting/variogram_detail.h"

namespace {

using morvex::methods::lisp::VariogramFit;

struct Points {
  std::vector<double> x, y, z;
};

const Points& points(size_t n) {
  static std::map<size_t, Points> cache;
  auto it = cache.find(n);
  if (it != cache.end()) return it->second;
  std::mt19937_64 gen(n);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::normal_distribution<double> noise(0.0, 0.3);
  Points p;
  for (size_t i = 0; i < n; ++i) {
    p.x.push_back(u(gen) * 100000.0);
    p.y.push_back(u(gen) * 100000.0);
    p.z.push_back(std::sin(p.x.back() / 15000.0) * std::cos(p.y.back() / 20000.0) + noise(gen));
  }
  return cache.emplace(n, std::move(p)).first->second;
}

bool same(const VariogramFit& a, const VariogramFit& b) {
  auto eq = [](const std::vector<double>& u, const std::vector<double>& v) {
    return u.size() == v.size() && std::memcmp(u.data(), v.data(), u.size() * sizeof(double)) == 0;
  };
  return eq(a.dist, b.dist) && eq(a.gamma, b.gamma) && a.np == b.np &&
         std::memcmp(&a.nugget, &b.nugget, sizeof(double)) == 0 &&
         std::memcmp(&a.psill, &b.psill, sizeof(double)) == 0 &&
         std::memcmp(&a.range, &b.range, sizeof(double)) == 0;
}

const VariogramFit& reference_fit(size_t n) {
  static std::map<size_t, VariogramFit> cache;
  auto it = cache.find(n);
  if (it != cache.end()) return it->second;
  const Points& p = points(n);
  morvex::Context ctx(1, 1, {});
  return cache.emplace(n, morvex::methods::lisp::autofit_variogram(ctx, p.x, p.y, p.z, true, true))
      .first->second;
}

double peak_mb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

void BM_AutofitExact(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  const Points& p = points(n);
  VariogramFit fit;
  for (auto _ : state) {
    morvex::Context ctx(1, 1, {});
    fit = morvex::methods::lisp::autofit_variogram(ctx, p.x, p.y, p.z, true, true);
    benchmark::DoNotOptimize(fit.dist.data());
  }
  state.counters["peak_MB"] = peak_mb();
}

void BM_AutofitIndexed(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  const auto threads = static_cast<int32_t>(state.range(1));
  const Points& p = points(n);
  VariogramFit fit;
  for (auto _ : state) {
    morvex::Context ctx(threads, 0, {});
    fit = morvex::methods::lisp::autofit_variogram(ctx, p.x, p.y, p.z, false, true);
    benchmark::DoNotOptimize(fit.dist.data());
  }
  state.counters["peak_MB"] = peak_mb();
  const VariogramFit& ref = reference_fit(n);
  state.counters["identical"] = same(fit, ref) ? 1.0 : 0.0;
}

// Args: points, threads, cutoff in per mille of the diagonal, way (0 exact,
// 1 indexed, 2 cheaper).
void BM_SampleVariogramWays(benchmark::State& state) {
  namespace vario = morvex::methods::lisp::vario;
  const auto n = static_cast<size_t>(state.range(0));
  const Points& p = points(n);
  const double cutoff = 141421.0 * static_cast<double>(state.range(2)) / 1000.0;
  std::vector<double> b;
  for (int i = 1; i <= 12; ++i) b.push_back(cutoff * i / 12.0);
  const vario::PairWay way = state.range(3) == 0   ? vario::PairWay::exact
                             : state.range(3) == 1 ? vario::PairWay::indexed
                                                   : vario::PairWay::cheaper;
  vario::Ev ev;
  for (auto _ : state) {
    morvex::Context ctx(static_cast<int32_t>(state.range(1)), 0, {});
    ev = vario::sample_variogram(ctx, p.x, p.y, p.z, b, way, true);
    benchmark::DoNotOptimize(ev.np.data());
  }
  state.counters["peak_MB"] = peak_mb();
  state.counters["share"] = vario::share_of_pairs_within(p.x, p.y, cutoff, true);
}

}  // namespace

BENCHMARK(BM_SampleVariogramWays)
    ->Args({20000, 4, 350, 0})
    ->Args({20000, 4, 350, 1})
    ->Args({20000, 4, 350, 2})
    ->Args({20000, 4, 200, 0})
    ->Args({20000, 4, 200, 1})
    ->Args({20000, 4, 100, 0})
    ->Args({20000, 4, 100, 1})
    ->Args({20000, 4, 35, 0})
    ->Args({20000, 4, 35, 1})
    ->Args({20000, 4, 35, 2})
    ->Args({40000, 1, 350, 0})
    ->Args({40000, 1, 350, 2})
    ->Args({40000, 4, 350, 2})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_AutofitExact)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_AutofitIndexed)
    ->Args({10000, 1})
    ->Args({10000, 8})
    ->Args({100000, 1})
    ->Args({100000, 8})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
