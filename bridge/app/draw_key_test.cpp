// The drawing key and the map legend over real layers.
#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "app/testing_layers.h"
#include "data/symbology.h"

namespace kestrow::app {
namespace {

using DrawKeyTest = testing::LayerViewTest;

// The steps form a chain: each expectation compares with the key taken just before, so a step
// moved or dropped changes what the later ones prove.
TEST_F(DrawKeyTest, ChangesWithReadDataStyleAndBreaksAndWithNothingElse) {
  const std::shared_ptr<data::Layer> meuse = addMeuse();
  const std::string before = App::drawKey(*meuse);
  // std::hash promises equal results only within one run of the program, so a hashed field is
  // compared with another key, not with a fixed number.
  EXPECT_EQ(App::drawKey(*meuse), before);

  // Four fields, each a signed decimal integer; no colour list reads -1.
  std::vector<std::string> fields;
  for (std::size_t start = 0;;) {
    const std::size_t bar = before.find('|', start);
    // The last field has no bar after it: find gives npos, the length npos - start runs past the
    // end, and substr cuts it to what is left.
    fields.push_back(before.substr(start, bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  ASSERT_EQ(fields.size(), 4u);
  const std::string geometry = fields[0];
  // The colour count -1 follows its own separator, hence the two dashes: serial 12 with an empty
  // legend reads "12--1-0".
  EXPECT_NE(geometry.find("--1-"), std::string::npos) << geometry;
  EXPECT_EQ(fields[2], "0");
  EXPECT_EQ(fields[3], "0");

  // What the drawing does not show leaves the key alone.
  meuse->setSelection({1, 4});
  meuse->setVisible(false);
  meuse->setName("renamed");
  EXPECT_EQ(App::drawKey(*meuse), before);

  // Data read again: a new object, even with the same contents.
  meuse->replaceContent(std::make_shared<data::VectorData>(*meuse->vector()), meuse->extent, meuse->shownCRS);
  const std::string reread = App::drawKey(*meuse);
  EXPECT_NE(reread, before);

  meuse->updateStyle([](data::LayerStyle& s) { s.pointRadius = 5; });
  const std::string restyled = App::drawKey(*meuse);
  EXPECT_NE(restyled, reread);
  // The radius reaches the key only through the hashed style text in the second field, so the part
  // before the first bar has to stay as it was.
  EXPECT_EQ(restyled.substr(0, restyled.find('|')), reread.substr(0, reread.find('|')));

  meuse->updateRendering([](data::Rendering& r) { r.breaks = std::vector<double>{0, 1, 2}; });
  const std::string broken = App::drawKey(*meuse);
  EXPECT_NE(broken, restyled);
  // As many breaks as before with only the last value moved, 2 to 3: a key that took in just their
  // count would miss it.
  meuse->updateRendering([](data::Rendering& r) { r.breaks = std::vector<double>{0, 1, 3}; });
  EXPECT_NE(App::drawKey(*meuse), broken);
}

TEST_F(DrawKeyTest, RasterKeysFollowTheirPictureAndCellPicturesTheirOwn) {
  const std::shared_ptr<data::Layer> raster = addRaster("grid", 1, [](int, int x, int y) { return x + y; });
  const std::string before = App::drawKey(*raster);
  const data::CGImageRef image = raster->raster()->image;
  ASSERT_TRUE(image);
  // This holds while the layer's source state is empty; otherwise a dash and a hash of that state
  // would follow the serial.
  EXPECT_EQ(before.substr(0, before.find('|')), std::to_string(image->serial()));

  // A copy of the same bytes is another picture.
  auto fresh = std::make_shared<data::RasterData>(*raster->raster());
  // The key reads the serial of the image, not of the RasterData around it, so the image itself
  // has to be a new object.
  fresh->image = std::make_shared<const data::CGImage>(*image);
  EXPECT_NE(fresh->image->serial(), image->serial());
  raster->replaceContent(fresh, raster->extent, raster->shownCRS);
  EXPECT_NE(App::drawKey(*raster), before);

  const std::shared_ptr<data::Layer> meuse = addMeuse();
  const std::string points = App::drawKey(*meuse);
  meuse->updateRendering([&](data::Rendering& r) { r.cellImage = image; });
  const std::string withCells = App::drawKey(*meuse);
  // The cell picture's serial is the last field, after the last bar; the vector's own serial stays
  // in the first.
  EXPECT_EQ(withCells.substr(withCells.rfind('|') + 1), std::to_string(image->serial()));
  EXPECT_NE(withCells, points);
}

TEST_F(DrawKeyTest, LayersMadeAndFreedInTurnNeverShareAKey) {
  // Each layer's content is freed before the next is made, so the allocator
  // hands the same addresses out again.
  std::set<std::string> keys;
  for (int i = 0; i < 200; ++i) {
    std::vector<data::Feature> features(1);
    // The point moves each round, but the key reads no coordinates, so this cannot be what tells
    // the layers apart.
    features[0].parts = {{data::Point{double(i), 0}}};
    auto vector = std::make_shared<data::VectorData>(data::GeometryKind::point, std::vector<data::Field>{},
                                                     std::move(features), std::vector<std::vector<std::string>>(1),
                                                     std::vector<std::optional<std::vector<double>>>{});
    const auto layer = data::Layer::make("p", "p.geojson", std::nullopt, "GeoJSON", std::nullopt, vector,
                                         data::Rect{double(i), 0, 0, 0});
    // insert reports false in second when the set already holds the key, so one repeat among the
    // 200 fails at its round.
    EXPECT_TRUE(keys.insert(App::drawKey(*layer)).second) << i;
  }
}

TEST_F(DrawKeyTest, TheLegendNeedsRoomSomethingToListAndTheSwitchOn) {
  const auto view = [](double width, double height) {
    return MapViewGeometry(toolkit::Json{{"cx", 0}, {"cy", 0}, {"upp", 1}, {"width", width}, {"height", height}},
                           false);
  };
  EXPECT_FALSE(app_->legendSVG(view(400, 300)));
  const std::shared_ptr<data::Layer> meuse = addMeuse();
  // A single symbol lists nothing; classes do.
  EXPECT_FALSE(app_->legendSVG(view(400, 300)));
  data::LayerStyle style = meuse->style();
  style.renderer = data::LayerStyle::Renderer::graduated;
  style.field = "zinc";
  style.method = data::LayerStyle::Method::manual;
  style.manualBreaks = {100, 200, 2000};
  // The style edited above is a copy; the layer has classes to list only once the computed result
  // is installed on it.
  data::Symbology::install(data::Symbology::compute(meuse->content(), style), *meuse);
  const std::optional<std::string> svg = app_->legendSVG(view(400, 300));
  ASSERT_TRUE(svg);
  EXPECT_NE(svg->find("<svg"), std::string::npos);
  EXPECT_NE(svg->find("zinc"), std::string::npos);
  // Each side is tried alone at 20 with ample room on the other, then both at 21, which pins the
  // limit for width and height separately.
  EXPECT_FALSE(app_->legendSVG(view(20, 300)));
  EXPECT_FALSE(app_->legendSVG(view(400, 20)));
  EXPECT_TRUE(app_->legendSVG(view(21, 21)));
  app_->showsLegend = false;
  EXPECT_FALSE(app_->legendSVG(view(400, 300)));
}

}  // namespace
}  // namespace kestrow::app
