// The Poisson and classification methods of the rpart core against R, through
// the core with the input the driver would build, and their refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "learners/rpart_core.h"
#include "learners/rpart_internal.h"
#include "learners/rpart_methods_fixture.h"

namespace morvex::r {
namespace {

using namespace methods_fixture;

// R's default controls, as the driver passes them.
const double kControls[8] = {20, 7, 0.01, 4, 5, 2, 0, 30};

// Ties the core's output to a scope, so its tables are released even when a fatal assertion leaves
// the test early.
struct Owned {
  RpartCoreOutput out;
  ~Owned() { rpart_core_free(out); }
};

// Backing storage for the pointers in RpartCoreInput, which has to stay alive while rpart_core
// runs.
struct Flat {
  std::vector<double> x;
  std::vector<double> w;
  std::vector<double> costs;
};

// Runs one fixture case with unit weights and costs and returns the core's status. A given params
// or y replaces the fixture's own, which lets a test spoil one input and keep the rest.
int32_t run_case(const Case& c, Owned& owned, Flat& flat, const std::vector<double>* params = nullptr,
                 const std::vector<double>* y = nullptr) {
  const int32_t n = static_cast<int32_t>(c.folds.size());
  // The columns are laid end to end, as the core reads x. They are appended, so each run needs a
  // fresh Flat; a used one would still begin with the earlier data.
  for (const auto& column : c.x) flat.x.insert(flat.x.end(), column.begin(), column.end());
  flat.w.assign(static_cast<size_t>(n), 1.0);
  flat.costs.assign(c.x.size(), 1.0);
  RpartCoreInput in;
  in.n = n;
  in.nvar = static_cast<int32_t>(c.x.size());
  in.categories = c.categories.data();
  in.method = c.method;
  in.control = kControls;
  in.params = params != nullptr ? params->data() : c.params.data();
  in.folds = 10;
  // The fold of each observation comes from the fixture, so cross-validation draws no random
  // numbers here and can be compared with R value by value.
  in.fold_of = c.folds.data();
  in.y = y != nullptr ? y->data() : c.y.data();
  in.x = flat.x.data();
  in.weights = flat.w.data();
  in.y_width = c.y_width;
  in.costs = flat.costs.data();
  return rpart_core(in, owned.out, nullptr, nullptr);
}

// R sums some totals in long double where the core fuses its products.
::testing::AssertionResult near(double expected, double actual) {
  // Any comparison with NaN is false, so without this line two NaNs would fail the tolerance test
  // below.
  if (std::isnan(expected) && std::isnan(actual)) return ::testing::AssertionSuccess();
  // The tolerance is relative above 1 and absolute below it: 200 allows 2e-10, while 0.5 still
  // allows 1e-12.
  const double tol = 1e-12 * std::max(1.0, std::fabs(expected));
  if (std::fabs(expected - actual) <= tol) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "expected " << expected << " got " << actual;
}

// The parameter is a pointer, so cases are not copied into the test registry.
class RpartMethods : public ::testing::TestWithParam<const Case*> {};

TEST_P(RpartMethods, EqualsR) {
  const Case& c = *GetParam();
  Owned owned;
  Flat flat;
  // The outputs are read only after status 0; on a refusal the core's message is printed instead.
  ASSERT_EQ(run_case(c, owned, flat), 0) << owned.out.message;
  const RpartCoreOutput& out = owned.out;
  const int64_t nr = out.node_rows;
  ASSERT_EQ(nr, static_cast<int64_t>(c.nodes.size()));
  const int32_t width = out.estimate_width;
  // Poisson rows have two estimates, rate and events. For the other methods the width is taken
  // from the fixture's first node.
  ASSERT_EQ(width, c.method == 2 ? 2 : static_cast<int32_t>(c.nodes[0].yval2.size()));
  for (int64_t r = 0; r < nr; ++r) {
    const Node& e = c.nodes[static_cast<size_t>(r)];
    SCOPED_TRACE("node row " + std::to_string(r + 1));
    // Node tables are stored column after column, so column j of row r sits at r + j * nr. Codes
    // use columns 0 and 4 here; values hold deviance, complexity and weight, with the estimates
    // from column 3 on.
    EXPECT_EQ(out.node_codes[r], e.node);
    EXPECT_EQ(out.node_codes[r + 4 * nr], e.n);
    EXPECT_TRUE(near(e.dev, out.node_values[r]));
    EXPECT_TRUE(near(e.complexity, out.node_values[r + nr]));
    EXPECT_TRUE(near(e.wt, out.node_values[r + 2 * nr]));
    for (int32_t k = 0; k < width; ++k) {
      // Row 0 is the root, so the division below uses the root's entry of the same column and
      // gives 1 for the root itself.
      double actual = out.node_values[r + (3 + k) * nr];
      // R reports the node probability relative to the root's.
      if (c.method == 3 && k == width - 1) actual /= out.node_values[(3 + k) * nr];
      EXPECT_TRUE(near(e.yval2[static_cast<size_t>(k)], actual)) << "estimate " << k;
    }
  }
  // node_of holds 1-based rows of the node table rather than node numbers, which is also how R's
  // where counts.
  EXPECT_EQ(std::vector<int32_t>(out.node_of, out.node_of + out.n), c.where);
  const int64_t sr = out.split_rows;
  ASSERT_EQ(sr, static_cast<int64_t>(c.splits.size()));
  for (int64_t r = 0; r < sr; ++r) {
    const Split& e = c.splits[static_cast<size_t>(r)];
    SCOPED_TRACE("split row " + std::to_string(r + 1));
    EXPECT_EQ(out.split_codes[r], e.var);
    EXPECT_EQ(out.split_codes[r + sr], e.count);
    EXPECT_EQ(out.split_codes[r + 2 * sr], e.ncat);
    EXPECT_TRUE(near(e.improve, out.split_values[r]));
    EXPECT_TRUE(near(e.index, out.split_values[r + sr]));
    EXPECT_TRUE(near(e.adj, out.split_values[r + 2 * sr]));
  }
  ASSERT_EQ(out.cat_rows, static_cast<int32_t>(c.csplit.size()));
  for (int32_t r = 0; r < out.cat_rows; ++r) {
    std::vector<int32_t> row;
    // The core stores directions as -1, 0 and 1 where R stores 1, 2 and 3, hence the added 2.
    for (int32_t k = 0; k < out.max_cat; ++k) row.push_back(out.category_dirs[r + k * out.cat_rows] + 2);
    EXPECT_EQ(row, c.csplit[static_cast<size_t>(r)]) << "csplit row " << r + 1;
  }
  ASSERT_EQ(out.cp_columns, 5);
  ASSERT_EQ(out.cp_rows, static_cast<int32_t>(c.cptable.size()));
  for (int32_t r = 0; r < out.cp_rows; ++r) {
    // Unlike the node and split tables, the cp table is stored row after row, five values to a
    // row.
    const double* row = out.cp_table + static_cast<int64_t>(r) * 5;
    const Cp& e = c.cptable[static_cast<size_t>(r)];
    SCOPED_TRACE("cp row " + std::to_string(r + 1));
    EXPECT_TRUE(near(e.cp, row[0]));
    EXPECT_EQ(static_cast<int32_t>(row[1]), e.nsplit);
    EXPECT_TRUE(near(e.rel_error, row[2]));
    EXPECT_TRUE(near(e.xerror, row[3]));
    EXPECT_TRUE(near(e.xstd, row[4]));
  }
}

std::vector<const Case*> all_cases() {
  std::vector<const Case*> v;
  // The loop variable is a reference, so the stored addresses are those of the kCases elements;
  // with a copy they would dangle.
  for (const Case& c : kCases) v.push_back(&c);
  return v;
}

INSTANTIATE_TEST_SUITE_P(R, RpartMethods, ::testing::ValuesIn(all_cases()),
                         [](const ::testing::TestParamInfo<const Case*>& info) {
                           // GoogleTest accepts only letters, digits and underscores in a name and
                           // needs each to be unique, so the fixture's case names have to keep to
                           // that.
                           return std::string(info.param->name);
                         });

const Case& find_case(const std::string& name) {
  for (const Case& c : kCases) {
    if (name == c.name) return c;
  }
  // An unknown name throws, which fails the calling test with the name as its message.
  throw std::logic_error(name);
}

TEST(RpartPoisson, InitRefusesBadTimesCountsAndRules) {
  const Case& c = find_case("PoissonDeviance");
  struct Row {
    const char* what;
    double time, count, rule;
    const char* message;
  };
  // The first bad observation decides; the rule is checked after the data.
  const Row rows[] = {{"zero time", 0, 1, 1, "Invalid time point"},
                      {"negative time", -1, -3, 1.5, "Invalid time point"},
                      {"negative count", 1, -1, 1, "Invalid event count"},
                      {"rule 1.5", 1, 1, 1.5, "Invalid error rule"},
                      {"rule 0", 1, 1, 0, "Invalid error rule"},
                      {"rule 3", 1, 1, 3, "Invalid error rule"}};
  for (const Row& row : rows) {
    std::vector<double> y = c.y;
    // Each row of y is a time followed by a count, so these two lines alter observation 17
    // (counted from 0) and leave the others valid. The row with three bad values shows that the
    // time is reported first.
    y[2 * 17] = row.time;
    y[2 * 17 + 1] = row.count;
    // The first parameter sets the prior, the second the error rule. Rule 1.5 is in the table
    // because a cast to integer before the check would turn it into 1.
    const std::vector<double> params{1, row.rule};
    Owned owned;
    Flat flat;
    EXPECT_EQ(run_case(c, owned, flat, &params, &y), 1) << row.what;
    EXPECT_STREQ(owned.out.message, row.message) << row.what;
    // A refused run must hand out no tables and leave no scratch block linked in the thread's
    // state.
    EXPECT_EQ(owned.out.node_of, nullptr);
    EXPECT_EQ(rpart_internal::rpart_state().scratch.head, nullptr);
  }
}

TEST(RpartPoisson, RawRateWithoutPriorAndNoEventsGiveNoSplit) {
  const Case& c = find_case("PoissonRawRate");
  Owned owned;
  Flat flat;
  ASSERT_EQ(run_case(c, owned, flat), 0);
  // Without a prior each node's estimate is its own events over its time.
  const int64_t nr = owned.out.node_rows;
  double events = 0;
  double time = 0;
  for (size_t i = 0; i < c.folds.size(); ++i) {
    time += c.y[2 * i];
    events += c.y[2 * i + 1];
  }
  // Plain sums are enough here because run_case sets each weight to 1. Row 0 of column 3 is the
  // root's rate and row 0 of column 4 its event total.
  EXPECT_TRUE(near(events / time, owned.out.node_values[3 * nr]));
  EXPECT_TRUE(near(events, owned.out.node_values[4 * nr]));

  std::vector<double> y = c.y;
  for (size_t i = 0; i < c.folds.size(); ++i) y[2 * i + 1] = 0;
  Owned none;
  Flat flat2;
  // With no events the node rate is 0 and the Poisson split reports no improvement, so the tree
  // stays a single root.
  ASSERT_EQ(run_case(c, none, flat2, nullptr, &y), 0) << none.out.message;
  EXPECT_EQ(none.out.node_rows, 1);
  EXPECT_EQ(none.out.split_rows, 0);
}

TEST(RpartClass, ImpuritiesAndTiesOfCost) {
  using rpart_internal::entropy_impurity;
  using rpart_internal::gini_impurity;
  // 0.25 * 0.75 is exact in binary, so plain equality works.
  EXPECT_EQ(gini_impurity(0.25), 0.1875);
  // At 0 and 1 the formula would reach 0 * log(0), which is NaN; both ends have to return 0
  // instead.
  EXPECT_EQ(entropy_impurity(0), 0);
  EXPECT_EQ(entropy_impurity(0.5), -0.5 * std::log(0.5));
  EXPECT_EQ(entropy_impurity(1), 0);

  // Two classes of equal weight and a symmetric loss: the costs tie and the
  // lower-numbered class is predicted, whichever class comes first.
  const double params[] = {0.5, 0.5, 0, 1, 1, 0, 1};
  for (const std::vector<double>& y :
       {std::vector<double>{2, 1, 2, 1}, std::vector<double>{1, 2, 1, 2}}) {
    const double x[] = {1, 2, 3, 4};
    const double w[] = {1, 1, 1, 1};
    const int32_t categories[] = {0};
    const double costs[] = {1};
    const double controls[8] = {20, 7, 0.01, 4, 5, 2, 0, 30};
    RpartCoreInput in;
    in.n = 4;
    in.nvar = 1;
    in.categories = categories;
    in.method = 3;
    in.control = controls;
    in.params = params;
    in.y = y.data();
    in.x = x;
    in.weights = w;
    in.costs = costs;
    Owned owned;
    ASSERT_EQ(rpart_core(in, owned.out, nullptr, nullptr), 0);
    // For a tree of one row, index 3 is the first estimate, the predicted class, and index 0 the
    // deviance. Predicting class 1 misses the two observations of class 2 at cost 1 each, which
    // gives 2.
    EXPECT_EQ(owned.out.node_values[3], 1.0);
    EXPECT_EQ(owned.out.node_values[0], 2.0);
  }
}

}  // namespace
}  // namespace morvex::r
