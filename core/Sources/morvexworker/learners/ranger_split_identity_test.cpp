// The variance split search keeps every tree it grew before its buckets were
// cleared node by node: the digests below were taken from the search that
// cleared and scanned every distinct value of a column at every node, on data
// with heavy ties, a constant column, signed zeros and few-valued columns, so
// any change of a split, a split value's bits, an importance or an
// out-of-bag error shows here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "learners/ranger_forest.h"
#include "learners/ranger_importance.h"

namespace ranger {
namespace {

using morvex::forest::DataMorvex;

constexpr uint64_t kRows = 700;
constexpr uint64_t kCols = 7;

struct Table {
  std::vector<double> x;
  std::vector<double> y;
};

// Columns: many distinct values, two-decimal ties, ten levels, a constant,
// signed zeros among few values, a long tail of rare values, and integers
// whose distinct count is close to the row count.
Table table() {
  std::mt19937_64 g(20261228);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  Table t;
  t.x.resize(kRows * kCols);
  t.y.resize(kRows);
  for (uint64_t r = 0; r < kRows; ++r) {
    const double a = u(g);
    const double b = std::round(u(g) * 100) / 100;
    const double c = std::floor(u(g) * 10);
    const double z = u(g) < 0.3 ? -0.0 : (u(g) < 0.5 ? 0.0 : std::round(u(g) * 4) - 2);
    const double tail = std::pow(u(g), 6) * 1e3;
    const double k = std::floor(u(g) * 600);
    const double col[kCols] = {a, b, c, 5.0, z, tail, k};
    for (uint64_t j = 0; j < kCols; ++j) t.x[j * kRows + r] = col[j];
    // Rounded, so the response ties too.
    t.y[r] = std::round((3 * a + 2 * b + 0.4 * c + z + 0.001 * tail + 1e-3 * k + u(g)) * 20) / 20;
  }
  return t;
}

struct Digest {
  uint64_t h = 1469598103934665603ull;
  void bytes(const std::string& s) {
    for (unsigned char ch : s) {
      h ^= ch;
      h *= 1099511628211ull;
    }
  }
  void number(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    for (int i = 0; i < 8; ++i) {
      h ^= (bits >> (8 * i)) & 0xff;
      h *= 1099511628211ull;
    }
  }
};

struct Case {
  const char* name;
  uint64_t digest;
  void (*configure)(ForestOptions&);
};

uint64_t forestDigest(void (*configure)(ForestOptions&)) {
  const Table t = table();
  auto data = std::make_unique<DataMorvex>(t.x, t.y, kRows, kCols);
  data->variableNames = {"a", "b", "c", "k5", "z", "tail", "k"};
  ForestOptions o;
  o.numTrees = 24;
  o.seed = 11;
  o.numThreads = 2;
  o.importanceMode = 1;
  configure(o);
  ForestRegression forest;
  forest.initWithData(std::move(data), o);
  forest.run(false, true);
  Digest d;
  for (const auto& tree : forest.trees) {
    std::ostringstream out;
    tree->writeTo(out);
    d.bytes(out.str());
  }
  for (double v : forest.variableImportance) d.number(v);
  d.number(forest.overallPredictionError);
  return d.h;
}

const Case kCases[] = {
    {"Defaults", 0x21a2e4e0ca9fb663ull, [](ForestOptions&) {}},
    {"LeavesOfOne", 0x92b7f8ddee2ed081ull, [](ForestOptions& o) { o.minNodeSize = {1}; }},
    {"LargeLeavesAndBuckets", 0xb29b246dc9db990full,
     [](ForestOptions& o) {
       o.minNodeSize = {20};
       o.minBucket = {4};
     }},
    {"SubsampledAllVariables", 0xe01ed3e92101b20aull,
     [](ForestOptions& o) {
       o.withReplacement = false;
       o.sampleFraction = {0.632};
       o.mtry = 7;
     }},
    {"CorrectedImpurityShadows", 0xecc7bb77cd1d5f89ull, [](ForestOptions& o) { o.importanceMode = 5; }},
    {"Regularized", 0x2100f857e0b016c2ull,
     [](ForestOptions& o) {
       o.regularizationFactors = {0.9, 0.5, 1, 1, 0.7, 0.8, 0.6};
       o.regularizationUseDepth = true;
       // The used flags are shared by the trees growing at the same time.
       o.numThreads = 1;
     }},
    {"MaxDepth", 0x3f77254208577eb8ull, [](ForestOptions& o) { o.maxDepth = 4; }},
    {"MemorySaving", 0x21a2e4e0ca9fb663ull, [](ForestOptions& o) { o.memorySaving = true; }},
};

TEST(RangerSplitIdentity, ForestsAreTheBitsOfTheFullScan) {
  for (const Case& c : kCases) {
    const uint64_t got = forestDigest(c.configure);
    EXPECT_EQ(got, c.digest) << c.name;
  }
}

// The stability selection's forests: importances of subsampled forests of
// every size from a few rows to all of them, where nodes range from fewer
// rows than a column's distinct values to many more.
TEST(RangerSplitIdentity, SelectionImportancesAreTheBitsOfTheFullScan) {
  const Table t = table();
  Digest d;
  for (uint64_t rows : {15u, 60u, 250u, 700u}) {
    std::vector<double> x(rows * kCols);
    for (uint64_t j = 0; j < kCols; ++j) {
      for (uint64_t r = 0; r < rows; ++r) x[j * rows + r] = t.x[j * kRows + r];
    }
    const std::vector<double> y(t.y.begin(), t.y.begin() + static_cast<std::ptrdiff_t>(rows));
    std::vector<double> first;
    for (int32_t threads : {1, 3}) {
      const std::vector<double> imp = morvex::forest::ranger_importance(
          x, y, static_cast<int64_t>(rows), kCols, 40, 0, 5, threads, [] { return false; });
      if (threads == 1) {
        for (double v : imp) d.number(v);
        first = imp;
      } else {
        EXPECT_EQ(imp, first) << rows << " rows";
      }
    }
  }
  EXPECT_EQ(d.h, 0xa678a3da4391a326ull);
}

}  // namespace
}  // namespace ranger
