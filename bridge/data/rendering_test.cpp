// Renderings: the legend note follows the interface language, and a
// classified raster's legend pairs its labels with its colours.

#include "data/rendering.h"

#include <gtest/gtest.h>

#include "data/symbology.h"

namespace kestrow::data {
namespace {

using toolkit::Language;

TEST(RenderingTest, LegendNoteFollowsTheInterfaceLanguage) {
  Rendering r;
  r.legendNote = Symbology::categoryColors("Set2", 12, false).note;
  Language::setCurrent(Language::zhHans());
  const auto zh = r.legendNoteText();
  Language::setCurrent(Language::en());
  EXPECT_EQ(zh, "共有 12 个值，但只有 8 种颜色，因此地图上的颜色会重复使用。");
  EXPECT_EQ(r.legendNoteText(), "There are 12 values but only 8 colours, so the map repeats its colours.");
}

TEST(RenderingTest, ClassLegendPairsTheShorterList) {
  const std::vector<RGB> colors = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const std::vector<std::pair<std::vector<std::string>, std::size_t>> cases = {
      {{"1", "2", "3"}, 3}, {{"1", "2"}, 2}, {{"1", "2", "3", "4"}, 3}, {{}, 0}};
  for (const auto& [labels, count] : cases) {
    const auto legend = Rendering::classLegend(labels, colors);
    ASSERT_EQ(legend.size(), count);
    for (std::size_t k = 0; k < count; ++k)
      EXPECT_EQ(legend[k], (LegendEntry{labels[k], colors[k], LegendEntry::Patch{}}));
  }
}

}  // namespace
}  // namespace kestrow::data
