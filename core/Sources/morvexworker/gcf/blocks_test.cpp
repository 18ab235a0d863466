#include "gcf/blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/csv.h"
#include "core/error_testing.h"
#include "gcf/selection_fixture.h"
#include "gcf/tables.h"
#include "stats/rng.h"

namespace morvex::gcf {
namespace {

using S = std::vector<std::string>;
namespace fx = selection_fixture;

io::LoadedTable read_meuse() {
  return io::read_csv_table(KESTROW_SOURCE_DIR "/core/Sources/morvexworker/gcf/testdata/meuse.csv", "meuse", {});
}

TEST(GcfBlocks, LabelsOfThePartsCases) {
  EXPECT_EQ(spatial_block_ids(std::vector<double>{0, 2.5, 5}, std::vector<double>{0, 0, 7.5}, 5),
            (S{"bx0_by0", "bx0_by0", "bx1_by1"}));
  // An edge point belongs to the block above it; blocks start at the minimum.
  EXPECT_EQ(spatial_block_ids(std::vector<double>{-3, 2, 1.999}, std::vector<double>{10, 20, 15}, 5),
            (S{"bx0_by0", "bx1_by2", "bx0_by1"}));
  EXPECT_TRUE(spatial_block_ids(std::vector<double>{}, std::vector<double>{}, 5).empty());
}

TEST(GcfBlocks, MeuseLabelsAt500mAreRs) {
  io::LoadedTable meuse = read_meuse();
  const std::vector<double> x = numeric_field(meuse.view(), "x");
  const std::vector<double> y = numeric_field(meuse.view(), "y");
  EXPECT_EQ(spatial_block_ids(x, y, 500), fx::kMeuseLabels);
}

TEST(GcfBlocks, TinyBlockSizeKeepsDistinctExactLabels) {
  // The quotients 1e300 and 3e300 leave the 64-bit range: the labels are the
  // exact decimals of the whole-number doubles, so the blocks stay apart.
  const std::vector<std::string> labels =
      spatial_block_ids(std::vector<double>{0, 1, 3, 1e-290}, std::vector<double>{0, 0, 0, 0}, 1e-300);
  char want1[400];
  char want3[400];
  std::snprintf(want1, sizeof want1, "bx%.0f_by0", std::floor(1 / 1e-300));
  std::snprintf(want3, sizeof want3, "bx%.0f_by0", std::floor(3 / 1e-300));
  EXPECT_EQ(labels[0], "bx0_by0");
  EXPECT_EQ(labels[1], want1);
  EXPECT_EQ(labels[2], want3);
  EXPECT_NE(labels[1], labels[2]);
  EXPECT_EQ(labels[1].size(), 2u + 300u + 4u);  // 9.99...e299
  // 1e10 is still a whole number inside the range: the integer form.
  EXPECT_EQ(labels[3], "bx10000000000_by0");
  // 9.2e18 is the last region where the two forms meet.
  EXPECT_EQ(spatial_block_ids(std::vector<double>{0, 9.2e18}, std::vector<double>{0, 0}, 1)[1],
            "bx9200000000000000000_by0");

  const char* en = "The spatial block size is too small for these coordinates.";
  const char* zh = "空间块大小相对于这些坐标过小。";
  EXPECT_TRUE(morvex::testing::raises(
      [] { spatial_block_ids(std::vector<double>{0, 1e10}, std::vector<double>{0, 0}, 1e-300); }, 1, en, zh));
  EXPECT_TRUE(morvex::testing::raises(
      [] { spatial_block_ids(std::vector<double>{0, 0}, std::vector<double>{-1e300, 1e300}, 1e-10); }, 1, en, zh));
}

TEST(GcfBlocks, UniqueInOrderAndGather) {
  EXPECT_EQ(unique_in_order(S{"b", "a", "b", "c"}), (S{"b", "a", "c"}));
  EXPECT_TRUE(unique_in_order(S{}).empty());
  const std::vector<double> a = {10, 11, 12};
  const std::vector<double> b = {20, 21, 22};
  const std::vector<std::span<const double>> cols = {a, b};
  EXPECT_EQ(gather_rows(cols, std::vector<int64_t>{2, 0}), (std::vector<double>{12, 10, 22, 20}));
  EXPECT_TRUE(gather_rows(cols, std::vector<int64_t>{}).empty());
  EXPECT_TRUE(gather_rows({}, std::vector<int64_t>{1}).empty());
}

TEST(GcfBlocks, FoldsAreRs) {
  EXPECT_EQ(block_folds(fx::kMeuseLabels, 5, 36), fx::kBlockFolds);
  EXPECT_EQ(random_folds(155, 5, 1), fx::kRandomFolds);
  // Other draws before do not matter: each call seeds its own state.
  EXPECT_EQ(block_folds(fx::kMeuseLabels, 5, 36), fx::kBlockFolds);
}

TEST(GcfBlocks, FoldEdgeCases) {
  // k above the block count: only folds 1..u.
  const std::vector<int32_t> f = block_folds(S{"a", "b", "a", "c"}, 10, 3);
  EXPECT_EQ(f[0], f[2]);
  std::vector<int32_t> seen = f;
  std::sort(seen.begin(), seen.end());
  seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
  EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(block_folds(S{"a", "a", "a"}, 5, 9), (std::vector<int32_t>{1, 1, 1}));
  EXPECT_TRUE(block_folds(S{}, 5, 9).empty());
  for (int32_t seed : {1, 2, 3, -7, 0}) {
    std::vector<int32_t> r = random_folds(5, 2, seed);
    std::sort(r.begin(), r.end());
    EXPECT_EQ(r, (std::vector<int32_t>{1, 1, 1, 2, 2})) << seed;
  }
  EXPECT_EQ(random_folds(1, 5, 4), (std::vector<int32_t>{1}));
  EXPECT_TRUE(random_folds(0, 5, 4).empty());
}

TEST(GcfBlocks, SampleValuesRepeatRsSample) {
  // set.seed(7); replicate(4, sample(unique(lab), 19)): the draws follow each other.
  const S u = unique_in_order(fx::kMeuseLabels);
  r::RngState state;
  r::set_seed(state, 7);
  S all;
  for (int b = 0; b < 4; ++b) {
    const S d = sample_values(state, u, fx::kDrawSize, false);
    all.insert(all.end(), d.begin(), d.end());
  }
  EXPECT_EQ(all, fx::kDraws);
}

}  // namespace
}  // namespace morvex::gcf
