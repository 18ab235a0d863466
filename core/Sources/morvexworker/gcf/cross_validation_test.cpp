#include "gcf/cross_validation.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/error_testing.h"
#include "gcf/arith.h"
#include "gcf/cv_fixture.h"
#include "gcf/meuse_cv_fixture.h"
#include "gcf/blocks.h"
#include "property.h"
#include "stats/na.h"
#include "stats/rng.h"

namespace morvex::gcf {
namespace {

namespace fx = cv_fixture;
using S = std::vector<std::string>;

void expect_near_all(const std::vector<double>& got, const std::vector<double>& want, double rel, const char* what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i], want[i], rel * std::fabs(want[i])) << what << " at " << i;
  }
}

void expect_near(double got, double want, double rel, const char* what) {
  EXPECT_NEAR(got, want, rel * std::fabs(want)) << what;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

bool same_bits(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

bool same(const CVResult& a, const CVResult& b) {
  if (a.folds.size() != b.folds.size() || a.partitions.size() != b.partitions.size()) return false;
  for (size_t i = 0; i < a.folds.size(); ++i) {
    const CVFold& x = a.folds[i];
    const CVFold& y = b.folds[i];
    if (x.partition != y.partition || x.fold != y.fold || x.n_test != y.n_test || x.n_selected != y.n_selected ||
        !same_bits(x.r2_base, y.r2_base) || !same_bits(x.r2_model, y.r2_model) ||
        !same_bits(x.rmse_base, y.rmse_base) || !same_bits(x.rmse_model, y.rmse_model) || x.variables != y.variables) {
      return false;
    }
  }
  for (size_t i = 0; i < a.partitions.size(); ++i) {
    if (a.partitions[i].partition != b.partitions[i].partition ||
        std::memcmp(&a.partitions[i].r2_base, &b.partitions[i].r2_base, 14 * sizeof(double)) != 0) {
      return false;
    }
  }
  for (size_t p = 0; p < a.oof_base.size(); ++p) {
    if (!same_bits(a.oof_base[p], b.oof_base[p]) || !same_bits(a.oof_model[p], b.oof_model[p])) return false;
  }
  return a.partition_names == b.partition_names && a.fold_ids == b.fold_ids &&
         a.oof_base.size() == b.oof_base.size() && a.selection.variables == b.selection.variables &&
         same_bits(a.prediction_base, b.prediction_base) && same_bits(a.prediction_model, b.prediction_model);
}

template <class A>
void expect_meuse_is_r(const CVResult& r, double stat_tol) {
  ASSERT_EQ(r.fold_ids.size(), 2u);
  EXPECT_EQ(r.fold_ids[0], fx::kSpatialFolds);
  EXPECT_EQ(r.fold_ids[1], fx::kRandomFolds);
  // The selections the R script fits with.
  EXPECT_EQ(r.selection.variables, (S{"dist", "elev", "dist_P_rt", "elev_D_dist"}));
  ASSERT_EQ(r.folds.size(), 10u);
  for (const CVFold& f : r.folds) EXPECT_EQ(f.variables, (S{"dist", "elev", "dist_P_sq", "elev_D_dist"}));
  expect_near_all(r.prediction_base, fx::kFullBase, 1e-12, "full base");
  expect_near_all(r.prediction_model, fx::kFullModel, 1e-12, "full model");
  const fx::Partition* want[] = {&fx::kSpatial, &fx::kRandom};
  for (size_t p = 0; p < 2; ++p) {
    SCOPED_TRACE(p);
    const fx::Partition& w = *want[p];
    expect_near_all(r.oof_base[p], w.oof_base, 1e-12, "oof base");
    expect_near_all(r.oof_model[p], w.oof_model, 1e-12, "oof model");
    for (size_t j = 0; j < 5; ++j) {
      const CVFold& f = r.folds[p * 5 + j];
      EXPECT_EQ(f.partition, p == 0 ? "spatial" : "random");
      EXPECT_EQ(f.fold, static_cast<int32_t>(j + 1));
      EXPECT_EQ(f.n_selected, 4);
      expect_near(f.r2_base, w.r2_base[j], stat_tol, "fold r2 base");
      expect_near(f.r2_model, w.r2_model[j], stat_tol, "fold r2 model");
      expect_near(f.rmse_base, w.rmse_base[j], stat_tol, "fold rmse base");
      expect_near(f.rmse_model, w.rmse_model[j], stat_tol, "fold rmse model");
    }
    const CVPartition& c = r.partitions[p];
    expect_near(c.r2_base, w.mean_r2_base, stat_tol, "r2 base");
    expect_near(c.r2_base_sd, w.sd_r2_base, stat_tol, "r2 base sd");
    expect_near(c.r2_model, w.mean_r2_model, stat_tol, "r2 model");
    expect_near(c.r2_model_sd, w.sd_r2_model, stat_tol, "r2 model sd");
    expect_near(c.rmse_base, w.mean_rmse_base, stat_tol, "rmse base");
    expect_near(c.rmse_base_sd, w.sd_rmse_base, stat_tol, "rmse base sd");
    expect_near(c.rmse_model, w.mean_rmse_model, stat_tol, "rmse model");
    expect_near(c.rmse_model_sd, w.sd_rmse_model, stat_tol, "rmse model sd");
    // A relative change magnifies the rounding of its difference.
    expect_near(c.r2_imp, w.r2_imp, 100 * stat_tol, "r2 imp");
    expect_near(c.rmse_imp, w.rmse_imp, 100 * stat_tol, "rmse imp");
    expect_near(c.pooled_r2_base, w.pooled_r2_base, stat_tol, "pooled r2 base");
    expect_near(c.pooled_r2_model, w.pooled_r2_model, stat_tol, "pooled r2 model");
    expect_near(c.pooled_rmse_base, w.pooled_rmse_base, stat_tol, "pooled rmse base");
    expect_near(c.pooled_rmse_model, w.pooled_rmse_model, stat_tol, "pooled rmse model");
  }
}

TEST(GcfCrossValidation, MeuseFoldsPredictionsAndStatisticsAreRs) {
  const meuse_cv::Setup s = meuse_cv::setup();
  std::vector<double> seen;
  Context ctx(8, 0, [&seen](double f, const char* m) {
    // Re-sends of the last report by the cancellation test repeat it.
    if (m != nullptr && std::string(m) == "Cross-validation" && (seen.empty() || seen.back() != f)) {
      seen.push_back(f);
    }
    return false;
  });
  const CVResult r = meuse_cv::run<RArm64Arith>(s, true, ctx);
  expect_meuse_is_r<RArm64Arith>(r, 1e-14);
  // One report per model forest (two per computed fold), rising through the
  // span the selection leaves and ending at the end fraction.
  const size_t models = 2 * r.folds.size() + (r.prediction_base.empty() ? 0 : 2);
  ASSERT_EQ(seen.size(), models);
  for (size_t i = 0; i + 1 < seen.size(); ++i) {
    EXPECT_DOUBLE_EQ(seen[i], 0.85 + 0.15 * static_cast<double>(i + 1) / static_cast<double>(models)) << i;
  }
  EXPECT_EQ(seen.back(), 1.0);
  expect_meuse_is_r<BuiltinArith>(meuse_cv::run<BuiltinArith>(s, true, ctx), 1e-14);
}

TEST(GcfCrossValidation, SameOnEveryThreadCountAndInSerial) {
  const meuse_cv::Setup s = meuse_cv::setup();
  Context one(1, 1, nullptr);
  const CVResult ref = meuse_cv::run<RLinuxArith>(s, false, one);
  for (int32_t threads : {1, 8}) {
    for (bool parallel : {false, true}) {
      Context ctx(threads, parallel ? 0 : 1, nullptr);
      EXPECT_TRUE(same(meuse_cv::run<RLinuxArith>(s, parallel, ctx), ref)) << threads << " " << parallel;
    }
  }
  // The two R flavours compute bit-identical statistics.
  Context ctx(8, 0, nullptr);
  EXPECT_TRUE(same(meuse_cv::run<RArm64Arith>(s, true, ctx), ref));
}

// n samples, sample i in block labels[i]; raw x and candidate x_P_c.
struct Small {
  ModelData<BuiltinArith> model;
  std::vector<int64_t> rows;
  std::vector<double> y;
  S labels;
  SelectParams select;
  CVParams cv;
};

Small small(size_t n, S labels, std::vector<double> y = {}) {
  r::RngState state;
  r::set_seed(state, 5);
  std::vector<double> x(n), c(n);
  for (size_t i = 0; i < n; ++i) {
    x[i] = r::unif_rand(state);
    c[i] = r::unif_rand(state);
  }
  Small s;
  if (y.empty()) {
    for (size_t i = 0; i < n; ++i) y.push_back(2 * x[i] + c[i]);
  }
  s.y = std::move(y);
  s.model = ModelData<BuiltinArith>({"x", "x_P_c"}, {"x", "x"}, {"X", "P"}, {x, c});
  for (size_t i = 0; i < n; ++i) s.rows.push_back(static_cast<int64_t>(i));
  s.labels = std::move(labels);
  s.select.B = 2;
  s.select.select_trees = 5;
  s.select.frac = 0.5;
  s.cv.trees = 5;
  return s;
}

S own_blocks(size_t n) {
  S out;
  for (size_t i = 0; i < n; ++i) out.push_back("b" + std::to_string(i));
  return out;
}

template <class A = BuiltinArith>
CVResult run(const Small& s, const S& partitions, Context& ctx, const std::vector<int64_t>* predict = nullptr) {
  const ModelData<A> m(s.model.features, s.model.groups, s.model.categories, s.model.values);
  return cross_validate(m, s.rows, s.y, s.labels, s.select, s.cv, partitions, true, ctx, predict, 0.6);
}

TEST(GcfCrossValidation, PartitionsAndPredictionRows) {
  const Small s = small(40, own_blocks(40));
  Context ctx(4, 0, nullptr);
  {
    // No partition: the full-data selection and models still run.
    const CVResult r = run(s, {}, ctx, &s.rows);
    EXPECT_TRUE(r.folds.empty() && r.partitions.empty() && r.fold_ids.empty() && r.oof_base.empty());
    EXPECT_EQ(r.selection.n_samples, 40);
    EXPECT_EQ(r.prediction_base.size(), 40u);
    EXPECT_EQ(r.prediction_model.size(), 40u);
  }
  {
    const CVResult r = run(s, {"spatial", "spatial", "Random"}, ctx);
    EXPECT_TRUE(r.selection.variables.empty() && r.selection.n_samples == 0);
    EXPECT_TRUE(r.prediction_base.empty() && r.prediction_model.empty());
    ASSERT_EQ(r.partitions.size(), 3u);
    EXPECT_EQ(r.partition_names, (S{"spatial", "spatial", "Random"}));
    EXPECT_EQ(r.fold_ids[0], r.fold_ids[1]);
    EXPECT_EQ(r.fold_ids[2], random_folds(40, 5, 1));
    EXPECT_EQ(std::memcmp(&r.partitions[0].r2_base, &r.partitions[1].r2_base, 14 * sizeof(double)), 0);
    ASSERT_EQ(r.folds.size(), 15u);
    for (size_t j = 0; j < 5; ++j) EXPECT_EQ(r.folds[j].variables, r.folds[j + 5].variables);
    EXPECT_EQ(r.folds[10].partition, "Random");
  }
  {
    // The model without candidates fails even when no fold is computed.
    const Small one_block = small(8, S(8, "b"));
    const ModelData<BuiltinArith> raw_only({"x"}, {"x"}, {"X"}, {one_block.model.values[0]});
    EXPECT_TRUE(morvex::testing::raises(
        [&] {
          cross_validate(raw_only, one_block.rows, one_block.y, one_block.labels, one_block.select, one_block.cv,
                         S{"spatial"}, false, ctx, nullptr, 1.0);
        },
        2, "The catalogue lists no GCF (P or D) variables to select from.",
        "变量目录中没有可供选择的 GCF（P 或 D）变量。"));
  }
}

TEST(GcfCrossValidation, SkippedFoldsAndSingleFold) {
  // 11 samples in 6 random folds: folds 1-5 hold 2 samples (9 training, skipped),
  // fold 6 holds 1 (10 training, computed).
  Small s = small(11, own_blocks(11));
  s.cv.folds = 6;
  Context ctx(2, 0, nullptr);
  const CVResult r = run(s, {"random"}, ctx);
  ASSERT_EQ(r.folds.size(), 1u);
  EXPECT_EQ(r.folds[0].fold, 6);
  EXPECT_EQ(r.folds[0].n_test, 1);
  int64_t predicted = 0;
  for (size_t i = 0; i < 11; ++i) {
    const bool in6 = r.fold_ids[0][i] == 6;
    EXPECT_EQ(r::is_na(r.oof_base[0][i]), !in6) << i;
    EXPECT_EQ(r::is_na(r.oof_model[0][i]), !in6) << i;
    predicted += in6 ? 1 : 0;
  }
  EXPECT_EQ(predicted, 1);
  const CVPartition& p = r.partitions[0];
  EXPECT_EQ(std::bit_cast<uint64_t>(p.r2_base_sd), r::kNanBits);
  EXPECT_EQ(std::bit_cast<uint64_t>(p.rmse_model_sd), r::kNanBits);
  // One test sample: sst is 0, so R² is -Inf.
  EXPECT_EQ(p.r2_base, -std::numeric_limits<double>::infinity());
  EXPECT_EQ(p.rmse_base, r.folds[0].rmse_base);
  EXPECT_EQ(p.pooled_rmse_base, p.rmse_base);
  // The folds left out are said, and the means are said to be over the rest.
  const std::vector<LogEntry> logs = ctx.take_logs();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].level, 1);
  EXPECT_EQ(logs[0].en,
            "Random cross-validation: 1 of 6 folds computed; each of the others has fewer than 10 training samples or "
            "no test sample. The mean and ± of R² and RMSE are over the 1 computed folds. Add samples or change the "
            "folds.");
  EXPECT_EQ(logs[0].zh,
            "随机交叉验证：6 折中计算了 1 折；其余各折的训练样本少于 10 个或没有测试样本。R² 和 RMSE 的均值与 ± "
            "只来自已计算的 1 折。请增加样本或更改折数。");

  const CVResult rr = run<RArm64Arith>(s, {"random"}, ctx);
  EXPECT_TRUE(r::is_na(rr.partitions[0].r2_base_sd));
  EXPECT_TRUE(r::is_na(rr.partitions[0].rmse_model_sd));
}

TEST(GcfCrossValidation, NoComputedFoldWarnsPerPartition) {
  // One block: the spatial fold 1 tests every sample and trains on none; five
  // random folds of 11 train on 8 or 9.
  Small s = small(11, S(11, "b"));
  s.cv.folds = 5;
  Context ctx(2, 0, nullptr);
  const CVResult r = run(s, {"spatial", "random", "Spatial"}, ctx);
  EXPECT_TRUE(r.folds.empty());
  ASSERT_EQ(r.partitions.size(), 3u);
  for (const CVPartition& p : r.partitions) {
    const double* v = &p.r2_base;
    for (int i = 0; i < 10; ++i) EXPECT_EQ(std::bit_cast<uint64_t>(v[i]), r::kNaRealBits) << i;
    for (int i = 10; i < 14; ++i) EXPECT_EQ(std::bit_cast<uint64_t>(v[i]), r::kNanBits) << i;
  }
  for (const auto& oof : r.oof_model) {
    for (double v : oof) EXPECT_TRUE(r::is_na(v));
  }
  const std::vector<LogEntry> logs = ctx.take_logs();
  ASSERT_EQ(logs.size(), 3u);
  const char* tail_en =
      " cross-validation: no fold could be computed, because each needs at least 10 training samples and a test "
      "sample. Add samples or use fewer folds.";
  const char* tail_zh = "交叉验证：没有一折能够计算，因为每折至少需要 10 个训练样本和测试样本。请增加样本或减少折数。";
  EXPECT_EQ(logs[0].level, 1);
  EXPECT_EQ(logs[0].en, std::string("Spatial-block") + tail_en);
  EXPECT_EQ(logs[0].zh, std::string("空间块") + tail_zh);
  EXPECT_EQ(logs[1].en, std::string("Random") + tail_en);
  EXPECT_EQ(logs[1].zh, std::string("随机") + tail_zh);
  EXPECT_EQ(logs[2].en, std::string("Random") + tail_en);
}

TEST(GcfCrossValidation, MoreFoldsThanBlocksAndConstantFolds) {
  // Three blocks of 12 in 5 spatial folds: folds 4 and 5 are empty, and
  // the means are said to be over the other three. The block with a constant response has a test
  // R² of -Inf; with every response constant the forests predict it exactly
  // and every R² is NaN.
  S labels;
  std::vector<double> y;
  for (int b = 0; b < 3; ++b) {
    for (int i = 0; i < 12; ++i) {
      labels.push_back("b" + std::to_string(b));
      y.push_back(b == 0 ? 5.0 : 5.0 + i);
    }
  }
  Small s = small(36, labels, y);
  Context ctx(2, 0, nullptr);
  const CVResult r = run(s, {"spatial"}, ctx);
  ASSERT_EQ(r.folds.size(), 3u);
  for (const CVFold& f : r.folds) EXPECT_EQ(f.n_test, 12);
  const std::vector<LogEntry> logs = ctx.take_logs();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].en.rfind("Spatial-block cross-validation: 3 of 5 folds computed; ", 0), 0u) << logs[0].en;
  EXPECT_EQ(logs[0].zh.rfind("空间块交叉验证：5 折中计算了 3 折；", 0), 0u) << logs[0].zh;
  const int32_t constant_fold = r.fold_ids[0][0];
  const CVFold& cf = r.folds[static_cast<size_t>(constant_fold - 1)];
  EXPECT_EQ(cf.r2_base, -std::numeric_limits<double>::infinity());
  EXPECT_EQ(r.partitions[0].r2_base, -std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(r.partitions[0].r2_imp));

  const Small flat = small(36, labels, std::vector<double>(36, 5.0));
  const CVResult rf = run(flat, {"spatial"}, ctx);
  for (const CVFold& f : rf.folds) {
    EXPECT_TRUE(std::isnan(f.r2_base)) << f.fold;
    EXPECT_EQ(f.rmse_base, 0.0);
  }
}

}  // namespace
}  // namespace morvex::gcf

// A fold count validates a set when each of its random folds, as R draws
// them, trains on at least 10 samples and tests one. The folds a step that
// does not know them yet allows are the counts that do: it refuses only a
// set none validates, the fewest it tells are the least that do, and the last
// step's default is five or, where five cannot, that least.
KESTROW_PROPERTY(GcfFoldsProperty, TheFewestFoldsAndTheDefaultValidateTheSamples, 200, ()) {
  const int64_t n = *rc::gen::inRange<int64_t>(1, 60);
  const int32_t seed = *rc::gen::inRange(1, 1000);
  const auto validates = [&](int32_t k) {
    if (k > n) return false;
    std::vector<int64_t> tested(static_cast<size_t>(k));
    for (int32_t fold : morvex::gcf::random_folds(n, k, seed)) ++tested[static_cast<size_t>(fold - 1)];
    for (int64_t t : tested)
      if (t < 1 || n - t < morvex::gcf::kLeastFoldTraining) return false;
    return true;
  };
  int32_t fewest = 0;
  for (int32_t k = 2; k <= 100 && fewest == 0; ++k) fewest = validates(k) ? k : 0;
  const std::optional<int32_t> told = morvex::gcf::fewest_folds(n);
  RC_ASSERT(told.value_or(0) == fewest);
  bool refused = false;
  try {
    morvex::gcf::refuse_too_few_to_validate(n, std::nullopt);
  } catch (const morvex::Error&) {
    refused = true;
  }
  RC_ASSERT(refused == (fewest == 0));
  if (fewest == 0) return;
  const int32_t folds = morvex::gcf::default_folds(n);
  RC_ASSERT(folds == std::max(5, fewest));
  RC_ASSERT(validates(folds));
  // A count given is refused exactly when it cannot validate the set.
  const int32_t given = *rc::gen::inRange(2, 11);
  refused = false;
  try {
    morvex::gcf::refuse_too_few_to_validate(n, given);
  } catch (const morvex::Error&) {
    refused = true;
  }
  RC_ASSERT(refused == !validates(given));
}
