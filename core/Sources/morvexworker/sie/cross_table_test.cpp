/*
 * Checks that the routes from paired integer codes to a contingency table and its mutual
 * information agree. Hand-sized cases first fix the levels, the layout of the counts and the value
 * for empty or constant input, and lists of unequal length must raise. Seeded random lists then go
 * through the general table, the direct table given an upper code, and the rank route, whose
 * results are compared exactly and not within a tolerance.
 */
#include "sie/cross_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "core/error_testing.h"
#include "stats/na.h"

namespace morvex::methods::sie {
namespace {

using morvex::testing::raises;

constexpr int32_t NA = r::kNaInteger;

void expect_same(const CrossTable& a, const CrossTable& b) {
  EXPECT_EQ(a.row_levels, b.row_levels);
  EXPECT_EQ(a.col_levels, b.col_levels);
  EXPECT_EQ(a.counts, b.counts);
  EXPECT_EQ(a.total, b.total);
}

TEST(SieMutualInformation, HandCases) {
  const std::vector<int32_t> a{1, 1, 2, 2}, b{1, 2, 1, 2};
  // Each of the four pairs occurs once: 1/4 = 1/2 * 1/2, so each term takes log 1 and the sum is
  // exactly 0.
  EXPECT_EQ(mutual_information(a, b), 0.0);
  EXPECT_DOUBLE_EQ(mutual_information(a, a), std::log(2.0));
  // An NA position counts nowhere; its column stays, empty.
  const std::vector<int32_t> with_na{1, 2, NA}, three{1, 2, 3};
  const CrossTable t = cross_table(with_na, three);
  EXPECT_EQ(t.row_levels, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(t.col_levels, (std::vector<int32_t>{1, 2, 3}));
  // Row by row: with 3 columns the pair (2, 2) sits at 1 * 3 + 1 = 4; column by column it would
  // sit at 3.
  EXPECT_EQ(t.counts, (std::vector<int64_t>{1, 0, 0, 0, 1, 0}));
  EXPECT_EQ(t.total, 2);
  EXPECT_DOUBLE_EQ(table_information(t), std::log(2.0));
  // Codes need not be consecutive.
  const std::vector<int32_t> sparse{9, 5, 9}, pair{1, 1, 2};
  EXPECT_EQ(cross_table(sparse, pair).row_levels, (std::vector<int32_t>{5, 9}));
  // One row only carries nothing; no rows or columns give 0.
  const std::vector<int32_t> one{3, 3, 3, 3}, empty;
  EXPECT_NEAR(mutual_information(one, b), 0.0, 1e-17);
  EXPECT_EQ(mutual_information(empty, empty), 0.0);
  const std::vector<int32_t> nas{NA, NA};
  // No complete pair is left, so a total of 0 must not turn the result into 0/0.
  EXPECT_EQ(mutual_information(nas, std::vector<int32_t>{1, 2}), 0.0);
  // Symmetric up to rounding.
  const std::vector<int32_t> u{1, 2, 2, 3, 1, 3, 3}, v{2, 2, 1, 1, 1, 2, 3};
  EXPECT_NEAR(mutual_information(u, v), mutual_information(v, u), 1e-15);
}

TEST(SieMutualInformation, UnequalLengths) {
  const std::vector<int32_t> a{1, 2, 3}, b{1, 2};
  const char* en = "all arguments must have the same length";
  const char* zh = "所有参数的长度必须相同";
  EXPECT_TRUE(raises([&] { cross_table(a, b); }, 2, en, zh));
  EXPECT_TRUE(raises([&] { cross_table_direct(a, 3, b, 2); }, 2, en, zh));
  EXPECT_TRUE(raises([&] { mutual_information(a, b); }, 2, en, zh));
}

// Seeded code lists with NA, unused codes, one occupied row and large tables.
TEST(SieMutualInformation, RoutesAgreeBitForBit) {
  std::mt19937_64 rng(11);
  for (int trial = 0; trial < 60; ++trial) {
    const int32_t ka = 1 + trial % 23, kb = 1 + (trial * 7) % 97;
    // Trial 0 has no rows, so empty lists take each route too; trial 59 has 59 * 53 = 3127.
    const size_t n = static_cast<size_t>(trial) * 53;
    std::vector<int32_t> a(n), b(n);
    for (size_t i = 0; i < n; ++i) {
      a[i] = trial % 5 == 0 ? 1 : 1 + static_cast<int32_t>(rng() % static_cast<uint64_t>(ka));
      b[i] = 1 + static_cast<int32_t>(rng() % static_cast<uint64_t>(kb));
      if (rng() % 17 == 0) a[i] = NA;
      if (rng() % 19 == 0) b[i] = NA;
    }
    const CrossTable general = cross_table(a, b);
    expect_same(general, cross_table_direct(a, ka, b, kb));
    const double info = table_information(general);
    const CodeRanks ra = code_ranks_direct(a, ka), rb = code_ranks_direct(b, kb);
    EXPECT_EQ(rank_information(ra.rank, ra.count, rb.rank, rb.count), info) << trial;
    auto [levels, index] = code_levels(a);
    EXPECT_EQ(levels, ra.levels);
    // NA positions are compared as well, so both routes must give them the same index.
    for (size_t i = 0; i < n; ++i) EXPECT_EQ(index[i], ra.rank[i]);
  }
}

}  // namespace
}  // namespace morvex::methods::sie
