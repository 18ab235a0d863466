// Palettes and colours: class colours, L*a*b* ramps, hex parsing and the greys.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "charts/chart_palette.h"

namespace kestrow::charts {
namespace {

using V = std::vector<std::string>;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(ChartPaletteTest, RampsAndClassColours) {
  struct Ramp {
    const char* name;
    double t;
    bool reverse;
    const char* colour;
  };
  // Nine greys put a stop at every eighth: 0.0625 falls halfway between the first two and is
  // mixed, while 0.25 reversed is 0.75, exactly the seventh. Non-finite positions start at 0, and
  // the lower-case name is unknown.
  const Ramp ramps[] = {
      {"Greys", 0.0625, false, "#F7F7F7"}, {"Greys", 0.5, false, "#969696"}, {"Greys", 0.25, true, "#525252"},
      {"Greys", 1, false, "#000000"},      {"Greys", 1, true, "#FFFFFF"},    {"Greys", nan, false, "#FFFFFF"},
      {"Greys", -1, false, "#FFFFFF"},     {"Greys", inf, false, "#FFFFFF"}, {"Greys", nan, true, "#000000"},
      {"Greys", 7, false, "#000000"},      {"NoSuch", 0.5, false, "#000000"}, {"greys", 0.5, false, "#000000"},
  };
  for (const auto& r : ramps) EXPECT_EQ(ChartPalette::ramp(r.name, r.t, r.reverse), r.colour) << r.name << " " << r.t;

  // Ten exceeds the nine stored classes, so this list is sampled from the ramp; its inner colours
  // pin the L*a*b* mixing.
  EXPECT_EQ(ChartPalette::classColors("Blues", 10, false),
            (V{"#F7FBFF", "#E1EDF8", "#CBDFF1", "#ACD0E6", "#83BADB", "#5AA1CF", "#3987C0", "#1D6AAF", "#084D96",
               "#08306B"}));
  EXPECT_EQ(ChartPalette::classColors("Set2", 2, false), (V{"#66C2A5", "#FC8D62"}));
  EXPECT_EQ(ChartPalette::classColors("Set2", 2, true), (V{"#FC8D62", "#66C2A5"}));
  // One colour reversed is still the first of the scheme, which shows that the list is cut before
  // it is turned.
  EXPECT_EQ(ChartPalette::classColors("Set2", 1, true), (V{"#66C2A5"}));
  EXPECT_TRUE(ChartPalette::classColors("Set2", 0, false).empty());
  EXPECT_TRUE(ChartPalette::classColors("Set2", -5, false).empty());
  EXPECT_TRUE(ChartPalette::classColors("NoSuch", 3, false).empty());
  // A request below three is raised to 3, and one above the largest list is lowered to it.
  EXPECT_EQ(ChartPalette::colors("Blues", 1).size(), 3u);
  EXPECT_EQ(ChartPalette::colors("Blues", 20).size(), 9u);
  EXPECT_TRUE(ChartPalette::colors("NoSuch", 3).empty());
  EXPECT_EQ(ChartPalette::maxClasses("RdBu"), 11);
  EXPECT_EQ(ChartPalette::maxClasses("Paired"), 12);
  EXPECT_EQ(ChartPalette::maxClasses("Greys"), 9);
  EXPECT_EQ(ChartPalette::maxClasses("greys"), 0);
  EXPECT_EQ(ChartPalette::category("Set2"), BrewerPalette::Category::qualitative);
  EXPECT_FALSE(ChartPalette::category("set2"));
  EXPECT_TRUE(ChartPalette::exists("YlOrRd"));
  // Pins the size and first entry of the scheme table, so adding or reordering schemes means
  // changing these two lines.
  EXPECT_EQ(ChartPalette::names().size(), 35u);
  EXPECT_EQ(ChartPalette::names().front(), "BrBG");
  // Sampled lists begin and end on the largest list's ends.
  const V twenty = ChartPalette::classColors("RdBu", 20, false);
  // Positions 0 and 1 return stored colours, so the ends can be compared as exact text.
  EXPECT_EQ(twenty.front(), ChartPalette::colors("RdBu", 11).front());
  EXPECT_EQ(twenty.back(), ChartPalette::colors("RdBu", 11).back());
}

TEST(ChartPaletteTest, HexTexts) {
  // Short texts are numbers, so "#fff" is 000FFF and not white. A ninth significant digit makes
  // the text black, whereas eight digits only lose their top byte.
  const std::pair<const char*, const char*> cases[] = {
      {"#00ff80", "#00FF80"}, {"00FF80", "#00FF80"}, {"##00FF80##", "#00FF80"}, {"#fff", "#000FFF"},
      {"", "#000000"},        {"red", "#000000"},    {" #FFFFFF", "#000000"},   {"+ff", "#0000FF"},
      {"-ff", "#000000"},     {"-0", "#000000"},     {"1FFFFFFFF", "#000000"},  {"FF123456", "#123456"},
      {"#", "#000000"},       {"12 34", "#000000"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(RGB::fromHex(in).hex(), out) << in;
  // Exact comparison of doubles works because fromHex performs the same division by 255.
  EXPECT_EQ(RGB::fromHex("#00ff80"), RGB(0, 1, 128.0 / 255));
  // 1.2 is held at 255, -0.1 at 0, and 0.5 * 255 + 0.5 is 128, written 80.
  EXPECT_EQ(RGB(1.2, -0.1, 0.5).hex(), "#FF0080");
  EXPECT_EQ(RGB(nan, 1, nan).hex(), "#00FF00");
}

TEST(ChartPaletteTest, LabBothWays) {
  const auto red = RGB::fromHex("#FF0000").lab();
  EXPECT_NEAR(red[0], 53.2408, 1e-4);
  EXPECT_NEAR(red[1], 80.0925, 1e-4);
  EXPECT_NEAR(red[2], 67.2032, 1e-4);
  // Black can be compared exactly: its three f values are identical, so a* and b* are differences
  // of equal numbers.
  EXPECT_EQ(RGB(0, 0, 0).lab(), (std::array<double, 3>{0, 0, 0}));
  const auto white = RGB(1, 1, 1).lab();
  EXPECT_NEAR(white[0], 100, 1e-5);
  EXPECT_NEAR(white[1], 0, 1e-4);
  EXPECT_NEAR(white[2], 0, 1e-4);
  EXPECT_EQ(RGB::fromLab({50, 0, 0}).hex(), "#777777");
  // Out of gamut stays unclamped until written.
  const RGB vivid = RGB::fromLab({50, 120, 0});
  EXPECT_GT(vivid.r, 1);
  EXPECT_LT(vivid.g, 0);
  std::size_t n = 0;
  for (const auto& p : brewerPalettes()) {
    for (const auto& [k, list] : p.classes) {
      for (const auto& c : list) {
        // Each stored colour must survive the trip to L*a*b* and back to the byte, which holds
        // while a channel's error stays below half a step, about 0.002.
        EXPECT_EQ(RGB::fromLab(RGB::fromHex(c).lab()).hex(), c);
        ++n;
      }
    }
  }
  // The count keeps the loop from passing on an empty or shortened table.
  EXPECT_EQ(n, 1689u);
}

TEST(ConcurrencyInkTest, GreysFirstUsedOnEightThreads) {
  std::vector<const std::vector<std::string>*> seen(8);
  std::vector<std::thread> threads;
  // Each thread writes only its own element of a vector sized beforehand, so no lock is needed; i
  // is captured by value because the loop changes it.
  for (std::size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&seen, i] { seen[i] = &Ink::greys(); });
  for (auto& t : threads) t.join();
  // Compares addresses, not contents: all threads must have received the one shared list.
  for (const auto* s : seen) EXPECT_EQ(s, seen[0]);
  // Asserted rather than expected, so that front and back are not called on an empty list.
  ASSERT_EQ(seen[0]->size(), 9u);
  EXPECT_EQ(seen[0]->front(), "#FFFFFF");
  EXPECT_EQ(seen[0]->back(), "#000000");
}

}  // namespace
}  // namespace kestrow::charts
