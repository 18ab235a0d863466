#include "gd/natural_breaks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>

#include "core/context.h"
#include "core/error.h"
#include "gd/test_support.h"
#include "property.h"
#include "testing_deadline.h"

namespace morvex::gd {
namespace {

using testing::expect_error;

// The programme row by row exactly as written down for K classes, then the
// backtracking for each number of classes c <= K (the class columns 1..c of the
// programme for K are those of the programme for c). Index c - 1 holds the breaks
// for c classes, empty where the backtracking fails.
std::vector<std::vector<double>> literal_jenks(std::vector<double> d, int32_t K) {
  std::stable_sort(d.begin(), d.end());
  const size_t N = d.size();
  std::vector<std::vector<double>> S(N + 1, std::vector<double>(static_cast<size_t>(K) + 1, 1.0));
  std::vector<std::vector<double>> V(N + 1, std::vector<double>(static_cast<size_t>(K) + 1,
                                                                3.4028234663852886e38));
  for (size_t j = 0; j <= static_cast<size_t>(K); ++j) V[1][j] = 0;
  for (size_t l = 2; l <= N; ++l) {
    double s1 = 0, s2 = 0, w = 0, c = 0;
    for (size_t m = 1; m <= l; ++m) {
      const size_t i = l - m + 1;
      s2 = std::fma(d[i - 1], d[i - 1], s2);
      s1 = s1 + d[i - 1];
      w = w + 1;
      c = s2 - (s1 * s1) / w;
      if (i > 1 && K >= 2) {
        for (size_t j = 2; j <= static_cast<size_t>(K); ++j) {
          if (V[l][j] >= c + V[i - 1][j - 1]) {
            S[l][j] = static_cast<double>(i);
            V[l][j] = c + V[i - 1][j - 1];
          }
        }
      }
    }
    S[l][1] = 1;
    V[l][1] = c;
  }
  std::vector<std::vector<double>> out;
  for (int32_t k = 1; k <= K; ++k) {
    std::vector<int64_t> E(static_cast<size_t>(k) + 1);
    E[static_cast<size_t>(k)] = static_cast<int64_t>(N);
    int64_t r = static_cast<int64_t>(N);
    bool ok = true;
    for (int32_t j = k; j >= 2 && ok; --j) {
      if (r < 1) {
        ok = false;
        break;
      }
      E[static_cast<size_t>(j) - 1] =
          static_cast<int64_t>(S[static_cast<size_t>(r)][static_cast<size_t>(j)]) - 1;
      r = E[static_cast<size_t>(j) - 1];
    }
    std::vector<double> b{d[0]};
    for (int32_t j = 1; j <= k && ok; ++j) {
      if (E[static_cast<size_t>(j)] < 1) {
        ok = false;
        break;
      }
      b.push_back(d[static_cast<size_t>(E[static_cast<size_t>(j)]) - 1]);
    }
    out.push_back(ok ? b : std::vector<double>{});
  }
  return out;
}

double class_ss(const std::vector<double>& d, size_t from, size_t to) {
  double mean = 0;
  for (size_t i = from; i < to; ++i) mean += d[i];
  mean /= static_cast<double>(to - from);
  double ss = 0;
  for (size_t i = from; i < to; ++i) ss += (d[i] - mean) * (d[i] - mean);
  return ss;
}

// Every split of the sorted values into k runs; the breaks of the cheapest one.
std::vector<double> brute_force(std::vector<double> d, int32_t k) {
  std::sort(d.begin(), d.end());
  const size_t n = d.size();
  double best = INFINITY;
  std::vector<double> best_breaks;
  std::vector<size_t> cuts(static_cast<size_t>(k) - 1);
  std::function<void(size_t, size_t)> rec = [&](size_t pos, size_t from) {
    if (pos == cuts.size()) {
      double total = 0;
      size_t start = 0;
      std::vector<double> b{d[0]};
      for (size_t c : cuts) {
        total += class_ss(d, start, c);
        b.push_back(d[c - 1]);
        start = c;
      }
      total += class_ss(d, start, n);
      b.push_back(d[n - 1]);
      if (total < best) {
        best = total;
        best_breaks = b;
      }
      return;
    }
    for (size_t c = from; c + (cuts.size() - pos) <= n; ++c) {
      cuts[pos] = c;
      rec(pos + 1, c + 1);
    }
  };
  rec(0, 1);
  return best_breaks;
}

TEST(NaturalBreaks, EqualsTheBruteForceOptimum) {
  std::mt19937_64 gen(11);
  std::uniform_real_distribution<double> u(-50, 50);
  for (size_t n = 1; n <= 12; ++n) {
    for (int32_t k = 1; k <= 4; ++k) {
      for (int rep = 0; rep < 5; ++rep) {
        std::vector<double> v(n);
        for (double& x : v) x = std::round(u(gen) * 1000) / 1000;
        const int32_t classes = std::min<int32_t>(k, static_cast<int32_t>(n));
        EXPECT_EQ(natural_breaks(v, k + 1, nullptr), brute_force(v, classes)) << n << " " << k;
      }
    }
  }
}

TEST(NaturalBreaks, EqualsTheRowByRowProgramme) {
  std::mt19937_64 gen(3);
  for (int rep = 0; rep < 60; ++rep) {
    const size_t n = 1 + gen() % 300;
    const bool ties = rep % 3 == 0;
    std::vector<double> v(n);
    for (double& x : v) {
      x = ties ? static_cast<double>(gen() % 7) : std::ldexp(static_cast<double>(gen() % 100000), -7) - 300;
    }
    const int32_t k = 1 + static_cast<int32_t>(gen() % 14);
    std::vector<double> sorted = v;
    std::sort(sorted.begin(), sorted.end());
    const int32_t distinct =
        static_cast<int32_t>(std::unique(sorted.begin(), sorted.end()) - sorted.begin());
    const int32_t classes = std::min(k, distinct);
    const JenksTable table(v, k, nullptr);
    ASSERT_EQ(table.max_classes, classes);
    const std::vector<std::vector<double>> expected = literal_jenks(v, classes);
    for (int32_t c = 1; c <= classes; ++c) {
      EXPECT_EQ(natural_breaks(v, c + 1, nullptr), expected[static_cast<size_t>(c) - 1]) << rep << " " << c;
      EXPECT_EQ(table.breaks(c + 1), expected[static_cast<size_t>(c) - 1]) << rep << " " << c;
    }
  }
}

TEST(NaturalBreaks, LongRunsEqualTheRowByRowProgramme) {
  // Several tiles of lanes per block, and groups of blocks that end inside the
  // last tile, with and without ties.
  std::mt19937_64 gen(5);
  for (size_t n : {257u, 600u, 1031u}) {
    for (bool ties : {false, true}) {
      std::vector<double> v(n);
      for (double& x : v) x = ties ? static_cast<double>(gen() % 9) : std::ldexp(static_cast<double>(gen() % 100000), -7);
      const int32_t k = 7;
      const JenksTable table(v, k, nullptr);
      const std::vector<std::vector<double>> expected = literal_jenks(v, table.max_classes);
      for (int32_t c = 1; c <= table.max_classes; ++c) {
        EXPECT_EQ(table.breaks(c + 1), expected[static_cast<size_t>(c) - 1]) << n << " " << c;
      }
    }
  }
}

TEST(ConcurrencyNaturalBreaks, PoolTableEqualsTheSerialProgramme) {
  std::mt19937_64 gen(23);
  for (int rep = 0; rep < 6; ++rep) {
    const size_t n = 512 + gen() % 500;
    std::vector<double> v(n);
    for (double& x : v) x = rep % 2 == 0 ? static_cast<double>(gen() % 40) : std::ldexp(static_cast<double>(gen() % 1000000), -9);
    const int32_t k = 2 + static_cast<int32_t>(gen() % 12);
    // The split into row blocks follows the thread count (a multiple of it).
    for (int32_t threads : {2, 8, 3, 12, 15, 70}) {
      Context ctx(threads, 0, nullptr);
      const JenksTable pooled(v, k, &ctx);
      const JenksTable serial(v, k, nullptr);
      EXPECT_EQ(pooled.class_starts, serial.class_starts) << rep << " " << threads;
      EXPECT_EQ(pooled.breaks(k + 1), natural_breaks(v, k + 1, nullptr));
    }
  }
}

TEST(ConcurrencyNaturalBreaks, PoolTableOverManyGroupsEqualsTheSerialProgramme) {
  // Enough rows for several groups of blocks on the pool, the last one ending
  // inside a block, and thread counts that hand the blocks of a group out in
  // runs of different lengths.
  std::mt19937_64 gen(29);
  for (size_t n : {2051u, 2600u, 4300u}) {
    for (bool ties : {false, true}) {
      std::vector<double> v(n);
      for (double& x : v) x = ties ? static_cast<double>(gen() % 60) : std::ldexp(static_cast<double>(gen() % 1000000), -9);
      const JenksTable serial(v, 7, nullptr);
      // The runs of blocks take turns in tile buffers, so the breaks are checked
      // against the row-by-row programme too, not only the serial table.
      const std::vector<std::vector<double>> expected = literal_jenks(v, serial.max_classes);
      for (int32_t threads : {3, 8, 15, 40}) {
        Context ctx(threads, 0, nullptr);
        const JenksTable pooled(v, 7, &ctx);
        EXPECT_EQ(pooled.class_starts, serial.class_starts) << n << " " << ties << " " << threads;
        for (int32_t c = 1; c <= pooled.max_classes; ++c) {
          EXPECT_EQ(pooled.breaks(c + 1), expected[static_cast<size_t>(c) - 1]) << n << " " << threads << " " << c;
        }
      }
    }
  }
}

// The default layout over many groups: a pipeline three groups deep has every
// group's scan begin while earlier ones are still being merged, so only a field
// of a dozen groups and more lets each group start on rows another thread
// finished. One, three and eight threads give the same table to the bit.
TEST(ConcurrencyNaturalBreaks, ManyGroupsOfTheDefaultLayoutGiveTheSameBytesOnOneThreeAndEightThreads) {
  std::mt19937_64 gen(31);
  for (bool ties : {false, true}) {
    std::vector<double> v(14003);
    for (double& x : v) x = ties ? static_cast<double>(gen() % 90) : std::ldexp(static_cast<double>(gen() % 1000000), -9);
    Context one(1, 0, nullptr);
    const JenksTable first(v, 6, &one);
    for (int32_t threads : {3, 8}) {
      Context ctx(threads, 0, nullptr);
      const JenksTable pooled(v, 6, &ctx);
      ASSERT_EQ(pooled.class_starts.size(), first.class_starts.size());
      EXPECT_EQ(0, std::memcmp(pooled.class_starts.data(), first.class_starts.data(),
                               first.class_starts.size() * sizeof(double)))
          << ties << " " << threads;
      for (int32_t c = 1; c <= first.max_classes; ++c) {
        EXPECT_EQ(pooled.breaks(c + 1), first.breaks(c + 1)) << ties << " " << threads << " " << c;
      }
    }
  }
}

// Sizes across the boundaries of blocks, tiles and groups (of the default
// layout and of others, so that a few thousand rows pass many groups and runs
// of every length), continuous values, ties, and fewer distinct values than
// classes: the pool's table is the serial one on 1, 4 and 8 threads, and its
// breaks are those of the row-by-row programme.
KESTROW_PROPERTY(ConcurrencyNaturalBreaks, EveryLayoutAndThreadCountGivesTheRowByRowTable, 25, ()) {
  const size_t n = *rc::gen::oneOf(rc::gen::inRange<size_t>(1, 520), rc::gen::inRange<size_t>(500, 3200));
  const int kind = *rc::gen::inRange(0, 3);
  const int32_t distinct_wanted = *rc::gen::inRange(1, 12);
  const int32_t k = *rc::gen::inRange(2, 11);
  const uint64_t seed = *rc::gen::arbitrary<uint64_t>();
  JenksLayout layout;
  layout.group_blocks = *rc::gen::inRange<int64_t>(1, 300);
  layout.max_run = *rc::gen::inRange<int64_t>(1, 70);
  layout.depth = *rc::gen::inRange<int64_t>(1, 6);
  std::mt19937_64 gen(seed);
  std::vector<double> v(n);
  for (double& x : v) {
    if (kind == 0) x = std::ldexp(static_cast<double>(gen() % 1000000), -9) - 700;
    if (kind == 1) x = static_cast<double>(gen() % 25);
    if (kind == 2) x = 0.1 * static_cast<double>(gen() % static_cast<uint64_t>(distinct_wanted));
  }
  const JenksTable serial(v, k, nullptr);
  const std::vector<std::vector<double>> expected = literal_jenks(v, serial.max_classes);
  for (int32_t c = 1; c <= serial.max_classes; ++c) {
    RC_ASSERT(serial.breaks(c + 1) == expected[static_cast<size_t>(c) - 1]);
  }
  for (int32_t threads : {1, 4, 8}) {
    Context ctx(threads, 0, nullptr);
    RC_ASSERT(JenksTable(v, k, &ctx).class_starts == serial.class_starts);
    RC_ASSERT(JenksTable(v, k, &ctx, true, layout).class_starts == serial.class_starts);
  }
  // Inside a task of the pool the pieces of every group fall to one thread.
  Context outer(2, 0, nullptr);
  std::vector<double> nested;
  parallel_for(outer, 2, 1, [&](int64_t begin, int64_t) {
    if (begin != 0) return;
    Context inner(8, 0, nullptr);
    nested = JenksTable(v, k, &inner, true, layout).class_starts;
  });
  RC_ASSERT(nested == serial.class_starts);
}

// A stop asked for while the pool's threads are spread over several groups
// ends the table with the cancellation, or the table is whole: never a hang.
TEST(ConcurrencyNaturalBreaks, AStopDuringTheTableEndsItOnEveryThread) {
  std::mt19937_64 gen(31);
  std::vector<double> v(60000);
  for (double& x : v) x = std::ldexp(static_cast<double>(gen() % 1000000), -9);
  for (int32_t threads : {4, 8}) {
    int calls = 0;
    Context ctx(threads, 0, [&](double, const char*) { return ++calls >= 2; });
    const bool stopped = kestrow::deadlines::withinDeadline("the stopped table", [&] {
      try {
        const JenksTable whole(v, 6, &ctx);
        EXPECT_EQ(whole.class_starts, JenksTable(v, 6, nullptr).class_starts) << threads;
        return false;
      } catch (const Cancelled&) {
        return true;
      }
    });
    EXPECT_TRUE(stopped || calls < 2) << threads;
  }
}

TEST(NaturalBreaks, SmallCases) {
  const std::vector<double> two_groups = {12, 1, 11, 2, 10, 3};
  EXPECT_EQ(natural_breaks(two_groups, 3, nullptr), (std::vector<double>{1, 3, 12}));
  const std::vector<double> ties = {1, 1, 1, 5, 5};
  EXPECT_EQ(natural_breaks(ties, 5, nullptr), (std::vector<double>{1, 1, 5}));
  const std::vector<double> single = {4.5};
  EXPECT_EQ(natural_breaks(single, 4, nullptr), (std::vector<double>{4.5, 4.5}));
  const std::vector<double> with_nan = {3, NAN, 1, 2};
  EXPECT_EQ(natural_breaks(with_nan, 2, nullptr), (std::vector<double>{1, 3}));
}

TEST(NaturalBreaks, Errors) {
  const std::vector<double> v = {1, 2, 3, 4, 5, 6, 7, 8};
  expect_error([&] { natural_breaks(v, 1, nullptr); }, 1,
               "Natural breaks need at least two breaks (one interval).");
  expect_error([&] { natural_breaks({}, 1, nullptr); }, 1,
               "Natural breaks need at least two breaks (one interval).");
  expect_error([&] { natural_breaks({}, 3, nullptr); }, 2,
               "Natural breaks: the variable has no non-missing values.");
  expect_error([&] { JenksTable({}, 3, nullptr); }, 2,
               "Natural breaks: the variable has no non-missing values.");
  const JenksTable table(v, 5, nullptr);
  EXPECT_EQ(table.max_classes, 5);
  EXPECT_EQ(table.breaks(6).size(), 6u);
  expect_error([&] { table.breaks(7); }, 7, "JenksTable: more classes requested than computed.");
  // Every cost of the last row exceeds the start value, so its class start stays unset.
  const std::vector<double> huge = {-1e20, 0, 1e20, 2e20};
  expect_error([&] { natural_breaks(huge, 3, nullptr); }, 6,
               "Natural breaks: invalid class boundaries (jenksBrks backtracking).");
  expect_error([&] { JenksTable(huge, 2, nullptr).breaks(3); }, 6,
               "Natural breaks: invalid class boundaries (jenksBrks backtracking).");
}

}  // namespace
}  // namespace morvex::gd
