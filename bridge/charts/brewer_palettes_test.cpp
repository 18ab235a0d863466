// The palette table against ColorBrewer's published schemes.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "charts/brewer_palettes.h"

namespace kestrow::charts {
namespace {

using C = BrewerPalette::Category;

TEST(BrewerPalettesTest, ThirtyFiveSchemesInOrderWithKindsFlagsAndClassRanges) {
  struct Expected {
    const char* name;
    C category;
    bool colorblind;
    std::int64_t maxClasses;
  };
  // Compared with the table by index, so a scheme moved in either list fails the test.
  const Expected expected[] = {
      {"BrBG", C::diverging, true, 11},     {"PiYG", C::diverging, true, 11},    {"PRGn", C::diverging, true, 11},
      {"PuOr", C::diverging, true, 11},     {"RdBu", C::diverging, true, 11},    {"RdGy", C::diverging, false, 11},
      {"RdYlBu", C::diverging, true, 11},   {"RdYlGn", C::diverging, false, 11}, {"Spectral", C::diverging, false, 11},
      {"Accent", C::qualitative, false, 8}, {"Dark2", C::qualitative, true, 8},  {"Paired", C::qualitative, true, 12},
      {"Pastel1", C::qualitative, false, 9}, {"Pastel2", C::qualitative, false, 8}, {"Set1", C::qualitative, false, 9},
      {"Set2", C::qualitative, true, 8},    {"Set3", C::qualitative, false, 12}, {"Blues", C::sequential, true, 9},
      {"BuGn", C::sequential, true, 9},     {"BuPu", C::sequential, true, 9},    {"GnBu", C::sequential, true, 9},
      {"Greens", C::sequential, true, 9},   {"Greys", C::sequential, true, 9},   {"Oranges", C::sequential, true, 9},
      {"OrRd", C::sequential, true, 9},     {"PuBu", C::sequential, true, 9},    {"PuBuGn", C::sequential, true, 9},
      {"PuRd", C::sequential, true, 9},     {"Purples", C::sequential, true, 9}, {"RdPu", C::sequential, true, 9},
      {"Reds", C::sequential, true, 9},     {"YlGn", C::sequential, true, 9},    {"YlGnBu", C::sequential, true, 9},
      {"YlOrBr", C::sequential, true, 9},   {"YlOrRd", C::sequential, true, 9},
  };
  const auto& table = brewerPalettes();
  // Stops the test on a wrong size, because the loop uses the table's index to read expected.
  ASSERT_EQ(table.size(), 35u);
  std::size_t colours = 0;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const BrewerPalette& p = table[i];
    SCOPED_TRACE(p.name);
    EXPECT_EQ(p.name, expected[i].name);
    EXPECT_EQ(p.category, expected[i].category);
    EXPECT_EQ(p.colorblind, expected[i].colorblind);
    ASSERT_FALSE(p.classes.empty());
    EXPECT_EQ(p.classes.begin()->first, 3);
    EXPECT_EQ(p.classes.rbegin()->first, expected[i].maxClasses);
    // With the first key 3 and the last maxClasses, this size leaves no gap between them: for 11
    // the keys 3 to 11 are nine, which is 11 - 2.
    EXPECT_EQ(static_cast<std::int64_t>(p.classes.size()), expected[i].maxClasses - 2);
    for (const auto& [k, list] : p.classes) {
      EXPECT_EQ(static_cast<std::int64_t>(list.size()), k);
      for (const auto& c : list) {
        ++colours;
        // The length is asserted before c[0] is read; the search from position 1 then admits
        // upper-case hex digits only.
        ASSERT_EQ(c.size(), 7u);
        EXPECT_EQ(c[0], '#');
        EXPECT_EQ(c.find_first_not_of("0123456789ABCDEF", 1), std::string::npos) << c;
      }
    }
    EXPECT_FALSE(p.classes.count(2));
  }
  // Per scheme the counts add up: 3 to 11 gives 63, 3 to 9 gives 42, 3 to 8 gives 33 and 3 to 12
  // gives 75. Nine diverging schemes make 567, eighteen sequential 756 and eight qualitative 366,
  // together 1689.
  EXPECT_EQ(colours, 1689u);
  // The same address shows that a second call returns the existing table and does not build
  // another.
  EXPECT_EQ(&brewerPalettes(), &table);
}

// The reference points into the static table, so it outlives the call. An unknown name and a class
// count the scheme lacks both throw std::out_of_range, the latter from at().
const std::vector<std::string>& colours(const std::string& name, std::int64_t k) {
  for (const auto& p : brewerPalettes()) {
    if (p.name == name) return p.classes.at(k);
  }
  throw std::out_of_range(name);
}

// Compares some whole lists and some single positions, so that a reversed or shifted list is
// noticed, which the counts and formats checked above would let through.
TEST(BrewerPalettesTest, ColoursAsRColorBrewerPrintsThem) {
  using V = std::vector<std::string>;
  EXPECT_EQ(colours("BrBG", 3), (V{"#D8B365", "#F5F5F5", "#5AB4AC"}));
  EXPECT_EQ(colours("Greys", 9).back(), "#000000");
  std::set<std::string> twelve;
  for (const auto& p : brewerPalettes()) {
    if (p.classes.count(12)) twelve.insert(p.name);
  }
  EXPECT_EQ(twelve, (std::set<std::string>{"Paired", "Set3"}));
  // toupper(RColorBrewer::brewer.pal(k, name)) in R 4.2.2, RColorBrewer 1.1-3.
  EXPECT_EQ(colours("Set2", 3), (V{"#66C2A5", "#FC8D62", "#8DA0CB"}));
  EXPECT_EQ(colours("Blues", 9), (V{"#F7FBFF", "#DEEBF7", "#C6DBEF", "#9ECAE1", "#6BAED6", "#4292C6", "#2171B5",
                                    "#08519C", "#08306B"}));
  // Index 5 is the middle of eleven colours, with five on either side; likewise index 2 of the
  // five in PuOr below.
  EXPECT_EQ(colours("Spectral", 11)[5], "#FFFFBF");
  EXPECT_EQ(colours("Paired", 12)[11], "#B15928");
  EXPECT_EQ(colours("Set3", 12)[8], "#D9D9D9");
  EXPECT_EQ(colours("RdYlGn", 4), (V{"#D7191C", "#FDAE61", "#A6D96A", "#1A9641"}));
  EXPECT_EQ(colours("Dark2", 8)[7], "#666666");
  EXPECT_EQ(colours("YlOrRd", 9)[0], "#FFFFCC");
  EXPECT_EQ(colours("PuOr", 5)[2], "#F7F7F7");
  EXPECT_EQ(colours("Accent", 8)[4], "#386CB0");
  EXPECT_EQ(colours("Pastel1", 9)[8], "#F2F2F2");
  EXPECT_EQ(colours("RdBu", 11)[0], "#67001F");
}

}  // namespace
}  // namespace kestrow::charts
