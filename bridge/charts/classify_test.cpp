// Class breaks against R 4.2.2, a brute-force search for natural breaks, and
// the failures with their keys in both catalogues.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "charts/classify.h"
#include "toolkit/catalog.h"

namespace kestrow::charts {
namespace {

using V = std::vector<double>;
using M = Classify::Method;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

void near(const V& got, const V& want, double rel = 1e-14) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], rel * std::fabs(want[i])) << i;
}

// The key of a failure and its English and Chinese wording.
struct Thrown {
  std::string key, en, zh;
};
template <class F>
Thrown failureOf(F&& f) {
  try {
    f();
  } catch (const Classify::Failure& e) {
    return {e.message().id().value_or(""), e.message().en(), e.message().zh()};
  }
  ADD_FAILURE() << "no failure";
  return {};
}

class ClassifyTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { setenv("MORVEX_I18N", KESTROW_SOURCE_DIR "/Resources/i18n", 1); }
};

// set.seed(3); v <- round(rlnorm(30, 2, 1), 3)
const V kV = {2.824, 5.515, 9.571, 2.335, 8.987, 7.615, 8.048, 22.57, 2.184, 26.242, 3.509, 2.384, 3.61, 9.513, 8.602,
              5.432, 2.849, 3.864, 25.136, 9.023, 4.143, 2.88, 6.027, 1.396, 4.552, 3.522, 23.585, 20.329, 6.875, 2.371};

TEST_F(ClassifyTest, AgainstR) {
  // seq(min(v), max(v), length.out = 6); seq(-2.5, 1e6, length.out = 8)
  near(Classify::breaks(kV, 5, M::equal), {1.3959999999999999, 6.3651999999999997, 11.334399999999999,
                                           16.303599999999999, 21.2728, 26.242000000000001});
  near(Classify::seqLengthOut(-2.5, 1e6, 8), {-2.5, 142855, 285712.5, 428570, 571427.5, 714285, 857142.5, 1000000});
  // quantile(v, seq(0, 1, length.out = 6), type = 7) and at 0.1, 0.33, 0.9, 0.999
  near(Classify::breaks(kV, 5, M::quantile),
       {1.3959999999999999, 2.8440000000000003, 4.0313999999999997, 7.171000000000002, 9.5245999999999995, 26.242000000000001});
  near(Classify::quantile7(kV, V{0.1, 0.33, 0.9, 0.999}),
       {2.3674000000000004, 3.5721599999999998, 22.671500000000002, 26.209926000000003});
  // mean(v), sd(v), mean(c(1e308, 1e308, -1e308))
  EXPECT_NEAR(Classify::mean(kV), 8.1830999999999996, 1e-14 * 8.2);
  EXPECT_NEAR(Classify::sd(kV), 7.4590079461936032, 1e-14 * 7.5);
  EXPECT_NEAR(Classify::mean(V{1e308, 1e308, -1e308}), 3.3333333333333332e+307, 1e-14 * 3.4e307);
  // levels(cut(v, b, include.lowest = TRUE)) and as.integer(cut(...)) - 1; no value lies near a break.
  const auto c = Classify::cut(kV, V{0, 2.5, 7.25, 20, 61.5});
  EXPECT_EQ(c.labels, (std::vector<std::string>{"[0,2.5]", "(2.5,7.25]", "(7.25,20]", "(20,61.5]"}));
  const std::int64_t codes[] = {1, 1, 2, 0, 2, 2, 2, 3, 0, 3, 1, 0, 1, 2, 2, 1, 1, 1, 3, 2, 1, 1, 1, 0, 1, 1, 3, 3, 1, 0};
  ASSERT_EQ(c.codes.size(), std::size(codes));
  for (std::size_t i = 0; i < std::size(codes); ++i) EXPECT_EQ(c.codes[i], codes[i]) << i;
  EXPECT_EQ(Classify::cut(V{1}, V{1000.1, 1000.2, 1000.35}).labels,
            (std::vector<std::string>{"[1000.1,1000.2]", "(1000.2,1000.4]"}));
  EXPECT_EQ(Classify::cut(V{1}, V{1e-7, 0.1, 123456.5}).labels, (std::vector<std::string>{"[1e-07,0.1]", "(0.1,1.23e+05]"}));
}

TEST_F(ClassifyTest, HandCases) {
  EXPECT_EQ(Classify::breaks(V{1, 2, 3, 4, 5}, 4, M::equal), (V{1, 2, 3, 4, 5}));
  EXPECT_EQ(Classify::breaks(V{7}, 3, M::equal), (V{7, 7, 7, 7}));
  EXPECT_EQ(Classify::breaks(V{1, nan, 5}, 1, M::equal), (V{1, 5}));
  EXPECT_EQ(Classify::breaks(V{1, 1, 1, 5}, 3, M::natural), (V{1, 1, 5}));
  EXPECT_EQ(Classify::breaks(V{1, 2, 3, 10, 11, 12}, 2, M::natural), (V{1, 3, 12}));
  EXPECT_EQ(Classify::breaks(V{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 4, M::quantile), (V{1, 3.25, 5.5, 7.75, 10}));
  V nineZeros(9, 0.0);
  nineZeros.push_back(1);
  // quantile type 7 at 20 probabilities: h = q * 9 + 1 with q = 10/19 and 11/19.
  const V refined = Classify::breaks(nineZeros, 3, M::quantile);
  ASSERT_EQ(refined.size(), 4u);
  EXPECT_EQ(refined[0], 0);
  EXPECT_NEAR(refined[1], 1.0 / 19, 1e-15);
  EXPECT_NEAR(refined[2], 10.0 / 19, 1e-15);
  EXPECT_EQ(refined[3], 1);
  EXPECT_EQ(refined, Classify::unique(Classify::quantile7(nineZeros, Classify::seqLengthOut(0, 1, 20))));
  std::vector<double> hundred;
  for (int i = 1; i <= 100; ++i) hundred.push_back(i);
  const double m = 50.5, s = Classify::sd(hundred);
  EXPECT_EQ(Classify::breaks(hundred, 4, M::sd), (V{1, m - (2.0 / 2) * s, m, (2.0 / 2) * s + m, 100}));
  EXPECT_EQ(Classify::breaks(hundred, 5, M::sd),
            (V{1, m - (3.0 / 2) * s, m - (1.0 / 2) * s, (1.0 / 2) * s + m, (3.0 / 2) * s + m, 100}));
  const V seven = Classify::breaks(hundred, 7, M::sd);
  EXPECT_EQ(seven, (V{1, m - (5.0 / 4) * s, m - (3.0 / 4) * s, m - (1.0 / 4) * s, (1.0 / 4) * s + m,
                      (3.0 / 4) * s + m, (5.0 / 4) * s + m, 100}));
  EXPECT_EQ(Classify::breaks(V{4}, 1, M::sd), (V{4, 4}));
  const auto c = Classify::cut(V{0, 1, 2.5, 3, 10, 11, nan}, V{10, 0, 2.5, 0});
  EXPECT_EQ(c.breaks, (V{0, 2.5, 10}));
  EXPECT_EQ(c.codes, (std::vector<std::optional<std::int64_t>>{0, 0, 0, 1, 1, std::nullopt, std::nullopt}));
  EXPECT_EQ(c.labels, (std::vector<std::string>{"[0,2.5]", "(2.5,10]"}));
  // A NaN break sorts last and matches no value; nothing reads out of order.
  const auto withNaN = Classify::cut(V{1, 5}, V{nan, 0, 10});
  ASSERT_EQ(withNaN.breaks.size(), 3u);
  EXPECT_TRUE(std::isnan(withNaN.breaks[2]));
  EXPECT_EQ(Classify::labels(V{-0.0, 1}), (std::vector<std::string>{"[0,1]"}));
  EXPECT_EQ(Classify::labels(V{1, 1 + 1e-13, 2}), (std::vector<std::string>{"Range_1", "Range_2"}));
  EXPECT_EQ(Classify::unique(V{0, -0.0, nan, 1, nan, 0}).size(), 4u);
  EXPECT_EQ(fromText<M>("sd"), M::sd);
  EXPECT_FALSE(fromText<M>("SD"));
  EXPECT_EQ(allCases<M>().size(), 4u);
}

TEST_F(ClassifyTest, EveryValueFallsInAClassAndTheClassesAreTheBreaks) {
  // The map's classes as the analysis' strata: the outer breaks are the field's
  // extremes, every value gets a class, and there are as many labels as
  // intervals between the distinct breaks.
  struct Shape {
    const char* name;
    V values;
  };
  std::vector<Shape> shapes = {
      // North Carolina's births 1979, the counties' smallest and largest and a few between.
      {"NC BIR79", {1364, 542, 3616, 830, 319, 30757, 26370, 2052, 15704, 20543, 5767, 1616, 919, 4359}},
      {"ties at breaks", {0, 0, 3, 3, 6, 6, 9, 9, 1, 2, 4, 5, 7, 8}},
  };
  Shape large{"large values", {}}, negative{"negatives", {}}, nearConstant{"nearly constant", {}};
  for (int i = 0; i < 40; ++i) {
    const double u = std::fmod(i * 0.6180339887498949, 1.0);
    large.values.push_back(1e15 * (1 + 7 * u));
    negative.values.push_back(-73.3 + 97.1 * u);
    nearConstant.values.push_back(i < 10 ? 4 + 0.05 * i : i < 30 ? 5.0 : 5.2 + 0.05 * (i - 30));
  }
  shapes.push_back(large);
  shapes.push_back(negative);
  shapes.push_back(nearConstant);
  for (M method : {M::equal, M::natural, M::quantile, M::sd}) {
    for (const Shape& shape : shapes) {
      SCOPED_TRACE(std::string(shape.name) + ", method " + std::to_string(static_cast<int>(method)));
      const V b = Classify::breaks(shape.values, 4, method);
      const auto [lo, hi] = std::minmax_element(shape.values.begin(), shape.values.end());
      EXPECT_EQ(b.front(), *lo);
      EXPECT_EQ(b.back(), *hi);
      const Classify::Cut cut = Classify::cut(shape.values, b);
      EXPECT_EQ(cut.labels.size() + 1, cut.breaks.size());
      for (const auto& code : cut.codes) {
        ASSERT_TRUE(code.has_value());
        EXPECT_LT(static_cast<std::size_t>(*code), cut.labels.size());
      }
    }
  }
}

TEST_F(ClassifyTest, FailuresCarryTheirKeysInBothLanguages) {
  struct Case {
    std::function<void()> call;
    const char* key;
    const char* n;
  };
  const std::int64_t largest = std::numeric_limits<std::int64_t>::max();
  const Case cases[] = {
      {[] { Classify::breaks(V{1}, 0, M::equal); }, "chartspeccore.classify.the_number_of_classes_must.e81cd2", nullptr},
      {[] { Classify::breaks(V{1}, -3, M::natural); }, "chartspeccore.classify.the_number_of_classes_must.e81cd2", nullptr},
      {[] { Classify::breaks(V{1}, 100'001, M::quantile); }, "chartspeccore.classify.the_number_of_classes_is_too.a8dfa4", "100000"},
      {[largest] { Classify::breaks(V{1}, largest, M::natural); }, "chartspeccore.classify.the_number_of_classes_is_too.a8dfa4", "100000"},
      {[] { Classify::breaks(V{nan, nan}, 3, M::equal); }, "chartspeccore.classify.the_field_has_no_non.c38290", nullptr},
      {[] { Classify::jenks(V{1, 2}, 1, {}); }, "chartspeccore.classify.natural_breaks_need_at_least.b0d32d", nullptr},
      {[] { Classify::breaks(V{5, 5, 5}, 2, M::quantile); }, "chartspeccore.classify.quantile_classes_too_few_distinct.ad7e37", "2"},
      {[] { Classify::breaks(V{4}, 2, M::sd); }, "chartspeccore.classify.standard_deviation_classes_cannot_give.5c2dd7", "2"},
      {[] { Classify::cut(V{1}, V{3, 3}); }, "chartspeccore.classify.at_least_two_distinct_breaks.7f3c13", nullptr},
      {[] { Classify::breaks(V{0, 1e300, -1e300, 1e300}, 2, M::natural); },
       "chartspeccore.classify.natural_breaks_invalid_class_boundaries.9303fc", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const Thrown t = failureOf(c.call);
    EXPECT_EQ(t.key, c.key);
    EXPECT_FALSE(t.en.empty() || t.en == t.key);
    EXPECT_FALSE(t.zh.empty() || t.zh == t.en);
    if (c.n) {
      EXPECT_NE(t.en.find(c.n), std::string::npos) << t.en;
      EXPECT_NE(t.zh.find(c.n), std::string::npos) << t.zh;
    }
  }
  EXPECT_EQ(Classify::Failure(Classify::backtrack().message()), Classify::backtrack());
}

TEST_F(ClassifyTest, CancellationIsNotAFailure) {
  V sixteen(16);
  for (std::size_t i = 0; i < sixteen.size(); ++i) sixteen[i] = static_cast<double>(i);
  const V fifteen(sixteen.begin(), sixteen.end() - 1);
  const auto yes = [] { return true; };
  EXPECT_EQ(Classify::breaks(fifteen, 3, M::natural, yes).size(), 4u);
  EXPECT_THROW(Classify::breaks(sixteen, 3, M::natural, yes), toolkit::CancellationError);
  try {
    Classify::breaks(sixteen, 3, M::natural, yes);
  } catch (const Classify::Failure&) {
    ADD_FAILURE() << "a stop is not a failure";
  } catch (const toolkit::CancellationError&) {
  }
  // The quantile refinement asks on every try.
  V ties(100000, 0.0);
  for (int i = 0; i < 3; ++i) ties[static_cast<std::size_t>(i)] = i + 1;
  int asked = 0;
  EXPECT_THROW(Classify::breaks(ties, 3, M::quantile, [&] { return ++asked == 5; }), toolkit::CancellationError);
  EXPECT_EQ(asked, 5);
}

TEST_F(ClassifyTest, TieHeavyQuantilesStopAtTheCap) {
  // Ten distinct values among a million: the stated refinement would need
  // about a million probabilities; past the cap it gives up with its own
  // failure, not the too-few-distinct one, for there are values enough.
  V ties(1'000'000, 0.0);
  for (int i = 1; i <= 9; ++i) ties[static_cast<std::size_t>(i)] = i;
  const Thrown t = failureOf([&] { Classify::breaks(ties, 5, M::quantile); });
  EXPECT_EQ(t.key, "chartspeccore.classify.quantile_classes_need_too_many.5e81b7");
  for (const std::string& text : {t.en, t.zh}) {
    EXPECT_NE(text.find('5'), std::string::npos) << text;
    EXPECT_NE(text.find("10000"), std::string::npos) << text;
  }
  EXPECT_NE(t.en, t.zh);
}

// Smallest within-class sum of squares over every split of the sorted values into k groups.
double bestWithinSS(const V& sorted, std::size_t k, std::vector<std::vector<std::size_t>>* argmins) {
  const std::size_t n = sorted.size();
  double best = std::numeric_limits<double>::infinity();
  std::vector<std::size_t> cuts(k - 1);
  std::function<void(std::size_t, std::size_t)> walk = [&](std::size_t c, std::size_t from) {
    if (c == k - 1) {
      double total = 0;
      std::size_t start = 0;
      for (std::size_t g = 0; g < k; ++g) {
        const std::size_t end = g + 1 < k ? cuts[g] : n;
        double mean = 0;
        for (std::size_t i = start; i < end; ++i) mean += sorted[i];
        mean /= static_cast<double>(end - start);
        for (std::size_t i = start; i < end; ++i) total += (sorted[i] - mean) * (sorted[i] - mean);
        start = end;
      }
      if (total < best - 1e-9) {
        best = total;
        argmins->clear();
      }
      if (total <= best + 1e-9) argmins->push_back(cuts);
      return;
    }
    for (std::size_t at = from; at + (k - 1 - c) <= n; ++at) {
      cuts[c] = at;
      walk(c + 1, at + 1);
    }
  };
  walk(0, 1);
  return best;
}

TEST_F(ClassifyTest, NaturalBreaksMatchAnExhaustiveSearch) {
  std::mt19937_64 random(99);
  int unique = 0;
  for (int trial = 0; trial < 300; ++trial) {
    const std::size_t n = 4 + random() % 9;
    const std::size_t k = 2 + random() % 3;
    // Distinct values, so that the breaks say which group each value is in.
    V pool(60);
    for (std::size_t i = 0; i < pool.size(); ++i) pool[i] = static_cast<double>(i) / 4;
    std::shuffle(pool.begin(), pool.end(), random);
    const V values(pool.begin(), pool.begin() + static_cast<std::ptrdiff_t>(n));
    V sorted = values;
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::vector<std::size_t>> argmins;
    const double best = bestWithinSS(sorted, k, &argmins);
    const V breaks = Classify::breaks(values, static_cast<std::int64_t>(k), M::natural);
    ASSERT_EQ(breaks.size(), k + 1);
    // Each break is the largest value of its class; the first break is the smallest value.
    std::vector<V> groups(k);
    for (double v : sorted) {
      std::size_t g = 0;
      while (v > breaks[g + 1]) ++g;
      groups[g].push_back(v);
    }
    double total = 0;
    for (const V& g : groups) {
      double mean = 0;
      for (double v : g) mean += v;
      mean /= static_cast<double>(g.size());
      for (double v : g) total += (v - mean) * (v - mean);
    }
    EXPECT_NEAR(total, best, 1e-9) << trial;
    if (argmins.size() == 1) {
      ++unique;
      V expected{sorted.front()};
      for (std::size_t c : argmins[0]) expected.push_back(sorted[c - 1]);
      expected.push_back(sorted.back());
      EXPECT_EQ(breaks, expected) << trial;
    }
  }
  EXPECT_GT(unique, 100);
}

// Natural breaks by the row-by-row programme, one row after another, each
// scanning its first rows from the row itself down with ">=": no breaks when
// the backtracking finds no class boundary.
std::optional<V> rowByRowBreaks(V x, std::size_t classes) {
  std::sort(x.begin(), x.end());
  const std::size_t n = x.size();
  std::size_t distinct = 0;
  for (std::size_t i = 0; i < n; ++i) distinct += i == 0 || x[i] != x[i - 1];
  const std::size_t k = std::min(distinct, classes);
  std::vector<std::vector<std::size_t>> first(n + 1, std::vector<std::size_t>(k, 1));
  std::vector<std::vector<double>> cost(n + 1, std::vector<double>(k, 0.0));
  for (std::size_t l = 2; l <= n; ++l) {
    std::fill(cost[l].begin(), cost[l].end(), 3.4028234663852886e38);
    double s1 = 0, s2 = 0, w = 0, d = 0;
    for (std::size_t i = l; i >= 1; --i) {
      const double v = x[i - 1];
      w += 1;
      s1 += v;
      s2 = v * v + s2;
      d = s2 - s1 * s1 / w;
      if (i == 1) break;
      for (std::size_t j = 2; j <= k; ++j) {
        const double candidate = d + cost[i - 1][j - 2];
        if (cost[l][j - 1] >= candidate) {
          first[l][j - 1] = i;
          cost[l][j - 1] = candidate;
        }
      }
    }
    first[l][0] = 1;
    cost[l][0] = d;
  }
  std::vector<std::size_t> ends(k + 1, 0);
  ends[k] = n;
  for (std::size_t c = k, row = n; c >= 2; --c) {
    if (row < 1) return std::nullopt;
    row = ends[c - 1] = first[row][c - 1] - 1;
  }
  V out{x.front()};
  for (std::size_t c = 1; c <= k; ++c) {
    if (ends[c] < 1) return std::nullopt;
    out.push_back(x[ends[c] - 1]);
  }
  return out;
}

// Keeps the calling thread, and the threads it starts, on the first `count`
// of the processors it may use, and gives them all back at the end. Fewer
// than `count` taken is not pinned: a case of 8 run on 4 would test 4 twice.
class OnProcessors {
 public:
  explicit OnProcessors(int count) {
    if (::sched_getaffinity(0, sizeof kept_, &kept_) != 0) return;
    cpu_set_t some;
    CPU_ZERO(&some);
    int taken = 0;
    for (int c = 0; c < CPU_SETSIZE && taken < count; ++c) {
      if (CPU_ISSET(c, &kept_)) {
        CPU_SET(c, &some);
        ++taken;
      }
    }
    pinned_ = taken == count && ::sched_setaffinity(0, sizeof some, &some) == 0;
  }
  ~OnProcessors() {
    if (pinned_) ::sched_setaffinity(0, sizeof kept_, &kept_);
  }
  OnProcessors(const OnProcessors&) = delete;
  OnProcessors& operator=(const OnProcessors&) = delete;
  bool pinned() const { return pinned_; }

 private:
  cpu_set_t kept_{};
  bool pinned_ = false;
};

TEST_F(ClassifyTest, NaturalBreaksOfLargeFieldsAreTheRowByRowProgrammesToTheBit) {
  // Fields large enough to be split over threads, across spreads, ties,
  // class counts and sums that overflow.
  struct Field {
    const char* name;
    std::size_t n;
    std::int64_t classes;
    double (*make)(std::mt19937_64&, std::size_t);
  };
  const Field fields[] = {
      {"normal", 6000, 5, [](std::mt19937_64& r, std::size_t) { return std::normal_distribution<double>()(r); }},
      {"ties", 7000, 8,
       [](std::mt19937_64& r, std::size_t) { return std::round(std::normal_distribution<double>()(r) * 4) / 4; }},
      {"skewed", 5000, 3,
       [](std::mt19937_64& r, std::size_t) { return std::exp(3 * std::normal_distribution<double>()(r)); }},
      {"overflowing", 4500, 4,
       [](std::mt19937_64& r, std::size_t) {
         return r() % 500 == 0 ? 1e200 : std::uniform_real_distribution<double>()(r);
       }},
      {"two values", 5000, 6, [](std::mt19937_64& r, std::size_t) { return static_cast<double>(r() % 2); }},
      // 0, 1, 2 and 3 as often each: 0 | 1 | 2 3, 0 | 1 2 | 3 and 0 1 | 2 | 3
      // cost the same to the bit, with first rows of the last class 200 apart.
      {"equal splits", 800, 3, [](std::mt19937_64&, std::size_t i) { return static_cast<double>(i % 4); }},
      {"a thousand", 1000, 5, [](std::mt19937_64& r, std::size_t) { return std::uniform_real_distribution<double>()(r); }},
      // Forty groups, the last of them cut short in a task.
      {"many groups", 20'345, 5,
       [](std::mt19937_64& r, std::size_t) { return std::exp(std::normal_distribution<double>()(r)); }},
  };
  for (const Field& f : fields) {
    std::mt19937_64 random(31);
    V values(f.n);
    for (std::size_t i = 0; i < f.n; ++i) values[i] = f.make(random, i);
    const std::optional<V> want = rowByRowBreaks(values, static_cast<std::size_t>(f.classes));
    // However many processors deal out the rows, and so however many rows a
    // thread takes at a time.
    for (const int processors : {1, 4, 8}) {
      SCOPED_TRACE(std::string(f.name) + " on " + std::to_string(processors) + " processors");
      const OnProcessors on(processors);
      ASSERT_TRUE(on.pinned()) << "this machine lets the test use fewer than " << processors << " processors";
      std::optional<V> got;
      try {
        got = Classify::breaks(values, f.classes, M::natural);
      } catch (const Classify::Failure& e) {
        EXPECT_EQ(e, Classify::backtrack());
      }
      ASSERT_EQ(got.has_value(), want.has_value());
      if (!got) continue;
      ASSERT_EQ(got->size(), want->size());
      EXPECT_EQ(std::memcmp(got->data(), want->data(), got->size() * sizeof(double)), 0);
    }
  }
}

// The refinement as the rule states it: a fresh quantile list per try.
V refinedAsStated(const V& values, std::int64_t classes) {
  const V q = Classify::quantile7(values, Classify::seqLengthOut(0, 1, classes + 1));
  if (Classify::unique(q).size() == static_cast<std::size_t>(classes + 1)) return q;
  for (auto o = static_cast<std::int64_t>(Classify::unique(q).size()) + 1;; ++o) {
    const V r = Classify::unique(Classify::quantile7(values, Classify::seqLengthOut(0, 1, o)));
    if (r.size() >= static_cast<std::size_t>(classes + 1)) return r;
  }
}

TEST_F(ClassifyTest, QuantileRefinementGivesTheStatedResult) {
  std::mt19937_64 random(5);
  for (int trial = 0; trial < 300; ++trial) {
    const std::size_t n = 3 + random() % 60;
    V values(n);
    // Mostly one value, a few others, some repeated.
    for (auto& v : values) v = random() % 5 == 0 ? static_cast<double>(random() % 6) - 2.5 : 1.0;
    const auto classes = static_cast<std::int64_t>(1 + random() % 5);
    if (Classify::unique(values).size() < static_cast<std::size_t>(classes + 1)) continue;
    EXPECT_EQ(Classify::breaks(values, classes, M::quantile), refinedAsStated(values, classes)) << trial;
  }
}

TEST_F(ClassifyTest, LargeClassCountsAllocateNothing) {
  // Under AddressSanitizer a reservation of 2^63 doubles would abort the run.
  const auto t = failureOf([] { Classify::breaks(V{1, 2}, std::numeric_limits<std::int64_t>::max(), M::equal); });
  EXPECT_EQ(t.key, "chartspeccore.classify.the_number_of_classes_is_too.a8dfa4");
}

}  // namespace
}  // namespace kestrow::charts
