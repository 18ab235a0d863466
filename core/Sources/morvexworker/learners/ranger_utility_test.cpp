// The ranger draws with scripted generator outputs, and the small helpers.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <utility>
#include <random>
#include <string>
#include <vector>

#include "learners/ranger_utility.h"

namespace ranger {
namespace {

// Hands out the given outputs in order and counts them.
struct Script {
  std::vector<uint64_t> outputs;
  size_t next = 0;
  uint64_t operator()() { return outputs.at(next++); }
};

TEST(RangerDraws, UniformIndex) {
  Script none{{}};
  EXPECT_EQ(uniformIndex(none, 5, 5), 5u);
  EXPECT_EQ(none.next, 0u);
  Script eight{{0xFFFFFFFFFFFFFFF5ull}};
  EXPECT_EQ(uniformIndex(eight, 0, 7), 5u);  // low 3 bits, never rejected
  EXPECT_EQ(eight.next, 1u);
  Script five{{5, 6, 7, 12}};  // low 3 bits 5, 6, 7 rejected; 12 -> 4
  EXPECT_EQ(uniformIndex(five, 0, 4), 4u);
  EXPECT_EQ(five.next, 4u);
  Script offset{{3}};
  EXPECT_EQ(uniformIndex(offset, 10, 13), 13u);
  Script full{{123456789}};
  EXPECT_EQ(uniformIndex(full, 0, ~uint64_t{0}), 123456789u);
}

TEST(RangerDraws, SampleIndices) {
  const uint64_t half = uint64_t{1} << 63;  // u = 0.5
  struct Case {
    const char* name;
    uint64_t count, take;
    std::vector<uint64_t> outputs;
    std::vector<uint64_t> expected;
    size_t consumed;
  };
  const Case cases[] = {
      {"9 / 1 shuffles: trunc(0.5 x 9)", 9, 1, {half}, {4}, 1},
      {"20 / 1 rejects 20 .. 31", 20, 1, {20, 31, 25, 19}, {19}, 4},
      {"32 / 2 redraws only a repeat", 32, 2, {7, 32 + 7, 31}, {7, 31}, 3},
      {"1 / 1 shuffles one output", 1, 1, {half}, {0}, 1},
      {"take 0 consumes nothing", 50, 0, {}, {}, 0},
  };
  for (const Case& c : cases) {
    Script s{c.outputs};
    std::vector<uint64_t> result;
    sampleIndices(result, s, c.count, c.take);
    EXPECT_EQ(result, c.expected) << c.name;
    EXPECT_EQ(s.next, c.consumed) << c.name;
  }
}

TEST(RangerDraws, AnOutputRoundingToOneStaysInRange) {
  // 2^64 - 1 rounds to 2^64: u = 1 exactly, and j would be count.
  const uint64_t top = ~uint64_t{0};
  Script s{{top}};
  EXPECT_EQ(uniformUnit(s), 1.0);
  Script shuffle{{top, top}};
  std::vector<uint64_t> result;
  sampleIndicesByShuffle(result, shuffle, 4, 2);
  EXPECT_EQ(result, (std::vector<uint64_t>{3, 0}));  // j clamped to 3 both times
  Script skipping{{top}};
  std::vector<uint64_t> skipped;
  drawDistinctSkipping(skipped, skipping, 5, {1}, 1);
  EXPECT_EQ(skipped, (std::vector<uint64_t>{4}));
}

// The uniform number is the output rounded to double once, to nearest with
// ties to even, around the ties above 2^53 and 2^63 and below 2^64 (expected
// values from Python: float(output) / 2**64).
TEST(RangerDraws, UniformUnitRoundsTheOutputOnce) {
  const struct {
    uint64_t output;
    double expected;
  } cases[] = {
      {0, 0.0},
      {1, 0x1p-64},
      {uint64_t{1} << 63, 0.5},
      {(uint64_t{1} << 63) + (uint64_t{1} << 10), 0.5},                  // tie: to even, down
      {(uint64_t{1} << 63) + (uint64_t{1} << 10) + 1, 0.5 + 0x1p-53},        // above the tie
      {(uint64_t{1} << 63) + (uint64_t{3} << 10), 0.5 + 0x1p-52},            // tie: to even, up
      {(uint64_t{1} << 53) + 1, 0x1p-11},                                    // tie below 2^63
      {~uint64_t{0} - 1024, 1.0 - 0x1p-53},
      {~uint64_t{0} - 1023, 1.0},
  };
  for (const auto& c : cases) {
    Script s{{c.output}};
    EXPECT_EQ(uniformUnit(s), c.expected) << c.output;
    EXPECT_EQ(c.expected, static_cast<double>(c.output) * 0x1p-64) << c.output;
  }
}

// A tree draws its candidates node after node from one pool: each draw is
// the draw without it (rejection for the few, else the shuffle), and the
// pool is back in order after it.
TEST(RangerDraws, DrawingFromAPoolGivesTheSameIndices) {
  std::mt19937_64 fresh(2024);
  std::mt19937_64 pooled(2024);
  std::vector<uint64_t> pool;
  for (int node = 0; node < 200; ++node) {
    const uint64_t take = 1 + static_cast<uint64_t>(node % 47);
    std::vector<uint64_t> expected;
    sampleIndices(expected, fresh, 47, take);
    std::vector<uint64_t> drawn;
    sampleIndices(drawn, pooled, 47, take, &pool);
    ASSERT_EQ(drawn, expected) << node;
    for (uint64_t i = 0; i < pool.size(); ++i) ASSERT_EQ(pool[i], i) << node;
  }
  EXPECT_EQ(fresh(), pooled());
}

TEST(RangerDraws, SkippingWeightedAndShuffles) {
  // Rejection form: 30 values without 2 and 5: a draw of 2 becomes 3, 4 becomes 6.
  Script r{{2, 4}};
  std::vector<uint64_t> out;
  drawDistinctSkipping(out, r, 30, {2, 5}, 2);
  EXPECT_EQ(out, (std::vector<uint64_t>{3, 6}));
  // Weighted: running sums 0.25, 0.5 of weights 1, 1, 2; u = 0.6 -> 2, u = 0.1 -> 0.
  const uint64_t u60 = static_cast<uint64_t>(0.6 * 0x1p64);
  const uint64_t u10 = static_cast<uint64_t>(0.1 * 0x1p64);
  Script w{{u60, u60, u10}};
  std::vector<uint64_t> weighted;
  drawDistinctWeighted(weighted, w, 2, 2, {1, 1, 2});
  EXPECT_EQ(weighted, (std::vector<uint64_t>{2, 0}));
  EXPECT_EQ(w.next, 3u);  // the repeat of 2 was drawn again
  // shuffleSplit: j = 2 (p = 0 swaps 0 and 2), j = 0, j = 1 (p = 2 swaps 2 and 3).
  Script sh{{2, 0, 1}};
  std::vector<uint64_t> first, rest;
  shuffleSplit(first, rest, 4, 3, sh);
  EXPECT_EQ(first, (std::vector<uint64_t>{2, 1, 3}));
  EXPECT_EQ(rest, (std::vector<uint64_t>{0}));
  Script sh2{{2, 0, 1}};
  std::vector<uint64_t> a, b;
  shuffleSplitAppend(a, b, {10, 11, 12, 13}, 1, sh2);
  EXPECT_EQ(a, (std::vector<uint64_t>{12}));
  EXPECT_EQ(b, (std::vector<uint64_t>{11, 13, 10}));
}

TEST(RangerDraws, TheStandardGenerator) {
  std::mt19937_64 gen;
  gen.discard(9999);
  EXPECT_EQ(gen(), 9981545732273789042ull);
}

TEST(RangerHelpers, SmallRoutines) {
  EXPECT_EQ(roundUpToMultiple(10, 4), 12u);
  EXPECT_EQ(roundUpToMultiple(12, 4), 12u);
  EXPECT_EQ(roundUpToMultiple(7, 0), 7u);
  EXPECT_EQ(uintToString(18446744073709551615ull), "18446744073709551615");
  EXPECT_EQ(splitString("a,b,,c", ','), (std::vector<std::string>{"a", "b", "", "c"}));
  EXPECT_EQ(splitStringToDoubles("1.5;2;-3", ';'), (std::vector<double>{1.5, 2, -3}));
  EXPECT_TRUE(checkPositiveIntegers({}));
  EXPECT_TRUE(checkPositiveIntegers({1, 2, 7}));
  EXPECT_FALSE(checkPositiveIntegers({1, 0.5}));
  EXPECT_FALSE(checkPositiveIntegers({0}));
  Script pick{{1}};
  EXPECT_EQ(mostFrequentValue(std::map<double, uint64_t>{{1.0, 2}, {2.0, 3}, {3.0, 3}}, pick), 3.0);
  // Pairs with the earlier failure predicted at higher risk are concordant.
  EXPECT_DOUBLE_EQ(computeConcordanceIndex({1, 2, 3}, {1, 1, 0}, {3, 2, 1}, nullptr), 1.0);
  EXPECT_DOUBLE_EQ(computeConcordanceIndex({1, 2, 3}, {1, 1, 0}, {1, 2, 3}, nullptr), 0.0);
}

TEST(RangerHelpers, UnorderedCategoricalCheck) {
  std::vector<std::vector<double>> values(2);
  values[1] = {1, 2, 3};
  EXPECT_EQ(checkUnorderedVariables({"x2"}, {1}, values), "");
  values[1] = {1, 2.5};
  EXPECT_EQ(checkUnorderedVariables({"x2"}, {1}, values),
            "Not all values in unordered categorical variable x2 are positive integers.");
  values[1] = {1, 64};
  const std::string levels = "Too many levels in unordered categorical variable x2. Only 63 levels allowed on this system.";
  EXPECT_EQ(checkUnorderedVariables({"x2"}, {1}, values), levels);
  values[1].clear();
  for (int i = 1; i <= 64; ++i) values[1].push_back(i % 63 + 1);
  EXPECT_EQ(checkUnorderedVariables({"x2"}, {1}, values), "");
}

TEST(RangerHelpers, NumbersFromAFile) {
  const std::string path = ::testing::TempDir() + "ranger_numbers.txt";
  {
    std::ofstream out(path);
    out << "1.5 2 3e-320 x 4\n5 6\n";
  }
  std::vector<double> v;
  loadDoubleVectorFromFile(v, path);
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0], 1.5);
  EXPECT_GT(v[2], 0);  // a subnormal value is kept
  try {
    loadDoubleVectorFromFile(v, path + ".missing");
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Could not open file: " + path + ".missing");
  }
}

TEST(RangerUtility, SplitEvenlyAppendsBoundaries) {
  struct Case {
    uint64_t start, end, parts;
    std::vector<uint32_t> boundaries;
  };
  const Case cases[] = {{0, 9, 1, {0, 10}},          {0, 9, 3, {0, 4, 7, 10}},  {0, 2, 5, {0, 1, 2, 3}},
                        {5, 9, 2, {5, 8, 10}},       {0, 7, 4, {0, 2, 4, 6, 8}}, {3, 3, 1, {3, 4}},
                        {0, 499, 8, {0, 63, 126, 189, 252, 314, 376, 438, 500}}};
  for (const Case& c : cases) {
    std::vector<uint32_t> result;
    splitEvenly(result, c.start, c.end, c.parts);
    EXPECT_EQ(result, c.boundaries) << c.start << ".." << c.end << " in " << c.parts;
  }
  std::vector<uint32_t> kept{7};
  splitEvenly(kept, 0, 1, 2);
  EXPECT_EQ(kept, (std::vector<uint32_t>{7, 0, 1, 2}));
}

TEST(RangerUtility, FormatDurationNamesEachUnitOnceReached) {
  const std::pair<uint32_t, const char*> cases[] = {
      {0, "0 seconds"},
      {59, "59 seconds"},
      {60, "1 minute, 0 seconds"},
      {61, "1 minute, 1 seconds"},
      {3599, "59 minutes, 59 seconds"},
      {3600, "1 hour, 0 minutes, 0 seconds"},
      {3661, "1 hour, 1 minute, 1 seconds"},
      {86400, "1 day, 0 hours, 0 minutes, 0 seconds"},
      {172800, "2 days, 0 hours, 0 minutes, 0 seconds"},
      {180122, "2 days, 2 hours, 2 minutes, 2 seconds"}};
  for (const auto& [seconds, text] : cases) EXPECT_EQ(formatDuration(seconds), text) << seconds;
}

}  // namespace
}  // namespace ranger
