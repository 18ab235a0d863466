// Scales, ticks, tick labels, shortened texts, placement and map cells.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "charts/drawing.h"
#include "charts/map_cell.h"
#include "core/locale_testing.h"
#include "property.h"
#include "toolkit/unicode.h"

namespace kestrow::charts {
namespace {

using Values = std::vector<double>;
using Strings = std::vector<std::string>;
// Only an input in these tests: NaN is unequal to itself, so an expected value holding it could
// not match under EXPECT_EQ.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Leaves the first argument empty and sets at most the scale, so a test's own assignments are the
// only other settings in play.
Axis axis(std::optional<Axis::Scale> scale = std::nullopt) { return Axis(std::nullopt, scale); }

TEST(DrawingScalesTest, LinearScales) {
  Axis zeroAxis = axis();
  zeroAxis.zero = true;
  Axis limits = axis();
  limits.min = 0;
  limits.max = 50;
  Axis logLimits = axis(Axis::Scale::log10);
  // Neither end is above 0, with 0 itself as the edge case, so a log scale can use neither and the
  // range must come from the values 1 to 100.
  logLimits.min = -5;
  logLimits.max = 0;
  Axis logZero = axis(Axis::Scale::log10);
  logZero.zero = true;
  struct Case {
    const char* name;
    Values values;
    std::optional<Axis> axis;
    // Passed on as the third and fourth arguments of linearScale: the caller's own request for
    // zero, apart from the axis' zero field, and the 4 % margin.
    bool zero, pad;
    double lo, hi;
    bool log;
  };
  const double big = std::numeric_limits<double>::max();
  // Padding adds 4 % of the span at each end: {2, 10} with zero asked spans 0 to 10, so hi is 10.4
  // while lo is held at 0. A single value is first widened by a tenth of itself, 5 to 4.5..5.5 and
  // then 4.46..5.54, and zeros are widened by 1. On a log scale the margin is taken in exponents:
  // 0..2 becomes -0.08..2.08. Limits from the axis are not padded.
  const std::vector<Case> cases = {
      {"no values", {}, std::nullopt, false, true, -0.04, 1.04, false},
      {"one value twice", {5, 5}, std::nullopt, false, true, 4.46, 5.54, false},
      {"zero asked", {2, 10}, std::nullopt, true, true, 0, 10.4, false},
      {"the axis' zero does not keep lo", {2, 10}, zeroAxis, false, true, -0.4, 10.4, false},
      {"zeros", {0, 0}, std::nullopt, false, true, -1.08, 1.08, false},
      {"non-finite values skipped", {nan, inf, 3, -inf, 1}, std::nullopt, false, false, 1, 3, false},
      {"limits", {-100, 300}, limits, false, true, 0, 50, false},
      {"log, padded", {1, 100, 0, -3}, axis(Axis::Scale::log10), false, true, std::pow(10.0, -0.08),
       std::pow(10.0, 2.08), true},
      {"log ignores the zero request", {1, 100}, logZero, true, false, 1, 100, true},
      {"log without a positive value", {0, -1}, axis(Axis::Scale::log10), false, false, 1, 10, true},
      {"log ignores limits not above 0", {1, 100}, logLimits, false, false, 1, 100, true},
      {"overflowing span", {-big, big}, std::nullopt, false, true, -big, big, false},
      {"one value near the top", {big, big}, std::nullopt, false, false, big - 0.1 * big, big, false},
  };
  for (const Case& c : cases) {
    const Scale s = Drawing::linearScale(c.values, c.axis, c.zero, c.pad);
    // Fatal, because the lines below dereference asLinear().
    ASSERT_TRUE(s.asLinear()) << c.name;
    // The tolerance is relative for large ends; the added 1e-15 keeps it above nothing where the
    // expected end is 0.
    EXPECT_NEAR(s.asLinear()->lo, c.lo, std::fabs(c.lo) * 1e-14 + 1e-15) << c.name;
    EXPECT_NEAR(s.asLinear()->hi, c.hi, std::fabs(c.hi) * 1e-14 + 1e-15) << c.name;
    EXPECT_EQ(s.asLinear()->log, c.log) << c.name;
    // Ends must stay finite even where hi - lo does not: from -big to big the span is twice the
    // largest double.
    EXPECT_TRUE(std::isfinite(s.asLinear()->lo) && std::isfinite(s.asLinear()->hi)) << c.name;
  }
}

// Order and count are kept, so comparing the whole list also catches a missing or extra tick.
Strings labelsOf(const std::vector<Drawing::Tick>& ticks) {
  Strings out;
  for (const auto& t : ticks) out.push_back(t.label);
  return out;
}
Values valuesOf(const std::vector<Drawing::Tick>& ticks) {
  Values out;
  for (const auto& t : ticks) out.push_back(t.value);
  return out;
}

TEST(DrawingScalesTest, TicksAndLabels) {
  auto t = Drawing::ticks(Scale::linear(-0.04, 1.04), std::nullopt);
  // pretty's values are multiples of its unit: 3 × 0.2 is 0.6000000000000001, as in R.
  const Values tenths{0, 0.2, 0.4, 0.6, 0.8, 1};
  // Checked fatally first, since the loop indexes the ticks by the length of tenths.
  ASSERT_EQ(valuesOf(t).size(), tenths.size());
  for (std::size_t i = 0; i < tenths.size(); ++i) EXPECT_NEAR(valuesOf(t)[i], tenths[i], 1e-15);
  // Labels share one number of decimals: 0.2 needs one, so 0 and 1 are written with one too.
  EXPECT_EQ(labelsOf(t), (Strings{"0.0", "0.2", "0.4", "0.6", "0.8", "1.0"}));
  EXPECT_TRUE(Drawing::ticks(Scale::band({"a"}), std::nullopt).empty());

  // The shorter form wins: 2000000 takes seven characters and 2e+06 five, and the choice is made
  // for the whole set, so 0 turns into 0e+00.
  EXPECT_EQ(Drawing::tickLabels(Values{0, 2000000, 4000000, 6000000}), (Strings{"0e+00", "2e+06", "4e+06", "6e+06"}));
  // Here the plain form wins, as 0.0025 has six characters and 2.5e-03 seven.
  EXPECT_EQ(Drawing::tickLabels(Values{0, 2.5e-3, 5e-3}), (Strings{"0.0000", "0.0025", "0.0050"}));
  // Short texts already in exponent form are the plain labels; a tie keeps them.
  EXPECT_EQ(Drawing::tickLabels(Values{0, 1e-5, 2e-5}), (Strings{"0", "1e\u221205", "2e\u221205"}));
  EXPECT_EQ(Drawing::tickLabels(Values{0, 1.5e10, 3e10}), (Strings{"0.0e+00", "1.5e+10", "3.0e+10"}));
  // The minus is U+2212, not the ASCII hyphen, so a text comparison must use the escape.
  EXPECT_EQ(Drawing::tickLabels(Values{-5, 0, 5}), (Strings{"\u22125", "0", "5"}));
  EXPECT_EQ(Drawing::tickLabels(Values{1e300, 2e300}), (Strings{"1e+300", "2e+300"}));

  t = Drawing::ticks(Scale::linear(1, 1000, true), std::nullopt);
  EXPECT_EQ(valuesOf(t), (Values{1, 10, 100, 1000}));
  EXPECT_EQ(labelsOf(t), (Strings{"1", "10", "100", "1000"}));
  // No power of ten lies between 2 and 8, so the ends of the scale serve as ticks.
  EXPECT_EQ(labelsOf(Drawing::ticks(Scale::linear(2, 8, true), std::nullopt)), (Strings{"2", "8"}));
  // A log scale cannot start at 0; the result is an empty list rather than an infinite tick.
  EXPECT_TRUE(Drawing::ticks(Scale::linear(0, 8, true), std::nullopt).empty());

  Axis b = axis();
  b.breaks = Values{0, 5, 10, 15};
  // The break at 15 lies past the scale's end at 12 and is dropped.
  EXPECT_EQ(valuesOf(Drawing::ticks(Scale::linear(0, 12), b)), (Values{0, 5, 10}));
  b.labels = Strings{"low", "mid", "high", "max"};
  // Labels pair with breaks by position, so "max" goes away together with 15.
  EXPECT_EQ(labelsOf(Drawing::ticks(Scale::linear(0, 12), b)), (Strings{"low", "mid", "high"}));
  // An axis built in code with fewer labels than breaks: the rest take computed labels.
  b.labels = Strings{"low"};
  EXPECT_EQ(labelsOf(Drawing::ticks(Scale::linear(0, 12), b)), (Strings{"low", "5", "10"}));
  b.labels = std::nullopt;
  b.breaks = Values{1, 10, 100};
  EXPECT_EQ(labelsOf(Drawing::ticks(Scale::linear(1, 100, true), b)), (Strings{"1", "10", "100"}));
}

// Limits whose span overflows a double, given as data (padded to the largest
// double) or as the axis' limits: round, finite ticks through 0.
TEST(DrawingScalesTest, ExtremeLimitsGivePrettyFiniteTicks) {
  const Values data{-1.5e308, 1.7e308};
  Axis limits = axis();
  limits.min = -1.5e308;
  limits.max = 1.7e308;
  // The first scale comes from the data with padding, the second from the axis' limits. In both
  // the span, at least 3.2e308, is more than a double can hold.
  for (const Scale& scale : {Drawing::linearScale(data, std::nullopt, false, true),
                             Drawing::linearScale(data, limits, false, true)}) {
    const auto t = Drawing::ticks(scale, std::nullopt);
    // The step is 1e308; the next multiples, ±2e308, are not representable, so three ticks remain.
    EXPECT_EQ(valuesOf(t), (Values{-1e308, 0, 1e308}));
    EXPECT_EQ(labelsOf(t), (Strings{"\u22121e+308", "0", "1e+308"}));
  }
}

TEST(DrawingScalesTest, TickLabelsIgnoreTheHostLocale) {
  const morvex::testing::CommaDecimalLocale comma;
  // Fatal, because without a comma locale in force the checks below would pass without showing
  // anything.
  ASSERT_TRUE(comma.active()) << "de_DE.UTF-8 could not be made (scripts/install-deps.sh installs `locales`)";
  EXPECT_EQ(Drawing::tickLabels(Values{0, 1.5e10, 3e10}), (Strings{"0.0e+00", "1.5e+10", "3.0e+10"}));
  // Index 1 is the tick at 0.2, which a locale-dependent formatter would write as "0,2".
  EXPECT_EQ(labelsOf(Drawing::ticks(Scale::linear(-0.04, 1.04), std::nullopt))[1], "0.2");
}

// The cut as the rule states it, one character at a time.
std::string shortenedByHand(const std::string& text, double room, double size) {
  // Texts of up to 20 characters are returned whole whatever the room, so the count is tested
  // before the width.
  if (toolkit::characterCount(text) <= 20 || TextMetrics::reach(text, size) <= room) return text;
  auto clusters = toolkit::graphemeClusters(text);
  std::string kept = text;
  // The empty check ends the loop when even the ellipsis is wider than the room; the ellipsis is
  // then returned alone.
  while (!clusters.empty() && TextMetrics::reach(kept + "\u2026", size) > room) {
    clusters.pop_back();
    // The clusters point into text, so the end of the last one kept marks the end of the prefix to
    // copy. The text must outlive them.
    kept = clusters.empty() ? "" : std::string(text.data(), clusters.back().data() + clusters.back().size());
  }
  return kept + "\u2026";
}

TEST(DrawingScalesTest, Shortening) {
  const std::string twenty(20, 'w');
  EXPECT_EQ(Drawing::shortened(twenty, 0, 8), twenty);
  EXPECT_EQ(Drawing::shortened(std::string(30, 'w'), 0, 8), "\u2026");
  std::string cjk, marks;
  for (int i = 0; i < 21; ++i) cjk += "\u4E2D";
  for (int i = 0; i < 25; ++i) marks += "e\u0301";
  // Each mark is two code points but one character: 25 are counted, not 50.
  EXPECT_EQ(toolkit::characterCount(marks), 25u);
  // 21 and 25 characters: over 20 and cut by whole characters, never inside one.
  for (const std::string& text : {cjk, marks, std::string("Mean annual precipitation of the basin")}) {
    // Room 0 forces the ellipsis alone, and the larger rooms leave more of the text standing.
    for (double room : {0.0, 30.0, 61.0, 100.0, 1000.0}) {
      EXPECT_EQ(Drawing::shortened(text, room, 8), shortenedByHand(text, room, 8)) << text << " " << room;
    }
  }
  const std::string cut = Drawing::shortened(marks, 40, 8);
  // An accented e takes three bytes, so any remainder after removing the ellipsis would mean a cut
  // between letter and accent.
  EXPECT_EQ((cut.size() - std::string("\u2026").size()) % std::string("e\u0301").size(), 0u);
  EXPECT_EQ(Drawing::shortened(std::string("Mean annual precipitation"), 1000, 8), "Mean annual precipitation");
}

TEST(DrawingScalesTest, Placement) {
  // With lo equal to hi there is no span to divide by, so any value lands midway: (10 + 30) / 2.
  EXPECT_EQ((Placed{Scale::linear(3, 3), 10, 30}.pos(99)), 20);
  EXPECT_DOUBLE_EQ((Placed{Scale::linear(1, 100, true), 0, 200}.pos(10)), 100);
  EXPECT_EQ((Placed{Scale::band({}), 0, 10}.pos(0)), 5);
  // Two bands share 10 units; the second runs from 5 to 10 and its centre is 7.5.
  EXPECT_EQ((Placed{Scale::band({"a", "b"}), 0, 10}.center(1)), 7.5);
  const double big = std::numeric_limits<double>::max();
  EXPECT_DOUBLE_EQ((Placed{Scale::linear(-big, big), 0, 100}.pos(0)), 50);
  // A vertical axis puts lo at the bottom.
  EXPECT_EQ((Placed{Scale::linear(0, 10), 100, 0}.pos(10)), 0);
}

TEST(DrawingScalesTest, MapCells) {
  struct Case {
    Values values;
    std::optional<double> spacing;
  };
  // The spacing is the smallest step between distinct finite values: order, repeats and the gap
  // from 10 to 30 do not change it, and 20 + 1e-9 counts as 20. With fewer than two distinct
  // values there is none.
  const std::vector<Case> cases = {
      {{0, 10, 20, 30}, 10},          {{30, 0, 10, 10, 20}, 10}, {{0, 10, 30, 40}, 10},
      {{0, 10, 20, 20 + 1e-9}, 10},   {{5, 5}, std::nullopt},    {{}, std::nullopt},
      {{nan, inf, -inf}, std::nullopt}, {{1, nan, 3}, 2},
  };
  for (const Case& c : cases) EXPECT_EQ(MapCell::gridSpacing(c.values), c.spacing) << ::testing::PrintToString(c.values);
  using U = MapStyle::Units;
  EXPECT_NEAR(MapCell::degreeStretch(U::degrees, 60, 60), 0.5, 1e-15);
  // The cosine of 89 degrees is about 0.017, so the floor of 0.1 applies.
  EXPECT_EQ(MapCell::degreeStretch(U::degrees, 89, 89), 0.1);
  for (auto u : {std::optional(U::metres), std::optional(U::km), std::optional<U>()}) {
    EXPECT_EQ(MapCell::degreeStretch(u, 60, 60), 1);
  }
  // A latitude beyond the pole switches the stretch off instead of giving a cosine.
  EXPECT_EQ(MapCell::degreeStretch(U::degrees, -91, 0), 1);
  EXPECT_EQ(MapCell::height(10, 2), 10);
  EXPECT_EQ(MapCell::height(15, 2), 19);
  EXPECT_EQ(MapCell::aspect(100, 40), 0.4);
  // 5 / 100 is raised to 0.15 and, below, 300 / 100 is lowered to 1.5; a zero width gives 0.5
  // without a division.
  EXPECT_EQ(MapCell::aspect(100, 5), 0.15);
  EXPECT_EQ(MapCell::aspect(100, 300), 1.5);
  EXPECT_EQ(MapCell::aspect(0, 50), 0.5);
}


// A count has no half: an axis that counts (the bins of a histogram, a bar
// chart's counts) drew ticks at 0.5 and 1.5 for counts up to two. Over counts
// from none to millions, as bars and histograms scale them (zero in,
// padded), every tick is a whole number of nought or more, labelled as one,
// and the ticks reach from the least count to within a step of the largest.
KESTROW_PROPERTY(CountAxisProperty, EveryTickIsAWholeNumberAndTheTicksSpanTheCounts, 400, ()) {
  // Drawing the number of digits first gives small counts as good a chance as counts in the
  // millions. The upper bound of inRange is excluded, here and in the + 1 below.
  const int digits = *rc::gen::inRange(0, 8);
  std::int64_t top = 1;
  for (int d = 0; d < digits; ++d) top *= 10;
  const std::int64_t largest = *rc::gen::inRange<std::int64_t>(0, top + 1);
  const std::int64_t least = *rc::gen::inRange<std::int64_t>(0, largest + 1);
  // Both extremes go in first, so they are the true minimum and maximum even when no further
  // counts are generated.
  std::vector<double> counts{static_cast<double>(least), static_cast<double>(largest)};
  const auto more = *rc::gen::container<std::vector<std::int64_t>>(rc::gen::inRange<std::int64_t>(least, largest + 1));
  for (const std::int64_t c : more) counts.push_back(static_cast<double>(c));
  Axis counting = axis();
  counting.counts = true;
  const Scale scale = Drawing::linearScale(counts, counting, true, true);
  // The same counting axis must go to both calls: the scale alone does not show that half steps
  // are ruled out.
  const auto ticks = Drawing::ticks(scale, counting);
  // The step is read from the first two ticks further down, so fewer than two must stop the run
  // here.
  RC_ASSERT(ticks.size() >= 2u);
  for (const auto& t : ticks) {
    RC_ASSERT(t.value == std::floor(t.value));
    RC_ASSERT(t.value >= 0.0);
    RC_ASSERT(t.label.find('.') == std::string::npos);
  }
  for (std::size_t i = 1; i < ticks.size(); ++i) RC_ASSERT(ticks[i].value > ticks[i - 1].value);
  const double step = ticks[1].value - ticks[0].value;
  RC_ASSERT(ticks.front().value <= static_cast<double>(least));
  // The last tick may fall short of the largest count, but by less than one step.
  RC_ASSERT(ticks.back().value + step > static_cast<double>(largest));
}

// The cases the property found first, and an axis that does not count
// keeping its half steps.
TEST(DrawingScalesTest, ACountAxisTicksAtWholeNumbersOnly) {
  struct Case {
    Values counts;
    bool counts_;
    Values ticks;
  };
  // Zero is asked for in each case, so {3, 5} starts at 0. Two zero counts have no span of their
  // own, yet 0 and 1 are still drawn.
  const std::vector<Case> cases{
      {{1, 2}, true, {0, 1, 2}},
      {{0, 1}, true, {0, 1}},
      {{0, 0}, true, {0, 1}},
      {{3, 5}, true, {0, 1, 2, 3, 4, 5}},
      {{0, 40}, true, {0, 10, 20, 30, 40}},
      {{1, 2}, false, {0, 0.5, 1, 1.5, 2}},
  };
  for (const Case& c : cases) {
    Axis a = axis();
    if (c.counts_) a.counts = true;
    Values got;
    for (const auto& t : Drawing::ticks(Drawing::linearScale(c.counts, a, true, true), a)) got.push_back(t.value);
    // Whole numbers and halves are exact in binary, so these lists are compared exactly, unlike
    // the tenths further up.
    EXPECT_EQ(got, c.ticks) << c.counts.front() << ".." << c.counts.back() << " counts " << c.counts_;
  }
}

}  // namespace
}  // namespace kestrow::charts
