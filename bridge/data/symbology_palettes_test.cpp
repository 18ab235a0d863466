// Class and category colours, their failures in both languages, and the
// default palette of a field. Colours are RColorBrewer's:
//   library(RColorBrewer); brewer.pal(8, "Set2"); brewer.pal(3, "Blues")

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "charts/chart_palette.h"
#include "data/symbology.h"
#include "property.h"

namespace kestrow::data {
namespace {

std::string hex(const RGB& c) {
  const auto b = c.bytes();
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", b[0], b[1], b[2]);
  return buf;
}

std::vector<std::string> hexes(const std::vector<RGB>& colors) {
  std::vector<std::string> out;
  for (const auto& c : colors) out.push_back(hex(c));
  return out;
}

const std::vector<std::string> kSet2 = {"#66C2A5", "#FC8D62", "#8DA0CB", "#E78AC3",
                                        "#A6D854", "#FFD92F", "#E5C494", "#B3B3B3"};

template <typename F>
Symbology::Failure failureOf(F f) {
  try {
    f();
  } catch (const Symbology::Failure& e) {
    return e;
  }
  ADD_FAILURE() << "no failure";
  return Symbology::Failure(toolkit::LocalizedText());
}

TEST(SymbologyPalettesTest, ClassColors) {
  EXPECT_EQ(hexes(Symbology::classColors("Set2", 8, false)), kSet2);
  // One and two classes take the first colours of the three-class list.
  EXPECT_EQ(hexes(Symbology::classColors("Blues", 2, false)), (std::vector<std::string>{"#DEEBF7", "#9ECAE1"}));
  EXPECT_EQ(hexes(Symbology::classColors("Blues", 2, true)), (std::vector<std::string>{"#9ECAE1", "#DEEBF7"}));
  EXPECT_EQ(hexes(Symbology::classColors("Blues", 1, false)), (std::vector<std::string>{"#DEEBF7"}));
  EXPECT_EQ(Symbology::classColors("Blues", 9, false).size(), 9u);
}

TEST(SymbologyPalettesTest, CategoriesRepeatAShortPalette) {
  const auto twelve = Symbology::categoryColors("Set2", 12, false);
  std::vector<std::string> expected = kSet2;
  expected.insert(expected.end(), kSet2.begin(), kSet2.begin() + 4);
  EXPECT_EQ(hexes(twelve.colors), expected);
  ASSERT_TRUE(twelve.note);
  EXPECT_EQ(twelve.note->id(), "datakit.symbology.colours_repeat_values_colours.4280da");
  EXPECT_EQ(twelve.note->en(), "There are 12 values but only 8 colours, so the map repeats its colours.");
  EXPECT_EQ(twelve.note->zh(), "共有 12 个值，但只有 8 种颜色，因此地图上的颜色会重复使用。");

  const auto three = Symbology::categoryColors("Set2", 3, true);
  EXPECT_EQ(hexes(three.colors), (std::vector<std::string>{"#8DA0CB", "#FC8D62", "#66C2A5"}));
  EXPECT_FALSE(three.note);
}

TEST(SymbologyPalettesTest, FailuresInBothLanguages) {
  const auto tooMany = failureOf([] { Symbology::classColors("Blues", 10, false); });
  EXPECT_EQ(tooMany.message().id(), "datakit.symbology.has_at_most_colours_choose.c47f3e");
  EXPECT_EQ(tooMany.message().en(),
            "The palette “Blues” has at most 9 colours, too few for 10 classes. Choose fewer classes or another palette.");
  EXPECT_EQ(tooMany.message().zh(), "调色板“Blues”最多只有 9 种颜色，不足以显示 10 个类别。请减少类别数或换用其他调色板。");
  EXPECT_STREQ(tooMany.what(), tooMany.message().en().c_str());

  // Names are case-sensitive; categories fail the same way as classes.
  for (const auto& f : std::vector<std::function<void()>>{[] { Symbology::classColors("set2", 3, false); },
                                                          [] { Symbology::categoryColors("set2", 30, false); }}) {
    const auto unknown = failureOf(f);
    EXPECT_EQ(unknown.message().id(), "datakit.symbology.unknown_palette.585689");
    EXPECT_EQ(unknown.message().en(), "There is no palette named “set2”. Choose one of the listed palettes.");
    EXPECT_EQ(unknown.message().zh(), "没有名为“set2”的调色板。请从列出的调色板中选择一个。");
  }
}

TEST(SymbologyPalettesTest, DefaultPalette) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(Symbology::defaultPalette(std::nullopt, 8), "Set2");
  EXPECT_EQ(Symbology::defaultPalette(std::nullopt, 9), "Paired");
  EXPECT_EQ(Symbology::defaultPalette(std::vector<double>{-1, 3}, 0), "RdBu");
  EXPECT_EQ(Symbology::defaultPalette(std::vector<double>{0, 3}, 0), "YlGnBu");
  EXPECT_EQ(Symbology::defaultPalette(std::vector<double>{-1, 0, kNaN}, 0), "YlGnBu");
  EXPECT_EQ(Symbology::defaultPalette(std::vector<double>{kNaN}, 0), "YlGnBu");
  EXPECT_EQ(Symbology::defaultPalette(std::vector<double>{}, 0), "YlGnBu");
}


// A field is drawn diverging only where each side of its midpoint holds a
// real share of its values: 0.8 % below zero (minimum -0.72) is a slip of
// the data, not a second arm.
TEST(SymbologyPalettesTest, DivergingNeedsARealShareOnBothSides) {
  std::vector<double> slip(1000);
  for (std::size_t i = 0; i < slip.size(); ++i) slip[i] = 0.01 * static_cast<double>(i);
  for (std::size_t i = 0; i < 8; ++i) slip[i] = -0.72 + 0.05 * static_cast<double>(i);
  EXPECT_FALSE(Symbology::diverges(slip, 0));
  EXPECT_EQ(Symbology::defaultPalette(slip, 0), "YlGnBu");
  EXPECT_EQ(Symbology::suitedPalette("RdBu", slip, 0), "YlGnBu");
  for (std::size_t i = 0; i < 100; ++i) slip[i] = -1.0 - static_cast<double>(i);
  EXPECT_TRUE(Symbology::diverges(slip, 0));
  EXPECT_EQ(Symbology::suitedPalette("RdBu", slip, 0), "RdBu");
  // Around another midpoint; a sequential palette is kept whatever the values.
  EXPECT_TRUE(Symbology::diverges({1, 2, 3, 4}, 2.5));
  EXPECT_EQ(Symbology::suitedPalette("Blues", {-5, 5}, 0), "Blues");
}

// The neutral class stands at the midpoint: RdBu over classes of -2..6 in
// steps of 2 gives the class (0, 2] the first blue beyond white, the class
// [-2, 0] the first red: white belongs to no class, the midpoint is a break.
// With a class holding 0 that class is white; the arms are as long as the
// longer side, so a class as far from 0 is as deep on either side.
TEST(SymbologyPalettesTest, TheNeutralClassHoldsTheMidpoint) {
  // brewer.pal(6, "RdBu"); brewer.pal(5, "RdBu")
  const std::vector<std::string> six = {"#B2182B", "#EF8A62", "#FDDBC7", "#D1E5F0", "#67A9CF", "#2166AC"};
  const std::vector<std::string> five = {"#CA0020", "#F4A582", "#F7F7F7", "#92C5DE", "#0571B0"};
  EXPECT_EQ(hexes(Symbology::graduatedColors("RdBu", {-2, 0, 2, 4, 6}, 0, false)),
            (std::vector<std::string>{six[2], six[3], six[4], six[5]}));
  EXPECT_EQ(hexes(Symbology::graduatedColors("RdBu", {-3, -1, 1, 3, 5}, 0, false)),
            (std::vector<std::string>{five[1], five[2], five[3], five[4]}));
  // The instance: equal classes of 0.8 % below zero put white at (2.31, 4.04].
  EXPECT_EQ(hex(Symbology::graduatedColors("RdBu", {-0.72, 0.61, 2.31, 4.04, 5.4, 7}, 0, false)[0]), "#F7F7F7");
  // A sequential palette keeps its class colours.
  EXPECT_EQ(hexes(Symbology::graduatedColors("Blues", {0, 1, 2}, 0, false)),
            hexes(Symbology::classColors("Blues", 2, false)));
}

// RdBu's white middle.
bool neutral(const RGB& c) { return hex(c) == "#F7F7F7"; }

// Over fields of every share below the midpoint and every kind: a diverging
// palette only with a real share on both sides, never for a field that
// cannot go below 0 (q, p); its neutral colour only for the class holding
// the midpoint, and the class colours darken away from it on both arms.
KESTROW_PROPERTY(SymbologyPalettesTest, APaletteFollowsTheField, 200,
                 (unsigned sizeSeed, unsigned belowSeed, bool share, unsigned classSeed, int midSeed)) {
  const std::size_t n = 1 + sizeSeed % 2000;
  const bool shares = share;  // q and p: shares from 0 to 1
  const std::size_t below = shares ? 0 : belowSeed % (n + 1);
  std::vector<double> values(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i + 1) / static_cast<double>(n + 1);
    values[i] = shares ? t : i < below ? -10 * t - 0.01 : 10 * t;
  }
  const std::string palette = Symbology::defaultPalette(values, 0);
  const bool both = below > 0 && below < n &&
                    static_cast<double>(std::min(below, n - below)) >= Symbology::divergingShare * static_cast<double>(n);
  RC_ASSERT((palette == "RdBu") == both);
  for (const std::string asked : {"RdBu", "RdYlBu", "PuOr", "Blues"}) {
    const std::string suited = Symbology::suitedPalette(asked, values, 0);
    const bool diverging = charts::ChartPalette::category(suited) == charts::BrewerPalette::Category::diverging;
    RC_ASSERT(!diverging || both);
    RC_ASSERT(!(shares && diverging));
  }
  // Classes between sorted breaks around a midpoint of any place.
  const std::size_t classes = 1 + classSeed % 12;
  const double m = static_cast<double>(midSeed % 50) / 5.0;
  std::vector<double> breaks;
  for (std::size_t k = 0; k <= classes; ++k) breaks.push_back(static_cast<double>(k) - static_cast<double>(classes) / 2);
  const auto colors = Symbology::graduatedColors("RdBu", breaks, m, false);
  RC_ASSERT(colors.size() == classes);
  for (std::size_t k = 0; k < classes; ++k) {
    const bool holds = breaks[k] < m && m < breaks[k + 1];
    RC_ASSERT(neutral(colors[k]) == holds);
    // Lightness falls away from the midpoint on either side.
    const double l = colors[k].lab()[0];
    if (k + 1 < classes && breaks[k + 2] <= m) RC_ASSERT(l <= colors[k + 1].lab()[0] + 1e-9);
    if (k > 0 && breaks[k - 1] >= m) RC_ASSERT(l <= colors[k - 1].lab()[0] + 1e-9);
  }
}

}  // namespace
}  // namespace kestrow::data
