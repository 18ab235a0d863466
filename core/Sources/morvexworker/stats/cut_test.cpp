/*
 * Pins sequences, class breaks, labels and interval codes to results quoted from R calls, and
 * checks interval coding a second way against independent computations. The R cases compare
 * literals, many to the last digit, so a change in how a step is rounded shows up as a failure.
 * The later interval tests need no R output: one recomputes each code from the definition of an
 * interval, the other compares a batch lookup with one-value lookups.
 */
#include "stats/cut.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <new>

#include "core/error.h"
#include "stats/interval.h"
#include "stats/seq.h"
#include "stats/test_values.h"

namespace morvex::r {
namespace {

using namespace morvex::r::testing;
using D = std::vector<double>;
using I = std::vector<int32_t>;
using S = std::vector<std::string>;

// Covers ordinary lengths along with the edge cases: fractional, zero, negative, one and
// impossibly large.
TEST(SeqTest, EqualsR) {
  // seq(0, 1, length.out=7); seq(0.1, 0.7, length.out=9); seq(-1e308, 1e308, length.out=5)
  EXPECT_TRUE(same_values(seq(0, 1, 7), {0, 0.16666666666666666, 0.33333333333333331, 0.5,
                                          0.66666666666666663, 0.83333333333333326, 1}));
  // Element 4 ends in ...996 because the product is rounded before the addition; the seq_int test
  // below expects a different last digit for the same arguments.
  EXPECT_TRUE(same_values(seq(0.1, 0.7, 9),
                          {0.10000000000000001, 0.17499999999999999, 0.25, 0.32499999999999996,
                           0.40000000000000002, 0.47499999999999998, 0.54999999999999993, 0.625,
                           0.69999999999999996}));
  // The distance between these ends, 2e308, exceeds the largest double, so a step computed from hi
  // - lo directly would be infinite.
  EXPECT_TRUE(same_values(seq(-1e308, 1e308, 3), {-1e308, 0, 1e308}));
  EXPECT_TRUE(same_values(seq(-1e308, 1e308, 5), {-1e308, -5.0000000000000001e+307, 0, 5.0000000000000001e+307, 1e308}));
  EXPECT_TRUE(same_values(seq(0, 1, 5), {0, 0.25, 0.5, 0.75, 1}));
  // A fractional length is rounded up: 2.2 gives 3 elements.
  EXPECT_TRUE(same_values(seq(0, 1, 2.2), {0, 0.5, 1}));
  EXPECT_TRUE(same_values(seq(2, 2, 3), {2, 2, 2}));
  EXPECT_TRUE(seq(0, 1, 0).empty());
  EXPECT_TRUE(seq(0, 1, -0.5).empty());
  // With one element only the start is returned, and the upper end plays no part.
  EXPECT_TRUE(same_values(seq(3, 9, 1), {3}));
  // A length no array can hold fails as an allocation, without an undefined cast.
  EXPECT_THROW(seq(0, 1, 1e300), std::bad_alloc);
}

TEST(SeqTest, IntegerFormFusesItsInteriorElements) {
  // seq.int(0.1, 0.7, length.out=9) in R on x86-64 gives 0.32499999999999996 at
  // element 4, rounding the product first; this form rounds once.
  const D s = seq_int(0.1, 0.7, 9);
  // Stops the test here on a wrong size, since the lines below index into s.
  ASSERT_EQ(s.size(), 9u);
  EXPECT_EQ(s[3], 0.32500000000000001);
  // The same element from its formula: step 0.6 / 8 = 0.075, three steps from 0.1, with a single
  // rounding.
  EXPECT_EQ(s[3], std::fma(3.0, (0.7 - 0.1) / 8, 0.1));
  // The last element must be the given end itself, with no rounding error from eight steps.
  EXPECT_EQ(s[8], 0.7);
  EXPECT_TRUE(same_values(seq_int(-1e308, 1e308, 3), {-1e308, 0, 1e308}));
  EXPECT_TRUE(same_values(seq_int(-1e308, 1e308, 5), {-1e308, -5.0000000000000001e+307, 0, 5.0000000000000001e+307, 1e308}));
  EXPECT_TRUE(seq_int(NaN, Inf, 0).empty());  // the count is checked first
  EXPECT_TRUE(same_values(seq_int(1, 2, 2), {1, 2}));
}

TEST(CutTest, LabelsAndCodesEqualR) {
  // One R call and its expected result. A breaks vector of one element is a number of intervals,
  // as in cut itself; r_call serves only to identify the row when it fails.
  struct Case {
    const char* r_call;
    D x;
    D breaks;
    bool right;
    bool include_lowest;
    int32_t dig_lab;
    S labels;
    I codes;
  };
  // z <- c(2.5, 7.1, 3.3, 9.9, 4.4, 1.2, 8.8, 5.5, 6.6, 0.3, 7.7, 5.5, NA)
  const D z = {2.5, 7.1, 3.3, 9.9, 4.4, 1.2, 8.8, 5.5, 6.6, 0.3, 7.7, 5.5, NA};
  // Rows worth knowing: 1 to 5 in two intervals has breaks 0.996, 3 and 5.004, and the last prints
  // as 5 with three digits. Breaks 0.0001 apart push the labels to five digits, while 1 and 1 +
  // 1e-13 stay alike at twelve and fall back to Range_ names. In the row with -0 the value -1 sits
  // on the open lowest end and gets NA, because include_lowest is false.
  const Case cases[] = {
      {"cut(c(1,2,3,4,5), 2, include.lowest=TRUE)", {1, 2, 3, 4, 5}, {2}, true, true, 3,
       {"[0.996,3]", "(3,5]"}, {1, 1, 1, 2, 2}},
      {"cut(c(5,5,5), 2, include.lowest=TRUE)", {5, 5, 5}, {2}, true, true, 3,
       {"[4.995,5]", "(5,5.005]"}, {1, 1, 1}},
      {"cut(c(0,0), 2, include.lowest=TRUE)", {0, 0}, {2}, true, true, 3,
       {"[-0.001,0]", "(0,0.001]"}, {1, 1}},
      {"cut(c(0.5,1,2,3,4), c(3,NA,1), include.lowest=TRUE)", {0.5, 1, 2, 3, 4}, {3, NA, 1}, true,
       true, 3, {"[1,3]"}, {NA_INT, 1, 1, 1, NA_INT}},
      {"cut(c(1,1.00015,1.0003), c(1,1.0001,1.0002,1.0003), include.lowest=TRUE)",
       {1, 1.00015, 1.0003}, {1, 1.0001, 1.0002, 1.0003}, true, true, 3,
       {"[1,1.0001]", "(1.0001,1.0002]", "(1.0002,1.0003]"}, {1, 2, 3}},
      {"cut(c(1,1.5,2), c(1,1+1e-13,2), include.lowest=TRUE)", {1, 1.5, 2}, {1, 1 + 1e-13, 2},
       true, true, 3, {"Range_1", "Range_2"}, {1, 2, 2}},
      {"cut(c(-5,0,5), c(-Inf,0,Inf), include.lowest=TRUE)", {-5, 0, 5}, {-Inf, 0, Inf}, true,
       true, 3, {"[-Inf,0]", "(0, Inf]"}, {1, 1, 2}},
      {"cut(c(-5,0,5,10), c(-5,0,10), right=FALSE, include.lowest=TRUE)", {-5, 0, 5, 10},
       {-5, 0, 10}, false, true, 3, {"[-5,0)", "[0,10]"}, {1, 2, 2, 2}},
      {"cut(c(-1,0,1), c(-1,-0,1))", {-1, 0, 1}, {-1, -0.0, 1}, true, false, 3,
       {"(-1,0]", "(0,1]"}, {NA_INT, 1, 2}},
      {"cut(c(0.123456,12345.678,999999), c(0.1234,1234.5678,1e6), include.lowest=TRUE, dig.lab=2)",
       {0.123456, 12345.678, 999999}, {0.1234, 1234.5678, 1e6}, true, true, 2,
       {"[0.12,1.2e+03]", "(1.2e+03,1e+06]"}, {1, 2, 2}},
      {"cut(c(1e-5,3e10), c(1e-6,2.5e-5,1e11), include.lowest=TRUE)", {1e-5, 3e10},
       {1e-6, 2.5e-5, 1e11}, true, true, 3, {"[1e-06,2.5e-05]", "(2.5e-05,1e+11]"}, {1, 2}},
      {"cut(z, 4, include.lowest=TRUE)", z, {4}, true, true, 3,
       {"[0.29,2.7]", "(2.7,5.1]", "(5.1,7.5]", "(7.5,9.91]"},
       {1, 3, 2, 4, 2, 1, 4, 3, 3, 1, 4, 3, NA_INT}},
      {"cut(z, 7, include.lowest=TRUE)", z, {7}, true, true, 3,
       {"[0.29,1.67]", "(1.67,3.04]", "(3.04,4.41]", "(4.41,5.79]", "(5.79,7.16]", "(7.16,8.53]", "(8.53,9.91]"},
       {2, 5, 3, 7, 3, 1, 7, 4, 5, 1, 6, 4, NA_INT}},
      {"cut(z, 3.7, right=FALSE)", z, {3.7}, false, false, 3,
       {"[0.29,3.5)", "[3.5,6.7)", "[6.7,9.91)"}, {1, 3, 1, 3, 2, 1, 3, 2, 2, 1, 3, 2, NA_INT}},
  };
  for (const auto& c : cases) {
    const CutResult r = cut(c.x, c.breaks, c.right, c.include_lowest, c.dig_lab);
    // Labels and codes are checked separately, so one failing row reports both.
    EXPECT_EQ(r.labels, c.labels) << c.r_call;
    EXPECT_EQ(r.codes, c.codes) << c.r_call;
  }
  // The integer overload must agree with a one-element breaks vector; the explicit int32_t and D
  // choose which overload is called.
  const CutResult by_count = cut(z, int32_t{4}, true, true, 3);
  EXPECT_EQ(by_count.labels, cut(z, D{4}, true, true, 3).labels);
}

TEST(CutTest, BreaksFromACountRoundAsSeqInt) {
  // x <- z[!is.na(z)]; b <- seq.int(min(x), max(x), length.out=5), ends moved out by
  // range/1000. R on x86-64 rounds seq.int's products separately and prints
  // 0.29039999999999999, 2.6999999999999997, 5.0999999999999996, 7.4999999999999991,
  // 9.9096000000000011; the interior breaks here are single roundings, so the
  // fourth is 7.5. Labels printed with dig_lab digits are the same.
  const D z = {2.5, 7.1, 3.3, 9.9, 4.4, 1.2, 8.8, 5.5, 6.6, 0.3, 7.7, 5.5, NA};
  // The step between breaks, 9.6 / 4 = 2.4, taken over the unshifted range.
  const double by4 = (9.9 - 0.3) / 4;
  EXPECT_TRUE(same_values(cut_breaks(z, 4.0), {0.29039999999999999, std::fma(1.0, by4, 0.3),
                                               std::fma(2.0, by4, 0.3), 7.5, 9.9096000000000011}));
  // The literals tie these two breaks to the values R prints; here one rounding and two give the
  // same double.
  EXPECT_EQ(cut_breaks(z, 4.0)[1], 2.6999999999999997);
  EXPECT_EQ(cut_breaks(z, 4.0)[2], 5.0999999999999996);
  // length.out = 8: R prints 0.29039999999999999, 1.6714285714285715, 3.0428571428571427,
  // 4.4142857142857137, 5.7857142857142856, 7.1571428571428575, 8.5285714285714285,
  // 9.9096000000000011
  const D b7 = cut_breaks(z, int32_t{7});
  // Seven intervals need eight breaks; the int32_t argument goes through the integer overload.
  ASSERT_EQ(b7.size(), 8u);
  EXPECT_EQ(b7[1], 1.6714285714285715);
  EXPECT_EQ(b7[3], std::fma(3.0, (9.9 - 0.3) / 7, 0.3));
  // The top break is the maximum plus a thousandth of the range: 9.9 + 9.6 / 1000 = 9.9096.
  EXPECT_EQ(b7[7], 9.9096000000000011);
  EXPECT_EQ(cut_breaks(z, 4.7).size(), 5u);  // 5.7 breaks become 5
  // The range is 4, so each end moves by 0.004 while the middle break stays at 3.
  EXPECT_TRUE(same_values(cut(D{1, 2, 3, 4, 5}, D{2}, true, true, 3).breaks, {1 - 0.004, 3, 5 + 0.004}));
  // With no range, the offset is a thousandth of the value, 5 / 1000 = 0.005.
  EXPECT_TRUE(same_values(cut_breaks(D{5, 5, 5}, 2.0), {4.995, 5, 5.005}));
  // A thousandth of zero would give equal breaks, so a fixed 0.001 is used.
  EXPECT_TRUE(same_values(cut_breaks(D{0, 0}, 2.0), {-0.001, 0, 0.001}));
}

TEST(IntervalTest, BincodeEqualsR) {
  const D v = {0, 1, 2, 3};
  const D b = {1, 2, 3};
  // .bincode(c(0,1,2,3), c(1,2,3), right, include.lowest)
  EXPECT_EQ(bincode(v, b, true, true), (I{NA_INT, 1, 1, 2}));
  // Without include_lowest the value 1 lies on the open end of (1,2] and has no interval.
  EXPECT_EQ(bincode(v, b, true, false), (I{NA_INT, NA_INT, 1, 2}));
  // Closed on the left, 3 belongs to [2,3] only because include_lowest closes the far end; the
  // next line drops it and 3 becomes NA.
  EXPECT_EQ(bincode(v, b, false, true), (I{NA_INT, 1, 2, 2}));
  EXPECT_EQ(bincode(D{0, 1, 2, 3, NA}, b, false, false), (I{NA_INT, 1, 2, NA_INT, NA_INT}));
  // A single break forms no interval, yet a value equal to it gets code 1 when the lowest end is
  // included.
  EXPECT_EQ(bincode(D{1, 2}, D{1}, true, true), (I{1, NA_INT}));
  // The tied breaks make (2,2], which can hold nothing: code 2 is never given, and 3 still gets
  // code 3.
  EXPECT_EQ(bincode(D{1, 2, 3}, D{1, 2, 2, 3}, true, true), (I{1, 1, 3}));
  EXPECT_EQ(bincode(D{1, 2}, D{}, true, true), (I{NA_INT, NA_INT}));
}

// The interval that holds each value, straight from the definition: any
// number of breaks (the short and the long way of coding), tied breaks, values
// on breaks, outside them, infinite and missing.
TEST(IntervalTest, BincodeFollowsTheIntervalDefinition) {
  // A fixed seed repeats the same draws from run to run, so a failure can be reproduced.
  std::mt19937_64 gen(7);
  std::uniform_int_distribution<int> grid(-3, 40);
  const auto value = [&](int pick) -> double {
    if (pick == -3) return NA;
    if (pick == -2) return -INFINITY;
    if (pick == -1) return INFINITY;
    // Values and breaks share a grid of halves, which doubles hold exactly, so values often fall
    // right on a break.
    return pick / 2.0;
  };
  for (size_t nb : {2u, 3u, 5u, 9u, 33u, 34u, 35u, 60u}) {  // one break: R's own case above
    for (int round = 0; round < 20; ++round) {
      D breaks(nb);
      // Draws come from 41 grid points, so 60 breaks must contain ties.
      for (double& b : breaks) b = std::uniform_int_distribution<int>(0, 40)(gen) / 2.0;
      // bincode is given ascending breaks, and so is the definition below.
      std::sort(breaks.begin(), breaks.end());
      D x(200);
      for (double& v : x) v = value(grid(gen));
      for (const bool right : {true, false}) {
        for (const bool lowest : {true, false}) {
          const std::vector<int32_t> codes = bincode(x, breaks, right, lowest);
          for (size_t i = 0; i < x.size(); ++i) {
            int32_t expected = NA_INT;
            for (size_t k = 1; k < nb; ++k) {
              const double lo = breaks[k - 1], hi = breaks[k];
              const double v = x[i];
              // include_lowest closes the bottom of the first interval when right is true, and the
              // top of the last one otherwise. A missing value fails every comparison and keeps
              // NA_INT.
              const bool inside = right ? (v > lo || (lowest && k == 1 && v == lo)) && v <= hi
                                        : v >= lo && (v < hi || (lowest && k == nb - 1 && v == hi));
              if (inside) {
                // No value can satisfy two intervals, even with ties, so stopping at the first
                // match loses nothing.
                expected = static_cast<int32_t>(k);
                break;
              }
            }
            ASSERT_EQ(codes[i], expected) << "breaks " << nb << ", value " << x[i] << ", right " << right
                                          << ", include.lowest " << lowest;
          }
        }
      }
    }
  }
}

TEST(IntervalTest, FindIntervalEqualsR) {
  const D v = {0, 1, 1.5, 3, 4};
  const D b = {1, 2, 3};
  // findInterval(v, c(1,2,3), ...)
  EXPECT_EQ(find_interval(v, b, false, false, false), (I{0, 1, 1, 3, 3}));
  // The first flag closes the last interval on the right: 3, equal to the last break, moves from 3
  // to 2.
  EXPECT_EQ(find_interval(v, b, true, false, false), (I{0, 1, 1, 2, 3}));
  // The second flag keeps codes between 1 and the number of intervals, so 0 becomes 1 and 4
  // becomes 2.
  EXPECT_EQ(find_interval(v, b, false, true, false), (I{1, 1, 1, 2, 2}));
  // The third flag counts only breaks strictly below the value, so 1 drops to 0 and 3 to 2.
  EXPECT_EQ(find_interval(v, b, false, false, true), (I{0, 0, 1, 2, 3}));
  // w <- c(5, -1, 2, 2, NA, 7, 0, 2.5, 100, -100, 3, 3); vec <- c(0, 1, 2, 2, 2, 3, 5, 8)
  const D w = {5, -1, 2, 2, NA, 7, 0, 2.5, 100, -100, 3, 3};
  const D vec = {0, 1, 2, 2, 2, 3, 5, 8};
  // Each code is the number of elements not above the value: 2 has 0, 1 and three 2s, hence 5.
  EXPECT_EQ(find_interval(w, vec, false, false, false), (I{7, 0, 5, 5, NA_INT, 7, 1, 5, 8, 0, 6, 6}));
  // Only elements strictly below count now, so the run of 2s is left out and 2 gets 2.
  EXPECT_EQ(find_interval(w, vec, false, false, true), (I{6, 0, 2, 2, NA_INT, 7, 0, 5, 8, 0, 5, 5}));
  EXPECT_EQ(find_interval(w, vec, true, true, false), (I{7, 1, 5, 5, NA_INT, 7, 1, 5, 7, 1, 6, 6}));
  // When intervals are open on the left, the flag that closes the end acts at the bottom instead:
  // 0 gets 1, where the call above without it gave 0.
  EXPECT_EQ(find_interval(w, vec, true, false, true), (I{6, 0, 2, 2, NA_INT, 7, 1, 5, 8, 0, 5, 5}));
  // With no breaks nothing can be counted, so 1 gets 0, while a missing value stays NA.
  EXPECT_EQ(find_interval(D{1, NA}, D{}, false, false, false), (I{0, NA_INT}));
}

TEST(IntervalTest, FindIntervalDoesNotDependOnTheSearchStart) {
  D vec;
  // Integer division repeats each of 0 to 99 three times.
  for (int i = 0; i < 300; ++i) vec.push_back(i / 3);  // runs of equal elements
  D x;
  // The multiplier scatters neighbouring queries from -2 to 99.2, so the batch jumps both ways and
  // passes both ends of vec.
  for (int i = 0; i < 2000; ++i) x.push_back(((i * 7919) % 1013) / 10.0 - 2);
  for (bool left_open : {false, true}) {
    const I all = find_interval(x, vec, false, false, left_open);
    for (size_t i = 0; i < x.size(); i += 37) {
      // A call with a single value has no earlier query to start from, which makes it the
      // reference for the batch result.
      EXPECT_EQ(all[i], find_interval(D{x[i]}, vec, false, false, left_open)[0]) << x[i];
    }
  }
}

}  // namespace
}  // namespace morvex::r
