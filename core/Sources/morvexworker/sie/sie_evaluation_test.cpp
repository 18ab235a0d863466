// Model groups, the fast and the reference evaluation, their progress and their
// errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/error_testing.h"
#include "core/comparisons.h"
#include "core/context.h"
#include "property.h"
#include "sie/sie_test_tables.h"
#include "stats/na.h"
#include "stats/rmath.h"

namespace morvex::methods::sie {
namespace {

using namespace testing;
using morvex::testing::raises;

Data small_data(size_t n, size_t models) {
  Data d;
  for (size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i);
    d.coord_x.push_back(std::fmod(t * 7.31, 97.0));
    d.coord_y.push_back(std::fmod(t * 3.17, 89.0));
    d.y.push_back(d.coord_x.back() + std::sin(t) * 20);
  }
  for (size_t m = 0; m < models; ++m) {
    std::vector<double> p(n);
    for (size_t i = 0; i < n; ++i) p[i] = d.coord_x[i] + std::cos(static_cast<double>(i * (m + 2)));
    d.preds.push_back(p);
    d.names.push_back(std::string(1, static_cast<char>('A' + m)));
  }
  return d;
}

void expect_same(const ModelResult& a, const ModelResult& b) {
  EXPECT_EQ(std::bit_cast<uint64_t>(a.E), std::bit_cast<uint64_t>(b.E));
  EXPECT_EQ(std::bit_cast<uint64_t>(a.R2_pooled), std::bit_cast<uint64_t>(b.R2_pooled));
  EXPECT_EQ(a.fold_E, b.fold_E);
  EXPECT_EQ(a.fold_R2, b.fold_R2);
  EXPECT_EQ(a.fold_labels, b.fold_labels);
  EXPECT_EQ(a.fold_sizes, b.fold_sizes);
  ASSERT_EQ(a.profile.size(), b.profile.size());
  for (size_t r = 0; r < a.profile.size(); ++r) {
    EXPECT_EQ(a.profile[r].I_e_S, b.profile[r].I_e_S);
    EXPECT_EQ(a.profile[r].I_Y_S, b.profile[r].I_Y_S);
    EXPECT_EQ(a.profile[r].weight, b.profile[r].weight);
    EXPECT_EQ(a.profile[r].cells, b.profile[r].cells);
  }
}

TEST(SieGroups, ByMissingPredictions) {
  Data d = small_data(10, 3);
  for (int m : {0, 2}) {
    d.preds[static_cast<size_t>(m)][3] = r::na_real();
    d.preds[static_cast<size_t>(m)][7] = std::nan("");
  }
  d.folds = {{"1", {0, 1, 2}}, {"2", {3, 7}}, {"3", {4, 5, 6, 8, 9}}};
  const std::vector<ModelGroup> groups = build_groups(d);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].models, (std::vector<int64_t>{0, 2}));
  EXPECT_EQ(groups[0].dropped, 2);
  EXPECT_EQ(groups[0].data.y.size(), 8u);
  EXPECT_EQ(groups[0].data.y[3], d.y[4]);
  EXPECT_EQ(groups[0].data.preds[1][6], d.preds[2][8]);
  // Fold "2" lost all its rows in the first group only; the others are renumbered.
  ASSERT_EQ(groups[0].data.folds.size(), 2u);
  EXPECT_EQ(groups[0].data.folds[1].label, "3");
  EXPECT_EQ(groups[0].data.folds[1].rows, (std::vector<int64_t>{3, 4, 5, 6, 7}));
  EXPECT_EQ(groups[1].models, (std::vector<int64_t>{1}));
  EXPECT_EQ(groups[1].dropped, 0);
  EXPECT_EQ(groups[1].data.folds.size(), 3u);
  Context ctx(1, 0, nullptr);
  check_groups(groups, d, ctx);
  const auto logs = ctx.take_logs();
  ASSERT_EQ(logs.size(), 4u);
  EXPECT_EQ(logs[0].en, "Model 'A': 2 rows with a missing prediction dropped; 8 used.");
  EXPECT_EQ(logs[0].zh, "模型“A”：删除了 2 个预测值缺失的观测，使用 8 个。");
  EXPECT_EQ(logs[1].en, "Model 'C': 2 rows with a missing prediction dropped; 8 used.");
  EXPECT_EQ(logs[2].en,
            "Model 'A': 1 fold has no prediction left; fold statistics use 2 folds.");
  EXPECT_EQ(logs[2].zh, "模型“A”：有 1 折没有剩余的预测值；各折统计只用 2 折。");
  EXPECT_EQ(logs[3].en,
            "Model 'C': 1 fold has no prediction left; fold statistics use 2 folds.");
}

TEST(SieGroups, NoRows) {
  Data d = small_data(6, 3);
  for (double& v : d.preds[1]) v = r::na_real();
  Context ctx(1, 0, nullptr);
  // The complete group's warnings come first; the empty group names its first model.
  d.preds[0][0] = r::na_real();
  EXPECT_TRUE(raises([&] { check_groups(build_groups(d), d, ctx); }, 2,
                     "Prediction field 'B' has no values.", "预测字段“B”没有取值。"));
  EXPECT_EQ(ctx.take_logs().size(), 1u);
  const Data empty = small_data(0, 2);
  const std::vector<ModelGroup> groups = build_groups(empty);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_TRUE(raises([&] { check_groups(groups, empty, ctx); }, 2,
                     "Prediction field 'A' has no values.", "预测字段“A”没有取值。"));
}

TEST(SieEvaluation, FastAndReferenceFillTheSameResults) {
  const auto meuse = table_of(meuse_columns());
  Context ctx(4, 0, nullptr);
  const morvex_table view = meuse->view();
  const Inputs inputs(&view, 1);
  const RunInput in = read_run_input(
      Params::parse(R"({"y":"zinc","pred":["m1","m3","m2"],"coord_x":"x","coord_y":"y",
                        "fold":"fold","nbins":6})"),
      inputs, ctx);
  const std::vector<ModelGroup> groups = build_groups(in.data);
  ASSERT_EQ(groups.size(), 2u);
  std::vector<ModelResult> fast(3), reference(3);
  for (const ModelGroup& g : groups) {
    scatter_results(fast, g, run_fast(g.data, in.settings, ctx, 0, 1));
  }
  run_reference(in.data, groups, in.settings, ctx, reference);
  for (size_t m = 0; m < 3; ++m) expect_same(fast[m], reference[m]);
  EXPECT_EQ(fast[1].fold_sizes.size(), 5u);
  EXPECT_EQ(fast[2].fold_labels, (std::vector<std::string>{"1", "2", "3", "4", "5"}));
}

TEST(SieEvaluation, ScatterPlacesByModelPosition) {
  std::vector<ModelResult> results(3);
  ModelGroup g;
  g.models = {2, 0};
  g.data.folds = {{"a", {0, 1}}, {"b", {2}}};
  std::vector<ModelResult> part(2);
  part[0].E = 0.25;
  part[1].E = 0.5;
  scatter_results(results, g, std::move(part));
  EXPECT_EQ(results[2].E, 0.25);
  EXPECT_EQ(results[0].E, 0.5);
  EXPECT_EQ(results[0].fold_labels, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(results[2].fold_sizes, (std::vector<int32_t>{2, 1}));
  EXPECT_TRUE(results[1].fold_labels.empty());
}

// The context sends the last report again whenever 100 ms pass without one, so
// the reports are compared with repeats removed (and without the initial state
// the first such resend carries).
std::vector<std::pair<double, std::string>> without_resends(
    const std::vector<std::pair<double, std::string>>& reports) {
  std::vector<std::pair<double, std::string>> out;
  for (const auto& r : reports) {
    if (out.empty() && r == std::pair<double, std::string>(0, "")) continue;
    if (!out.empty() && out.back() == r) continue;
    out.push_back(r);
  }
  return out;
}

TEST(SieEvaluation, ProgressOfBothModes) {
  auto cols = meuse_columns();
  // Four models: m3 alone (two rows missing), then m1, m2 and m2b complete.
  Column m2b = column_named(cols, "m2");
  m2b.name = "m2b";
  for (double& v : m2b.values) v += 1;
  cols.push_back(m2b);
  Column few = column_named(cols, "fold");
  few.name = "three";
  for (int32_t& v : few.codes) v = 1 + v % 3;
  cols.push_back(few);
  const auto t = table_of(cols);
  const Ran fast =
      run(R"({"y":"zinc","pred":["m3","m1","m2","m2b"],"coord_x":"x","coord_y":"y"})", *t, 1, 0);
  // Groups of 1 and 3 models: 0 to 0.25, then 0.25 to 1, and 1 at the end;
  // each group first prepares its observations, then computes its models.
  const std::vector<std::pair<double, std::string>> want_fast = {
      {0, "SIE observations"}, {0.25, "SIE models"},    {0.25, "SIE observations"}, {0.5, "SIE models"},
      {0.75, "SIE models"},    {1, "SIE models"},       {1, "results"}};
  EXPECT_EQ(without_resends(fast.progress), want_fast);
  EXPECT_EQ(fast.progress.front(), (std::pair<double, std::string>(0, "SIE observations")));
  const Ran ref = run(R"({"y":"zinc","pred":["m1","m2","m2b","m3"],"coord_x":"x","coord_y":"y",
                          "fold":"three"})",
                      *t, 1, 1);
  std::vector<std::pair<double, std::string>> want_ref;
  const char* names[] = {"m1", "m2", "m2b", "m3"};
  for (int d = 0; d < 4; ++d) {
    for (int s = 1; s <= 4; ++s)
      want_ref.emplace_back(d / 4.0 + (1 / 4.0) * (s / 4.0), std::string("SIE of model ") + names[d]);
  }
  want_ref.emplace_back(1, "results");
  const auto got_ref = without_resends(ref.progress);
  EXPECT_EQ(got_ref, want_ref);
  EXPECT_EQ(got_ref[4].first, 0.25 + 0.0625);
}

TEST(SieEvaluation, ErrorsAreLabelledInBothModes) {
  auto cols = meuse_columns();
  Column exact = column_named(cols, "zinc");
  Column shifted = exact;
  shifted.name = "zinc10";
  for (double& v : shifted.values) v += 10;  // zinc is whole, so this is exact
  // Equal to y on the three rows of fold 9 only: the residuals of all rows still
  // vary, those of fold 9 do not.
  Column mix = column_named(cols, "m1");
  mix.name = "mix";
  Column tiny = column_named(cols, "fold");
  tiny.name = "tiny";
  for (size_t i = 0; i < 3; ++i) {
    mix.values[i] = exact.values[i];
    tiny.codes[i] = 9;
  }
  cols.push_back(shifted);
  cols.push_back(mix);
  cols.push_back(tiny);
  std::vector<Column> nan_cols = cols;
  column_named(nan_cols, "zinc").values[4] = r::na_real();
  std::vector<Column> tie_cols = cols;
  for (size_t i = 0; i < 120; ++i) column_named(tie_cols, "zinc").values[i] = 100;
  // The three rows of fold 9 share one value of y: only that fold cannot be binned.
  std::vector<Column> fold_tie_cols = cols;
  for (size_t i = 0; i < 3; ++i) column_named(fold_tie_cols, "zinc").values[i] = 100;
  // A fold of one row, whatever the bins.
  std::vector<Column> lone_cols = cols;
  column_named(lone_cols, "fold").codes[0] = 77;
  const auto t_lone = table_of(lone_cols);
  const auto t = table_of(cols);
  const auto t_nan = table_of(nan_cols);
  const auto t_ties = table_of(tie_cols);
  const auto t_fold_ties = table_of(fold_tie_cols);
  const std::string base = R"("y":"zinc","coord_x":"x","coord_y":"y")";
  for (int mode : {0, 1}) {
    for (int threads : {1, 4}) {
      SCOPED_TRACE("mode " + std::to_string(mode) + " threads " + std::to_string(threads));
      // A model that reproduces y, exactly or up to a constant, has E NA and
      // is named with why; the others are computed as in a run without it.
      const Ran alone = run("{" + base + R"(,"pred":["m1"]})", *t, threads, mode);
      for (const char* exact_model : {"zinc", "zinc10"}) {
        SCOPED_TRACE(exact_model);
        const Ran ran = run("{" + base + R"(,"pred":["m1",")" + exact_model + R"("]})", *t, threads, mode);
        const Column& E = output_column(ran.result, "sie", "E");
        ASSERT_EQ(E.values.size(), 2u);
        EXPECT_EQ(E.values[0], output_column(alone.result, "sie", "E").values[0]);
        EXPECT_TRUE(r::is_na(E.values[1]));
        EXPECT_TRUE(std::isfinite(output_column(ran.result, "sie", "R2").values[1]));
        const std::string head = std::string("Model '") + exact_model +
                                 "': its residuals y − prediction all have the same value (the model reproduces y "
                                 "exactly, or up to a constant)";
        EXPECT_EQ(std::count_if(ran.logs.begin(), ran.logs.end(),
                                [&](const LogEntry& l) { return l.en.rfind(head, 0) == 0; }),
                  1);
      }
      // Equal to y in one fold only: that fold's E is NA, and so is the
      // model's fold spread; its E on all rows stands.
      const Ran mixed = run("{" + base + R"(,"pred":["m2","mix"],"fold":"tiny","nbins":2})", *t, threads, mode);
      const Column& E = output_column(mixed.result, "sie", "E");
      const Column& se = output_column(mixed.result, "sie", "E_se");
      EXPECT_TRUE(std::isfinite(E.values[1]));
      EXPECT_TRUE(std::isfinite(se.values[0]));
      EXPECT_TRUE(r::is_na(se.values[1]) || std::isnan(se.values[1]));
      EXPECT_EQ(std::count_if(mixed.logs.begin(), mixed.logs.end(),
                              [](const LogEntry& l) {
                                return l.en.rfind("Model 'mix': its residuals y − prediction all have the same value "
                                                  "in 1 of 6 folds",
                                                  0) == 0;
                              }),
                1);
      // What fails in y or the coordinates is no model's fault: no model is named.
      EXPECT_TRUE(raises([&] { run("{" + base + R"(,"pred":["m1","m2"]})", *t_nan, threads, mode); }, 2,
                         "Missing values are not allowed: the observed field 'zinc' has 1 missing value.",
                         "不允许有缺失值：观测字段“zinc”有 1 个缺失值。"));
      EXPECT_TRUE(raises([&] { run("{" + base + R"(,"pred":["m1","m2"]})", *t_ties, threads, mode); }, 2,
                         "Quantile breaks are not unique: there are too many tied values in the observations "
                         "of 'zinc' for 20 equal-frequency bins. Reduce Bins.",
                         "分位数断点不唯一：观测值“zinc”中的重复值太多，无法分成 20 个等频分箱。请减少“分箱数”。"));
      EXPECT_TRUE(raises(
          [&] { run("{" + base + R"(,"pred":["m1","m2"],"fold":"tiny","nbins":2})", *t_fold_ties, threads, mode); },
          2,
          "Fold 9: Quantile breaks are not unique: there are too many tied values in the observations "
          "of 'zinc' for 2 equal-frequency bins. Reduce Bins.",
          "第 9 折：分位数断点不唯一：观测值“zinc”中的重复值太多，无法分成 2 个等频分箱。请减少“分箱数”。"));
      for (const char* bins : {"2", "20"}) {
        EXPECT_TRUE(raises(
            [&] {
              run("{" + base + R"(,"pred":["m1","m2"],"fold":"fold","nbins":)" + bins + "}", *t_lone, threads, mode);
            },
            2,
            "Fold 77 holds a single row, and no bins can be made of one value. Choose a fold field whose every "
            "fold holds two rows or more.",
            "第 77 折只有一行，一个值无法分箱。请选择每一折都至少有两行的折号字段。"));
      }
    }
  }
}

// Whether values cut into n_bins equal-frequency bins: R's type-7 quantiles
// at 0, 1/n_bins, …, 1 all differ. Written out here apart from the worker.
bool cuts_into(std::vector<double> v, int bins) {
  std::sort(v.begin(), v.end());
  std::vector<double> breaks;
  for (int k = 0; k <= bins; ++k) {
    const double h = static_cast<double>(v.size() - 1) * k / bins;
    const size_t lo = static_cast<size_t>(std::floor(h));
    breaks.push_back(lo + 1 < v.size() ? v[lo] + (h - static_cast<double>(lo)) * (v[lo + 1] - v[lo]) : v[lo]);
  }
  std::sort(breaks.begin(), breaks.end());
  return std::adjacent_find(breaks.begin(), breaks.end()) == breaks.end();
}

// A fold of s rows with ties among k levels of y, before meuse's own folds, at
// 2 to 30 bins: where its observations do not cut, the run names its size as
// the cause exactly where it holds no more rows than bins, and then the most
// bins that do cut it; in a larger fold the ties are named. A fold that cuts
// is never blamed.
KESTROW_PROPERTY(SieEvaluationProperty, AFoldThatCannotBeBinnedIsBlamedOnItsSizeOnlyWhereItHoldsNoMoreRowsThanBins,
                 40, ()) {
  const int rows = *rc::gen::inRange(2, 26);
  const int levels = *rc::gen::inRange(1, rows + 1);
  const int bins = *rc::gen::inRange(2, 31);
  const auto draws = *rc::gen::container<std::vector<int>>(static_cast<size_t>(rows), rc::gen::inRange(0, levels));
  std::vector<Column> cols = meuse_columns();
  std::vector<double> fold_y;
  for (int i = 0; i < rows; ++i) {
    column_named(cols, "fold").codes[static_cast<size_t>(i)] = 0;
    column_named(cols, "zinc").values[static_cast<size_t>(i)] = 100 + draws[static_cast<size_t>(i)];
    fold_y.push_back(100 + draws[static_cast<size_t>(i)]);
  }
  const auto t = table_of(cols);
  std::string told;
  try {
    run(R"({"y":"zinc","pred":["m1"],"coord_x":"x","coord_y":"y","fold":"fold","nbins":)" + std::to_string(bins) + "}",
        *t);
  } catch (const Error& e) {
    told = e.en();
  }
  RC_LOG() << told << "\n";
  // Ties among all rows stop the run before any fold: no fold is judged then.
  RC_PRE(told.rfind("Quantile breaks", 0) != 0);
  const bool blamed = told.rfind("Fold 0 ", 0) == 0 || told.rfind("Fold 0:", 0) == 0;
  if (cuts_into(fold_y, bins)) {
    RC_ASSERT(!blamed);
    return;
  }
  RC_ASSERT(blamed);
  const bool size = told.rfind("Fold 0 holds only " + std::to_string(rows) + " rows, not more than the " +
                                   std::to_string(bins) + " bins",
                               0) == 0;
  RC_ASSERT(size == (rows <= bins));
  if (!size) {
    RC_ASSERT(told.rfind("Fold 0: Quantile breaks are not unique", 0) == 0);
    return;
  }
  int fit = 0;
  for (int nb = bins - 1; nb >= 2 && fit == 0; --nb)
    if (cuts_into(fold_y, nb)) fit = nb;
  RC_ASSERT(told.find(fit >= 2 ? "cut into at most " + std::to_string(fit) + " bins" : "No number of bins") !=
            std::string::npos);
  RC_TAG(fit >= 2 ? "too few rows, fewer bins cut" : "too few rows, none cut");
}

TEST(SieEvaluation, CancelDuringTheFastPath) {
  const auto t = table_of(meuse_columns());
  std::vector<std::string> messages;
  int calls = 0;
  Context ctx(4, 0, [&](double, const char* m) {
    messages.emplace_back(m != nullptr ? m : "");
    return ++calls >= 2;
  });
  const morvex_table view = t->view();
  const Inputs inputs(&view, 1);
  EXPECT_TRUE(raises(
      [&] {
        run_sie_analysis(Params::parse(R"({"y":"zinc","pred":["m1","m2","m3"],"coord_x":"x",
                                           "coord_y":"y","fold":"fold"})"),
                         inputs, ctx);
      },
      5, "Cancelled by the user.", "已被用户取消。"));
  // No reference run followed: it would report the model names.
  for (const std::string& m : messages) EXPECT_FALSE(m.starts_with("SIE of model")) << m;
  EXPECT_NE(std::find(messages.begin(), messages.end(), "SIE observations"), messages.end());
}

// A field of a spatial trend with noise on n random points of a square.
struct TrendField {
  Data data;
  std::vector<double> trend;
};

TrendField trend_field(std::mt19937_64& rng, int n, double spread) {
  std::uniform_real_distribution<double> u(0, 100);
  std::normal_distribution<double> z(0, 1);
  TrendField f;
  for (int i = 0; i < n; ++i) {
    f.data.coord_x.push_back(u(rng));
    f.data.coord_y.push_back(u(rng));
    f.trend.push_back(std::sin(f.data.coord_x.back() / 15) + f.data.coord_y.back() / 50);
    f.data.y.push_back(f.trend.back() + spread * z(rng));
  }
  return f;
}

void add_noise_models(Data& d, std::mt19937_64& rng, size_t models) {
  std::normal_distribution<double> z(0, 1);
  for (size_t m = 0; m < models; ++m) {
    std::vector<double> p;
    for (size_t i = 0; i < d.y.size(); ++i) p.push_back(z(rng));
    d.preds.push_back(std::move(p));
    d.names.push_back("noise" + std::to_string(m));
  }
}

struct Evaluated {
  std::vector<ModelGroup> groups;
  std::vector<ModelResult> results;
};

Evaluated evaluated(const Data& d, const SieSettings& settings, Context& ctx) {
  Evaluated e{build_groups(d), std::vector<ModelResult>(d.names.size())};
  for (const ModelGroup& g : e.groups) scatter_results(e.results, g, run_fast(g.data, settings, ctx, 0, 1));
  return e;
}

// Whether the largest E lies above the chance level, as the run decides it.
bool largest_beyond(const std::vector<ModelResult>& results, const std::vector<double>& level) {
  size_t top = 0;
  for (size_t m = 1; m < results.size(); ++m)
    if (results[m].E > results[top].E) top = m;
  cmp::Figure f;
  f.value = results[top].E;
  f.chance = level[top];
  return cmp::beyond_chance(f, cmp::kRatioScale);
}

// E's chance level, at the default 20 bins and four grids, on 200 to 1,000
// rows of a spatial trend with noise. On noise models the largest E is one
// more draw of what the shuffles give, so it lies above the level in at most 5
// of 100 cases, however many models are compared: of 20 draws of ten noise
// models, and of the first 1 to 10 of them, no more than the binomial's
// 99.99 % bound. (Each model's own 95th percentile let the largest of ten pass
// about four times in ten.) A model that carries the trend lies above the
// level among ten noise models from 400 rows (on fewer the bias of 20 bins in
// 100 cells can hide it). The level is shared by the models compared and is
// the same bits on one thread, on four and on the reference path.
KESTROW_PROPERTY(SieEvaluationProperty, ALevelOfShuffledPredictionsTellsAPlantedModelFromNoise, 8, ()) {
  const int n = *rc::gen::inRange(200, 1001);
  const auto seed = *rc::gen::inRange<uint32_t>(1, 1u << 30);
  const double spread = *rc::gen::inRange(1, 6) * 0.1;
  const auto first = static_cast<size_t>(*rc::gen::inRange(1, 11));
  constexpr size_t kNoise = 10;
  std::mt19937_64 rng(seed);
  const SieSettings settings;
  Context one(1, 0, nullptr), four(4, 0, nullptr), reference(1, 1, nullptr);
  constexpr int kDraws = 20;
  const auto bound = static_cast<int>(r::qbinom(0.9999, kDraws, kChanceRatePercent / 100.0));
  const TrendField field = trend_field(rng, n, spread);
  int above_all = 0, above_first = 0;
  for (int draw = 0; draw < kDraws; ++draw) {
    Data d = field.data;
    add_noise_models(d, rng, kNoise);
    const Evaluated e = evaluated(d, settings, four);
    const ShuffledE shuffles = shuffled_e(e.groups.front(), settings, four);
    std::vector<bool> compared(kNoise, true);
    const double all = largest_e_level(shuffles, compared);
    for (size_t m = first; m < kNoise; ++m) compared[m] = false;
    const double of_first = largest_e_level(shuffles, compared);
    RC_ASSERT(std::isfinite(all) && std::isfinite(of_first));
    if (largest_beyond(e.results, std::vector<double>(kNoise, all))) ++above_all;
    std::vector<ModelResult> firsts(e.results.begin(), e.results.begin() + static_cast<std::ptrdiff_t>(first));
    if (largest_beyond(firsts, std::vector<double>(first, of_first))) ++above_first;
  }
  RC_ASSERT(above_all <= bound);
  RC_ASSERT(above_first <= bound);
  Data d = field.data;
  add_noise_models(d, rng, kNoise);
  std::normal_distribution<double> z(0, 1);
  std::vector<double> planted;
  for (int i = 0; i < n; ++i) planted.push_back(field.trend[static_cast<size_t>(i)] + spread * 0.5 * z(rng));
  d.preds.push_back(std::move(planted));
  d.names.push_back("planted");
  const Evaluated e = evaluated(d, settings, four);
  const std::vector<double> level = chance_levels(d, e.groups, e.results, settings, four);
  for (const double l : level) RC_ASSERT(std::bit_cast<uint64_t>(l) == std::bit_cast<uint64_t>(level.front()));
  if (n >= 400) RC_ASSERT(largest_beyond(e.results, level) && e.results.back().E > level.back());
  for (const std::vector<double>& other : {chance_levels(d, e.groups, e.results, settings, one),
                                           chance_levels(d, e.groups, e.results, settings, reference)})
    for (size_t m = 0; m < level.size(); ++m) RC_ASSERT(std::bit_cast<uint64_t>(other[m]) == std::bit_cast<uint64_t>(level[m]));
  RC_TAG(above_all);
}

}  // namespace
}  // namespace morvex::methods::sie
