// Class and category colours, their failures in both languages, and the
// default palette of a field. Colours are RColorBrewer's:
//   library(RColorBrewer); brewer.pal(8, "Set2"); brewer.pal(3, "Blues")

#include <array>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/symbology.h"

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
  EXPECT_EQ(twelve.note->en(), "There are 12 values but only 8 colours, so the colours repeat.");
  EXPECT_EQ(twelve.note->zh(), "共有 12 个值，但只有 8 种颜色，因此颜色会重复使用。");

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

}  // namespace
}  // namespace kestrow::data
