// The loess k-d tree build with its vertex fits, one predictor, span 0.75,
// degree 2, cell 0.2 (the geocomplexity settings), with and without the
// operator diagonal. The diagonal visits every (vertex, nearby observation)
// pair with one application of Q' over the q neighbours, so its cost grows
// with n squared; it is timed at sizes where R users request the exact trace.
// Also the interpolation of the fitted surface at n points.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <vector>

#include "fitting/loess_core_state.h"
#include "fitting/loess_interpolate.h"
#include "fitting/loess_kd_tree.h"

namespace {

using namespace morvex::r::loess_core;

// Owns the data and every work array the core routines write into, sized once in the constructor.
// Both benchmarks below build one before their timed loop, so repeated runs reuse the same storage
// and allocation is not measured.
struct Build {
  explicit Build(int32_t n_in) : n(n_in) {
    // Seeding from n gives each size the same sample on every run, so timings compare like with
    // like.
    std::mt19937_64 gen(static_cast<uint64_t>(n));
    std::uniform_real_distribution<double> u(0.0, 100.0);
    std::normal_distribution<double> noise(0.0, 0.3);
    for (int32_t i = 0; i < n; ++i) {
      x.push_back(u(gen));
      y.push_back(std::sin(x.back() / 15.0) + noise(gen));
    }
    // q is the neighbourhood size and fc the point count at or below which a cell is no longer
    // split: 10,000 points give q = 7500 and fc = 1500. The buffers sized by q below depend on it
    // being set first.
    q = static_cast<int32_t>(std::floor(n * 0.75));
    fc = static_cast<int32_t>(std::floor(n * 0.75 * 0.2));
    nvmax = std::max(200, n);
    ncmax = nvmax;
    w.assign(n, 1.0);
    diagonal.assign(n, 0.0);
    cut_dim.assign(ncmax, 0);
    cell_lo.assign(ncmax, 0);
    cell_hi.assign(ncmax, 0);
    cut_value.assign(ncmax, 0.0);
    // Two entries per cell, matching vc = 2 in run: with one predictor a cell is an interval with
    // two end vertices.
    corners.assign(2 * static_cast<size_t>(ncmax), 0);
    perm.assign(n, 0);
    order.assign(n, 0);
    vertex_coords.assign(nvmax, 0.0);
    vertex_cell.assign(nvmax, 0);
    // Two numbers per vertex, the fitted value and its slope, which the interpolation needs.
    vertex_values.assign(2 * static_cast<size_t>(nvmax), 0.0);
    trace_work.assign(2 * static_cast<size_t>(nvmax), 0.0);
    dist.assign(n, 0.0);
    eta.assign(q, 0.0);
    root_weights.assign(q, 0.0);
    // q rows by three columns (constant, linear, quadratic), so it must grow if k in run does.
    design.assign(static_cast<size_t>(q) * 3, 0.0);
  }
  double run(bool want_trace) {
    // The same variable carries the request in and the result out: nonzero on entry asks for the
    // operator diagonal and its trace.
    double trace = want_trace ? 1.0 : 0.0;
    double fd = 0.0, rcond = 1.0;
    int32_t k = 3, nc = 0, nv = 0, sing = 0, op_index = 0;
    double op_rows = 0.0;
    const int32_t kernel = 1, d = 1, vc = 2, dd = 1, tdeg = 2, cdeg = 2;
    const double span = 0.75;
    // With the operator rows not requested, the single scalars op_index and op_rows can stand in
    // for arrays.
    const bool op_request = false;
    ehg131(x.data(), y.data(), w.data(), trace, diagonal.data(), kernel, k, n, d, nc, ncmax, vc,
           nv, nvmax, q, span, cut_dim.data(), corners.data(), cell_hi.data(), cell_lo.data(),
           perm.data(), order.data(), vertex_coords.data(), vertex_cell.data(),
           vertex_values.data(), cut_value.data(), dist.data(), eta.data(), design.data(), fc, fd,
           root_weights.data(), trace_work.data(), rcond, sing, dd, tdeg, &cdeg, &op_index,
           &op_rows, op_request);
    nv_ = nv;
    // Mixes both outputs into one number for the caller to pass to DoNotOptimize.
    return trace + vertex_values[0];
  }
  int32_t n, q = 0, fc = 0, nvmax = 0, ncmax = 0, nv_ = 0;
  std::vector<double> x, y, w, diagonal, cut_value, vertex_coords, vertex_values, trace_work, dist,
      eta, root_weights, design;
  std::vector<int32_t> cut_dim, cell_lo, cell_hi, corners, perm, order, vertex_cell;
};

void BM_LoessTreeAndVertexFits(benchmark::State& state) {
  Build b(static_cast<int32_t>(state.range(0)));
  const bool want_trace = state.range(1) != 0;
  LoessCoreCall call(nullptr);
  for (auto _ : state) benchmark::DoNotOptimize(b.run(want_trace));
  state.counters["vertices"] = b.nv_;
}
BENCHMARK(BM_LoessTreeAndVertexFits)
    ->Args({10000, 0})
    ->Args({100000, 0})
    ->Args({1000, 1})
    ->Args({10000, 1})
    ->Unit(benchmark::kMillisecond);

// The tree is built once, untimed and without the trace; the loop then evaluates the surface at
// the n observations themselves. d, vc, ncmax and nvmax must equal those used in run, as they
// describe the layout of its arrays.
void BM_LoessInterpolate(benchmark::State& state) {
  Build b(static_cast<int32_t>(state.range(0)));
  LoessCoreCall call(nullptr);
  b.run(false);
  std::vector<double> out(b.x.size());
  const int32_t m = b.n, d = 1, vc = 2;
  for (auto _ : state) {
    eval_many(m, b.x.data(), out.data(), d, b.ncmax, vc, b.cut_dim.data(), b.cut_value.data(),
              b.cell_lo.data(), b.cell_hi.data(), b.corners.data(), b.vertex_coords.data(),
              b.nvmax, b.vertex_values.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * m);
}
BENCHMARK(BM_LoessInterpolate)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
