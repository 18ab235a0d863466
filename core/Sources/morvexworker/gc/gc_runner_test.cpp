#include "gc/gc_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/column.h"
#include "core/context.h"
#include "core/inputs.h"
#include "core/loaded_table.h"
#include "core/params.h"

namespace morvex::gc {
namespace {

// The 40 points of the neighbourhood tests (same formulas, same R script), with a
// row of missing coordinates put in at table row 3 that the run must drop.
TEST(GcRunner, FieldsProgressAndCurvesPerVariable) {
  std::vector<double> x, y, a, b;
  for (int i = 0; i < 40; ++i) {
    if (i == 2) {
      x.push_back(std::nan(""));
      y.push_back(30);
      a.push_back(1);
      b.push_back(1);
    }
    x.push_back(120 + ((i * 37) % 101) / 100.0);
    y.push_back(30 + ((i * 53) % 103) / 100.0);
    a.push_back(((i * i * 31) % 17) + i / 7.0);
    b.push_back(std::sin(i));
  }
  io::LoadedTable table("pts", {make_numeric_column(".x", x), make_numeric_column(".y", y),
                                make_numeric_column("a", a), make_numeric_column("b", b)});
  const Inputs inputs(&table.view(), 1);
  std::vector<std::string> progress;
  Context ctx(2, 0, [&](double f, const char* msg) {
    // A cancellation check may send the last report again; keep each once.
    const std::string entry = std::to_string(f).substr(0, 5) + " " + (msg ? msg : "");
    if (progress.empty() || progress.back() != entry) progress.push_back(entry);
    return false;
  });
  const GcComputation run =
      compute_fields(Params::parse(R"({"vars":["a","b"],"k":4})"), inputs, ctx);
  ASSERT_EQ(run.result.outputs.size(), 1u);
  const Output& f = run.result.outputs[0];
  EXPECT_EQ(f.id, "gc");
  EXPECT_EQ(f.kind, 1);
  EXPECT_EQ(f.target, "pts");
  ASSERT_EQ(f.columns.size(), 2u);
  EXPECT_EQ(f.columns[0].name, "GC_a");
  EXPECT_EQ(f.columns[1].name, "GC_b");
  const std::vector<double>& gc = f.columns[0].values;
  ASSERT_EQ(gc.size(), 41u);
  EXPECT_TRUE(std::isnan(gc[2]));
  // R's GC at points 1, 7, 20, 33, 40 (table rows shifted past the dropped row).
  const size_t rows[] = {0, 7, 20, 33, 40};
  const double want[] = {0.9952252148309243, 0.71108004780752176, 0.082691019390740583,
                         0.57624462168646295, 0.81340601937310042};
  for (size_t r = 0; r < 5; ++r) EXPECT_NEAR(gc[rows[r]], want[r], 1e-12 * want[r]);
  EXPECT_EQ(run.curves.size(), 2u);
  EXPECT_EQ(run.tables.curve_x.size(), 400u);
  ASSERT_GE(progress.size(), 3u);
  EXPECT_EQ(progress[0], "0.050 k-nearest neighbours");
  EXPECT_EQ(progress[1], "0.100 GC of a");
  EXPECT_EQ(progress[2], "0.525 GC of b");
}

// One location far out sets the scale: 200 points of a smooth field plus a
// spike of 100 at one of them put the GC of nearly all others into a narrow
// band, and the log names the band that holds 95% of the locations; the same
// field without the spike spreads over the scale and gives no such note.
TEST(GcRunner, AnOutlierThatSetsTheScaleIsNamed) {
  for (const bool spike : {true, false}) {
    SCOPED_TRACE(spike);
    std::vector<double> x, y, a;
    for (int i = 0; i < 200; ++i) {
      x.push_back(120 + ((i * 37) % 211) / 100.0);
      y.push_back(30 + ((i * 53) % 223) / 100.0);
      a.push_back(x.back() + y.back() + (spike && i == 7 ? 100 : 0));
    }
    io::LoadedTable table("pts", {make_numeric_column(".x", x), make_numeric_column(".y", y),
                                  make_numeric_column("a", a)});
    const Inputs inputs(&table.view(), 1);
    Context ctx(1, 0, nullptr);
    const GcComputation run = compute_fields(Params::parse(R"({"vars":["a"],"k":4})"), inputs, ctx);
    std::vector<double> gc = run.result.outputs[0].columns[0].values;
    std::sort(gc.begin(), gc.end());
    std::vector<std::string> notes;
    for (const LogEntry& e : ctx.take_logs())
      if (e.en.rfind("GC of 'a': 95% of the locations lie between ", 0) == 0) notes.push_back(e.en);
    // 190 of the 200 locations (95%) in the narrowest band.
    double width = 1;
    for (size_t i = 0; i + 190 <= gc.size(); ++i) width = std::min(width, gc[i + 189] - gc[i]);
    EXPECT_EQ(notes.size(), width <= 0.25 ? 1u : 0u) << width;
    EXPECT_EQ(width <= 0.25, spike) << width;
  }
}

// The fast neighbour search and statistic on the pool: the same GC bits for one
// and eight threads, in both variants.
TEST(ConcurrencyGcRun, OneAndEightThreadsGiveTheSameFields) {
  std::vector<double> x, y, v;
  for (int i = 0; i < 5000; ++i) {
    x.push_back(100 + ((i * 7919) % 1000) / 250.0 + i * 1e-7);
    y.push_back(20 + ((i * 104729) % 997) / 300.0);
    v.push_back(std::sin(i * 0.37) + i % 5);
  }
  io::LoadedTable table("pts", {make_numeric_column(".x", x), make_numeric_column(".y", y),
                                make_numeric_column("v", v)});
  const Inputs inputs(&table.view(), 1);
  for (const char* params : {R"({"vars":["v"]})", R"({"vars":["v"],"variant":"calculator"})"}) {
    std::vector<std::string> bits;
    for (int threads : {1, 8}) {
      Context ctx(threads, 0, {});
      const GcComputation run = compute_fields(Params::parse(params), inputs, ctx);
      const std::vector<double>& g = run.result.outputs[0].columns[0].values;
      bits.emplace_back(reinterpret_cast<const char*>(g.data()), g.size() * sizeof(double));
    }
    EXPECT_EQ(bits[0], bits[1]) << params;
  }
}

}  // namespace
}  // namespace morvex::gc
