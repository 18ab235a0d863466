// The SD generators at realistic sizes: the sda quantile variables of 10,000
// and 100,000 targets over a 100,000-cell grid (3 covariates, radii 1, 2 and
// 5 km, 11 levels), fast mode on 1 and 8 threads (compare the two for the
// speed-up), and the reference mode at 10,000 targets over 10,000 cells for
// its ratio to the fast mode at the same size. Then the field step of both
// methods through run_method (3 covariates, one of them missing from the
// samples so the nearest-cell baseline runs, 3 radii, 11 levels for sda), and
// the baseline alone at the same sizes for its share of the step. Then the
// "cv" step of sda through run_method (1,000, 2,000 and 10,000 samples over a
// 100,000-cell grid, 3 covariates, 100 trees, 5 folds, B 40, 4,000 on four
// threads, and 1,000 samples at the form's defaults on one and four threads)
// with the shares of its
// stages, the "cv" step of sdo at the form's defaults on 1,000 samples over a
// 300 x 300 grid on one and four threads, and the sdo maps at their
// 1,000,000-tile limit.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "core/context.h"
#include "core/column.h"
#include "core/loaded_table.h"
#include "core/run_method.h"
#include "core/number_text.h"
#include "result_digest.h"
#include "scratch_text_file.h"
#include "stage_clock.h"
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

// The grouping of many specifications into the generations they share, on
// specifications that each name their own covariate, none of the input's: the
// bookkeeping alone, which grew with the square of the specifications.
void BM_SdoSpecsGrouped(benchmark::State& state) {
  const auto in = field(100, 1000);
  std::vector<morvex::sd::VariableSpec> s(static_cast<size_t>(state.range(0)));
  for (size_t i = 0; i < s.size(); ++i) {
    s[i].name = "m" + std::to_string(i) + "_p_b1";
    s[i].group = "m" + std::to_string(i);
    s[i].buffer = 1;
    s[i].sign = "p";
    s[i].op = "zsum";
    s[i].s = 2;
    s[i].min_cells = 10;
  }
  for (auto _ : state) {
    morvex::Context ctx(1, 0, [](double, const char*) { return false; });
    benchmark::DoNotOptimize(morvex::methods::sdo_method().generate(s, in, ctx, 0, 1));
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_SdoSpecsGrouped)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond)->Complexity();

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
    ->Args({5000, 90000, 4, 0, 0})
    ->Args({5000, 90000, 4, 0, 1})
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
    benchmark::DoNotOptimize(morvex::sd::make_baseline(
        in, inputs, true, morvex::sd::nearest_by_scan(static_cast<int64_t>(in.grid_x.size()), distance), distance, ctx));
  }
}

BENCHMARK(BM_SdBaseline)
    ->Args({10000, 100000, 1})
    ->Args({10000, 100000, 8})
    ->Args({100000, 100000, 8})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// The tables of the cv step: the field step's variables appended to the
// samples with a response, and its catalogue stored as the host stores tables.
// sda runs over degrees with 5 levels per radius; sdo over the same layout in
// metres at its form's defaults, where the buffers are those the form derives
// from the samples' extent (about 140 km across: 2 to 20 km).
struct CvTables {
  std::unique_ptr<morvex::io::LoadedTable> samples, grid;
  kestrow::bench::ScratchTextFile catalog;
  std::string candidates;  // JSON list of the generated variables

  CvTables(int64_t n, int64_t cells, bool sdo) {
    const auto in = field(n, cells);
    const FieldTables base(in, sdo);
    const morvex_table views[] = {base.samples->view(), base.grid->view()};
    const morvex_options options{8, 0};
    const char* params =
        sdo ? R"({"samples":"samples","grid":"grid","covariates":["elev","ndvi","temp"],)"
              R"("buffers":[2000,4000,6000,8000,10000,12000,14000,16000,18000,20000]})"
            : R"({"samples":"samples","grid":"grid","covariates":["elev","ndvi","temp"],"buffers":[1,2,5],)"
              R"("quantiles":[0,0.25,0.5,0.75,1]})";
    morvex_result* r = morvex::run_method(sdo ? "sdo" : "sda", params, views, 2, &options, nullptr, nullptr);
    const morvex_table& vars = r->outputs[0].table;
    const morvex_table& cat = r->outputs[1].table;
    std::vector<morvex::Column> cols(base.samples->columns().begin(), base.samples->columns().end());
    std::vector<double> y;
    Lcg rng{11};
    for (size_t t = 0; t < in.sample_x.size(); ++t) {
      const double u = in.sample_x[t] - 116, v = in.sample_y[t] - 39.5;
      y.push_back(100 * std::sin(6 * u) + 50 * v + 20 * std::cos(9 * v) * u + 10 * rng.next());
    }
    cols.push_back(morvex::make_numeric_column("yield", std::move(y)));
    candidates = "[";
    for (int32_t c = 0; c < vars.ncol; ++c) {
      const std::string name = vars.cols[c].name;
      if (name == "elev" || name == "ndvi") continue;
      cols.push_back(morvex::make_numeric_column(name, std::vector<double>(vars.cols[c].values,
                                                                             vars.cols[c].values + vars.cols[c].n)));
    }
    std::string text;
    for (int32_t c = 0; c < cat.ncol; ++c) text += std::string(c ? "," : "") + "\"" + cat.cols[c].name + "\"";
    text += "\n";
    for (int64_t row = 0; row < cat.nrow; ++row) {
      for (int32_t c = 0; c < cat.ncol; ++c) {
        const morvex_column& col = cat.cols[c];
        if (c) text += ",";
        if (col.type == 4) {
          if (col.strings[row]) text += std::string("\"") + col.strings[row] + "\"";
        } else if (col.values[row] == col.values[row]) {
          text += morvex::format_number(col.values[row]);
        }
      }
      text += "\n";
      const std::string category = cat.cols[2].strings[row];
      if (category != "X") {
        candidates += std::string(candidates.size() > 1 ? "," : "") + "\"" + cat.cols[0].strings[row] + "\"";
      }
    }
    candidates += "]";
    morvex_free_result(r);
    catalog = kestrow::bench::ScratchTextFile(text, "kestrow-sd-bench");
    samples = std::make_unique<morvex::io::LoadedTable>("samples", std::move(cols));
    grid = std::move(const_cast<FieldTables&>(base).grid);
  }
};

const CvTables& cv_tables(int64_t n, int64_t cells, bool sdo) {
  static std::map<std::tuple<int64_t, int64_t, bool>, std::unique_ptr<CvTables>> cache;
  auto& slot = cache[{n, cells, sdo}];
  if (!slot) slot = std::make_unique<CvTables>(n, cells, sdo);
  return *slot;
}

// The clock at which the progress first reached each stage's end.
struct Stages {
  kestrow::bench::StageClock clock;
  kestrow::bench::StageMark cv, selection, generation;
  static int32_t report(void* user, double fraction, const char*) {
    auto* s = static_cast<Stages*>(user);
    if (fraction >= 0.6) s->clock.mark(s->cv);
    if (fraction >= 0.7) s->clock.mark(s->selection);
    if (fraction >= 0.9) s->clock.mark(s->generation);
    return 0;
  }
};

// The "cv" step through run_method with the shares of its stages, their CPU
// per wall second, and the
// digest of its result as the label (the same in every build that keeps the
// results). The
// benchmark's third argument 1 runs the form's defaults (80 selections of 200
// trees, 500 trees per model, both partitions); 0 a lighter setting.
void run_cv_step(benchmark::State& state, bool sdo, int64_t cells) {
  const CvTables& t = cv_tables(state.range(0), cells, sdo);
  const morvex_table views[] = {t.samples->view(), t.grid->view()};
  const morvex_options options{static_cast<int32_t>(state.range(1)), 0};
  const std::string settings = state.range(2) ? "" : R"(,"B":40,"trees":100,"folds":5)";
  const std::string params =
      R"({"step":"cv","samples":"samples","grid":"grid","y":"yield","covariates":["elev","ndvi"],"candidates":)" +
      t.candidates + R"(,"catalog":")" + t.catalog.path() + R"(","blockSize":)" + (sdo ? "10000" : "10") + settings +
      "}";
  Stages stages;
  kestrow::bench::StageMark end;
  int64_t selected = 0;
  for (auto _ : state) {
    stages = Stages{};
    morvex_result* r =
        morvex::run_method(sdo ? "sdo" : "sda", params.c_str(), views, 2, &options, &Stages::report, &stages);
    end = stages.clock.now();
    if (r->status != 0) {
      state.SkipWithError(r->message_en);
    } else {
      selected = r->outputs[2].table.ncol - 1 + 2;  // generated, and the two raw covariates
      state.SetLabel(kestrow::bench::result_digest(*r));
    }
    morvex_free_result(r);
  }
  state.counters["peak_rss_MB"] = peak_rss_mb();
  state.counters["selected_vars"] = static_cast<double>(selected);
  if (end.wall > 0 && stages.generation.taken()) {
    using kestrow::bench::stage_counters;
    stage_counters(state.counters, "cv", kestrow::bench::StageMark{0, 0}, stages.cv, end.wall);
    stage_counters(state.counters, "selection", stages.cv, stages.selection, end.wall);
    stage_counters(state.counters, "grid_generation", stages.selection, stages.generation, end.wall);
    stage_counters(state.counters, "grid_forests_and_report", stages.generation, end, end.wall);
  }
}

// sda over a 100,000-cell grid.
void BM_SdCv(benchmark::State& state) { run_cv_step(state, false, 100000); }

// samples, threads, the form's defaults
BENCHMARK(BM_SdCv)
    ->Args({1000, 1, 1})
    ->Args({1000, 4, 0})
    ->Args({1000, 4, 1})
    ->Args({2000, 1, 0})
    ->Args({2000, 8, 0})
    ->Args({4000, 4, 0})
    ->Args({10000, 1, 0})
    ->Args({10000, 8, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// sdo over a 300 x 300 grid.
void BM_SdoCv(benchmark::State& state) { run_cv_step(state, true, 90000); }

// samples, threads, the form's defaults
BENCHMARK(BM_SdoCv)
    ->Args({1000, 1, 1})
    ->Args({1000, 4, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// 500 variables over 2,000 drawn cells: the largest chart the maps write.
void BM_SdoOutlierMaps(benchmark::State& state) {
  morvex::sd::FieldInput in;
  for (int64_t c = 0; c < 2000; ++c) {
    in.grid_x.push_back(static_cast<double>(c % 50) * 100);
    in.grid_y.push_back(static_cast<double>(c / 50) * 100);
  }
  in.covariates = {"elev", "ndvi", "temp"};
  std::vector<morvex::sd::VariableSpec> vars;
  std::vector<std::vector<double>> values;
  Lcg rng{3};
  for (int k = 0; k < 500; ++k) {
    morvex::sd::VariableSpec v;
    v.group = in.covariates[static_cast<size_t>(k % 3)];
    v.sign = k % 2 ? "n" : "p";
    v.buffer = 100.0 * (k / 6 + 1);
    v.name = v.group + "_" + v.sign + "_b" + std::to_string(static_cast<int>(v.buffer));
    v.op = "zsum";
    v.s = 2;
    vars.push_back(v);
    std::vector<double> column(2000);
    for (double& x : column) x = (k % 2 ? -1 : 1) * std::floor(rng.next() * 40) / 4;
    values.push_back(std::move(column));
  }
  size_t bytes = 0;
  for (auto _ : state) {
    morvex::Context ctx(1, 0, [](double, const char*) { return false; });
    const std::string text = morvex::methods::sdo_method().describe(vars, values, in, nullptr, "metres", false, ctx);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["text_MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["peak_rss_MB"] = peak_rss_mb();
}

BENCHMARK(BM_SdoOutlierMaps)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
