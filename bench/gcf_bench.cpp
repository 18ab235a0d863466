// The GCF grid cell index: its build, knn(i, 23) for every point and the median
// spacing, on a jittered lattice and on a line, at 10^5 and 10^6 points. The
// peak_rss_mb counter is the process's peak resident memory after the run.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "gcf/arith.h"
#include "gcf/cell_index.h"

namespace {

// Each benchmark generates a point set and times one operation of the cell index on it: building,
// querying neighbours or taking the median spacing. The query benchmarks build their index before
// the timed loop, so the build cost stays out of their figures. Size and layout come from the two
// arguments that sizes registers.
struct Points {
  std::vector<double> x, y;
};

// Spacing 1 with a jitter of a quarter cell, or points along the x axis.
Points make_points(int64_t n, bool line) {
  // The seed depends only on size and layout, so benchmarks with equal arguments measure the same
  // points.
  std::mt19937_64 gen(static_cast<uint64_t>(n) + (line ? 1 : 0));
  std::uniform_real_distribution<double> jitter(-0.25, 0.25);
  Points p;
  p.x.resize(static_cast<size_t>(n));
  p.y.resize(static_cast<size_t>(n));
  // Rounded up so that n points fit in the square; the last rows may stay partly filled. For n =
  // 100000 the side is 317, and the last point, 99999, falls in column 144 of row 315.
  const auto side = static_cast<int64_t>(std::ceil(std::sqrt(static_cast<double>(n))));
  for (int64_t i = 0; i < n; ++i) {
    const auto k = static_cast<size_t>(i);
    if (line) {
      p.x[k] = static_cast<double>(i) + jitter(gen);
      p.y[k] = 0.0;
    } else {
      p.x[k] = static_cast<double>(i % side) + jitter(gen);
      p.y[k] = static_cast<double>(i / side) + jitter(gen);
    }
  }
  return p;
}

// The peak covers the whole process so far, so a run also shows the peak of larger runs before it.
void report_memory(benchmark::State& state, const morvex::gcf::CellIndex& index) {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  state.counters["cells"] = static_cast<double>(index.nx * index.ny);
}

void BM_CellIndexBuild(benchmark::State& state) {
  const Points p = make_points(state.range(0), state.range(1) != 0);
  // Declared outside the loop so the last build is still there for the cell count. From the second
  // iteration on, the previous index stays alive while the next is built.
  morvex::gcf::CellIndex index;
  for (auto _ : state) {
    index = morvex::gcf::build_cell_index(p.x, p.y, 1.0);
    benchmark::DoNotOptimize(index.order.data());
  }
  report_memory(state, index);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

template <class A>
void BM_CellIndexKnn23(benchmark::State& state) {
  const Points p = make_points(state.range(0), state.range(1) != 0);
  const morvex::gcf::CellIndex index = morvex::gcf::build_cell_index(p.x, p.y, 1.0);
  for (auto _ : state) {
    int64_t total = 0;
    // Summing the result sizes keeps every query's result in use, so the compiler cannot drop the
    // calls.
    for (int64_t i = 0; i < index.n; ++i) total += static_cast<int64_t>(index.knn<A>(i, 23).size());
    benchmark::DoNotOptimize(total);
  }
  report_memory(state, index);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_CellIndexMedianSpacing(benchmark::State& state) {
  const Points p = make_points(state.range(0), state.range(1) != 0);
  const morvex::gcf::CellIndex index = morvex::gcf::build_cell_index(p.x, p.y, 1.0);
  for (auto _ : state) benchmark::DoNotOptimize(index.median_nn_distance());
  report_memory(state, index);
}

void sizes(benchmark::internal::Benchmark* b) {
  for (int64_t n : {100000, 1000000}) {
    for (int64_t line : {0, 1}) b->Args({n, line});
  }
  b->ArgNames({"n", "line"})->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_CellIndexBuild)->Apply(sizes);
// One iteration already queries every point, at least 100000 searches.
BENCHMARK(BM_CellIndexKnn23<morvex::gcf::BuiltinArith>)->Apply(sizes)->Iterations(1);
BENCHMARK(BM_CellIndexKnn23<morvex::gcf::RArm64Arith>)->Apply(sizes)->Iterations(1);
BENCHMARK(BM_CellIndexMedianSpacing)->Apply(sizes);

}  // namespace
