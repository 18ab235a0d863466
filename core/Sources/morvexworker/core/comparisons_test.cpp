#include "core/comparisons.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/locale_testing.h"
#include "property.h"
#include "stats/na.h"

namespace morvex::cmp {
namespace {

constexpr double eps = std::numeric_limits<double>::epsilon();

TEST(Comparisons, ZeroWithinRoundingOfTheTermsSize) {
  struct Case {
    const char* what;
    double value;
    double scale;
    double zeroed;
  };
  const Case cases[] = {
      {"1 - a / b of equal terms, one ulp", 1.1102230246251565e-16, 1, 0},
      {"a weighted mean of such", 5.0268332806034533e-17, 1, 0},
      {"negative residue", -3 * eps, 1, 0},
      {"at the band's edge", 64 * eps, 1, 0},
      {"just past it", 65 * eps, 1, 65 * eps},
      {"a real small value", 1e-9, 1, 1e-9},
      {"the band follows the terms' size", 1e-12, 1e4, 0},
      {"terms of size 1e-6", 1e-21, 1e-6, 0},
      {"and a value above their rounding", 1e-19, 1e-6, 1e-19},
      {"zero", 0, 1, 0},
      {"zero scale keeps every value but zero", 1e-300, 0, 1e-300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(zero_within_rounding(c.value, c.scale), c.zeroed);
    EXPECT_EQ(within_rounding_of_zero(c.value, c.scale), c.zeroed == 0);
  }
  EXPECT_TRUE(std::isnan(zero_within_rounding(std::nan(""), 1)));
  EXPECT_TRUE(r::is_na(zero_within_rounding(r::na_real(), 1)));
  EXPECT_FALSE(within_rounding_of_zero(std::nan(""), 1));
}

TEST(Comparisons, EqualWithinRoundingAndOrder) {
  // Two E values of one run, 1.5e-17 apart: one figure, not a ranking.
  const double e1 = 0.0027888876103160497, e2 = 0.002788887610316035;
  EXPECT_TRUE(equal_within_rounding(e1, e2, kRatioScale));
  EXPECT_EQ(compare_within_rounding(e1, e2, kRatioScale), 0);
  EXPECT_FALSE(equal_within_rounding(0.3, 0.3 + 1e-12, kRatioScale));
  EXPECT_EQ(compare_within_rounding(0.3, 0.3 + 1e-12, kRatioScale), -1);
  EXPECT_FALSE(equal_within_rounding(std::nan(""), std::nan(""), 1));
  EXPECT_FALSE(equal_within_rounding(r::na_real(), 0, 1));
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_TRUE(equal_within_rounding(inf, inf, 1));
  EXPECT_FALSE(equal_within_rounding(inf, 1e300, 1));
  EXPECT_EQ(compare_within_rounding(-inf, 0, 1), -1);
  // Large values are compared at their own size.
  EXPECT_TRUE(equal_within_rounding(1e6, 1e6 * (1 + 4 * eps), kRatioScale));

  const std::vector<double> values = {e2, 0.5, e1, std::nan(""), 0.1};
  EXPECT_EQ(order_within_rounding(values, kRatioScale), (std::vector<std::size_t>{1, 4, 0, 2, 3}));
  EXPECT_EQ(order_within_rounding(values, kRatioScale, false), (std::vector<std::size_t>{0, 2, 4, 1, 3}));
  const std::vector<double> settled = settle_within_rounding(values, kRatioScale);
  EXPECT_EQ(settled[0], settled[2]);
  EXPECT_EQ(settled[1], 0.5);
  EXPECT_TRUE(std::isnan(settled[3]));

  // Residuals of a prediction off by 3: equal but for a few units in the
  // last place of the values subtracted, they are one value at that size.
  const double y = 2.2396394910575210;
  const std::vector<double> off = {y - (y + 3), -3.0, std::nextafter(-3.0, 0.0), 0.5 - 3.5};
  EXPECT_TRUE(all_equal_within_rounding(off, 6));
  EXPECT_FALSE(all_equal_within_rounding(std::vector<double>{-3.0, -3.0 + 1e-9}, 6));
  EXPECT_FALSE(all_equal_within_rounding(std::vector<double>{}, 1));
  EXPECT_FALSE(all_equal_within_rounding(std::vector<double>{1.0, std::nan("")}, 1));
  EXPECT_TRUE(all_equal_within_rounding(std::vector<double>{0.0, 0.0}, 0));

  // The leaders of a listed order: NaN set aside, every value within
  // rounding of the first leading with it.
  using P = std::vector<std::size_t>;
  EXPECT_EQ(leading_run(std::vector<double>{std::nan(""), e1, e2, 0.001}, -1, kRatioScale), (P{1, 2}));
  EXPECT_EQ(leading_run(std::vector<double>{0.5, 0.3, 0.3}, -1, kRatioScale), (P{0}));
  EXPECT_EQ(leading_run(std::vector<double>{std::nan("")}, -1, kRatioScale), P{});
  // With the decimals a text prints: a near copy whose q differs far below
  // the printed digits leads with the first, one printed two units apart not.
  const std::vector<double> nearCopy = {0.3224712, 0.3224712 - 3e-9, 0.3224712 - 5e-15, 0.3204};
  EXPECT_EQ(leading_run(nearCopy, 3, kRatioScale), (P{0, 1, 2}));
  EXPECT_EQ(leading_run(nearCopy, -1, kRatioScale), (P{0, 2}));
  EXPECT_EQ(leading_run(nearCopy, 4, kRatioScale), (P{0, 1, 2}));
  // Values that straddle a printed digit (0.323 and 0.322) may be one value:
  // each lies up to half a unit from its digits.
  EXPECT_EQ(leading_run(std::vector<double>{0.32251, 0.32249}, 3, kRatioScale), (P{0, 1}));
  EXPECT_EQ(leading_run(std::vector<double>{0.349066, 0.348412}, 3, kRatioScale), (P{0, 1}));
  // Each against the first alone: 0.3214 is one unit from 0.3224 but two
  // from 0.3231, which leads.
  EXPECT_EQ(leading_run(std::vector<double>{0.3231, 0.3224, 0.3214}, 3, kRatioScale), (P{0, 1}));
  // The row that chain would bring in is the one a sentence says does not
  // lead: next to the last leader as printed, apart from the first.
  struct Linked {
    std::vector<double> listed;
    std::optional<std::size_t> next;
  };
  for (const Linked& c : {Linked{{0.3231, 0.3224, 0.3214}, 2}, Linked{{0.1016, 0.1008, 0.1000}, 2},
                          Linked{{0.1016, 0.1008, std::nan(""), 0.1000}, 3}, Linked{{0.1016, 0.1008, 0.0990}, {}},
                          Linked{{0.1016, 0.1012, 0.1008}, {}}, Linked{{0.1016, 0.1000, 0.0995}, {}},
                          Linked{{0.1016}, {}}, Linked{{}, {}}}) {
    SCOPED_TRACE(::testing::PrintToString(c.listed));
    EXPECT_EQ(linked_past_leaders(c.listed, kQPrinting, kRatioScale), c.next);
  }
}

TEST(Comparisons, ValuesPrintedAtMostOneUnitApartAreIndistinct) {
  struct Case {
    double a, b;
    int decimals;
    bool indistinct;
  };
  const Case cases[] = {
      {0.292840, 0.293099, 3, true},   // print alike
      {0.292840, 0.292361, 3, true},   // straddle a digit: 0.293 and 0.292
      {0.349066, 0.348412, 3, true},
      {0.2931, 0.2914, 3, false},      // 0.293 and 0.291
      {0.2931, 0.2876, 3, false},      // five units
      {0.0, -0.0004, 3, true},         // "0.000" and "0.000"
      {0.5, std::nan(""), 3, false},
      {0.3 + 1e-17, 0.3, -1, true},    // within rounding, whatever the decimals
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.a << " " << c.b << " " << c.decimals);
    EXPECT_EQ(indistinct_as_printed(c.a, c.b, std::max(c.decimals, 0), kRatioScale), c.indistinct);
    EXPECT_EQ(indistinct_as_printed(c.b, c.a, std::max(c.decimals, 0), kRatioScale), c.indistinct);
  }
}

TEST(Comparisons, AGainThatPrintsAsZeroAddsNothing) {
  EXPECT_TRUE(adds_nothing_as_printed(9.19e-8, 3, kRatioScale));
  EXPECT_TRUE(adds_nothing_as_printed(-0.00049, 3, kRatioScale));
  EXPECT_TRUE(adds_nothing_as_printed(1e-17, -1, kRatioScale));
  EXPECT_FALSE(adds_nothing_as_printed(0.0005001, 3, kRatioScale));
  EXPECT_FALSE(adds_nothing_as_printed(std::nan(""), 3, kRatioScale));
}

// A pair adds nothing where its q and its stronger member's print alike as
// every q prints, not where its gain's own three decimals read zero: the
// North Carolina births, q(X1∩X2) 0.8628 over 0.8624 (a gain of 0.00042,
// "0.000", beside q printed "0.863" and "0.862"), and two q of noise,
// 0.0094 over 0.0090 ("0.000" beside "0.0094" and "0.0090").
// A leader's q 0.0046898 beside the 7/1499 chance gives it: both print
// "0.0047", so it is at its chance level, as 0.0046498 ("0.0046") is below.
TEST(Comparisons, AValueIsAtOrBelowALevelItPrintsAlikeTo) {
  struct Case {
    double value, level;
    bool at_or_below;
  };
  const Case cases[] = {
      {0.0046898, 7.0 / 1499, true}, {0.0046498, 7.0 / 1499, true}, {0.0048, 7.0 / 1499, false},
      {0.30, 0.30 + 1e-17, true},    {0.862, 0.861, false},         {std::nan(""), 0.1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.value << " " << c.level);
    EXPECT_EQ(at_or_below_as_printed(c.value, c.level, kQPrinting, kRatioScale), c.at_or_below);
  }
}

TEST(Comparisons, APairAddsNothingWhereItsQAndItsStrongerMembersPrintAlike) {
  struct Case {
    double joint, gain;
    bool nothing;
  };
  const Case cases[] = {
      {0.8628, 0.00042, false},        {0.0094, 0.0004, false},
      {0.8634, 0.0006, true},          // "0.863" beside "0.863", though the gain prints "0.001"
      {0.00949263, 0.0, true},         {0.00949263, 3e-18, true},
      {0.0100, 0.0004, true},          // "0.010" beside "0.0096", read at the coarser printing
      {0.5, -0.2, false},              {std::nan(""), 0.0, false},
      {0.5, std::nan(""), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.joint << " " << c.gain);
    EXPECT_EQ(adds_nothing_as_printed(c.joint, c.gain, kQPrinting, kRatioScale), c.nothing);
  }
}

TEST(Comparisons, ChanceLevelOfAStratification) {
  struct Case {
    std::int64_t strata, rows;
    double chance;
  };
  // 77 categories on 258 rows: q of about 0.3 by chance.
  const Case cases[] = {{77, 258, 76.0 / 257.0}, {1, 10, 0}, {2, 3, 0.5}, {19, 43, 18.0 / 42.0}, {9, 9, 1}};
  for (const Case& c : cases) EXPECT_EQ(chance_q(c.strata, c.rows), c.chance) << c.strata << " on " << c.rows;
  EXPECT_TRUE(r::is_na(chance_q(3, 1)));
  EXPECT_TRUE(r::is_na(chance_q(0, 10)));
}

TEST(Comparisons, SuperlativeNeedsSupport) {
  const double chance = chance_q(77, 258);
  struct Case {
    const char* what;
    std::vector<Figure> figures;
    Support support;
  };
  const Case cases[] = {
      {"the zone100 case: largest q, p = 0.253, q beyond chance", {{0.479, 0.253, chance, 258}, {0.1, 0.9, 0.01, 258}},
       Support::kNotSignificant},
      {"significant but within chance", {{0.29, 0.01, chance, 258}, {0.1, 0.2, 0.01, 258}}, Support::kWithinChance},
      {"significant and beyond chance", {{0.6, 0.001, chance, 258}, {0.1, 0.2, 0.01, 258}}, Support::kStandsOut},
      {"values on other rows", {{0.6, 0.001, 0.1, 136}, {0.1, 0.001, 0.1, 281}}, Support::kOtherRows},
      {"equal within rounding", {{0.0027888876103160497, -1, -1, 33}, {0.002788887610316035, -1, -1, 33}},
       Support::kTied},
      {"no test and no chance level: the larger stands out", {{0.5, -1, -1, 33}, {0.4, -1, -1, 33}},
       Support::kStandsOut},
      {"a NaN p supports nothing", {{0.5, std::nan(""), -1, 33}, {0.4, 0.01, -1, 33}}, Support::kNotSignificant},
      {"nothing defined", {{std::nan(""), 0.01, -1, 33}}, Support::kUndefined},
      // Which rows, not how many: two sets of 135 rows are other rows, and
      // one set stays one whatever a count beside it says.
      {"as many but other rows", {{0.6, -1, 0.1, 135, 1}, {0.3, -1, 0.1, 135, 2}}, Support::kOtherRows},
      {"the same rows by their set", {{0.6, -1, 0.1, 1200, 4}, {0.3, -1, 0.1, 1200, 4}}, Support::kStandsOut},
      {"a set against another's count", {{0.6, -1, 0.1, 1200, 4}, {0.3, -1, 0.1, 1200}, {0.2, -1, 0.1, 1200, 5}},
       Support::kOtherRows},
      {"an unknown NA beside one set", {{std::nan(""), -1, 0.1, 3000, 0}, {0.6, -1, 0.1, 1200, 4}, {0.3, -1, 0.1, 1200, 4}},
       Support::kStandsOut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Superlative s = superlative(c.figures, kRatioScale);
    EXPECT_EQ(s.support, c.support);
  }
  const Superlative rows = superlative(cases[3].figures, kRatioScale);
  EXPECT_EQ(rows.fewest_rows, 136);
  EXPECT_EQ(rows.most_rows, 281);
  const Superlative tied = superlative(cases[4].figures, kRatioScale);
  EXPECT_EQ(tied.tied.size(), 2u);
  const Superlative least = superlative(cases[5].figures, kRatioScale, true);
  EXPECT_EQ(least.support, Support::kStandsOut);
  EXPECT_EQ(least.index, 1u);
  Figure a{0.6, -1, -1, 135, 1}, b{0.3, -1, -1, 135, 2};
  EXPECT_FALSE(same_rows(a, b));
  b.row_set = 1;
  EXPECT_TRUE(same_rows(a, b));
  b.row_set = -1;
  EXPECT_TRUE(same_rows(a, b));  // the counts alone decide, and they agree
  b.rows = 136;
  EXPECT_FALSE(same_rows(a, b));
}

// Tied leaders are named together where each of them would be named alone:
// each beyond chance, and something not tied with them behind.
TEST(Comparisons, TiedLeadersStandOutTogetherOnlyWhereEachWouldAlone) {
  const struct {
    const char* what;
    std::vector<Figure> figures;
    bool named;
  } cases[] = {
      {"one beyond chance", {{0.714, -1, 0.501, 2000}, {0.452, -1, 0.501, 2000}}, true},
      {"three tied beyond chance", {{0.714, -1, 0.501, 2000}, {0.714, -1, 0.501, 2000}, {0.714, -1, 0.501, 2000},
                                    {0.452, -1, 0.501, 2000}}, true},
      {"tied, one within chance", {{0.714, -1, 0.501, 2000}, {0.714, -1, 0.714, 2000}, {0.452, -1, 0.501, 2000}}, false},
      {"every figure tied", {{0.714, -1, 0.501, 2000}, {0.714, -1, 0.501, 2000}}, false},
      {"tied, one not significant", {{0.714, 0.2, -1, 2000}, {0.714, 0.01, -1, 2000}, {0.3, 0.01, -1, 2000}}, false},
      {"tied on other rows", {{0.714, -1, 0.501, 2000, 1}, {0.714, -1, 0.501, 1200, 2}, {0.3, -1, 0.501, 2000, 1}},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(leaders_stand_out(c.figures, superlative(c.figures, kRatioScale), kRatioScale), c.named);
  }
}

// The best of 15 classings at p 0.038 (a noise factor's best) is no
// finding once the 15 tried are counted; a pair's q12 that passes on its
// stronger member alone is no interaction without its gain.
TEST(Comparisons, AChosenFigureAndAnInteractionNeedTheirOwnSupport) {
  struct Case {
    double p;
    std::size_t tried;
    double corrected;
  };
  for (const Case& c : {Case{0.038, 15, 0.57}, Case{0.001, 15, 0.015}, Case{0.2, 15, 1.0}, Case{0.038, 1, 0.038},
                        Case{-1, 15, -1}}) {
    Figure f{0.1, c.p, 0.02, 200};
    EXPECT_NEAR(chosen_among(f, c.tried).p, c.corrected, 1e-15) << c.p << " of " << c.tried;
  }
  EXPECT_TRUE(std::isnan(chosen_among(Figure{0.1, std::nan(""), 0.02, 200}, 15).p));
  const Figure joint{0.45, 1e-6, 0.05, 200}, strong{0.12, 0.001, 0.02, 200}, weak{0.012, 0.3, 0.02, 200};
  EXPECT_TRUE(interaction_beyond_chance(joint, strong, kRatioScale));
  EXPECT_FALSE(interaction_beyond_chance(joint, weak, kRatioScale));
  EXPECT_FALSE(interaction_beyond_chance(Figure{0.45, 0.2, 0.05, 200}, strong, kRatioScale));
  // The trial's c2 ∩ c3 on noise: gain p 0.0368 passes alone, not as one of
  // 10 pairs; a pair's q12 test counts them too; 1.3e-99 passes any count.
  const Figure trial{0.1155, 0.0368, 0.0842, 500}, noisyJoint{0.147, 0.042, 0.096, 500};
  EXPECT_TRUE(interaction_beyond_chance(joint, trial, kRatioScale));
  EXPECT_FALSE(interaction_beyond_chance_among(joint, trial, 10, kRatioScale));
  EXPECT_FALSE(interaction_beyond_chance_among(noisyJoint, strong, 10, kRatioScale));
  EXPECT_TRUE(interaction_beyond_chance_among(joint, Figure{0.53, 1.3e-99, 0.01, 600}, 21, kRatioScale));
  EXPECT_TRUE(interaction_beyond_chance_among(joint, trial, 1, kRatioScale));
}

TEST(Comparisons, UndefinedIsNAAndCounted) {
  Undefined na;
  EXPECT_EQ(na(0.3, true), 0.3);
  EXPECT_TRUE(r::is_na(na(0.0, false)));
  EXPECT_TRUE(r::is_na(na(std::nan(""), true)));
  EXPECT_EQ(na.count(), 2u);
  EXPECT_EQ(na.total(), 3u);
  const std::vector<double> values = {1, r::na_real(), std::nan(""), 0};
  EXPECT_EQ(count_undefined(values), 2u);
}

// Values a few ulps apart, mixed with distinct ones.
rc::Gen<std::vector<double>> nearlyEqualValues() {
  return rc::gen::mapcat(rc::gen::inRange(1, 12), [](int n) {
    return rc::gen::container<std::vector<double>>(
        static_cast<std::size_t>(n),
        rc::gen::map(rc::gen::pair(rc::gen::inRange(0, 4), rc::gen::inRange(-8, 9)), [](std::pair<int, int> v) {
          const double base = 0.0027888876103160497 + 0.125 * v.first;
          return base + v.second * eps * base;
        }));
  });
}

KESTROW_PROPERTY(ComparisonsProperty, ValuesWithinRoundingTakeOnePlace, 300, ()) {
  const std::vector<double> v = *nearlyEqualValues();
  const std::vector<double> settled = settle_within_rounding(v, kRatioScale);
  const std::vector<std::size_t> order = order_within_rounding(v, kRatioScale);
  for (std::size_t i = 0; i < v.size(); ++i)
    for (std::size_t j = 0; j < v.size(); ++j) {
      // Values drawn from one base are one value; values of two bases never are.
      const bool same = std::fabs(v[i] - v[j]) < 0.01;
      RC_ASSERT((settled[i] == settled[j]) == same);
      RC_ASSERT(equal_within_rounding(v[i], v[j], kRatioScale) == same);
    }
  // The order keeps equal values in their given order and falls otherwise.
  for (std::size_t k = 1; k < order.size(); ++k) {
    RC_ASSERT(settled[order[k - 1]] >= settled[order[k]]);
    if (settled[order[k - 1]] == settled[order[k]]) RC_ASSERT(order[k - 1] < order[k]);
  }
  // No superlative among values that are all one.
  const Superlative s = superlative(
      std::vector<Figure>(v.size() > 1 ? 2 : 1, Figure{v[0], -1, -1, 10}), kRatioScale);
  if (v.size() > 1) RC_ASSERT(s.support == Support::kTied);
}

KESTROW_PROPERTY(ComparisonsProperty, NoSuperlativeWithoutItsSupport, 500,
                 (std::uint8_t n, std::uint16_t rows, std::uint8_t strata)) {
  const std::size_t count = 1 + n % 8;
  const std::int64_t r = 3 + rows % 400;
  const std::int64_t l = 1 + strata % 300;
  std::vector<Figure> figures;
  for (std::size_t i = 0; i < count; ++i) {
    const double p = *rc::gen::element(-1.0, 0.0001, 0.04, 0.06, 0.5, std::nan(""));
    const double q = *rc::gen::map(rc::gen::inRange(0, 1001), [](int v) { return v / 1000.0; });
    const std::int64_t own = *rc::gen::element(r, r, r, r - 1);
    figures.push_back({q, p, chance_q(l, own), own});
  }
  const Superlative s = superlative(figures, kRatioScale);
  RC_ASSERT(s.compared == count);
  if (!s.stands_out()) return;
  const Figure& f = figures[*s.index];
  RC_ASSERT(s.fewest_rows == s.most_rows);
  RC_ASSERT(f.p < 0 || f.p < kAlpha);
  RC_ASSERT(f.value > f.chance);
  for (std::size_t i = 0; i < count; ++i)
    if (i != *s.index) RC_ASSERT(f.value > figures[i].value && !equal_within_rounding(f.value, figures[i].value, 1));
}

// Two R² 1.5e-12 apart (a model and its near-copy) both print 0.719: no
// reader can tell them apart, so neither is the highest; 0.7194 and 0.7196
// print apart and the larger is.
TEST(Comparisons, AFigureWithoutATestIsTheHighestOnlyBeyondItsPrintedDigits) {
  struct Case {
    const char* what;
    std::vector<double> values;
    std::size_t tied;
    bool as_printed;
  };
  const Case cases[] = {
      {"1.5e-12 apart, both 0.719", {0.71943812345600, 0.71943812345750, 0.5}, 2, true},
      {"a few ulps apart", {0.719, std::nextafter(std::nextafter(0.719, 1.0), 1.0)}, 2, false},
      {"one unit apart in the third decimal", {0.7196, 0.7194}, 2, true},
      {"two units apart in the third decimal", {0.7206, 0.7194}, 1, false},
      {"every model alike at three decimals", {0.4591, 0.4594, 0.4589}, 3, true},
      {"only the first two print alike", {-0.8590001, -0.859, -0.861}, 2, true},
      {"negative zero reads as zero", {-0.0001, 0.0001}, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Figure> figures;
    for (double v : c.values) figures.push_back({v, -1, -1, 281});
    const Superlative s = superlative_as_printed(figures, 3, kRatioScale);
    EXPECT_EQ(s.tied.size(), c.tied);
    EXPECT_EQ(s.as_printed, c.as_printed);
    EXPECT_EQ(s.stands_out(), c.tied == 1);
  }
  EXPECT_FALSE(alike_as_printed(std::nan(""), std::nan(""), 3, kRatioScale));
  EXPECT_TRUE(alike_as_printed(0.71949, 0.7194, 3, kRatioScale));
  EXPECT_FALSE(alike_as_printed(0.7195001, 0.7194999, 3, kRatioScale));
  // Figures on other rows stay unranked, whatever their digits.
  const std::vector<Figure> other = {{0.719, -1, -1, 281}, {0.719, -1, -1, 280}};
  EXPECT_EQ(superlative_as_printed(other, 3, kRatioScale).support, Support::kOtherRows);
}

// Models equal up to a few ulps or up to 1e-12 name no highest at any
// printed precision; a figure named highest prints above every other.
KESTROW_PROPERTY(ComparisonsProperty, NoHighestAmongFiguresThatPrintAlike, 500,
                 (std::uint8_t n, std::uint16_t base, std::uint8_t decimals)) {
  const std::size_t count = 2 + n % 6;
  const int d = 1 + decimals % 5;
  const double centre = (static_cast<double>(base % 20001) - 10000) / 7777.0;
  std::vector<Figure> figures;
  const int kind = *rc::gen::inRange(0, 3);  // ulps, 1e-12, apart
  for (std::size_t i = 0; i < count; ++i) {
    double v = centre;
    if (kind == 0) {
      for (int u = *rc::gen::inRange(0, 9); u > 0; --u) v = std::nextafter(v, INFINITY);
    } else if (kind == 1) {
      v += *rc::gen::inRange(-1000, 1001) * 1e-15;
    } else {
      v += *rc::gen::inRange(-5000, 5001) * 1e-4;
    }
    figures.push_back({v, -1, -1, 100});
  }
  const Superlative s = superlative_as_printed(figures, d, kRatioScale);
  const double unit = std::pow(10.0, -d);
  // Near a rounding boundary of the printed digits (half a unit) values
  // 1e-12 apart may print apart; away from one they print alike and tie.
  const double frac = centre / unit - std::floor(centre / unit);
  if (kind == 0 || (kind == 1 && std::fabs(frac - 0.5) > 0.01))
    RC_ASSERT(!s.stands_out() && s.tied.size() == count);
  if (!s.stands_out()) return;
  const Figure& best = figures[*s.index];
  for (std::size_t i = 0; i < count; ++i)
    if (i != *s.index) RC_ASSERT(best.value > figures[i].value && !alike_as_printed(best.value, figures[i].value, d, 1));
}

// An order of figures printed at d decimals: values that print alike keep
// their given order, and the order falls wherever values print apart.
KESTROW_PROPERTY(ComparisonsProperty, FiguresThatPrintAlikeKeepTheirOrder, 500,
                 (std::uint8_t n, std::uint8_t decimals)) {
  const std::size_t count = 1 + n % 9;
  const int d = 1 + decimals % 4;
  const double unit = std::pow(10.0, -d);
  std::vector<double> v;
  for (std::size_t i = 0; i < count; ++i) {
    // A few printed values, each moved within its printed digit or by ulps.
    const double printedValue = *rc::gen::inRange(-3, 4) * unit;
    const int kind = *rc::gen::inRange(0, 3);
    double x = printedValue;
    if (kind == 1) x += *rc::gen::inRange(-400, 401) * 1e-3 * unit;
    if (kind == 2) x = std::nextafter(std::nextafter(x, 1.0), 1.0);
    if (*rc::gen::inRange(0, 8) == 0) x = std::nan("");
    v.push_back(x);
  }
  const std::vector<std::size_t> order = order_as_printed(v, d, kRatioScale);
  RC_ASSERT(order.size() == count);
  for (std::size_t k = 1; k < order.size(); ++k) {
    const double a = v[order[k - 1]], b = v[order[k]];
    if (std::isnan(a)) RC_ASSERT(std::isnan(b));
    if (std::isnan(a) || std::isnan(b)) continue;
    if (alike_as_printed(a, b, d, kRatioScale)) RC_ASSERT(order[k - 1] < order[k]);
    else RC_ASSERT(a > b);
  }
}

// What a report prints, against R's sprintf("%.3f", x), whose "-0.000" for
// -0.00025 is the one text a report never shows: a value that rounds to zero
// carries no sign. NA and the infinities read as R writes them.
TEST(Comparisons, AFigureThatRoundsToZeroPrintsWithoutASign) {
  struct Case {
    double value;
    int decimals;
    const char* text;
  };
  const Case cases[] = {
      {-0.00025, 3, "0.000"},  {-0.0005, 3, "-0.001"},   {0.00045, 3, "0.000"},    {-0.0, 3, "0.000"},
      {-0.0004999, 3, "0.000"}, {-0.102, 3, "-0.102"},   {1.00045, 3, "1.000"},    {-4e-17, 0, "0"},
      {-0.04, 1, "0.0"},        {-0.05000001, 1, "-0.1"}, {12.3456, 2, "12.35"},    {std::nan(""), 3, "NA"},
      {INFINITY, 3, "Inf"},     {-INFINITY, 3, "-Inf"},
  };
  for (const Case& c : cases) EXPECT_EQ(printed_fixed(c.value, c.decimals), c.text) << c.value;
}

// A claim that a printed value lies beyond a bound holds at its digits: θ₂
// of 1.00045 reads 1.000, not above 1, as does the double nearest 1.0005,
// which lies just below it (R: sprintf("%.3f", 1.0005) is "1.000"); 1.0006
// reads 1.001.
TEST(Comparisons, AValueIsBeyondABoundOnlyWhereItsDigitsShowIt) {
  EXPECT_EQ(compare_as_printed(1.00045, 1, 3, kRatioScale), 0);
  EXPECT_EQ(compare_as_printed(1.0005, 1, 3, kRatioScale), 0);
  EXPECT_EQ(compare_as_printed(1.0006, 1, 3, kRatioScale), 1);
  EXPECT_EQ(compare_as_printed(-0.00025, 0, 3, kRatioScale), 0);
  EXPECT_EQ(compare_as_printed(-0.102, 0, 3, kRatioScale), -1);
  EXPECT_EQ(compare_as_printed(-0.033, 0.062, 3, kRatioScale), -1);
  EXPECT_EQ(compare_as_printed(std::nan(""), 1, 3, kRatioScale), 0);
}

// Values near a bound, moved by fractions of the printed unit or by ulps: a
// value compares beyond the bound exactly where its printed digits read
// beyond the bound's and it lies beyond rounding of it, and no printed text
// is a signed zero.
KESTROW_PROPERTY(ComparisonsProperty, AValueReadsBeyondABoundOnlyAtItsPrintedDigits, 500,
                 (std::uint8_t decimals)) {
  const int d = *rc::gen::inRange(0, 5) + decimals % 2;
  const double unit = std::pow(10.0, -d);
  const double bound = *rc::gen::element(0.0, 1.0, -1.0, 0.5);
  double v = bound;
  switch (*rc::gen::inRange(0, 3)) {
    case 0:
      v += *rc::gen::inRange(-2000, 2001) * 1e-3 * unit;
      break;
    case 1:
      for (int u = *rc::gen::inRange(-9, 10); u != 0; u += u > 0 ? -1 : 1) v = std::nextafter(v, u > 0 ? INFINITY : -INFINITY);
      break;
    default:
      v += (*rc::gen::inRange(-3, 4) + 0.5) * unit;  // at half a printed unit
  }
  const std::string text = printed_fixed(v, d), boundText = printed_fixed(bound, d);
  RC_ASSERT(!(text.starts_with('-') && text.find_first_not_of("-0.") == std::string::npos));
  const double read = std::stod(text), boundRead = std::stod(boundText);
  const int c = compare_as_printed(v, bound, d, kRatioScale);
  const int digits = read > boundRead ? 1 : read < boundRead ? -1 : 0;
  RC_ASSERT(c == (equal_within_rounding(v, bound, kRatioScale) ? 0 : digits));
  if (c != 0) RC_ASSERT((v - bound) * c > 0);
}

// Two residual Moran's I on 101 points (E = −0.01), each stated by its
// upper-tail p, with standard errors 0.05, 0.05 and 0.04 behind them; R:
//   pa <- pnorm(6.2, lower.tail = FALSE); pb <- pnorm(2.2, lower.tail = FALSE)
//   2 * pnorm(0.2 / sqrt(0.05^2 + 0.05^2), lower.tail = FALSE)
//   pc <- pnorm((-0.05 + 0.01) / 0.04, lower.tail = FALSE)
//   2 * pnorm(0.15 / sqrt(0.05^2 + 0.04^2), lower.tail = FALSE)
TEST(Comparisons, MoransIDifferOnlyBeyondTheirOwnStandardErrors) {
  const double pa = 2.8231580370432713e-10, pb = 1.3903447513498606e-02, pc = 0.84134474606854293;
  EXPECT_NEAR(moran_difference_p(0.3, pa, 0.1, pb, 101), 0.0046777349810472697, 1e-9);
  EXPECT_NEAR(moran_difference_p(0.1, pb, 0.3, pa, 101), 0.0046777349810472697, 1e-9);
  EXPECT_NEAR(moran_difference_p(0.1, pb, -0.05, pc, 101), 0.019149571500766117, 1e-9);
  EXPECT_NEAR(moran_difference_p(0.1, pb, 0.1, pb, 101), 1, 1e-15);
  // No standard error to recover: a p of 0 or 1, an I at its expectation.
  EXPECT_TRUE(std::isnan(moran_difference_p(0.9, 0, 0.1, pb, 101)));
  EXPECT_TRUE(std::isnan(moran_difference_p(-0.01, 0.5, 0.1, pb, 101)));
  EXPECT_TRUE(std::isnan(moran_difference_p(std::nan(""), 0.2, 0.1, pb, 101)));
}

// Hits among overlapping tests, scaled to the independent ones and rounded
// down, against R's binomial tail: 1 - pbinom(4, 20, 0.025) = 0.00011,
// 1 - pbinom(1, 10, 0.025) = 0.0246, 1 - pbinom(2, 10, 0.025) = 0.0016; a
// hit among 95 tests that amount to one is none (1 - pbinom(0, 1, 0.025) =
// 0.025 would pass a single window's chance hit).
TEST(Comparisons, HitsAmongOverlappingTestsCountOnlyBeyondChance) {
  EXPECT_TRUE(count_beyond_chance(10, 40, 0.025, 20));   // 5 of 20 apart
  EXPECT_FALSE(count_beyond_chance(1, 40, 0.025, 20));   // 0.5 of 20: none whole
  EXPECT_FALSE(count_beyond_chance(3, 95, 0.025, 1.9));  // a cluster inside one window's worth
  EXPECT_TRUE(count_beyond_chance(2, 10, 0.025, 10));    // 2 of 10: 0.0246
  EXPECT_FALSE(count_beyond_chance(20, 500, 0.025, 10)); // 4 % of 500 windows of 50: 1 of 10
  EXPECT_TRUE(count_beyond_chance(150, 500, 0.025, 10)); // 30 %: 3 of 10
  EXPECT_FALSE(count_beyond_chance(0, 40, 0.025, 20));
  EXPECT_FALSE(count_beyond_chance(5, 0, 0.025, 20));
  EXPECT_FALSE(count_beyond_chance(5, 40, 0.025, 0.5));  // less than one test apart
}

// The paired test over overlapping windows against R, counting the windows'
// worth of points they rest on:
//   a <- c(0.41,0.38,0.45,0.52,0.47,0.39,0.44,0.50)
//   b <- c(0.40,0.39,0.41,0.47,0.45,0.40,0.40,0.46); d <- a - b
//   n <- c(2,2,3,2,2,3,2,2); k <- sum(1/n)                    # 3.6666666666666665
//   2*pt(-abs(mean(d)/(sd(d)/sqrt(k))), k - 1)                # 0.17874260912452875
// where counting the 8 windows as units gives 0.031583504186854794. Windows
// of 20 to 30 points hold less than two windows' worth: no test is made, as
// where they hold the same points.
TEST(Comparisons, APairedTestOverOverlappingWindowsCountsThePointsTheyRestOn) {
  const std::vector<double> a = {0.41, 0.38, 0.45, 0.52, 0.47, 0.39, 0.44, 0.50};
  const std::vector<double> b = {0.40, 0.39, 0.41, 0.47, 0.45, 0.40, 0.40, 0.46};
  const std::vector<double> n = {2, 2, 3, 2, 2, 3, 2, 2};
  double units = 0;
  EXPECT_NEAR(overlapping_paired_p(a, b, n, &units), 0.17874260912452875, 1e-13);
  EXPECT_NEAR(units, 3.6666666666666665, 1e-15);
  EXPECT_NEAR(overlapping_paired_p(b, a, n), 0.17874260912452875, 1e-13);
  EXPECT_NEAR(paired_t_p(a, b), 0.031583504186854794, 1e-13);
  EXPECT_NEAR(overlapping_paired_p(a, b, std::vector<double>(8, 1.0)), paired_t_p(a, b), 1e-15);
  {
    PairedTest why = PairedTest::kMade;
    double worth = 0;
    EXPECT_TRUE(std::isnan(
        overlapping_paired_p(a, b, std::vector<double>{20, 25, 30, 22, 28, 24, 26, 21}, &worth, &why)));
    EXPECT_EQ(why, PairedTest::kTooFewPoints);
    EXPECT_NEAR(worth, 1.0 / 20 + 1.0 / 25 + 1.0 / 30 + 1.0 / 22 + 1.0 / 28 + 1.0 / 24 + 1.0 / 26 + 1.0 / 21, 1e-15);
  }
  // One window is no test, nor differences alike in every window, as where
  // every window holds the same points.
  PairedTest made = PairedTest::kMade;
  EXPECT_TRUE(std::isnan(overlapping_paired_p(std::vector<double>{0.4, NAN}, std::vector<double>{0.3, 0.2},
                                              std::vector<double>{1, 1}, &units, &made)));
  EXPECT_EQ(made, PairedTest::kTooFewUnits);
  std::vector<double> shifted = a;
  for (double& v : shifted) v += 0.01;
  EXPECT_TRUE(std::isnan(overlapping_paired_p(shifted, a, std::vector<double>(8, 8.0), nullptr, &made)));
  EXPECT_EQ(made, PairedTest::kNoSpread);
  EXPECT_NEAR(overlapping_paired_p(a, b, n, nullptr, &made), 0.17874260912452875, 1e-13);
  EXPECT_EQ(made, PairedTest::kMade);
  EXPECT_TRUE(std::isnan(overlapping_paired_p(std::vector<double>{0.4}, std::vector<double>{0.3},
                                              std::vector<double>{1})));
  // A window without both values counts for nothing, its points neither.
  std::vector<double> gappy = a;
  gappy.push_back(std::nan(""));
  std::vector<double> more_b = b, more_n = n;
  more_b.push_back(0.1), more_n.push_back(1);
  EXPECT_NEAR(overlapping_paired_p(gappy, more_b, more_n, &units), 0.17874260912452875, 1e-13);
  EXPECT_NEAR(units, 3.6666666666666665, 1e-15);
  EXPECT_EQ(overlapping_paired_p(a, a, n), 1.0);
}

// Windows of m of N points each, m from a few to all N: the more of the
// points each holds, the less a test over them may say. Once windows are too
// dependent to be tested, windows holding more are not tested either, so
// that no ranking is made at 98 % overlap where 100 % makes none; and a test
// is made wherever they hold two windows' worth of points or more.
KESTROW_PROPERTY(ComparisonsProperty, NoPairedTestOnceWindowsHoldTooMuchOfTheSamePoints, 300,
                 (std::uint8_t count, std::uint16_t points, std::uint32_t seed)) {
  const std::size_t windows = 3 + count % 60;
  const double n = 20 + points % 500;
  std::mt19937_64 draw(seed);
  std::normal_distribution<double> noise(0, 1);
  // A difference far beyond its spread: a test that is made tells it.
  std::vector<double> a(windows), b(windows);
  for (std::size_t i = 0; i < windows; ++i) a[i] = 0.6 + 1e-3 * noise(draw), b[i] = 0.5 + 1e-3 * noise(draw);
  bool stopped = false;
  for (double share = 0.02; share <= 1.0 + 1e-12; share += 0.02) {
    const double m = std::max(1.0, std::round(share * n));
    const std::vector<double> sizes(windows, m);
    double worth = 0;
    PairedTest made = PairedTest::kMade;
    const double p = overlapping_paired_p(a, b, sizes, &worth, &made);
    RC_ASSERT((made == PairedTest::kMade) == (worth >= 2));
    if (stopped) RC_ASSERT(made != PairedTest::kMade);
    stopped = stopped || made != PairedTest::kMade;
    RC_ASSERT(std::isnan(p) == (made != PairedTest::kMade));
  }
  RC_ASSERT(stopped || static_cast<double>(windows) >= 2 * n);
}

// The paired test of two candidates over shared folds against R:
//   t.test(c(-1.075,-0.95,-0.9,-1.2,-0.8), c(-0.857,-1.0,-0.7,-1.1,-0.95), paired = TRUE)$p.value
//   t.test(c(0.91,0.93,0.95,0.92), c(0.2,0.25,0.1,0.3), paired = TRUE)$p.value
TEST(Comparisons, APairedTestOverSharedFoldsAgreesWithR) {
  const std::vector<double> a = {-1.075, -0.95, -0.9, -1.2, -0.8}, b = {-0.857, -1.0, -0.7, -1.1, -0.95};
  EXPECT_NEAR(paired_t_p(a, b), 0.42410385085158775, 1e-12);
  EXPECT_NEAR(paired_t_p(b, a), 0.42410385085158775, 1e-12);
  const std::vector<double> good = {0.91, 0.93, 0.95, 0.92}, bad = {0.2, 0.25, 0.1, 0.3};
  EXPECT_NEAR(paired_t_p(good, bad), 0.00068680265449389433, 1e-12);
  // A fold missing on one side is left out of the pairs; one pair is no test.
  EXPECT_TRUE(std::isnan(paired_t_p(std::vector<double>{1, std::nan("")}, std::vector<double>{0, 1})));
  EXPECT_EQ(paired_t_p(good, good), 1.0);
  const std::vector<double> shifted = {1.91, 1.93, 1.95, 1.92};
  EXPECT_EQ(paired_t_p(shifted, good), 0.0);  // apart by one constant in every fold
  // The highest of three: reached by the one the test cannot tell from it.
  const std::vector<std::vector<double>> units = {a, b, {-3, -3.1, -2.9, -3.2, -2.8}};
  const auto reach = paired_reaching_highest(units, 1);
  ASSERT_TRUE(reach);
  EXPECT_EQ(reach->other, 0u);
  EXPECT_NEAR(reach->p, 0.42410385085158775, 1e-12);
  EXPECT_FALSE(paired_reaching_highest(std::vector<std::vector<double>>{good, bad}, 0));
}

// Folds where the candidate claimed the highest lies below another in every
// fold: the paired test is significant, the wrong way, and bears out no
// claim; it had counted as told apart. The lowest is judged the other way.
TEST(Comparisons, OnlyADifferenceInTheClaimedDirectionTellsACandidateApart) {
  const std::vector<double> low = {0.10, 0.11, 0.12, 0.10, 0.11}, high = {0.30, 0.31, 0.33, 0.32, 0.30},
                            near = {0.31, 0.30, 0.34, 0.31, 0.30}, noise = {0.2, 0.4, 0.1, 0.3, 0.2};
  struct Case {
    const char* what;
    std::vector<std::vector<double>> units;
    std::size_t best;
    bool lowest;
    std::optional<std::size_t> other;
    bool reversed;
  };
  const Case cases[] = {
      {"claimed highest, below the other in every fold", {low, high}, 0, false, 1, true},
      {"claimed highest, above it in every fold", {high, low}, 0, false, std::nullopt, false},
      {"claimed lowest, below it in every fold", {low, high}, 0, true, std::nullopt, false},
      {"claimed lowest, above it in every fold", {high, low}, 0, true, 1, true},
      {"one reversed beside one not told apart: the reversed speaks first", {low, noise, high}, 0, false, 2, true},
      {"above one, not told from another", {high, near, low}, 0, false, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto reach = c.lowest ? paired_reaching_lowest(c.units, c.best) : paired_reaching_highest(c.units, c.best);
    ASSERT_EQ(reach.has_value(), c.other.has_value());
    if (!reach) continue;
    EXPECT_EQ(reach->other, *c.other);
    EXPECT_EQ(reach->reversed, c.reversed);
    if (c.reversed) {
      EXPECT_LT(reach->p, kAlpha);
    }
  }
}

// Moran's I of residuals is tested in its upper tail: a negative I is a
// finding only where its two-sided p is below 0.05 (upper-tail p above 0.975).
TEST(Comparisons, ANegativeStatisticIsSignificantOnlyBeyondItsOwnTest) {
  EXPECT_TRUE(significantly_negative(-0.050, 0.978));   // two-sided 0.044
  EXPECT_FALSE(significantly_negative(-0.012, 0.80));   // random errors' own dip
  EXPECT_FALSE(significantly_negative(0.3, 0.001));     // significant, but positive
  EXPECT_FALSE(significantly_negative(-0.05, 0.01));    // p and sign disagree
  EXPECT_FALSE(significantly_negative(-0.05, std::nan("")));
}

TEST(Comparisons, AModelColumnsMeanSaysWhichKindItHolds) {
  struct Case {
    const char* what;
    double mean_y, sd_y, mean_c;
    ColumnKind kind;
  };
  // The Boston models: predictions with the response's mean 22.53 (sd 9.2).
  const Case cases[] = {
      {"predictions of a response far from 0", 22.53, 9.2, 22.53, ColumnKind::kLikePredictions},
      {"errors of the same response", 22.53, 9.2, 1e-14, ColumnKind::kLikeErrors},
      {"a response centred on 0", 1e-15, 1, 0.2, ColumnKind::kUnclear},
      {"a column halfway", 10, 4, 5, ColumnKind::kUnclear},
      {"a response of one value", 5, 0, 5, ColumnKind::kUnclear},
      {"no mean", 5, 1, std::nan(""), ColumnKind::kUnclear},
  };
  for (const Case& c : cases) EXPECT_EQ(model_column_kind(c.mean_y, c.sd_y, c.mean_c), c.kind) << c.what;
}

// Errors are the response less the predictions, so a column reads as
// predictions exactly when the errors it leaves read as errors; and on a
// centred response the means tell neither. Integers keep every difference exact.
KESTROW_PROPERTY(ComparisonsProperty, PredictionsAndTheirErrorsReadAsTheirKinds, 500,
                 (std::int16_t y, std::uint16_t sd, std::int16_t c)) {
  const double mean_y = y, sd_y = 1 + sd % 2000, mean_c = c;
  const ColumnKind as_column = model_column_kind(mean_y, sd_y, mean_c);
  const ColumnKind as_errors = model_column_kind(mean_y, sd_y, mean_y - mean_c);
  RC_ASSERT((as_column == ColumnKind::kLikePredictions) == (as_errors == ColumnKind::kLikeErrors));
  RC_ASSERT((as_column == ColumnKind::kLikeErrors) == (as_errors == ColumnKind::kLikePredictions));
  RC_ASSERT(model_column_kind(0, sd_y, mean_c) == ColumnKind::kUnclear);
  // A column equal to the response's mean is predictions once that mean lies
  // half a standard deviation from 0.
  RC_ASSERT((model_column_kind(mean_y, sd_y, mean_y) == ColumnKind::kLikePredictions) ==
            (std::fabs(mean_y) / sd_y > 0.5));
}

// The columbus case of the sie tool: 49 rows, 20 bins; and 300 rows at the
// 10 x 10 grid. The bias (bins - 1)(cells - 1) / (2n) at half the information
// or more, or more bins x cells than rows, and nothing of E stands out.
TEST(Comparisons, APlugInInformationSaysLittleWhereItsBiasOrItsCountsDo) {
  struct Case {
    double bias, information, bins, cells, rows;
    bool little;
  };
  const Case cases[] = {
      {19.0 * 35 / 98, 1.2, 20, 36, 49, true},    // bias share 5.7, and 720 combinations on 49 rows
      {0.5, 1.0, 2, 4, 100, true},                // a share of exactly one half
      {0.49, 1.0, 2, 4, 100, false},              // below half, 8 combinations on 100 rows
      {0.1, 1.0, 20, 97, 300, true},              // 1940 combinations on 300 rows
      {0.1, 1.0, 5, 60, 300, false},              // 300 combinations on 300 rows: not more
      {0.1, 0.0, 5, 4, 300, false},               // no information: no share, and sparse counts alone decide
      {std::nan(""), 1.0, 5, 4, 300, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.bias << " " << c.information << " " << c.cells << " " << c.rows);
    const bool little = plug_in_says_little(c.bias, c.information, c.bins, c.cells, c.rows);
    EXPECT_EQ(little, c.little);
    // Where it says little no E stands out, however far apart the values lie.
    const Figure figures[] = {{0.9, -1, plug_in_chance(little), -1}, {0.1, -1, plug_in_chance(little), -1}};
    EXPECT_EQ(superlative(figures, kRatioScale).stands_out(), !little);
  }
  EXPECT_TRUE(std::isnan(plug_in_bias_share(0.1, 0.0)));
  EXPECT_EQ(plug_in_bias_share(0.25, 1.0), 0.25);
}

TEST(Comparisons, AMeanOverSplitsStandsOutOnlyBeyondTheirSpread) {
  const double nan = std::nan("");
  struct Case {
    std::vector<double> means, spreads;
    std::size_t best;
    std::optional<std::size_t> reaching;
  };
  const Case cases[] = {
      // Noise: mean fold R² -0.859 and -0.861 with fold SEs 0.172 and 0.087.
      {{-0.859, -0.861}, {0.172, 0.087}, 0, 1},
      // A planted model far beyond the other's spread.
      {{0.965, -0.381}, {0.008, 0.03}, 0, std::nullopt},
      // A copy to 1e-9: its gap of 1.5e-12 within any spread.
      {{0.96483440533095, 0.96483440532943, 0.2}, {0.004, 0.004, 0.05}, 0, 1},
      // The nearest below is named where several reach.
      {{0.5, 0.1, 0.45, 0.4}, {0.2, 0.1, 0.1, 0.1}, 0, 2},
      // A spread of NaN (one fold) gives nothing to judge the gap by.
      {{0.9, 0.1}, {nan, 0.01}, 0, 1},
      {{0.9, 0.1}, {0.01, nan}, 0, 1},
      // A candidate without a mean is passed over.
      {{0.9, nan}, {0.01, 0.01}, 0, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(spread_reaching_highest(c.means, c.spreads, c.best), c.reaching) << c.means[0];
  EXPECT_FALSE(splits_give_a_spread(0));
  EXPECT_FALSE(splits_give_a_spread(1));
  EXPECT_TRUE(splits_give_a_spread(2));
}

// Means over the units both series have: the trial's two pairs, one with a
// local q in 5 of 6 windows, the other in all 6.
TEST(Comparisons, MeansOverDifferentUnitsRankOnlyWhereTheSharedUnitsAgree) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::vector<double> a, b;
    double mean_a, mean_b;  // each over its own defined units
    std::size_t shared;
    SharedOrder order;
  };
  const std::vector<Case> cases = {
      // The same units: the own means stand.
      {{0.2, 0.4}, {0.1, 0.3}, 0.3, 0.2, 2, SharedOrder::kSameUnits},
      {{0.2, nan}, {0.1, nan}, 0.2, 0.1, 1, SharedOrder::kSameUnits},
      // a is higher over its own 5 windows only because it has no value in
      // the sixth, where b is low; over the 5 both have, b is the higher.
      {{0.8, 0.8, 0.8, 0.8, 0.8, nan}, {0.9, 0.9, 0.9, 0.9, 0.9, 0.0}, 0.8, 0.75, 5, SharedOrder::kReverses},
      // Over the shared units a stays above b.
      {{0.9, 0.9, 0.9, 0.9, 0.9, nan}, {0.5, 0.5, 0.5, 0.5, 0.5, 0.0}, 0.9, 5.0 / 12, 5, SharedOrder::kAgrees},
      // Own means tied within rounding, shared ones apart: no order holds.
      {{0.5, nan, 0.5}, {0.5, 0.5, 0.7}, 0.5, 0.5, 2, SharedOrder::kReverses},
      // No unit in common: the means cannot be ranked at all.
      {{0.9, nan}, {nan, 0.1}, 0.9, 0.1, 0, SharedOrder::kReverses},
  };
  for (const Case& c : cases) {
    const SharedMeans m = shared_means(c.a, c.b);
    EXPECT_EQ(m.shared, c.shared) << c.a[0];
    EXPECT_EQ(order_on_shared_units(m, c.mean_a, c.mean_b, kRatioScale), c.order) << c.a[0] << " " << c.b[0];
  }
  const SharedMeans m = shared_means(cases[2].a, cases[2].b);
  EXPECT_DOUBLE_EQ(m.a, 0.8);
  EXPECT_DOUBLE_EQ(m.b, 0.9);
  EXPECT_EQ(m.a_defined, 5u);
  EXPECT_EQ(m.b_defined, 6u);
}

// A rank is given only to a candidate ranked one way or the other against
// every other; the order moves a candidate above one given before it only
// where it is so ranked, and a rank and the order never disagree.
TEST(Comparisons, ARankIsGivenOnlyWhereTheCandidateIsRankedAgainstEveryOther) {
  struct Case {
    std::string name;
    std::vector<double> values;  // a candidate ranks above another where it is higher by 1 or more
    std::vector<std::size_t> ranks, order;
  };
  const std::vector<Case> cases = {
      {"all apart", {1, 3, 5}, {3, 2, 1}, {2, 1, 0}},
      {"two alike below a third", {1, 1.5, 5}, {0, 0, 1}, {2, 0, 1}},
      {"none apart", {1, 1.5, 1.2}, {0, 0, 0}, {0, 1, 2}},
      // c is above a, but b is told from neither: none has a rank, and c does
      // not pass b to reach a.
      {"a chain", {1, 1.8, 2.6}, {0, 0, 0}, {0, 1, 2}},
      {"one candidate", {4}, {0}, {0}},
      {"none", {}, {}, {}},
  };
  for (const Case& c : cases) {
    const auto above = [&](std::size_t a, std::size_t b) { return c.values[a] >= c.values[b] + 1; };
    EXPECT_EQ(ranks_where_ranked(c.values.size(), above), c.ranks) << c.name;
    EXPECT_EQ(order_where_ranked(c.values.size(), above), c.order) << c.name;
  }
}

}  // namespace
}  // namespace morvex::cmp

namespace morvex::cmp {
namespace {

// Small q printed at three decimals read alike though 30 % apart (0.00349
// and 0.00270 both "0.003"), and 0.0035 beside 0.0025 tied as one printed
// unit: below 0.0095 a q keeps two significant digits, and the tie rule
// reads those digits, in units of the coarser where two print differently.
TEST(ComparisonsTest, SmallQPrintsTheDigitsThatTellItApartAndTiesByThem) {
  struct Case {
    double a, b;
    const char* printed_a;
    const char* printed_b;
    bool indistinct;
  };
  const Case cases[] = {
      {0.00349, 0.00270, "0.0035", "0.0027", false},
      {0.0035, 0.0025, "0.0035", "0.0025", false},
      {0.00352, 0.00348, "0.0035", "0.0035", true},
      {0.0102, 0.0094, "0.010", "0.0094", true},
      {0.2928, 0.2924, "0.293", "0.292", true},
      {0.293, 0.291, "0.293", "0.291", false},
      {0.000412, 0.000398, "0.00041", "0.00040", true},
      {1e-9, 0.0, "0.000", "0.000", true},
      {-0.0031, 0.0031, "-0.0031", "0.0031", false},
      // Just under a decade: rounded first, then given that decade's digits.
      {0.00099998, 0.00099597, "0.0010", "0.0010", true},
      {0.0000999, 0.000095, "0.00010", "0.000095", true},
      {-0.00099998, 0.00098, "-0.0010", "0.00098", false},
      // The order property's shrunk case: 0.0095 itself, a hair below it in
      // binary, printed "0.009" beside "0.0095" for a smaller value.
      {0.0095, 0.0095 * (1 - 30e-9), "0.0095", "0.0095", true},
      {-0.0095, 0.00950001, "-0.0095", "0.010", false},
      // A trial's leaders beside a q of finer digits: "0.0087" lies 1.3
      // units of "0.010" below it, apart, however "0.009" would read.
      {0.010036, 0.008660, "0.010", "0.0087", false},
      {0.009940, 0.008660, "0.010", "0.0087", false},
      {0.010036, 0.009964, "0.010", "0.010", true},
      {0.010036, 0.0091, "0.010", "0.0091", true},
      {0.010036, 0.0089, "0.010", "0.0089", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + " " + std::to_string(c.b));
    EXPECT_EQ(printed(c.a, kQPrinting), c.printed_a);
    EXPECT_EQ(printed(c.b, kQPrinting), c.printed_b);
    EXPECT_EQ(indistinct_as_printed(c.a, c.b, kQPrinting, kRatioScale), c.indistinct);
  }
  // Three decimals alone keep every other caller's digits.
  EXPECT_EQ(printed(0.00349, Printing{3}), "0.003");
  EXPECT_TRUE(indistinct_as_printed(0.0035, 0.0025, 3, kRatioScale));
  const std::vector<double> q = {0.00349, 0.0034, 0.00270};
  EXPECT_EQ(leading_run(q, kQPrinting, kRatioScale), (std::vector<std::size_t>{0, 1}));
  // The leaders are the list's first rows: "0.000" lies one unit of three
  // decimals from "0.0010", yet leads no more past "0.00050".
  EXPECT_EQ(leading_run(std::vector<double>{0.0009950024875, 0.00050000125, 0}, kQPrinting, kRatioScale),
            (std::vector<std::size_t>{0}));
}

// A trial's sda on a response in small units: RMSE 0.000284 against
// 0.000279 (1.5 % lower) printed "0.00028" twice and read "no change"; an
// error of 0.0284 printed "0.028", two digits where R² shows three.
TEST(Comparisons, AnErrorPrintsThreeSignificantDigitsWhateverItsUnit) {
  struct Case {
    double value;
    const char* printed;
  };
  const Case cases[] = {
      {0.000284, "0.000284"},  {0.000279, "0.000279"}, {0.0284, "0.0284"},     {0.0279, "0.0279"},
      {0.00999, "0.00999"},    {0.0099996, "0.0100"},  {0.0994, "0.0994"},     {0.0999, "0.100"},
      {0.00099996, "0.00100"}, {0.881, "0.881"},       {56.196, "56.196"},     {1234.5678, "1234.568"},
      {2.84e-9, "0.00000000284"}, {0.0021, "0.00210"}, {0, "0.000"},           {-0.0284, "-0.0284"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(printed(c.value, kErrorPrinting), c.printed);
  }
  EXPECT_EQ(printed(std::nan(""), kErrorPrinting), "NA");
  EXPECT_FALSE(figures_alike_as_printed(0.000284, 0.000279, kErrorPrinting));
  EXPECT_EQ(moved_as_printed(0.000284, 0.000279, kErrorPrinting, 1.525, 1), -1);
  EXPECT_TRUE(figures_alike_as_printed(0.0002841, 0.0002839, kErrorPrinting));
  // A q keeps its two digits below 0.0095.
  EXPECT_EQ(printed(0.000284, kQPrinting), "0.00028");
}

// An exact fit's RMSE of 1.1e-13 beside errors near 1 printed
// "0.000000000000110": the last bits of rounding read as a measure. Beside
// the largest error of its row an error no larger than 2^-26 of it is an
// exact fit and prints as nought; one above that share, or one with no larger
// error beside it, keeps its digits, however small its unit.
TEST(Comparisons, AnErrorAtTheNoiseFloorOfTheLargestBesideItIsAnExactFit) {
  struct Case {
    double error, largest;
    bool exact;
    const char* printed;
  };
  const Case cases[] = {
      {1.1e-13, 2.0, true, "0.000"},
      {1.4e-13, 0.5, true, "0.000"},
      {0, 0.5, true, "0.000"},
      {0, 0, true, "0.000"},
      {0x1p-26 * 0.75, 0.75, true, "0.000"},
      {std::nextafter(0x1p-26 * 0.75, 1.0), 0.75, false, "0.0000000112"},
      {2.84e-9, 3.0e-9, false, "0.00000000284"},
      {1.1e-13, 1.1e-13, false, "0.000000000000110"},
      {1.658e-9, 1.658e-9, false, "0.00000000166"},
      {0.000284, 0.000284, false, "0.000284"},
      {1e-12, std::numeric_limits<double>::infinity(), false, "0.00000000000100"},
      {-1.1e-13, 2.0, true, "0.000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.error << " beside " << c.largest);
    EXPECT_EQ(exact_fit(c.error, c.largest), c.exact);
    EXPECT_EQ(printed_error(c.error, c.largest), c.printed);
    EXPECT_EQ(error_as_shown(c.error, c.largest), c.exact ? 0.0 : c.error);
  }
  EXPECT_FALSE(exact_fit(std::nan(""), 1));
  EXPECT_EQ(printed_error(std::nan(""), 1), "NA");
  // Two exact fits are no change; an exact fit beside an error that is none
  // is a move, though "0.000" beside "0.000100" reads alike at three decimals.
  EXPECT_TRUE(errors_alike_as_printed(1.1e-13, 1.4e-13, 2));
  EXPECT_EQ(error_moved_as_printed(1.1e-13, 1.4e-13, 2, 27.3, 1), 0);
  EXPECT_FALSE(errors_alike_as_printed(0.0001, 1e-12, 0.0001));
  EXPECT_EQ(error_moved_as_printed(0.0001, 1e-12, 0.0001, -100, 1), -1);
  EXPECT_EQ(error_moved_as_printed(1e-12, 0.0001, 0.0001, 1e10, 1), 1);
  // Errors that are no exact fit compare as printed.
  EXPECT_TRUE(errors_alike_as_printed(0.0002841, 0.0002839, 0.0002841));
  EXPECT_EQ(error_moved_as_printed(0.000284, 0.000279, 0.000284, 1.525, 1), -1);
  EXPECT_FALSE(errors_alike_as_printed(std::nan(""), 1, 1));
}

// Errors of every size, from a response in units a billion times too large
// to one a billion times too small: each prints with three significant
// digits at least, within half a unit of its last digit, and two that
// differ by more than one percent of the larger never print alike.
KESTROW_PROPERTY(ComparisonsProperty, AnErrorPrintsThreeSignificantDigitsAtLeast, 500, ()) {
  const auto error = [] {
    return *rc::gen::inRange(1000, 10000) / 1000.0 * std::pow(10.0, *rc::gen::inRange(-15, 7));
  };
  const double a = error();
  const double b = *rc::gen::oneOf(rc::gen::just(error()),
                                   rc::gen::map(rc::gen::inRange(-300, 301), [a](int k) { return a * (1 + k * 1e-4); }));
  const std::string text = printed(a, kErrorPrinting);
  const std::size_t dot = text.find('.');
  RC_ASSERT(dot != std::string::npos);
  const std::size_t first = text.find_first_of("123456789");
  RC_ASSERT(first != std::string::npos);
  const std::size_t significant = text.size() - first - (first < dot ? 1 : 0);
  RC_ASSERT(significant >= 3u);
  const double unit = std::pow(10.0, -static_cast<double>(text.size() - dot - 1));
  RC_ASSERT(std::fabs(std::strtod(text.c_str(), nullptr) - a) <= 0.5 * unit * (1 + 1e-9));
  if (std::fabs(a - b) > 0.01 * std::max(a, b)) RC_ASSERT(!figures_alike_as_printed(a, b, kErrorPrinting));
}

// Two q on either side of a boundary of the printing (0.0095 between two
// significant digits and three decimals, 0.000995 and 0.0000995 between
// decades of two digits, 5e-7 below which a q prints as zero) are read at
// the coarser printing, the finer digits rounded as a reader rounds them.
// 0.0094999 and 0.0095001, printed "0.0095" and "0.010", were ranked apart
// where two q 1e-4 apart printed "0.010" tied.
TEST(ComparisonsTest, QOnEitherSideOfAPrintingBoundaryAreReadAtTheCoarser) {
  struct Case {
    double a, b;
    const char* printed_a;
    const char* printed_b;
    bool alike, indistinct;
  };
  const Case cases[] = {
      {0.0094999, 0.0095001, "0.0095", "0.010", true, true},
      {0.0101, 0.0100, "0.010", "0.010", true, true},
      {0.0094, 0.0102, "0.0094", "0.010", false, true},
      // Apart by the digits each shows: "0.0085" is 1.5 units of "0.010"
      // below it, not the one unit "0.009" would be.
      {0.0085, 0.0104, "0.0085", "0.010", false, false},
      {0.0084, 0.0106, "0.0084", "0.011", false, false},
      {0.0094999, 0.0116, "0.0095", "0.012", false, false},
      {0.00099, 0.0010001, "0.00099", "0.0010", true, true},
      {0.00094, 0.00104, "0.00094", "0.0010", false, true},
      {0.00094, 0.0011, "0.00094", "0.0011", false, false},
      {0.0000994, 0.0001004, "0.000099", "0.00010", true, true},
      {4.9e-7, 5.1e-7, "0.000", "0.000001", true, true},
      {-0.0094999, -0.0095001, "-0.0095", "-0.010", true, true},
      {-0.0094999, 0.0095001, "-0.0095", "0.010", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + " " + std::to_string(c.b));
    EXPECT_EQ(printed(c.a, kQPrinting), c.printed_a);
    EXPECT_EQ(printed(c.b, kQPrinting), c.printed_b);
    EXPECT_EQ(alike_as_printed(c.a, c.b, kQPrinting, kRatioScale), c.alike);
    EXPECT_EQ(alike_as_printed(c.b, c.a, kQPrinting, kRatioScale), c.alike);
    EXPECT_EQ(indistinct_as_printed(c.a, c.b, kQPrinting, kRatioScale), c.indistinct);
    EXPECT_EQ(indistinct_as_printed(c.b, c.a, kQPrinting, kRatioScale), c.indistinct);
  }
  // Alike as printed, yet printed apart: a table sorted by q lists "0.010"
  // above "0.0095", never the smaller first; two that print alike keep
  // their given order.
  const std::vector<double> q = {0.0094999, 0.0095001, 0.0101, 0.0100};
  EXPECT_EQ(order_as_printed(q, kQPrinting, kRatioScale), (std::vector<std::size_t>{1, 2, 3, 0}));
  EXPECT_EQ(order_as_printed(q, kQPrinting, kRatioScale, false), (std::vector<std::size_t>{0, 1, 2, 3}));
}

// The digits a reader goes by, under a host that set a decimal comma: the
// printing is the C locale's, and so is every reading back of it. Read in
// the host's locale, "0.010" and "0.0095" both read 0, so a tie kept the
// smaller first, and "0.293" beside "0.290" read as one printed value.
TEST(Comparisons, ThePrintedOrderAndMarginHoldUnderACommaDecimalLocale) {
  const morvex::testing::CommaDecimalLocale comma;
  ASSERT_TRUE(comma.active()) << "de_DE.UTF-8 could not be made (scripts/install-deps.sh installs `locales`)";
  const std::vector<double> q = {0.0094999, 0.0095001, 0.0101, 0.0100};
  EXPECT_EQ(order_as_printed(q, kQPrinting, kRatioScale), (std::vector<std::size_t>{1, 2, 3, 0}));
  EXPECT_EQ(order_as_printed(q, kQPrinting, kRatioScale, false), (std::vector<std::size_t>{0, 1, 2, 3}));
  EXPECT_FALSE(indistinct_as_printed(0.2928, 0.2904, kQPrinting, kRatioScale));
  EXPECT_TRUE(indistinct_as_printed(0.2928, 0.2924, kQPrinting, kRatioScale));
}

// The printed digits of v as whole units of its last decimal, and those
// decimals: what a reader reads, counted apart from the code under test.
std::pair<std::int64_t, int> printedUnits(double v) {
  const std::string text = printed(v, kQPrinting);
  const std::size_t dot = text.find('.');
  const int decimals = dot == std::string::npos ? 0 : static_cast<int>(text.size() - dot - 1);
  std::string digits;
  for (const char c : text)
    if (c >= '0' && c <= '9') digits += c;
  const std::int64_t units = std::stoll(digits);
  return {text.starts_with('-') ? -units : units, decimals};
}

// Units at `decimals` read at `coarser`, rounded half away from zero.
std::int64_t readAt(std::int64_t units, int decimals, int coarser) {
  std::int64_t step = 1;
  for (int k = coarser; k < decimals; ++k) step *= 10;
  const std::int64_t magnitude = (std::llabs(units) + step / 2) / step;
  return units < 0 ? -magnitude : magnitude;
}

// Pairs that straddle each boundary of the q printing, from a hair to 30 %
// either side of it, of either sign: they tie (indistinct) exactly where
// their digits read at the coarser printing lie at most one unit apart, and
// are alike exactly where those read the same.
KESTROW_PROPERTY(ComparisonsProperty, QStraddlingAPrintingBoundaryTieAsTheCoarserPrintingReads, 400, ()) {
  const double boundary = *rc::gen::element(0.0095, 0.000995, 0.0000995, 5e-7);
  const auto offset = [] {
    const int exponent = *rc::gen::inRange(-9, 0);
    return *rc::gen::inRange(1, 31) * std::pow(10.0, exponent) / 100.0;
  };
  const double sign = *rc::gen::element(1.0, -1.0);
  double a = sign * boundary * (1.0 - offset()), b = sign * boundary * (1.0 + offset());
  if (*rc::gen::arbitrary<bool>()) std::swap(a, b);
  const auto [ua, da] = printedUnits(a);
  const auto [ub, db] = printedUnits(b);
  RC_PRE(da != db);
  const int coarser = std::min(da, db);
  const std::int64_t ra = readAt(ua, da, coarser), rb = readAt(ub, db, coarser);
  RC_ASSERT(indistinct_as_printed(a, b, kQPrinting, kRatioScale) == (std::llabs(ra - rb) <= 1));
  RC_ASSERT(alike_as_printed(a, b, kQPrinting, kRatioScale) == (ra == rb));
  RC_ASSERT(indistinct_as_printed(a, b, kQPrinting, kRatioScale) == indistinct_as_printed(b, a, kQPrinting, kRatioScale));
}


// A printed value as a fraction units / 10^decimals, compared with
// another without rounding: -1, 0 or 1.
int comparePrinted(double a, double b) {
  auto [ua, da] = printedUnits(a);
  auto [ub, db] = printedUnits(b);
  for (; da < db; ++da) ua *= 10;
  for (; db < da; ++db) ub *= 10;
  return ua < ub ? -1 : ua > ub ? 1 : 0;
}

// Values either side of each boundary of the q printing and of a rounding
// of its third decimal, of either sign, now and then a copy or a NaN.
std::vector<double> valuesNearPrintingBoundaries() {
  const std::size_t count = *rc::gen::inRange<std::size_t>(2, 9);
  std::vector<double> v;
  for (std::size_t i = 0; i < count; ++i) {
    const int kind = *rc::gen::inRange(0, 10);
    if (kind == 0) {
      v.push_back(std::nan(""));
      continue;
    }
    if (kind == 1 && !v.empty()) {
      v.push_back(*rc::gen::elementOf(v));
      continue;
    }
    const double boundary = *rc::gen::element(0.0095, 0.000995, 0.0000995, 5e-7, 0.0105, 0.2925, 0.0005);
    const double offset = *rc::gen::inRange(-30, 31) * std::pow(10.0, *rc::gen::inRange(-9, -1));
    const double sign = *rc::gen::element(1.0, -1.0);
    v.push_back(sign * boundary * (1.0 + offset));
  }
  return v;
}

// The order of figures as printed states the rule as an order must: a
// strict weak ordering (irreflexive, transitive, and its incomparability
// transitive) over every place, whichever way it runs, and a list in that
// order reads as printed: no figure below one that prints smaller, and
// figures that print alike in one run in their given order.
void printedOrderHolds() {
  const std::vector<double> v = valuesNearPrintingBoundaries();
  const std::vector<PrintedPlace> places = printed_places(v, kQPrinting, kRatioScale);
  for (const bool descending : {true, false}) {
    const auto before = [&](std::size_t i, std::size_t j) { return printed_before(places[i], places[j], descending); };
    const auto apart = [&](std::size_t i, std::size_t j) { return before(i, j) || before(j, i); };
    for (std::size_t i = 0; i < v.size(); ++i) {
      RC_ASSERT(!before(i, i));
      for (std::size_t j = 0; j < v.size(); ++j)
        for (std::size_t k = 0; k < v.size(); ++k) {
          if (before(i, j) && before(j, k)) RC_ASSERT(before(i, k));
          if (!apart(i, j) && !apart(j, k)) RC_ASSERT(!apart(i, k));
        }
    }
    const std::vector<std::size_t> order = order_as_printed(v, kQPrinting, kRatioScale, descending);
    RC_ASSERT(order.size() == v.size());
    for (std::size_t k = 1; k < order.size(); ++k) {
      const double a = v[order[k - 1]], b = v[order[k]];
      if (std::isnan(a)) RC_ASSERT(std::isnan(b));
      if (std::isnan(a) || std::isnan(b)) continue;
      const int c = comparePrinted(a, b);
      const bool inOrder = descending ? c >= 0 : c <= 0;
      RC_ASSERT(inOrder);
      if (c == 0 && places[order[k - 1]].settled == places[order[k]].settled) RC_ASSERT(order[k - 1] < order[k]);
    }
  }
}

TEST(ComparisonsProperty, ThePrintedOrderIsAStrictWeakOrderingThatReadsAsPrinted) {
  kestrow::properties::check(300, printedOrderHolds);
  // A host that sets a decimal comma changes no reading of the digits.
  const morvex::testing::CommaDecimalLocale comma;
  ASSERT_TRUE(comma.active()) << "de_DE.UTF-8 could not be made (scripts/install-deps.sh installs `locales`)";
  kestrow::properties::check(300, printedOrderHolds);
}

// A p just below a level printed at its three decimals reads at the level
// ("0.050" for 0.049957) and stood beside "significant"; at six decimals
// 0.0499996 still read "0.050000" and was left out as not significant. It
// takes the decimals that tell it from the level, however many, and is
// significant by its value. C's printf (Python's % alike):
//   "%.3f" % 0.049957    # "0.050"
//   "%.5f" % 0.049957    # "0.04996"
//   "%.6f" % 0.0499996   # "0.050000"
//   "%.7f" % 0.0499996   # "0.0499996"
//   "%.18f" % math.nextafter(0.05, 0)  # "0.049999999999999996"
//   "%.5f" % 0.009957    # "0.00996"
TEST(Comparisons, APNearALevelPrintsTheDigitsThatSayOnWhichSideItLies) {
  struct Case {
    double p;
    const char* printed;
    bool at_05;
    bool at_01;
  };
  const Case cases[] = {
      {0.0499, "0.0499", true, false},
      {0.049957, "0.04996", true, false},
      {0.04999999, "0.04999999", true, false},
      {0.0499996, "0.0499996", true, false},
      {std::nextafter(0.05, 0.0), "0.049999999999999996", true, false},
      {0.05, "0.050", false, false},
      {0.0500001, "0.050", false, false},
      {0.0495, "0.0495", true, false},
      {0.0494, "0.049", true, false},
      {0.0099, "0.0099", true, true},
      {0.009957, "0.00996", true, true},
      {0.00999999, "0.00999999", true, true},
      {0.01, "0.010", true, false},
      {0.0100001, "0.010", true, false},
      {0.0004, "< 0.001", true, true},
      {0.2, "0.200", false, false},
      {1, "1.000", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.p);
    EXPECT_EQ(printed_p(c.p), c.printed);
    EXPECT_EQ(significant(c.p), c.at_05);
    EXPECT_EQ(significant(c.p, 0.01), c.at_01);
  }
  EXPECT_EQ(printed_p(std::nan("")), "NA");
  EXPECT_FALSE(significant(std::nan("")));
  EXPECT_EQ(p_clause(0.049957), "p = 0.04996");
}

// The q printing asked for more decimals than a count of its digits holds
// (19 and more) printed its value, not a count that overflowed.
TEST(Comparisons, AnyNumberOfDecimalsPrints) {
  for (const int decimals : {18, 19, 30}) {
    SCOPED_TRACE(decimals);
    const Printing printing{decimals, 2};
    EXPECT_EQ(printed_decimals(0.0035, printing), decimals);
    EXPECT_EQ(printed(0.5, printing), printed_fixed(0.5, decimals));
    EXPECT_EQ(printed(0.0035, printing).substr(0, 8), "0.003500");
  }
}

// A p taken times the candidates tried, as the worker's captions and the
// report's sentences both write it.
TEST(Comparisons, APCountedForItsCandidatesReadsCappedAtOne) {
  EXPECT_EQ(counted_p_clause(1, 15), "p \u00d7 15 \u2265 1");
  EXPECT_EQ(counted_p_clause(0.018, 5), "p \u00d7 5 = 0.018");
  EXPECT_EQ(counted_p_clause(0.0002, 5), "p \u00d7 5 < 0.001");
  EXPECT_EQ(counted_p_clause(0.4, 1), "p = 0.400");
  EXPECT_EQ(printed_counted_p(1, 2), "\u2265 1");
  EXPECT_EQ(printed_counted_p(1, 1), "1.000");
  EXPECT_FALSE(counted_p_capped(0.99, 3));
}

// p values at random distances from each level, from a hair to 30 % either
// side, and anywhere in (0, 1): a p counts as significant exactly where its
// printing reads below the level, and that is where its value is.
KESTROW_PROPERTY(ComparisonsProperty, APIsSignificantExactlyWhereItsPrintingReadsBelowTheLevel, 1000, ()) {
  const double alpha = *rc::gen::element(kAlpha, 0.01);
  double p = 0;
  if (*rc::gen::inRange(0, 4) == 0) {
    p = *rc::gen::inRange(1, 1000000) / 1e6;
  } else {
    const double level = *rc::gen::element(0.05, 0.01);
    const double offset = *rc::gen::inRange(-30, 31) * std::pow(10.0, *rc::gen::inRange(-12, -1));
    p = level * (1.0 + offset);
    for (int u = *rc::gen::inRange(-3, 4); u != 0; u += u > 0 ? -1 : 1) p = std::nextafter(p, u > 0 ? 1.0 : 0.0);
  }
  const std::string text = printed_p(p);
  const bool readsBelow = text.starts_with("< ") ? std::stod(text.substr(2)) <= alpha : std::stod(text) < alpha;
  RC_ASSERT(significant(p, alpha) == readsBelow);
  if (significant(p, alpha)) RC_ASSERT(p < alpha);
  // However near the level, a p below it by its value reads below it.
  RC_ASSERT(significant(p, alpha) == (p < alpha));
}

}  // namespace
}  // namespace morvex::cmp
