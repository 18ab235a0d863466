#include "data/map_document.h"

#include <gtest/gtest.h>

#include "toolkit/notification_center.h"

namespace kestrow::data {
namespace {

std::shared_ptr<Layer> vectorLayer(const std::string& name, GeometryKind kind, bool noFill = false) {
  auto content = std::make_shared<VectorData>(kind, std::vector<Field>{}, std::vector<Feature>{},
                                              std::vector<std::vector<std::string>>{},
                                              std::vector<std::optional<std::vector<double>>>{});
  auto layer = Layer::make(name, "/data/" + name, std::nullopt, "GPKG", std::nullopt, content, Rect{});
  if (noFill) layer->updateStyle([](LayerStyle& s) { s.noFill = true; });
  return layer;
}

std::vector<std::string> names(const MapDocument& d) {
  std::vector<std::string> out;
  for (const auto& l : d.layers()) out.push_back(l->name);
  return out;
}

TEST(MapDocument, ResultsGoBelowTheLeadingOutlinesAndOthersOnTop) {
  MapDocument d;
  int changes = 0;
  toolkit::NotificationObservation watch(std::string(MapDocument::changed), [&](auto, const void* object) {
    if (object == &d) ++changes;
  });
  d.add(vectorLayer("base", GeometryKind::polygon), false);
  d.add(vectorLayer("outline2", GeometryKind::polygon, true), false);
  d.add(vectorLayer("outline1", GeometryKind::polygon, true), false);
  d.add(vectorLayer("result", GeometryKind::point), true);
  EXPECT_EQ(names(d), (std::vector<std::string>{"outline1", "outline2", "result", "base"}));
  d.add(vectorLayer("top", GeometryKind::line), false);
  d.add(vectorLayer("second", GeometryKind::point), true);
  EXPECT_EQ(names(d), (std::vector<std::string>{"second", "top", "outline1", "outline2", "result", "base"}));
  EXPECT_EQ(changes, 6);

  MapDocument outlinesOnly;
  outlinesOnly.add(vectorLayer("o", GeometryKind::polygon, true), false);
  outlinesOnly.add(vectorLayer("r", GeometryKind::point), true);
  EXPECT_EQ(names(outlinesOnly), (std::vector<std::string>{"o", "r"}));
}

TEST(MapDocument, VectorLayersTakeSet2FillsInTurnUntilTheMapIsEmptied) {
  MapDocument d;
  const std::vector<std::string> set2 = {"#66C2A5", "#FC8D62", "#8DA0CB", "#E78AC3", "#A6D854",
                                         "#FFD92F", "#E5C494", "#B3B3B3", "#66C2A5"};
  std::vector<std::shared_ptr<Layer>> added;
  for (std::size_t i = 0; i < set2.size(); ++i) {
    added.push_back(vectorLayer("l" + std::to_string(i), i == 1 ? GeometryKind::line : GeometryKind::polygon));
    const std::int64_t before = added.back()->revision();
    d.add(added.back(), false);
    EXPECT_GT(added.back()->revision(), before);
    EXPECT_EQ(added.back()->style().fill.hex(), set2[i]) << i;
  }
  EXPECT_FALSE(added[1]->style().stroke) << "lines have no stroke";
  EXPECT_EQ(added[1]->style().lineWidth, 0.6);
  ASSERT_TRUE(added[0]->style().stroke);
  EXPECT_EQ(added[0]->style().lineWidth, 0.4);

  // Removing by id takes every copy; an emptied map starts the colours again.
  d.add(added[0], false);
  d.remove(*added[0]);
  EXPECT_EQ(d.layers().size(), set2.size() - 1);
  for (std::size_t i = 1; i < added.size(); ++i) d.remove(*added[i]);
  EXPECT_TRUE(d.layers().empty());
  auto fresh = vectorLayer("fresh", GeometryKind::point);
  d.add(fresh, false);
  EXPECT_EQ(fresh->style().fill.hex(), "#66C2A5");
}

TEST(MapDocument, TheDisplaySystemFallsBackToTheLaunchSystemWhenEmptied) {
  MapDocument d;
  const auto launch = CRS::fromUserInput("EPSG:4326");
  ASSERT_TRUE(launch);
  d.setLaunchDisplayCRS(launch);
  EXPECT_EQ(d.displayCRS(), launch);
  d.setDisplayCRS(CRS::fromUserInput("EPSG:28992"));
  auto layer = vectorLayer("a", GeometryKind::point);
  d.add(layer, false);
  EXPECT_NE(d.displayCRS(), launch);
  d.remove(*layer);
  EXPECT_EQ(d.displayCRS(), launch);
}

}  // namespace
}  // namespace kestrow::data
