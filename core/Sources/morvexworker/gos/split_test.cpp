#include "gos/split.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

#include "gos/preparation.h"
#include "gos/test_fixture.h"

namespace morvex::methods::gos {
namespace {

using D = std::vector<double>;

GosSamples samples_of(int64_t n) {
  GosSamples s;
  std::vector<D> cols(2);
  for (int64_t k = 0; k < n; ++k) {
    s.y.push_back(100.0 + static_cast<double>(k));
    cols[0].push_back(static_cast<double>(k));
    cols[1].push_back(static_cast<double>(-k));
    s.table_rows.push_back(k);
  }
  s.x = testing::matrix_of(cols);
  s.n_total = n;
  return s;
}

TEST(GosSplit, DrawsAsRsSampleInt) {
  // make_gos_fixtures.R: set.seed(seed); sample.int(n, floor(share * n)).
  const testing::Fixture f = testing::read_fixture("split_draws.csv");
  for (size_t c = 0; c < f.numbers.at("n").size(); ++c) {
    const auto n = static_cast<int64_t>(f.numbers.at("n")[c]);
    const double share = f.numbers.at("share")[c];
    const int seed = static_cast<int>(f.numbers.at("seed")[c]);
    std::vector<int64_t> expected;
    std::istringstream in(f.texts.at("draws")[c]);
    for (int64_t d; in >> d;) expected.push_back(d - 1);
    SCOPED_TRACE(testing::fixture_path("split_draws.csv") + " case " + std::to_string(c));
    const GosSamples s = samples_of(n);
    const GosSplit split = make_split(s, share, seed);
    EXPECT_EQ(split.train_rows, expected);
    std::vector<bool> seen(static_cast<size_t>(n), false);
    for (int64_t k : split.train_rows) seen[static_cast<size_t>(k)] = true;
    std::vector<int64_t> rest;
    for (int64_t k = 0; k < n; ++k) {
      if (!seen[static_cast<size_t>(k)]) rest.push_back(k);
    }
    EXPECT_EQ(split.test_rows, rest);
    ASSERT_EQ(split.train_x.rows, static_cast<int64_t>(expected.size()));
    ASSERT_EQ(split.test_x.rows, static_cast<int64_t>(rest.size()));
    for (size_t r = 0; r < expected.size(); ++r) {
      EXPECT_EQ(split.train_y[r], 100.0 + static_cast<double>(expected[r]));
      EXPECT_EQ(split.train_x.at(static_cast<int64_t>(r), 1), -static_cast<double>(expected[r]));
    }
    for (size_t r = 0; r < rest.size(); ++r) {
      EXPECT_EQ(split.test_y[r], 100.0 + static_cast<double>(rest[r]));
      EXPECT_EQ(split.test_x.at(static_cast<int64_t>(r), 0), static_cast<double>(rest[r]));
    }
    // A state of its own: the same call draws the same split again.
    EXPECT_EQ(make_split(s, share, seed).train_rows, split.train_rows);
  }
  EXPECT_EQ(make_split(samples_of(30), 0.5, 1).test_rows.size(), 15u);
  EXPECT_EQ(make_split(samples_of(31), 0.1, 1).train_rows.size(), 3u);
  EXPECT_EQ(make_split(samples_of(31), 0.1, 1).test_rows.size(), 28u);
}

TEST(GosSplit, HoldoutAccuracy) {
  const GosAccuracy a = holdout_accuracy(D{1, 2, 3}, D{1, 2, 5});
  EXPECT_DOUBLE_EQ(a.mae, 2.0 / 3.0);
  EXPECT_DOUBLE_EQ(a.rmse, std::sqrt(4.0 / 3.0));
  const GosAccuracy none = holdout_accuracy(D{}, D{});
  EXPECT_TRUE(std::isnan(none.mae));
  EXPECT_TRUE(std::isnan(none.rmse));
  const GosAccuracy missing = holdout_accuracy(D{1, 2}, D{1, std::nan("")});
  EXPECT_TRUE(std::isnan(missing.mae));
  EXPECT_TRUE(std::isnan(missing.rmse));
}

}  // namespace
}  // namespace morvex::methods::gos
