// The map side's palettes over the chart model's table, against RColorBrewer:
//   library(RColorBrewer); brewer.pal(9, "Greys")[1:2]  # "#FFFFFF" "#F0F0F0"

#include "data/brewer_palette.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace kestrow::data {
namespace {

TEST(BrewerPaletteTest, LookupAndClassCounts) {
  EXPECT_FALSE(BrewerPalette::named("set2"));
  const auto set2 = BrewerPalette::named("Set2");
  ASSERT_TRUE(set2);
  EXPECT_EQ(set2->maxClasses(), 8);
  for (std::int64_t n : {0, 1, 2}) EXPECT_EQ(set2->colors(n), set2->colors(3));
  EXPECT_EQ(set2->colors(20), set2->colors(8));
  EXPECT_EQ(set2->colors(3).front().hex(), "#66C2A5");
}

TEST(BrewerPaletteTest, RampEndsAndMidpoints) {
  const auto greys = BrewerPalette::named("Greys");
  ASSERT_TRUE(greys);
  EXPECT_EQ(greys->ramp(0.0625).hex(), "#F7F7F7");
  const auto nine = greys->colors(9);
  EXPECT_EQ(greys->ramp(0.5), RGB::fromLab(nine[4].lab()));
  EXPECT_EQ(greys->ramp(-5), greys->ramp(0));
  EXPECT_EQ(greys->ramp(7), greys->ramp(1));
  EXPECT_EQ(greys->ramp(std::numeric_limits<double>::quiet_NaN()), greys->ramp(0));
  for (const auto& scheme : charts::brewerPalettes()) {
    SCOPED_TRACE(scheme.name);
    const auto p = BrewerPalette::named(scheme.name);
    ASSERT_TRUE(p);
    const auto cs = p->colors(p->maxClasses());
    EXPECT_EQ(p->ramp(0).bytes(), cs.front().bytes());
    EXPECT_EQ(p->ramp(1).bytes(), cs.back().bytes());
  }
}

}  // namespace
}  // namespace kestrow::data
