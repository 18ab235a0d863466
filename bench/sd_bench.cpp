// The SD generators at realistic sizes: the sda quantile variables of 10,000
// and 100,000 targets over a 100,000-cell grid (3 covariates, radii 1, 2 and
// 5 km, 11 levels), fast mode on 1 and 8 threads (compare the two for the
// speed-up), and the reference mode at 10,000 targets over 10,000 cells for
// its ratio to the fast mode at the same size. Then the field step of both
// methods through run_method (3 covariates, one of them missing from the
// samples so the nearest-cell baseline runs, 3 radii, 11 levels for sda), and
// the baseline alone at the same sizes for its share of the step.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/column.h"
#include "core/loaded_table.h"
#include "core/run_method.h"
#include "sd/baseline.h"
#include "sd/field_input.h"
#include "sd/methods.h"

namespace {

double peak_rss_mb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1e3;
}

struct Lcg {
  uint64_t state;
  double next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  }
};

// A square lattice of cells over about 85 x 111 km near Beijing, smooth
// covariates with a few gaps, and random targets over the same area.
morvex::sd::FieldInput field(int64_t targets, int64_t cells) {
  morvex::sd::FieldInput in;
  in.grid = "grid";
  const auto side = static_cast<int64_t>(std::ceil(std::sqrt(static_cast<double>(cells))));
  in.covariates = {"elev", "ndvi", "temp"};
  in.grid_values.resize(3);
  for (int64_t k = 0; k < cells; ++k) {
    const double u = static_cast<double>(k % side) / static_cast<double>(side);
    const double v = static_cast<double>(k / side) / static_cast<double>(side);
    in.grid_x.push_back(116 + u);
    in.grid_y.push_back(39.5 + v);
    in.grid_values[0].push_back(100 * std::sin(6 * u) + 50 * v);
    in.grid_values[1].push_back(k % 97 == 0 ? std::nan("") : std::cos(9 * v) * u);
    in.grid_values[2].push_back(std::floor(20 * u * v));
  }
  Lcg rng{7};
  for (int64_t t = 0; t < targets; ++t) {
    in.sample_x.push_back(116 + rng.next());
    in.sample_y.push_back(39.5 + rng.next());
  }
  return in;
}

std::vector<morvex::sd::VariableSpec> specs() {
  std::vector<morvex::sd::VariableSpec> out;
  for (const char* c : {"elev", "ndvi", "temp"}) {
    for (double b : {1.0, 2.0, 5.0}) {
      for (int i = 0; i <= 10; ++i) {
        morvex::sd::VariableSpec s;
        s.name = std::string(c) + std::to_string(b) + "_" + std::to_string(i);
        s.group = c;
        s.buffer = b;
        s.tau = i * 0.1;
        out.push_back(s);
      }
    }
  }
  return out;
}

// Cells inside the latitude band of the largest radius, per target: what the
// fast mode measures.
double band_cells_per_target(const morvex::sd::FieldInput& in) {
  std::vector<double> lat(in.grid_y);
  std::sort(lat.begin(), lat.end());
  const double band = (5.0 * 1000 / 6378137 * 1.000000001 + 1e-12) / 0.017453292519943295;
  double total = 0;
  for (double y : in.sample_y) {
    total += static_cast<double>(std::upper_bound(lat.begin(), lat.end(), y + band) -
                                 std::lower_bound(lat.begin(), lat.end(), y - band));
  }
  return in.sample_y.empty() ? 0 : total / static_cast<double>(in.sample_y.size());
}

void BM_SdaGenerate(benchmark::State& state) {
  const auto in = field(state.range(0), state.range(1));
  const auto s = specs();
  const auto threads = static_cast<int32_t>(state.range(2));
  const auto reference = static_cast<int32_t>(state.range(3));
  for (auto _ : state) {
    morvex::Context ctx(threads, reference, [](double, const char*) { return false; });
    benchmark::DoNotOptimize(morvex::methods::sda_method().generate(s, in, ctx, 0, 1));
  }
  state.counters["peak_rss_MB"] = peak_rss_mb();
  state.counters["band_cells_per_target"] = band_cells_per_target(in);
}

// targets, cells, threads, reference
BENCHMARK(BM_SdaGenerate)
    ->Args({10000, 100000, 1, 0})
    ->Args({10000, 100000, 8, 0})
    ->Args({100000, 100000, 1, 0})
    ->Args({100000, 100000, 8, 0})
    ->Args({10000, 10000, 1, 0})
    ->Args({10000, 10000, 1, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// The field step's tables: samples carry elev and ndvi but not temp. Degrees
// for sda; for sdo the same layout in metres (about 85 x 111 km).
struct FieldTables {
  std::unique_ptr<morvex::io::LoadedTable> samples, grid;
  FieldTables(const morvex::sd::FieldInput& in, bool metres) {
    auto scaled = [&](std::vector<double> v, double origin, double factor) {
      if (metres) {
        for (double& x : v) x = (x - origin) * factor;
      }
      return v;
    };
    std::vector<morvex::Column> s = {morvex::make_numeric_column("x", scaled(in.sample_x, 116, 85000)),
                                     morvex::make_numeric_column("y", scaled(in.sample_y, 39.5, 111000))};
    std::vector<double> elev, ndvi;
    for (size_t t = 0; t < in.sample_x.size(); ++t) {
      elev.push_back(in.sample_x[t] * 3);
      ndvi.push_back(in.sample_y[t] - 39);
    }
    s.push_back(morvex::make_numeric_column("elev", elev));
    s.push_back(morvex::make_numeric_column("ndvi", ndvi));
    samples = std::make_unique<morvex::io::LoadedTable>("samples", std::move(s));
    std::vector<morvex::Column> g = {morvex::make_numeric_column("x", scaled(in.grid_x, 116, 85000)),
                                     morvex::make_numeric_column("y", scaled(in.grid_y, 39.5, 111000))};
    for (size_t c = 0; c < 3; ++c) g.push_back(morvex::make_numeric_column(in.covariates[c], in.grid_values[c]));
    grid = std::make_unique<morvex::io::LoadedTable>("grid", std::move(g));
  }
};

void BM_SdField(benchmark::State& state) {
  const bool sdo = state.range(3) == 1;
  const auto in = field(state.range(0), state.range(1));
  const FieldTables tables(in, sdo);
  const morvex_table views[] = {tables.samples->view(), tables.grid->view()};
  const morvex_options options{static_cast<int32_t>(state.range(2)), static_cast<int32_t>(state.range(4))};
  const std::string params =
      sdo ? R"({"samples":"samples","grid":"grid","covariates":["elev","ndvi","temp"],"buffers":[1000,2000,5000]})"
          : R"({"samples":"samples","grid":"grid","covariates":["elev","ndvi","temp"],"buffers":[1,2,5]})";
  for (auto _ : state) {
    morvex_result* r = morvex::run_method(sdo ? "sdo" : "sda", params.c_str(), views, 2, &options, nullptr, nullptr);
    if (r->status != 0) state.SkipWithError(r->message_en);
    morvex_free_result(r);
  }
  state.counters["peak_rss_MB"] = peak_rss_mb();
  if (sdo) {
    // Cells inside the square of the largest radius, which the bucket query
    // measures, over a sample of the targets.
    const auto& gx = tables.grid->columns()[0].values;
    const auto& gy = tables.grid->columns()[1].values;
    const auto& sx = tables.samples->columns()[0].values;
    const auto& sy = tables.samples->columns()[1].values;
    double total = 0;
    const size_t probes = std::min<size_t>(200, sx.size());
    for (size_t t = 0; t < probes; ++t) {
      for (size_t k = 0; k < gx.size(); ++k) total += std::fabs(gx[k] - sx[t]) <= 5000 && std::fabs(gy[k] - sy[t]) <= 5000;
    }
    state.counters["square_cells_per_target"] = probes ? total / static_cast<double>(probes) : 0;
  }
}

// samples, cells, threads, sdo, reference
BENCHMARK(BM_SdField)
    ->Args({10000, 100000, 1, 0, 0})
    ->Args({10000, 100000, 8, 0, 0})
    ->Args({100000, 100000, 8, 0, 0})
    ->Args({10000, 100000, 1, 1, 0})
    ->Args({10000, 100000, 8, 1, 0})
    ->Args({100000, 100000, 8, 1, 0})
    ->Args({10000, 10000, 1, 0, 1})
    ->Args({10000, 10000, 1, 1, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// The n x m nearest-cell scan of the one missing covariate, as the field step runs it.
void BM_SdBaseline(benchmark::State& state) {
  auto in = field(state.range(0), state.range(1));
  const FieldTables tables(in, false);
  const morvex_table views[] = {tables.samples->view()};
  const morvex::Inputs inputs(views, 1);
  in.samples = "samples";
  const auto threads = static_cast<int32_t>(state.range(2));
  for (auto _ : state) {
    morvex::Context ctx(threads, 0, [](double, const char*) { return false; });
    auto distance = [&](int64_t a, int64_t k) {
      const double dx = in.grid_x[static_cast<size_t>(k)] - in.sample_x[static_cast<size_t>(a)];
      const double dy = in.grid_y[static_cast<size_t>(k)] - in.sample_y[static_cast<size_t>(a)];
      return std::sqrt(dy * dy + dx * dx);
    };
    benchmark::DoNotOptimize(morvex::sd::make_baseline(in, inputs, true, distance, ctx));
  }
}

BENCHMARK(BM_SdBaseline)
    ->Args({10000, 100000, 1})
    ->Args({10000, 100000, 8})
    ->Args({100000, 100000, 8})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace
