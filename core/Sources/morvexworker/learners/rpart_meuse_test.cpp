// rpart on meuse against R: every control case of the fixture, frame, where,
// splits, csplit and cptable.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "learners/rpart.h"
#include "learners/rpart_meuse_fixture.h"
#include "stats/rng.h"

namespace morvex::r {
namespace {

using namespace meuse_fixture;

// Fits trees to the meuse data through rpart and holds each result against stored R output.
// meuse_data builds the input, fit_case seeds the generator and runs one control case, and the
// parameterized test walks the nodes, splits, category directions and cp table in turn. Codes and
// counts must match exactly, real values within the tolerance of near. Sizes are asserted before
// each loop, so a tree of another shape stops the test before it indexes past an end. A last test
// pins a few figures of the default case as literals.
RpartData meuse_data(bool weighted) {
  RpartData data;
  data.response = kZinc;
  // The third entry is the number of categories, with 0 for a numeric predictor. The largest, 15,
  // sets the width of csplit.
  data.predictors = {{"dist", kDist, 0},  {"elev", kElev, 0}, {"om", kOm, 0},
                     {"ffreq", kFfreq, 3}, {"soil", kSoil, 3}, {"landuse", kLanduse, 15}};
  if (weighted) data.weights = kWeights;
  return data;
}

// R sums some totals in long double where the core fuses its products; 1e-12
// relative is far below anything a changed split would move.
::testing::AssertionResult near(double expected, double actual) {
  // Two NaNs count as equal, while a NaN against a number fails the test below.
  if (std::isnan(expected) && std::isnan(actual)) return ::testing::AssertionSuccess();
  const double tol = 1e-12 * std::max(1.0, std::fabs(expected));
  if (std::fabs(expected - actual) <= tol) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "expected " << expected << " got " << actual;
}

RpartFit fit_case(const Case& c) {
  RngState state;
  // Seeding anew for each fit makes the result independent of which tests ran before.
  set_seed(state, 42);
  return rpart(meuse_data(c.weighted), c.control, random_stream(state), nullptr);
}

class RpartMeuse : public ::testing::TestWithParam<const Case*> {};

TEST_P(RpartMeuse, EqualsR) {
  const Case& c = *GetParam();
  const RpartFit fit = fit_case(c);
  // All 155 observations have to stay in the fit.
  EXPECT_EQ(fit.rows.size(), 155u);
  EXPECT_TRUE(fit.warnings.empty());
  ASSERT_EQ(fit.nodes.size(), c.nodes.size());
  for (size_t i = 0; i < c.nodes.size(); ++i) {
    const Node& e = c.nodes[i];
    const RpartNode& a = fit.nodes[i];
    SCOPED_TRACE("node row " + std::to_string(i + 1));
    EXPECT_EQ(a.node, e.node);
    EXPECT_EQ(a.var, e.var);
    EXPECT_EQ(a.n, e.n);
    EXPECT_TRUE(near(e.wt, a.wt));
    EXPECT_TRUE(near(e.dev, a.dev));
    EXPECT_TRUE(near(e.yval, a.yval));
    EXPECT_TRUE(near(e.complexity, a.complexity));
    EXPECT_EQ(a.ncompete, e.ncompete);
    EXPECT_EQ(a.nsurrogate, e.nsurrogate);
  }
  EXPECT_EQ(fit.where, c.where);
  ASSERT_EQ(fit.splits.size(), c.splits.size());
  for (size_t i = 0; i < c.splits.size(); ++i) {
    const Split& e = c.splits[i];
    const RpartSplit& a = fit.splits[i];
    SCOPED_TRACE("split row " + std::to_string(i + 1));
    EXPECT_EQ(a.var, e.var);
    EXPECT_EQ(a.count, e.count);
    EXPECT_EQ(a.ncat, e.ncat);
    EXPECT_TRUE(near(e.improve, a.improve));
    EXPECT_TRUE(near(e.index, a.index));
    EXPECT_TRUE(near(e.adj, a.adj));
  }
  EXPECT_EQ(fit.csplit, c.csplit);
  // Cross-validation columns are expected only from two folds up.
  EXPECT_EQ(fit.has_xval_columns, c.control.xval >= 2);
  ASSERT_EQ(fit.cptable.size(), c.cptable.size());
  for (size_t i = 0; i < c.cptable.size(); ++i) {
    SCOPED_TRACE("cp row " + std::to_string(i + 1));
    EXPECT_TRUE(near(c.cptable[i].cp, fit.cptable[i].cp));
    EXPECT_EQ(fit.cptable[i].nsplit, c.cptable[i].nsplit);
    EXPECT_TRUE(near(c.cptable[i].rel_error, fit.cptable[i].rel_error));
    EXPECT_TRUE(near(c.cptable[i].xerror, fit.cptable[i].xerror));
    EXPECT_TRUE(near(c.cptable[i].xstd, fit.cptable[i].xstd));
  }
}

// Each control case becomes a test of its own, named after the case.
INSTANTIATE_TEST_SUITE_P(Controls, RpartMeuse, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<const Case*>& info) {
                           return std::string(info.param->name);
                         });

TEST(RpartMeuseDefault, ShapeOfRsTree) {
  // The figures the default case must show whatever else changes: R's seven
  // cp rows, the root's xerror, a 13 x 15 csplit.
  const RpartFit fit = fit_case(k_default);
  ASSERT_EQ(fit.cptable.size(), 7u);
  // The literal has ten decimals, so the tolerance is 1e-10 and not the tighter one of near.
  EXPECT_NEAR(fit.cptable[0].xerror, 1.0059928387, 1e-10);
  EXPECT_EQ(fit.csplit.size(), 13u);
  for (const auto& row : fit.csplit) EXPECT_EQ(row.size(), 15u);
}

}  // namespace
}  // namespace morvex::r
