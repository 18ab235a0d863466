/*
 * Exercises the parameter checks, the canonical lists, and the ranks and sequences against values
 * R prints. The check cases start from one valid parameter set, change it, and expect either no
 * throw or an error with the exact English and Chinese texts. Numeric results are compared bit by
 * bit, because a sequence that differs from R in its last digit counts as wrong here.
 */
#include "gcf/field_params.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/error_testing.h"

namespace morvex::gcf {
namespace {

// The smallest set that passes: probs, d_norm and both bands must be filled in because their
// defaults fail the check. The variogram stays on with an empty list of its own, so its radii are
// 5 and 10 as well.
FieldParams valid_params() {
  FieldParams p;
  p.buffers = {5, 10};
  p.probs = {0, 0.5, 1};
  p.d_norm = 10;
  p.fine_band = {5};
  p.broad_band = {10};
  return p;
}

// Comparing bit patterns tells 0 from -0.0 and notices a difference of one unit in the last place.
// The size assertion leaves the helper at once on a mismatch, so the loop cannot index past the
// shorter list.
void expect_bits(const std::vector<double>& got, const std::vector<double>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(std::bit_cast<uint64_t>(got[i]), std::bit_cast<uint64_t>(want[i])) << "at " << i;
  }
}

// One edit to the valid set and its expected outcome. Both texts are null when the edited set
// should pass.
struct CheckCase {
  const char* what;
  std::function<void(FieldParams&)> change;
  const char* en;  // nullptr: passes
  const char* zh;
};

// Where two settings are wrong at once, the expected text is that of the earlier check, which pins
// the order. Limits are tried on both sides: 1 fails and 2 passes for the bins, 200 passes and 201
// fails.
TEST(GcfFieldParams, ChecksInOrder) {
  // Some of the case lambdas capture these two by reference, so they must be declared before the
  // table and outlive the loop that runs it.
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::nan("");
  const CheckCase cases[] = {
      {"valid", [](FieldParams&) {}, nullptr, nullptr},
      {"no buffers", [](FieldParams& p) { p.buffers.clear(); }, "Buffer radii must be positive numbers.",
       "缓冲半径必须是正数。"},
      {"zero buffer", [](FieldParams& p) { p.buffers = {0, 5}; }, "Buffer radii must be positive numbers.",
       "缓冲半径必须是正数。"},
      {"negative zero buffer", [](FieldParams& p) { p.buffers = {-0.0, 5}; }, "Buffer radii must be positive numbers.",
       "缓冲半径必须是正数。"},
      {"infinite buffer", [&](FieldParams& p) { p.buffers = {5, inf}; }, "Buffer radii must be positive numbers.",
       "缓冲半径必须是正数。"},
      {"NaN buffer", [&](FieldParams& p) { p.buffers = {5, nan}; }, "Buffer radii must be positive numbers.",
       "缓冲半径必须是正数。"},
      {"subnormal buffer passes", [](FieldParams& p) { p.buffers = {5, 10, 4.9e-324}; }, nullptr, nullptr},
      // An empty level list fails its own check before the later ones.
      {"no probs, bad bins", [](FieldParams& p) { p.probs.clear(); p.bins = 1; }, "Quantile levels must lie in [0, 1].",
       "分位水平必须在 [0, 1] 之间。"},
      {"prob above 1", [](FieldParams& p) { p.probs = {0.5, 1.0000001}; }, "Quantile levels must lie in [0, 1].",
       "分位水平必须在 [0, 1] 之间。"},
      {"NaN prob", [&](FieldParams& p) { p.probs = {nan}; }, "Quantile levels must lie in [0, 1].",
       "分位水平必须在 [0, 1] 之间。"},
      {"zero d_norm", [](FieldParams& p) { p.d_norm = 0; }, "The normalisation distance must be a positive number.",
       "归一化距离必须是正数。"},
      {"infinite d_norm", [&](FieldParams& p) { p.d_norm = inf; },
       "The normalisation distance must be a positive number.", "归一化距离必须是正数。"},
      {"negative theta passes", [](FieldParams& p) { p.theta = -3; }, nullptr, nullptr},
      {"infinite theta", [&](FieldParams& p) { p.theta = inf; }, "The outlier threshold must be a finite number.",
       "异常阈值必须是有限数。"},
      {"NaN theta", [&](FieldParams& p) { p.theta = nan; }, "The outlier threshold must be a finite number.",
       "异常阈值必须是有限数。"},
      {"bins 1", [](FieldParams& p) { p.bins = 1; }, "Entropy bins must be between 2 and 200.",
       "熵的分箱数必须在 2 到 200 之间。"},
      {"bins 201", [](FieldParams& p) { p.bins = 201; }, "Entropy bins must be between 2 and 200.",
       "熵的分箱数必须在 2 到 200 之间。"},
      {"bins 2", [](FieldParams& p) { p.bins = 2; }, nullptr, nullptr},
      {"bins 200", [](FieldParams& p) { p.bins = 200; }, nullptr, nullptr},
      {"fine band with a stranger", [](FieldParams& p) { p.fine_band = {3, 5}; }, nullptr, nullptr},
      {"fine band without a buffer, broad wrong too",
       [](FieldParams& p) {
         // Neither 3 nor 7 is among the radii 5 and 10, so both bands are wrong and the fine band
         // must be the one reported.
         p.fine_band = {3};
         p.broad_band = {7};
       },
       "The fine band must contain at least one buffer radius.", "细尺度带必须至少包含一个缓冲半径。"},
      {"empty fine band", [](FieldParams& p) { p.fine_band.clear(); },
       "The fine band must contain at least one buffer radius.", "细尺度带必须至少包含一个缓冲半径。"},
      {"broad band without a buffer", [](FieldParams& p) { p.broad_band = {7}; },
       "The broad band must contain at least one buffer radius.", "粗尺度带必须至少包含一个缓冲半径。"},
      {"negative vario buffers unexamined when off",
       [](FieldParams& p) {
         // With the variogram off its radii are never derived, so the -1 goes unnoticed; the next
         // case has it on and is refused.
         p.vario_exp = false;
         p.vario_buffers = {-1};
       },
       nullptr, nullptr},
      {"negative vario buffer", [](FieldParams& p) { p.vario_buffers = {-1, 5}; },
       "Variogram buffers must be positive numbers.", "变异函数缓冲半径必须是正数。"},
      {"NaN vario buffer", [&](FieldParams& p) { p.vario_buffers = {nan}; },
       "Variogram buffers must be positive numbers.", "变异函数缓冲半径必须是正数。"},
      {"gc neighbours 0", [](FieldParams& p) { p.gc_neighbours = 0; },
       "The geocomplexity neighbour count must be at least 1.", "地理复杂性的近邻数必须至少为 1。"},
      {"gc neighbours 1", [](FieldParams& p) { p.gc_neighbours = 1; }, nullptr, nullptr},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh set for each case, so that one edit cannot leak into the next.
    FieldParams p = valid_params();
    c.change(p);
    // Copied after the edit, since some cases change the length of the buffer list themselves.
    const FieldParams before = p;
    if (c.en == nullptr) {
      EXPECT_NO_THROW(check_field_params(p));
    } else {
      EXPECT_TRUE(testing::raises([&] { check_field_params(p); }, 1, c.en, c.zh));
    }
    EXPECT_EQ(p.buffers.size(), before.buffers.size());
  }
}

TEST(GcfFieldParams, CheckSortsBuffersBeforeTheBands) {
  FieldParams p = valid_params();
  // Unsorted radii with a repeat are accepted as given: order and duplicates are matters for
  // normalising, not errors.
  p.buffers = {10, 5, 5};
  p.fine_band = {5};
  EXPECT_NO_THROW(check_field_params(p));
}

TEST(GcfFieldParams, Normalise) {
  FieldParams p = valid_params();
  p.buffers = {10, 5, 5};
  p.probs = {0.5, 0, 0.5, 1};
  normalise_field_params(p);
  expect_bits(p.buffers, {5, 10});
  expect_bits(p.probs, {0, 0.5, 1});
}

TEST(GcfFieldParams, VarioRadii) {
  FieldParams p = valid_params();
  p.vario_buffers = {2, 0.5, 0.5};
  // The variogram's own list wins over the buffers and comes back as a sorted copy.
  expect_bits(vario_radii(p), {0.5, 2});
  p.vario_buffers.clear();
  p.buffers = {10, 5, 10};
  expect_bits(vario_radii(p), {5, 10});
  p.vario_exp = false;
  // The switch outranks the list: a filled list still gives no radii when the variogram is off.
  p.vario_buffers = {-1};
  EXPECT_TRUE(vario_radii(p).empty());
}

TEST(GcfFieldParams, AverageRanksMatchR) {
  // The two 3s occupy places 3 and 4 and share their mean, 3.5. In the longer list the four 2s
  // fill places 5 to 8 and get 6.5 each.
  expect_bits(average_ranks({3, 1, 3, 2}), {3.5, 1, 3.5, 2});
  // rank(c(3,1,3,2,2,2,5,1,3,0,0,7,2,5,5), ties.method = "average")
  expect_bits(average_ranks({3, 1, 3, 2, 2, 2, 5, 1, 3, 0, 0, 7, 2, 5, 5}),
              {10, 3.5, 10, 6.5, 6.5, 6.5, 13, 3.5, 10, 1.5, 1.5, 15, 6.5, 13, 13});
  EXPECT_TRUE(average_ranks({}).empty());
}

TEST(GcfFieldParams, SeqLengthOutMatchesR) {
  // sprintf("%.17g", seq(0, 1, length.out = 11))
  expect_bits(seq_length_out(0, 1, 11),
              {0, 0.10000000000000001, 0.20000000000000001, 0.30000000000000004, 0.40000000000000002, 0.5,
               0.60000000000000009, 0.70000000000000007, 0.80000000000000004, 0.90000000000000002, 1});
  // The step is 0.1 and the fourth value is 3 times it, 0.30000000000000004, not the double
  // nearest 0.3.
  EXPECT_EQ(seq_length_out(0, 1, 11)[3], 0.1 * 3);
  // Equal ends give a step of 0 and repeat the value; a length of 1 gives the start alone.
  expect_bits(seq_length_out(2, 2, 4), {2, 2, 2, 2});
  expect_bits(seq_length_out(0, 1, 1), {0});
  expect_bits(seq_length_out(0, 1, 2), {0, 1});
  EXPECT_TRUE(seq_length_out(0, 1, 0).empty());
  EXPECT_TRUE(seq_length_out(0, 1, -3).empty());
}

TEST(GcfFieldParams, SeqByCappedMatchesR) {
  // sprintf("%.17g", seq(from, to, by = by)); (0.1, 0.9, 0.1) as
  // pmin(seq(0.1, 0.9, by = 0.1), 0.9).
  const struct {
    // The expected values carry up to 17 significant digits, enough to restore the exact double. A
    // step that does not divide the range stops short of the end: 1 / 0.3 is 3.33, so 3 steps and
    // 4 values, the last near 0.9.
    double from, to, by;
    std::vector<double> want;
  } cases[] = {
      {0, 1, 0.05, {0,
                    0.050000000000000003,
                    0.10000000000000001,
                    0.15000000000000002,
                    0.20000000000000001,
                    0.25,
                    0.30000000000000004,
                    0.35000000000000003,
                    0.40000000000000002,
                    0.45000000000000001,
                    0.5,
                    0.55000000000000004,
                    0.60000000000000009,
                    0.65000000000000002,
                    0.70000000000000007,
                    0.75,
                    0.80000000000000004,
                    0.85000000000000009,
                    0.90000000000000002,
                    0.95000000000000007,
                    1}},
      {0, 1, 0.3, {0, 0.29999999999999999, 0.59999999999999998, 0.89999999999999991}},
      {0, 1, 0.25, {0, 0.25, 0.5, 0.75, 1}},
      {0, 1, 0.4, {0, 0.40000000000000002, 0.80000000000000004}},
      {0.1, 0.9, 0.1, {0.10000000000000001, 0.20000000000000001, 0.30000000000000004, 0.40000000000000002, 0.5,
                       0.59999999999999998, 0.70000000000000007, 0.80000000000000004, 0.90000000000000002}},
      {0, 1, 1, {0, 1}},
      {0, 0, 0.5, {0}},
  };
  for (const auto& c : cases) {
    // The step alone identifies a case, as no two rows share one.
    SCOPED_TRACE(c.by);
    expect_bits(seq_by_capped(c.from, c.to, c.by), c.want);
  }
  // A value past the end is replaced by the end itself.
  expect_bits(seq_by_capped(0, 0.3, 0.1), {0, 0.1, 0.2, 0.3});
  // Confirms that the case above really reaches the cap: the uncapped last value, 0.1 * 3, lies
  // above 0.3.
  EXPECT_GT(0.1 * 3, 0.3);
  // An end below the start gives a span of about -2 and so an empty result, not an error.
  EXPECT_TRUE(seq_by_capped(1, 0, 0.5).empty());
}

}  // namespace
}  // namespace morvex::gcf
