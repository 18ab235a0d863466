#include "gcf/selection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <numeric>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/error_testing.h"
#include "gcf/arith.h"
#include "gcf/blocks.h"
#include "gcf/selection_fixture.h"
#include "stats/rng.h"

namespace morvex::gcf {
namespace {

using morvex::testing::raises;
namespace fx = selection_fixture;
using Rows = std::vector<int64_t>;

// 200 samples, 8 in each block of a 5 x 5 grid of 100 m blocks; raw r1, r2;
// candidates g<k>_<a|b|c> in groups g1 (P), g2 (P), g3 (D), g4 (D); the
// response follows g1_b and g3_a. Data rows run backwards, so the sample to
// row mapping is exercised.
struct Synthetic {
  ModelData<BuiltinArith> model;
  Rows data_rows;
  std::vector<double> y;
  std::vector<std::string> labels;
  Rows all;
};

template <class A = BuiltinArith>
ModelData<A> as_flavour(const ModelData<BuiltinArith>& m) {
  return ModelData<A>(m.features, m.groups, m.categories, m.values);
}

Synthetic synthetic() {
  const int n = 200;
  r::RngState state;
  r::set_seed(state, 2024);
  std::vector<double> x(n);
  std::vector<double> yc(n);
  for (int i = 0; i < n; ++i) {
    const int block = i / 8;
    x[i] = (block % 5) * 100 + 1 + 98 * r::unif_rand(state);
    yc[i] = (block / 5) * 100 + 1 + 98 * r::unif_rand(state);
  }
  // Blocks count from the smallest coordinates: pin them to the grid's corner.
  x[0] = 1;
  yc[0] = 1;
  Synthetic s;
  std::vector<std::string> features = {"r1", "r2"};
  std::vector<std::string> groups = {"r1", "r2"};
  std::vector<std::string> categories = {"X", "X"};
  const char* cat[] = {"P", "P", "D", "D"};
  for (int g = 1; g <= 4; ++g) {
    for (const char* member : {"a", "b", "c"}) {
      features.push_back("g" + std::to_string(g) + "_" + member);
      groups.push_back("g" + std::to_string(g));
      categories.push_back(cat[g - 1]);
    }
  }
  std::vector<std::vector<double>> values(features.size(), std::vector<double>(n));
  for (auto& col : values) {
    for (int row = 0; row < n; ++row) col[row] = r::unif_rand(state);
  }
  s.data_rows.resize(n);
  s.y.resize(n);
  for (int i = 0; i < n; ++i) {
    const size_t row = static_cast<size_t>(n - 1 - i);
    s.data_rows[i] = static_cast<int64_t>(row);
    // g1_b is column 3, g3_a column 8.
    s.y[i] = 4 * values[3][row] + 4 * values[8][row] + 0.05 * r::unif_rand(state);
  }
  s.labels = spatial_block_ids(x, yc, 100);
  s.all.resize(n);
  std::iota(s.all.begin(), s.all.end(), 0);
  s.model = ModelData<BuiltinArith>(std::move(features), std::move(groups), std::move(categories), std::move(values));
  return s;
}

SelectParams small_params() {
  SelectParams p;
  p.B = 10;
  p.frac = 0.7;
  p.pi = 0.6;
  p.ktop = 2;
  p.select_trees = 50;
  p.seed = 3;
  return p;
}

bool same(const SelectionResult& a, const SelectionResult& b) {
  auto same_pairs = [](const auto& x, const auto& y) {
    if (x.size() != y.size()) return false;
    for (size_t i = 0; i < x.size(); ++i) {
      if (x[i].first != y[i].first || std::memcmp(&x[i].second, &y[i].second, sizeof(double)) != 0) return false;
    }
    return true;
  };
  return a.variables == b.variables && a.raw == b.raw && a.selected == b.selected &&
         same_pairs(a.frequencies, b.frequencies) && same_pairs(a.group_frequencies, b.group_frequencies) &&
         a.n_blocks == b.n_blocks && a.n_samples == b.n_samples;
}

TEST(GcfSelection, DrawsRepeatRsReplicate) {
  // set.seed(7); replicate(4, sample(unique(lab), floor(24 * 0.7))) on meuse's blocks.
  SelectParams p;
  p.B = 4;
  p.frac = 0.7;
  p.seed = 7;
  Context ctx(1, 0, nullptr);
  Rows task(fx::kMeuseLabels.size());
  std::iota(task.begin(), task.end(), 0);
  const SubsampleDraws d = draw_subsamples(fx::kMeuseLabels, task, p, ctx);
  EXPECT_EQ(d.blocks, unique_in_order(fx::kMeuseLabels));
  std::vector<std::string> drawn;
  for (const Rows& one : d.drawn) {
    ASSERT_EQ(static_cast<int64_t>(one.size()), fx::kDrawSize);
    for (int64_t k : one) drawn.push_back(d.blocks[static_cast<size_t>(k)]);
  }
  EXPECT_EQ(drawn, fx::kDraws);
  for (size_t b = 0; b < d.rows.size(); ++b) {
    const std::set<std::string> in(fx::kDraws.begin() + static_cast<int64_t>(b) * fx::kDrawSize,
                                   fx::kDraws.begin() + static_cast<int64_t>(b + 1) * fx::kDrawSize);
    Rows want;
    for (int64_t s : task) {
      if (in.count(fx::kMeuseLabels[static_cast<size_t>(s)]) != 0) want.push_back(s);
    }
    EXPECT_EQ(d.rows[b], want) << b;
  }
  // A task of reordered positions draws over its own first-appearance order.
  Rows reversed(task.rbegin(), task.rend());
  const SubsampleDraws r1 = draw_subsamples(fx::kMeuseLabels, reversed, p, ctx);
  const SubsampleDraws r2 = draw_subsamples(fx::kMeuseLabels, reversed, p, ctx);
  EXPECT_EQ(r1.rows, r2.rows);
  EXPECT_NE(r1.blocks, d.blocks);
}

TEST(GcfSelection, FindsTheTwoSignalsOnEveryThreadCount) {
  const Synthetic s = synthetic();
  const SelectParams p = small_params();
  Context serial(1, 1, nullptr);
  const SelectionResult ref = select_once(s.model, s.data_rows, s.y, s.labels, s.all, p, false, serial, 0, 1);
  EXPECT_EQ(ref.n_blocks, 25);
  EXPECT_EQ(ref.n_samples, 200);
  EXPECT_EQ(ref.raw, (std::vector<std::string>{"r1", "r2"}));
  EXPECT_EQ(ref.selected, (std::vector<std::string>{"g1_b", "g3_a"}));
  EXPECT_EQ(ref.variables, (std::vector<std::string>{"r1", "r2", "g1_b", "g3_a"}));
  ASSERT_EQ(ref.frequencies.size(), 12u);
  EXPECT_EQ(ref.frequencies[0], (std::pair<std::string, double>{"g1_b", 1.0}));
  EXPECT_EQ(ref.frequencies[1], (std::pair<std::string, double>{"g3_a", 1.0}));
  ASSERT_EQ(ref.group_frequencies.size(), 4u);
  EXPECT_EQ(ref.group_frequencies[0], (std::pair<std::string, double>{"g1 P", 1.0}));
  EXPECT_EQ(ref.group_frequencies[1], (std::pair<std::string, double>{"g3 D", 1.0}));
  for (size_t g = 2; g < 4; ++g) EXPECT_LT(ref.group_frequencies[g].second, p.pi);

  for (int32_t threads : {1, 2, 8}) {
    for (bool parallel : {false, true}) {
      Context ctx(threads, parallel ? 0 : 1, nullptr);
      EXPECT_TRUE(same(select_once(s.model, s.data_rows, s.y, s.labels, s.all, p, parallel, ctx, 0, 1), ref))
          << threads << " threads, parallel " << parallel;
    }
  }
  Context ctx(8, 0, nullptr);
  EXPECT_TRUE(same(select_once(as_flavour<RLinuxArith>(s.model), s.data_rows, s.y, s.labels, s.all, p, true, ctx, 0, 1), ref));
  EXPECT_TRUE(same(select_once(as_flavour<RArm64Arith>(s.model), s.data_rows, s.y, s.labels, s.all, p, true, ctx, 0, 1), ref));
}

TEST(GcfSelection, ManyTasksRepeatTheirOwnDraws) {
  const Synthetic s = synthetic();
  SelectParams p = small_params();
  p.B = 4;
  const Rows half(s.all.begin(), s.all.begin() + 120);
  Context ctx(4, 0, nullptr);
  const std::vector<SelectionResult> many =
      select_many(s.model, s.data_rows, s.y, s.labels, {half, s.all, half}, p, true, ctx, 0, 1);
  ASSERT_EQ(many.size(), 3u);
  EXPECT_TRUE(same(many[0], many[2]));
  EXPECT_EQ(many[0].n_blocks, 15);
  EXPECT_EQ(many[0].n_samples, 120);
  Context one(1, 1, nullptr);
  EXPECT_TRUE(same(many[1], select_once(s.model, s.data_rows, s.y, s.labels, s.all, p, false, one, 0, 1)));
  EXPECT_TRUE(same(many[0], select_once(s.model, s.data_rows, s.y, s.labels, half, p, false, one, 0, 1)));
}

TEST(GcfSelection, FrequencyEdgeCases) {
  const Synthetic s = synthetic();
  Context ctx(4, 0, nullptr);
  auto freqs = [](const SelectionResult& r) {
    std::vector<double> f;
    for (const auto& [name, v] : r.frequencies) f.push_back(v);
    return f;
  };
  {
    // frac 1: every subsample holds every block, so each frequency is 0 or 1.
    SelectParams p = small_params();
    p.frac = 1;
    p.B = 3;
    p.ktop = 3;
    const SelectionResult r = select_once(s.model, s.data_rows, s.y, s.labels, s.all, p, true, ctx, 0, 1);
    for (double f : freqs(r)) EXPECT_TRUE(f == 0 || f == 1) << f;
    const std::vector<double> f = freqs(r);
    EXPECT_EQ(std::accumulate(f.begin(), f.end(), 0.0), 3.0);
  }
  {
    // ktop above the candidate count: everything marked, the first member of
    // each group (equal frequencies) selected.
    SelectParams p = small_params();
    p.B = 2;
    p.ktop = 1000000;
    const SelectionResult r = select_once(s.model, s.data_rows, s.y, s.labels, s.all, p, true, ctx, 0, 1);
    for (double f : freqs(r)) EXPECT_EQ(f, 1);
    EXPECT_EQ(r.selected, (std::vector<std::string>{"g1_a", "g2_a", "g3_a", "g4_a"}));
    EXPECT_EQ(r.frequencies[0].first, "g1_a");
    EXPECT_EQ(r.frequencies[11].first, "g4_c");
  }
  {
    // pi 0: every group gives a member, also those never marked.
    SelectParams p = small_params();
    p.B = 2;
    p.pi = 0;
    const SelectionResult r = select_once(s.model, s.data_rows, s.y, s.labels, s.all, p, true, ctx, 0, 1);
    EXPECT_EQ(r.selected.size(), 4u);
    EXPECT_EQ(r.selected[0], "g1_b");
    EXPECT_EQ(r.selected[1], "g2_a");
    EXPECT_EQ(r.group_frequencies.back().second, 0.0);
  }
  {
    // Constant candidates never split: their importance is 0, so neither ktop
    // 1 nor a ktop of every candidate marks them, and not even pi 0 keeps
    // one.
    ModelData<BuiltinArith> m = s.model;
    for (size_t j = 2; j < m.values.size(); ++j) std::fill(m.values[j].begin(), m.values[j].end(), 1.0);
    for (int32_t ktop : {1, 12, 1000000}) {
      for (double pi : {0.6, 0.0}) {
        SelectParams p = small_params();
        p.B = 2;
        p.ktop = ktop;
        p.pi = pi;
        const SelectionResult r = select_once(m, s.data_rows, s.y, s.labels, s.all, p, true, ctx, 0, 1);
        for (double f : freqs(r)) EXPECT_EQ(f, 0) << ktop;
        EXPECT_TRUE(r.selected.empty()) << ktop << " " << pi;
        EXPECT_EQ(r.ktop, ktop);
      }
    }
  }
}

TEST(GcfSelection, BlockCountsAndErrors) {
  const Synthetic s = synthetic();
  Context ctx(2, 0, nullptr);
  // The first 24 samples lie in 3 blocks.
  const Rows three(s.all.begin(), s.all.begin() + 24);
  SelectParams p = small_params();
  p.B = 2;
  p.frac = 0.3;
  const char* few_en = "Too few spatial blocks (3) for the stability resampling — use a smaller block size.";
  const char* few_zh = "空间块太少（3 个），无法做稳定性重抽样——请减小块大小。";
  EXPECT_TRUE(raises([&] { select_once(s.model, s.data_rows, s.y, s.labels, three, p, true, ctx, 0, 1); }, 2,
                     few_en, few_zh));
  // A later task failing its draws still fails the call.
  EXPECT_TRUE(raises([&] { select_many(s.model, s.data_rows, s.y, s.labels, {s.all, three}, p, true, ctx, 0, 1); },
                     2, few_en, few_zh));
  EXPECT_TRUE(raises([&] { select_once(s.model, s.data_rows, s.y, s.labels, Rows{}, p, true, ctx, 0, 1); }, 2,
                     "Too few spatial blocks (0) for the stability resampling — use a smaller block size.",
                     "空间块太少（0 个），无法做稳定性重抽样——请减小块大小。"));
  p.frac = 0.34;
  const SubsampleDraws d = draw_subsamples(s.labels, three, p, ctx);
  for (const Rows& one : d.drawn) EXPECT_EQ(one.size(), 1u);
  for (const Rows& rows : d.rows) EXPECT_EQ(rows.size(), 8u);
  EXPECT_EQ(select_once(s.model, s.data_rows, s.y, s.labels, three, p, true, ctx, 0, 1).n_blocks, 3);

  ModelData<BuiltinArith> raw_only({"r1"}, {"r1"}, {"X"}, {s.model.values[0]});
  EXPECT_TRUE(raises([&] { select_many(raw_only, s.data_rows, s.y, s.labels, {}, p, true, ctx, 0, 1); }, 2,
                     "The catalogue lists no GCF (P or D) variables to select from.",
                     "变量目录中没有可供选择的 GCF（P 或 D）变量。"));
  p.label = "SD";
  EXPECT_TRUE(raises([&] { select_many(ModelData<BuiltinArith>(), s.data_rows, s.y, s.labels, {s.all}, p, true, ctx, 0, 1); },
                     2, "The catalogue lists no SD variables to select from.", "变量目录中没有可供选择的 SD 变量。"));
}

struct Report {
  double fraction;
  std::string message;
};

TEST(GcfSelection, ProgressSerialAndParallel) {
  const Synthetic s = synthetic();
  SelectParams p = small_params();
  p.B = 3;
  std::vector<Report> seen;
  auto record = [&seen](double f, const char* m) {
    // Re-sends of the last report by the cancellation test repeat it.
    const std::string text = m == nullptr ? "" : m;
    if (!text.empty() && (seen.empty() || seen.back().fraction != f || seen.back().message != text)) {
      seen.push_back({f, text});
    }
    return false;
  };
  {
    Context ctx(1, 1, record);
    const Rows half(s.all.begin(), s.all.begin() + 100);
    select_many(s.model, s.data_rows, s.y, s.labels, {s.all, half}, p, false, ctx, 0.1, 0.5);
    ASSERT_EQ(seen.size(), 6u);
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(seen[i].fraction, 0.1 + (0.5 - 0.1) * (i + 1) / 6.0) << i;
      EXPECT_EQ(seen[i].message, "Selecting variables");
    }
  }
  seen.clear();
  {
    Context ctx(4, 0, record);
    select_once(s.model, s.data_rows, s.y, s.labels, s.all, p, true, ctx, 0, 0.85);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].fraction, 0.85);
    EXPECT_EQ(seen[0].message, "Selecting variables");
  }
  seen.clear();
  {
    Context ctx(4, 0, record);
    EXPECT_TRUE(select_many(s.model, s.data_rows, s.y, s.labels, {}, p, true, ctx, 0, 0.85).empty());
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].fraction, 0.85);
  }
}

TEST(GcfSelection, CancelSeenByAForestEndsTheCall) {
  const Synthetic s = synthetic();
  SelectParams p = small_params();
  p.B = 1;
  // Each answer takes longer than the re-send interval, so every cancellation
  // test calls back: the draw's check (1), the item's check (2), then the
  // forest's poll before its first tree (3), which cancels.
  int calls = 0;
  Context ctx(1, 1, [&calls](double, const char*) {
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    return ++calls == 3;
  });
  EXPECT_TRUE(raises([&] { select_once(s.model, s.data_rows, s.y, s.labels, s.all, p, false, ctx, 0, 1); }, 5,
                     "Cancelled by the user.", "已被用户取消。"));
  EXPECT_EQ(calls, 3);
}

}  // namespace
}  // namespace morvex::gcf
