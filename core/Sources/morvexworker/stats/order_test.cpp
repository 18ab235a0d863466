/*
 * Checks the ordering, sorting, ranking, partial sorting, uniqueness, matching and tabulating
 * functions against literal R results. Positions count from 1 and missing values are either NA or
 * NaN, which tie when ordered but stay apart in unique and match. Small tables pin the exact
 * answers, while larger inputs are checked against a stable sort or against counted hash probes.
 * Each test builds its own data, apart from the constant fixture that the order, sort and rank
 * tables share.
 */
#include "stats/order.h"

#include <algorithm>
#include <bit>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/error.h"
#include "stats/flat_hash.h"
#include "stats/test_values.h"
#include "stats/unique.h"

namespace morvex::r {
namespace {

using namespace morvex::r::testing;
using I = std::vector<int32_t>;
using D = std::vector<double>;

// x <- c(3, NA, 1, NaN, 2, 1, -0, 0, Inf, -Inf, 2), the fixture of every table below.
const D kMixed = {3, NA, 1, NaN, 2, 1, -0.0, 0, Inf, -Inf, 2};

TEST(OrderTest, DoublesEqualR) {
  struct Case {
    const char* r_call;
    NaLast na_last;
    bool decreasing;
    I expected;
  };
  // NA (position 2) and NaN (position 4) count as tied, so they appear as 2, 4 in every row that
  // retains them, even when decreasing. The pairs 7, 8 (-0 and 0), 3, 6 and 5, 11 are ties too and
  // keep ascending positions in both directions.
  const Case cases[] = {
      {"order(x)", NaLast::last, false, {10, 7, 8, 3, 6, 5, 11, 1, 9, 2, 4}},
      {"order(x, na.last=FALSE)", NaLast::first, false, {2, 4, 10, 7, 8, 3, 6, 5, 11, 1, 9}},
      {"order(x, na.last=NA)", NaLast::remove, false, {10, 7, 8, 3, 6, 5, 11, 1, 9}},
      {"order(x, decreasing=TRUE)", NaLast::last, true, {9, 1, 5, 11, 3, 6, 7, 8, 10, 2, 4}},
      {"order(x, decreasing=TRUE, na.last=FALSE)", NaLast::first, true,
       {2, 4, 9, 1, 5, 11, 3, 6, 7, 8, 10}},
      {"keep orders as last", NaLast::keep, false, {10, 7, 8, 3, 6, 5, 11, 1, 9, 2, 4}},
  };
  for (const auto& c : cases) EXPECT_EQ(order(kMixed, c.na_last, c.decreasing), c.expected) << c.r_call;

  // Small hand cases: ties keep input order both ways, missing values stay last.
  EXPECT_EQ(order(D{3, NA, 1, NaN}, NaLast::last, false), (I{3, 1, 2, 4}));
  EXPECT_EQ(order(D{1, NA, 2}, NaLast::last, true), (I{3, 1, 2}));
  EXPECT_EQ(order(D{2, 1, 2}, NaLast::last, false), (I{2, 1, 3}));
  // Decreasing is not the ascending answer reversed: that would give 3, 1, 2, while a stable order
  // keeps the tied 2s as 1, 3.
  EXPECT_EQ(order(D{2, 1, 2}, NaLast::last, true), (I{1, 3, 2}));
  EXPECT_TRUE(order(D{}, NaLast::last, false).empty());
}

TEST(OrderTest, LargeInputsOrderAsAStableComparisonSort) {
  // Enough values for the radix path, with ties, signed zeros, NA and NaN.
  D x;
  for (int i = 0; i < 5000; ++i) {
    // 101 is prime, so any 101 consecutive i visit each v once and every value occurs 49 or 50
    // times over the input. An unstable order would therefore show up.
    const int v = (i * 37) % 101;
    // v = 2 gives -0.0 and v = 50 gives 0 * 0.25 = 0.0, so both zeros occur and must tie.
    x.push_back(v == 0 ? NA : v == 1 ? NaN : v == 2 ? -0.0 : (v - 50) * 0.25);
  }
  for (NaLast na_last : {NaLast::last, NaLast::first, NaLast::remove}) {
    for (bool decreasing : {false, true}) {
      I expected;
      for (int32_t i = 0; i < static_cast<int32_t>(x.size()); ++i) {
        // Only a NaN differs from itself, so this leaves missing positions out under remove. The
        // positions pushed are 1-based, hence the i - 1 wherever x is read through them.
        if (!(na_last == NaLast::remove && x[static_cast<size_t>(i)] != x[static_cast<size_t>(i)])) expected.push_back(i + 1);
      }
      std::stable_sort(expected.begin(), expected.end(), [&](int32_t i, int32_t j) {
        const double a = x[static_cast<size_t>(i - 1)], b = x[static_cast<size_t>(j - 1)];
        // Two missing values compare as equivalent whichever side they go to, which
        // std::stable_sort needs for a valid ordering and which leaves them in input order. The
        // direction flag plays no part here.
        if (a != a || b != b) return na_last == NaLast::first ? (a != a && b == b) : (a == a && b != b);
        return decreasing ? a > b : a < b;
      });
      EXPECT_EQ(order(x, na_last, decreasing), expected);
      D by_order;
      for (int32_t i : expected) by_order.push_back(x[static_cast<size_t>(i - 1)]);
      // sort must give the same values as reading x through order. Its arguments run decreasing,
      // then na_last, the reverse of order's.
      EXPECT_TRUE(same_values(sort(x, decreasing, na_last), by_order));
    }
  }
}

TEST(OrderTest, IntegersAndSeveralKeysEqualR) {
  // xi <- c(5L, NA, 2L, 5L, -3L, NA, 0L)
  const I xi = {5, NA_INT, 2, 5, -3, NA_INT, 0};
  EXPECT_EQ(order(xi, NaLast::last, false), (I{5, 7, 3, 1, 4, 2, 6}));
  // The NA positions 2 and 6 lead because of NaLast::first, not because of the direction; the
  // values then fall 5, 5, 2, 0, -3.
  EXPECT_EQ(order(xi, NaLast::first, true), (I{2, 6, 1, 4, 3, 7, 5}));
  EXPECT_EQ(order(xi, NaLast::remove, false), (I{5, 7, 3, 1, 4}));

  const D k1 = {2, 1, 2, NA, 1, 2}, k2 = {3, 9, 1, 1, NA, 3}, k3 = {1, 2, 3, 4, 5, 0};
  // The spans only view the vectors, so the vectors must outlive the calls.
  const std::span<const double> three[] = {k1, k2, k3};
  const std::span<const double> two[] = {k1, k2};
  // order(k1, k2, k3); order(k1, k2, decreasing=TRUE); order(k1, k2, na.last=NA)
  EXPECT_EQ(order_multi(three, NaLast::last, false), (I{2, 5, 3, 6, 1, 4}));
  // Rows 1, 3 and 6 share k1 = 2 and go by k2 = 3, 1, 3, giving 1, 6, 3. Row 5 has a missing k2
  // and so follows row 2 within k1 = 1, and row 4 with its missing k1 ends the list.
  EXPECT_EQ(order_multi(two, NaLast::last, true), (I{1, 6, 3, 2, 5, 4}));
  // A missing value in any key drops the whole row: row 4 goes for k1 and row 5 for k2.
  EXPECT_EQ(order_multi(two, NaLast::remove, false), (I{2, 3, 1, 6}));
  const D a = {1, 1, 0}, b = {5, 4, 9};
  const std::span<const double> ab[] = {a, b};
  EXPECT_EQ(order_multi(ab, NaLast::last, false), (I{3, 2, 1}));
  EXPECT_TRUE(order_multi({}, NaLast::last, false).empty());
}

TEST(OrderTest, SortEqualsR) {
  // sort(x); sort(x, na.last=TRUE); sort(x, decreasing=TRUE, na.last=FALSE)
  EXPECT_TRUE(same_values(sort(kMixed, false, NaLast::remove), {-Inf, -0.0, 0, 1, 1, 2, 2, 3, Inf}));
  // For sort, keep drops the missing values as remove does, whereas for order it places them last.
  EXPECT_TRUE(same_values(sort(kMixed, false, NaLast::keep), {-Inf, -0.0, 0, 1, 1, 2, 2, 3, Inf}));
  EXPECT_TRUE(same_values(sort(kMixed, false, NaLast::last),
                          {-Inf, -0.0, 0, 1, 1, 2, 2, 3, Inf, NA, NaN}));
  // The missing values lead in input order, NA before NaN, and are not reversed by the decreasing
  // flag.
  EXPECT_TRUE(same_values(sort(kMixed, true, NaLast::first),
                          {NA, NaN, Inf, 3, 2, 2, 1, 1, -0.0, 0, -Inf}));
  EXPECT_TRUE(sort(D{}, false, NaLast::remove).empty());
}

TEST(OrderTest, RankEqualsR) {
  struct Case {
    const char* r_call;
    Ties ties;
    NaLast na_last;
    D expected;
  };
  // The two 1s fill sorted places 4 and 5: average gives both 4.5, min 4, max 5, first 4 then 5,
  // and last 5 then 4. Missing values never share a rank, so even average gives 10 and 11. Remove
  // shortens the result to nine entries, while keep leaves NA in both missing slots, the NaN one
  // included.
  const Case cases[] = {
      {"rank(x, ties='average', na.last=TRUE)", Ties::average, NaLast::last, {8, 10, 4.5, 11, 6.5, 4.5, 2.5, 2.5, 9, 1, 6.5}},
      {"rank(x, ties='average', na.last=FALSE)", Ties::average, NaLast::first, {10, 1, 6.5, 2, 8.5, 6.5, 4.5, 4.5, 11, 3, 8.5}},
      {"rank(x, ties='average', na.last=NA)", Ties::average, NaLast::remove, {8, 4.5, 6.5, 4.5, 2.5, 2.5, 9, 1, 6.5}},
      {"rank(x, ties='average', na.last='keep')", Ties::average, NaLast::keep, {8, NA, 4.5, NA, 6.5, 4.5, 2.5, 2.5, 9, 1, 6.5}},
      {"rank(x, ties='first', na.last=TRUE)", Ties::first, NaLast::last, {8, 10, 4, 11, 6, 5, 2, 3, 9, 1, 7}},
      {"rank(x, ties='first', na.last=FALSE)", Ties::first, NaLast::first, {10, 1, 6, 2, 8, 7, 4, 5, 11, 3, 9}},
      {"rank(x, ties='first', na.last='keep')", Ties::first, NaLast::keep, {8, NA, 4, NA, 6, 5, 2, 3, 9, 1, 7}},
      {"rank(x, ties='last', na.last=TRUE)", Ties::last, NaLast::last, {8, 10, 5, 11, 7, 4, 3, 2, 9, 1, 6}},
      {"rank(x, ties='last', na.last=NA)", Ties::last, NaLast::remove, {8, 5, 7, 4, 3, 2, 9, 1, 6}},
      {"rank(x, ties='max', na.last=FALSE)", Ties::max, NaLast::first, {10, 1, 7, 2, 9, 7, 5, 5, 11, 3, 9}},
      {"rank(x, ties='max', na.last='keep')", Ties::max, NaLast::keep, {8, NA, 5, NA, 7, 5, 3, 3, 9, 1, 7}},
      {"rank(x, ties='min', na.last=TRUE)", Ties::min, NaLast::last, {8, 10, 4, 11, 6, 4, 2, 2, 9, 1, 6}},
      {"rank(x, ties='min', na.last=NA)", Ties::min, NaLast::remove, {8, 4, 6, 4, 2, 2, 9, 1, 6}},
  };
  for (const auto& c : cases) EXPECT_TRUE(same_values(rank(kMixed, c.ties, c.na_last), c.expected)) << c.r_call;
  EXPECT_TRUE(same_values(rank(D{10, 20, 10}, Ties::average, NaLast::last), {1.5, 3, 1.5}));
  EXPECT_TRUE(rank(D{}, Ties::average, NaLast::last).empty());
}

TEST(OrderTest, PartialSortPlacesEveryRequestedPosition) {
  const D base = {9, 3, 7, 1, 8, 2, 6, 4, 5, 0, 3, 7, -1, 12, 11};
  D sorted = base;
  std::sort(sorted.begin(), sorted.end());
  // The requests cover both ends, neighbours, a repeated position and a run of ten.
  const std::vector<std::vector<int64_t>> requests = {
      {1}, {15}, {8}, {2, 14}, {7, 8}, {3, 3, 9}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}};
  for (const auto& positions : requests) {
    D x = base;
    sort_partial(x, positions);
    for (int64_t p : positions) {
      const auto at = static_cast<size_t>(p - 1);
      EXPECT_EQ(x[at], sorted[at]) << "position " << p;
      // A selected position also splits the data: nothing before it is larger and nothing after it
      // is smaller.
      for (size_t i = 0; i < at; ++i) EXPECT_LE(x[i], x[at]);
      for (size_t i = at + 1; i < x.size(); ++i) EXPECT_GE(x[i], x[at]);
    }
  }
  D x = base;
  sort_partial(x, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
  EXPECT_EQ(x, sorted);  // eleven positions sort everything
}

TEST(OrderTest, PartialSortChecksPositionsFirst) {
  // Positions are 1-based, so 0 lies just below and 4 just above the range of three values.
  for (int64_t bad : {int64_t{0}, int64_t{4}}) {
    D x = {3, 1, 2};
    try {
      // The valid position 1 comes first, so x stays unchanged only if every position is checked
      // before any value moves.
      sort_partial(x, {1, bad});
      ADD_FAILURE();
    } catch (const Error& e) {
      EXPECT_EQ(e.code(), MORVEX_E_INVALID_PARAMS);
      EXPECT_EQ(e.en(), "sort(): 'partial' index outside bounds.");
    }
    EXPECT_EQ(x, (D{3, 1, 2}));
  }
}

TEST(OrderTest, MultiKeyLengthsMustAgree) {
  const D a = {1, 2, 3}, b = {1, 2};
  const std::span<const double> keys[] = {a, b};
  try {
    order_multi(keys, NaLast::last, false);
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), MORVEX_E_INVALID_INPUT);
    EXPECT_EQ(e.en(), "order(): argument lengths differ.");
  }
}

TEST(UniqueTest, HashedKeysSpreadOverTheTable) {
  // Whole numbers, their doubles' bit patterns and positions: every look-up stays
  // short, whatever bits the keys differ in.
  std::vector<std::vector<uint64_t>> key_sets(3);
  // Whole doubles below 4096 need at most 11 fraction bits, so their low 41 bits are zero, and the
  // factor 1024 changes only the exponent. The plain integers differ only in low bits. A hash must
  // mix both ends to pass.
  for (int i = 1; i <= 4000; ++i) {
    key_sets[0].push_back(std::bit_cast<uint64_t>(static_cast<double>(i)));
    key_sets[1].push_back(std::bit_cast<uint64_t>(static_cast<double>(i) * 1024.0));
    key_sets[2].push_back(static_cast<uint64_t>(i));
  }
  for (const auto& keys : key_sets) {
    FlatHashMap64 map(keys.size());
    for (uint64_t k : keys) map.try_emplace(k, 1);
    std::size_t longest = 0, total = 0;
    for (uint64_t k : keys) {
      longest = std::max(longest, map.probes(k));
      total += map.probes(k);
    }
    // The first bound catches a single long cluster, the second a table that is slow on average.
    EXPECT_LT(longest, 40u);
    EXPECT_LT(static_cast<double>(total) / static_cast<double>(keys.size()), 3.0);
  }
  // match of many whole numbers against a table of them, as the detectors call it
  std::vector<double> table, x;
  for (int i = 0; i < 1000; ++i) table.push_back(i * 2.0);
  // The table holds 0, 2, ..., 1998, so x = 4 matches position 3 and x = 1998 matches position
  // 1000. Odd values and those above 1998 have no match.
  for (int i = 0; i < 200000; ++i) x.push_back(static_cast<double>(i % 2500));
  const std::vector<int32_t> m = match(x, table);
  EXPECT_EQ(m[0], 1);
  EXPECT_EQ(m[4], 3);
  EXPECT_EQ(m[1], kNaInteger);
  EXPECT_EQ(m[2001], kNaInteger);
  EXPECT_EQ(m[2500 + 1998], 1000);
}

TEST(UniqueTest, ValuesMatchAndTablesEqualR) {
  // unique(c(0, -0, NA, NaN, NA, 3, 1, 3, NaN))
  const D u = unique(D{0, -0.0, NA, NaN, NA, 3, 1, 3, NaN});
  EXPECT_TRUE(same_values(u, {0, NA, NaN, 3, 1}));
  EXPECT_TRUE(same_values(unique(D{-0.0, 0}), {-0.0}));  // the first of a group stays
  // a NaN with another payload is the one NaN
  EXPECT_EQ(unique(D{NaN, std::bit_cast<double>(UINT64_C(0xFFF8000000000123))}).size(), 1u);
  // unique(c(3L, NA, 1L, 3L, NA, -1L))
  EXPECT_EQ(unique(I{3, NA_INT, 1, 3, NA_INT, -1}), (I{3, NA_INT, 1, -1}));
  // match(c(2, NA, NaN, -0, 7, 3), c(NA, 2, 2, 0, NaN, 3, 3))
  EXPECT_EQ(match(D{2, NA, NaN, -0.0, 7, 3}, D{NA, 2, 2, 0, NaN, 3, 3}), (I{2, 1, 5, 4, NA_INT, 6}));
  // match(c(2L, NA, 9L), c(NA, 2L, 2L))
  EXPECT_EQ(match(I{2, NA_INT, 9}, I{NA_INT, 2, 2}), (I{2, 1, NA_INT}));
  EXPECT_TRUE(match(D{}, D{1}).empty());
  EXPECT_TRUE(unique(D{}).empty());
  // tabulate(c(2L,3L,3L,5L), 3); tabulate(c(2L,NA,7L,0L,-1L))
  EXPECT_EQ(tabulate(I{2, 3, 3, 5}, 3), (I{0, 1, 2}));
  // A bin count of -1 takes the largest value, here 7, as the number of bins; NA, 0 and -1 fall in
  // no bin.
  EXPECT_EQ(tabulate(I{2, NA_INT, 7, 0, -1}, -1), (I{0, 1, 0, 0, 0, 0, 1}));
  // With no positive value to set the size, one empty bin remains.
  EXPECT_EQ(tabulate(I{}, -1), (I{0}));
  EXPECT_EQ(tabulate(I{NA_INT, -1}, -1), (I{0}));
  EXPECT_TRUE(tabulate(I{1, 2}, 0).empty());
  // table(c(3L, NA, 1L, 3L, 7L, 1L, 3L))
  const IntTable t = table(I{3, NA_INT, 1, 3, 7, 1, 3});
  // The distinct values come out ascending, not in input order, with the NA left out; counts runs
  // parallel to values.
  EXPECT_EQ(t.values, (I{1, 3, 7}));
  EXPECT_EQ(t.counts, (I{2, 3, 1}));
}

}  // namespace
}  // namespace morvex::r
