// The GCF report's map documents at their largest: report_selected_maps with 6
// maps over 166,666 cells (the tile limit of a page) and report_summary_page
// over 100,000 cells with both partition kinds. text_mb is the size of the
// compact JSON; peak_rss_mb the process's peak resident memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/context.h"
#include "gcf/report_selected_maps.h"
#include "gcf/report_summary_page.h"

namespace {

using morvex::gcf::CVResult;
using morvex::gcf::SelectedCatalog;
using morvex::gcf::SelectedVariable;

// Lays n cells row by row on a near-square grid 40 apart; the side is the root of n rounded up, so
// the last row may be partial. For 166,666 cells the side is 409: 407 full rows, then 203 cells.
struct Cells {
  std::vector<double> x, y;
  explicit Cells(size_t n) {
    const size_t side = static_cast<size_t>(std::ceil(std::sqrt(static_cast<double>(n))));
    for (size_t i = 0; i < n; ++i) {
      x.push_back(40.0 * static_cast<double>(i % side));
      y.push_back(40.0 * static_cast<double>(i / side));
    }
  }
};

// Names stay distinct only up to 6 maps: the covariate cycles by 3 and the operator by 6, so k = 6
// would give c0_P_geary_fine again, as k = 0 did.
SelectedCatalog selection(size_t maps) {
  const char* ops[] = {"P_geary_fine", "P_lisa_fine", "D_fine_med", "P_gc", "P_poutlier_z_broad", "D_broad_skew"};
  SelectedCatalog s;
  for (size_t k = 0; k < maps; ++k) {
    SelectedVariable v;
    v.covariate = "c" + std::to_string(k % 3);
    v.variable = v.covariate + "_" + ops[k % 6];
    // The category follows the operator's first letter, so six maps give four P and two D entries.
    v.category = ops[k % 6][0] == 'P' ? "P" : "D";
    v.r = 0.3;
    s.entries.push_back(v);
  }
  s.covariates = {"c0", "c1", "c2"};
  return s;
}

// ru_maxrss is in kilobytes on Linux and is a high-water mark of the whole process, so benchmarks
// run earlier in the same process count towards it.
void report_memory(benchmark::State& state, size_t bytes) {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  state.counters["text_mb"] = static_cast<double>(bytes) / 1e6;
}

void BM_SelectedMaps(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const Cells cells(n);
  const SelectedCatalog sel = selection(6);
  std::vector<std::string> names;
  std::vector<std::vector<double>> values;
  for (const SelectedVariable& v : sel.entries) {
    names.push_back(v.variable);
    std::vector<double> column(n);
    // names already holds this variable, so the factor runs from 2 for the first map to 7 for the
    // sixth and each column gets its own wave.
    for (size_t i = 0; i < n; ++i) column[i] = std::sin(0.001 * static_cast<double>(i * (names.size() + 1)));
    values.push_back(std::move(column));
  }
  morvex::Context ctx(1, 0, nullptr);
  size_t bytes = 0;
  for (auto _ : state) {
    const auto pages =
        morvex::gcf::report_selected_maps(sel, names, values, cells.x, cells.y, nullptr, "metres", false, ctx);
    // Reset in each iteration, so text_mb is the size of one run's pages and not a sum over
    // iterations.
    bytes = 0;
    for (const std::string& p : pages) bytes += p.size();
    benchmark::DoNotOptimize(bytes);
  }
  report_memory(state, bytes);
}
BENCHMARK(BM_SelectedMaps)->Arg(166666)->Unit(benchmark::kMillisecond);

void BM_SummaryPage(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const Cells cells(n);
  std::vector<double> predicted(n);
  for (size_t i = 0; i < n; ++i) predicted[i] = std::cos(0.0007 * static_cast<double>(i));
  CVResult cv;
  // The three vectors are filled in step: one index means the same partition in each.
  for (const char* kind : {"spatial", "random"}) {
    morvex::gcf::CVPartition p;
    p.partition = kind;
    p.r2_base = 0.5;
    p.r2_model = 0.6;
    // Agrees with the two values above as a percentage: (0.6 - 0.5) / 0.5 = 20%.
    p.r2_imp = 20;
    cv.partitions.push_back(p);
    cv.partition_names.push_back(kind);
    cv.oof_model.push_back(std::vector<double>(2000, 1.0));
  }
  // As long as each out-of-fold vector above, one observation per prediction.
  const std::vector<double> observed(2000, 1.5);
  const SelectedCatalog sel = selection(6);
  size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = morvex::gcf::report_summary_page(cv, sel, observed, cells.x, cells.y, predicted, "y",
                                                               nullptr, "metres");
    bytes = text.size();
    benchmark::DoNotOptimize(bytes);
  }
  report_memory(state, bytes);
}
BENCHMARK(BM_SummaryPage)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
