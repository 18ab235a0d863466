/*
 * Checks the SIE of a single model, first its small scoring rules against hand-worked numbers,
 * then whole estimates. Seeded synthetic points go through the one-call route and through the
 * prepared one, which needs the observations' side built beforehand from the same rows and
 * settings, and the two results must be identical. The other tests feed in residuals that equal y,
 * are constant or are heavily tied, then bad input and a cancelled context, and compare errors by
 * code and by their English and Chinese texts.
 */
#include "sie/model_sie.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "core/context.h"
#include "core/error_testing.h"
#include "stats/na.h"

namespace morvex::methods::sie {
namespace {

using morvex::testing::raises;

// E is compared by its bits, so two NaNs with the same payload agree while 0 and -0 differ. The
// row fields use ==, under which a NaN never equals itself, so this helper suits only estimates
// whose rows hold no NaN.
void expect_same(const SieEstimate& a, const SieEstimate& b) {
  EXPECT_EQ(std::bit_cast<uint64_t>(a.E), std::bit_cast<uint64_t>(b.E));
  // A length mismatch must end the helper here, because the loop indexes b by the size of a.
  ASSERT_EQ(a.profile.size(), b.profile.size());
  for (size_t r = 0; r < a.profile.size(); ++r) {
    const ScaleProfile &p = a.profile[r], &q = b.profile[r];
    EXPECT_EQ(p.n_grid, q.n_grid);
    EXPECT_EQ(p.cells, q.cells);
    EXPECT_EQ(p.I_Y_S, q.I_Y_S);
    EXPECT_EQ(p.I_e_S, q.I_e_S);
    EXPECT_EQ(p.E_r, q.E_r);
    EXPECT_EQ(p.bias, q.bias);
    EXPECT_EQ(p.weight, q.weight);
  }
}

// Parallel columns with one entry per point; the tests pass x and c as coord_x and coord_y.
struct Points {
  std::vector<double> y, y_hat, x, c;
};

// One generator serves all draws in a fixed order per point: x, c, the noise of y, the noise of
// y_hat. Reordering or adding a draw changes every data set built here.
Points seeded(uint64_t seed, size_t n) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> noise(0, 1);
  std::uniform_real_distribution<double> u(0, 10);
  Points p;
  for (size_t i = 0; i < n; ++i) {
    // Integer coordinates put many points on the grid breaks and repeat others.
    const double x = seed % 2 == 0 ? std::floor(u(rng)) : u(rng);
    // Quarter steps from 0 to 9.75: a draw of 3.3 gives floor(13.2) / 4 = 3.25.
    const double c = std::floor(u(rng) * 4) / 4;
    p.x.push_back(x);
    p.c.push_back(c);
    p.y.push_back(x + c + noise(rng));
    // The prediction leaves c out, so the residuals still vary with the second coordinate.
    p.y_hat.push_back(x + 0.5 * noise(rng));
  }
  return p;
}

TEST(SieModel, ScaleRules) {
  // tau 0.1 on 0.2 and 0.1: e^0 and e^-1 over their sum.
  const std::vector<double> I{0.2, 0.1};
  const std::vector<double> w = scale_weights(I, 0.1);
  const double e1 = std::exp(-1.0);
  EXPECT_NEAR(w[0], 1 / (1 + e1), 1e-15);
  EXPECT_NEAR(w[1], e1 / (1 + e1), 1e-15);
  EXPECT_NEAR(w[0] / w[1], std::exp(1.0), 1e-14);
  EXPECT_TRUE(scale_weights({}, 1).empty());
  // Any NaN makes every weight the quiet NaN, not R's NA.
  const std::vector<double> with_na{0.2, r::na_real()};
  // A NaN equals nothing under ==, and NA is a NaN too, so only the bits tell them apart.
  for (double v : scale_weights(with_na, 1)) {
    EXPECT_EQ(std::bit_cast<uint64_t>(v), r::kNanBits);
  }
  EXPECT_EQ(single_scale_sie(5e-11, 0.0), 0.0);   // I_Y_S below 1e-10
  EXPECT_EQ(single_scale_sie(0.5, 0.7), 0.0);     // I_e_S above I_Y_S
  EXPECT_EQ(single_scale_sie(0.5, -0.5), 1.0);    // limited to 1
  // 1 - 0.125 / 0.5; these values are exact in binary, so plain equality holds.
  EXPECT_EQ(single_scale_sie(0.5, 0.125), 0.75);
  // Equal informations summed in another order: 1 - a / b is a few units in the
  // last place, no information.
  EXPECT_EQ(single_scale_sie(0.7, std::nextafter(0.7, 0.0)), 0.0);
  // 32 epsilon is about 7e-15 and must still count as rounding, while the 1e-12 gap below must
  // survive as information.
  EXPECT_EQ(single_scale_sie(0.7, 0.7 * (1 - 32 * std::numeric_limits<double>::epsilon())), 0.0);
  EXPECT_GT(single_scale_sie(0.7, 0.7 * (1 - 1e-12)), 0.0);
  // (20 - 1) * (11 - 1) / (2 * 155), so one bin or one cell alone would give no bias.
  EXPECT_EQ(independence_bias(20, 11, 155), 19.0 * 10 / 310);
  const std::vector<double> flat{2, 2, 2}, off{1, 2, 3};
  // SST is 0 for a constant y: SSE = 2 gives 1 - 2 / 0 = -Inf, and SSE = 0 in the next check gives
  // 0 / 0.
  EXPECT_EQ(r_squared(flat, off), -std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(r_squared(flat, flat)));
  const std::vector<double> y{1, 2, 3, 4}, f{1, 2, 3, 5};
  // The mean of y is 2.5, so SST = 2.25 + 0.25 + 0.25 + 2.25 = 5, and only the last point errs, by
  // 1.
  EXPECT_DOUBLE_EQ(r_squared(y, f), 1 - 1.0 / 5);
}

TEST(SieModel, RoutesAgreeBitForBit) {
  for (uint64_t seed = 1; seed <= 6; ++seed) {
    // Sizes run from 350 to 1100 points.
    const Points p = seeded(seed, 200 + seed * 150);
    SieSettings settings;
    // Seeds 3 and 6 use scales that are neither sorted nor distinct, so rows that did not keep the
    // settings' order would show up.
    if (seed % 3 == 0) {
      settings.nbins = 7;
      settings.scales = {8, 4, 8};
    }
    const SieEstimate full = model_sie(p.y, p.y_hat, p.x, p.c, settings, nullptr);
    const ObservationInfo info = prepare_observations(p.y, p.x, p.c, settings, nullptr);
    expect_same(full, model_sie_prepared(info, p.y, p.y_hat, settings, nullptr));
    ASSERT_EQ(full.profile.size(), settings.scales.size());
    for (size_t r = 0; r < settings.scales.size(); ++r) {
      EXPECT_EQ(full.profile[r].n_grid, settings.scales[r]);
    }
    if (seed % 3 == 0) {
      // A repeated scale repeats its row.
      EXPECT_EQ(full.profile[0].I_e_S, full.profile[2].I_e_S);
      EXPECT_EQ(full.profile[0].weight, full.profile[2].weight);
    }
  }
}

TEST(SieModel, ResidualsThatEqualY) {
  // Predictions all 0: the residuals are y, so I_e_S = I_Y_S and E = 0.
  const Points p = seeded(3, 300);
  const std::vector<double> zero(p.y.size(), 0.0);
  // Subtracting 0 leaves each value unchanged, so the residuals fall into the same bins as y and
  // exact equality can be asked for.
  const SieEstimate e = model_sie(p.y, zero, p.x, p.c, SieSettings{}, nullptr);
  for (const ScaleProfile& row : e.profile) {
    EXPECT_EQ(row.I_e_S, row.I_Y_S);
    EXPECT_EQ(row.E_r, 0.0);
  }
  EXPECT_EQ(e.E, 0.0);
}

TEST(SieModel, EqualResidualsOnBothRoutes) {
  Points p = seeded(4, 120);
  // On a grid of 2^-10, y + 10 is exact, so its residuals are all -10.
  for (double& v : p.y) v = std::round(v * 1024) / 1024;
  std::vector<double> shifted = p.y;
  for (double& v : shifted) v += 10;
  SieSettings settings;
  const ObservationInfo info = prepare_observations(p.y, p.x, p.c, settings, nullptr);
  // The first model has residuals of 0, the second of -10, and both share the one info.
  const std::vector<const std::vector<double>*> models{&p.y, &shifted};
  // E is not defined for such a model: NA, with the residuals' side of every
  // row, while the observations' side stands as for any model.
  for (const std::vector<double>* model : models) {
    const SieEstimate general = model_sie(p.y, *model, p.x, p.c, settings, nullptr);
    const SieEstimate prepared = model_sie_prepared(info, p.y, *model, settings, nullptr);
    for (const SieEstimate* e : {&general, &prepared}) {
      EXPECT_TRUE(r::is_na(e->E));
      ASSERT_EQ(e->profile.size(), settings.scales.size());
      for (size_t r = 0; r < e->profile.size(); ++r) {
        EXPECT_TRUE(r::is_na(e->profile[r].I_e_S));
        EXPECT_TRUE(r::is_na(e->profile[r].E_r));
        EXPECT_EQ(e->profile[r].I_Y_S, info.I_Y_S[r]);
        EXPECT_EQ(e->profile[r].cells, info.n_cells[r]);
        EXPECT_EQ(e->profile[r].n_grid, settings.scales[r]);
      }
    }
  }
  // Heavy ties short of constant keep the tie message.
  std::vector<double> nearly = p.y;
  // One residual becomes -1 and the other 119 stay 0. The lowest break is then -1, but the 5%
  // break already lies among the zeros (0.05 * 119 = 5.95 places up), so 0 repeats in the breaks.
  nearly[0] += 1;
  const std::string tie_en =
      "Quantile breaks are not unique: there are too many tied values in the residuals y − prediction for 20 "
      "equal-frequency bins. Reduce Bins.";
  const std::string tie_zh =
      "分位数断点不唯一：残差 y − 预测值中的重复值太多，无法分成 20 个等频分箱。请减少“分箱数”。";
  EXPECT_TRUE(raises([&] { model_sie(p.y, nearly, p.x, p.c, settings, nullptr); }, 2, tie_en,
                     tie_zh));
  EXPECT_TRUE(raises([&] { model_sie_prepared(info, p.y, nearly, settings, nullptr); }, 2, tie_en,
                     tie_zh));
}

TEST(SieModel, ErrorsOfTheEntryPoints) {
  const Points p = seeded(5, 50);
  SieSettings settings;
  std::vector<double> nan_y = p.y;
  nan_y[7] = r::na_real();
  EXPECT_TRUE(raises([&] { model_sie(nan_y, p.y_hat, p.x, p.c, settings, nullptr); }, 2,
                     "Missing values are not allowed: the observed field 'y' has 1 missing value.",
                     "不允许有缺失值：观测字段“y”有 1 个缺失值。"));
  const std::vector<double> flat(p.x.size(), 1.0);
  const char* no_extent_en =
      "The coordinates have no extent (or too little) in x or y, so no 4 x 4 grid can be laid "
      "over them (R: 'breaks' are not unique).";
  const char* no_extent_zh =
      "坐标在 x 或 y 方向没有（或几乎没有）范围，无法铺设 4 × 4 的格网（R:'breaks' are not unique）。";
  // The flat column serves as x here and as the second coordinate below, and both must give the
  // same message. Its 4 is the first of the default scales.
  EXPECT_TRUE(raises([&] { model_sie(p.y, p.y_hat, flat, p.c, settings, nullptr); }, 2,
                     no_extent_en, no_extent_zh));
  EXPECT_TRUE(raises([&] { prepare_observations(p.y, p.x, flat, settings, nullptr); }, 2,
                     no_extent_en, no_extent_zh));
}

TEST(SieModel, CancelledContext) {
  // The callback answers true on each call, which cancels; the next line confirms this before the
  // context goes to the entry points.
  Context cancelled(1, 0, [](double, const char*) { return true; });
  EXPECT_THROW(cancelled.progress(0, "x"), Cancelled);
  const Points p = seeded(2, 100);
  SieSettings settings;
  // Built without a context, since the cancelled one would stop this step and leave the prepared
  // route without its input.
  const ObservationInfo info = prepare_observations(p.y, p.x, p.c, settings, nullptr);
  EXPECT_TRUE(raises([&] { model_sie(p.y, p.y_hat, p.x, p.c, settings, &cancelled); }, 5,
                     "Cancelled by the user.", "已被用户取消。"));
  EXPECT_TRUE(raises([&] { prepare_observations(p.y, p.x, p.c, settings, &cancelled); }, 5,
                     "Cancelled by the user.", "已被用户取消。"));
  EXPECT_TRUE(raises([&] { model_sie_prepared(info, p.y, p.y_hat, settings, &cancelled); }, 5,
                     "Cancelled by the user.", "已被用户取消。"));
}

}  // namespace
}  // namespace morvex::methods::sie
