/*
 * Compares rf_fit_predict with stored predictions for each arithmetic type, then covers empty
 * prediction, repeatability and the errors for unusable input. Both tests use the synthetic model,
 * training on rows 0 to 89 and, for the stored cases, predicting rows 90 to 119.
 */
#include "gcf/forest_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "core/error_testing.h"
#include "gcf/arith.h"
#include "gcf/selection_fixture.h"
#include "stats/rng.h"

namespace morvex::gcf {
namespace {

namespace fx = selection_fixture;

// set.seed(11); X <- matrix(runif(120 * 30), 120, 30), names v1..v30, and a
// later duplicate "v1" holding other values that must never be used.
template <class A>
ModelData<A> synthetic(std::vector<double>& y) {
  r::RngState state;
  r::set_seed(state, 11);
  const std::vector<double> u = r::runif(state, 120 * 30, 0, 1);
  std::vector<std::string> names;
  std::vector<std::vector<double>> values;
  for (int j = 0; j < 30; ++j) {
    names.push_back("v" + std::to_string(j + 1));
    // R fills a matrix by column, so column j takes draws 120j to 120j + 119 of the single stream;
    // v2 is draws 120 to 239.
    values.emplace_back(u.begin() + j * 120, u.begin() + (j + 1) * 120);
  }
  names.push_back("v1");
  // A constant column cannot be split on, so a lookup that took the last v1 would lose the
  // strongest term of y and miss the expected predictions.
  values.emplace_back(120, 0.5);
  y.resize(120);
  for (int i = 0; i < 120; ++i) {
    // Only the first four columns carry signal; the other 26 random ones are noise the forest has
    // to choose among.
    y[i] = 3 * values[0][i] + values[1][i] * values[1][i] - 2 * values[2][i] + values[3][i];
  }
  const size_t p = names.size();
  // The values are moved away here, so y and p have to be computed before this line.
  return ModelData<A>(names, std::vector<std::string>(p, "g"), std::vector<std::string>(p, "P"), std::move(values));
}

// Half-open: range(90, 95) gives 90 to 94. from must not exceed to, since the difference becomes
// an unsigned size.
std::vector<int64_t> range(int64_t from, int64_t to) {
  std::vector<int64_t> v(static_cast<size_t>(to - from));
  std::iota(v.begin(), v.end(), from);
  return v;
}

template <class A>
void expect_r_predictions() {
  std::vector<double> y;
  const ModelData<A> model = synthetic<A>(y);
  const std::vector<int64_t> train = range(0, 90);
  const std::vector<int64_t> test = range(90, 120);
  const std::vector<double> ytrain(y.begin(), y.begin() + 90);
  for (size_t k = 0; k < fx::kForestCases.size(); ++k) {
    const fx::ForestCase& c = fx::kForestCases[k];
    std::vector<std::string> vars = c.vars;
    // The last case also names a variable the model lacks: skipped.
    if (k + 1 == fx::kForestCases.size()) vars.insert(vars.begin(), "nope");
    const std::vector<double> got = rf_fit_predict(model, vars, train, ytrain, test, 50, c.seed);
    ASSERT_EQ(got.size(), c.predictions.size());
    for (size_t i = 0; i < got.size(); ++i) {
      // The bound is purely relative, so an expected prediction of 0 would demand an exact match.
      EXPECT_NEAR(got[i], c.predictions[i], 1e-12 * std::fabs(c.predictions[i])) << "case " << k << " row " << i;
    }
  }
}

TEST(GcfForestFit, PredictionsAreRsRandomForest) {
  expect_r_predictions<BuiltinArith>();
  expect_r_predictions<RLinuxArith>();
  expect_r_predictions<RArm64Arith>();
}

TEST(GcfForestFit, EmptyPredictionAndErrors) {
  std::vector<double> y;
  const ModelData<BuiltinArith> model = synthetic<BuiltinArith>(y);
  const std::vector<int64_t> train = range(0, 90);
  const std::vector<double> ytrain(y.begin(), y.begin() + 90);
  const std::vector<std::string> vars = {"v1", "v2"};
  EXPECT_TRUE(rf_fit_predict(model, vars, train, ytrain, std::vector<int64_t>{}, 5, 1).empty());
  // Every call fits anew: the same arguments give the same predictions.
  EXPECT_EQ(rf_fit_predict(model, vars, train, ytrain, range(90, 95), 5, 2),
            rf_fit_predict(model, vars, train, ytrain, range(90, 95), 5, 2));

  const char* dim_en = "randomForest: the data matrix does not match its dimensions.";
  const char* dim_zh = "randomForest：数据矩阵与其维数不符。";
  using morvex::testing::raises;
  // No name matches, so the matrix has no columns although 90 responses are given; the empty model
  // below ends the same way.
  EXPECT_TRUE(raises([&] { rf_fit_predict(model, std::vector<std::string>{"nope"}, train, ytrain, train, 5, 1); },
                     2, dim_en, dim_zh));
  EXPECT_TRUE(raises([&] { rf_fit_predict(ModelData<BuiltinArith>(), vars, train, ytrain, train, 5, 1); }, 2,
                     dim_en, dim_zh));
  EXPECT_TRUE(raises(
      [&] { rf_fit_predict(model, vars, std::vector<int64_t>{}, std::vector<double>{}, train, 5, 1); }, 2, dim_en,
      dim_zh));
  // One response short: 89 values for 90 training rows.
  EXPECT_TRUE(raises([&] { rf_fit_predict(model, vars, train, std::vector<double>(89, 1.0), train, 5, 1); }, 2,
                     dim_en, dim_zh));
  // The data are well formed and two columns give mtry 1, which leaves the zero tree count as the
  // cause; it raises code 1, not the 2 of the shape errors.
  EXPECT_TRUE(raises([&] { rf_fit_predict(model, vars, train, ytrain, train, 0, 1); }, 1,
                     "randomForest: invalid number of trees, mtry or node size.",
                     "randomForest：树数、mtry 或节点大小无效。"));
}

}  // namespace
}  // namespace morvex::gcf
