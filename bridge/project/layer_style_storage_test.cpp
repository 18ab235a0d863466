// A layer's style saved in a project bundle and read back by the project store
// comes back equal.

#include <gtest/gtest.h>

#include "data/layer_style.h"
#include "project/project_bundle.h"
#include "project/testing_project.h"

namespace kestrow::project {
namespace {

Timestamp::Seconds at(std::int64_t s) { return Timestamp::Seconds(std::chrono::seconds(s)); }

TEST(LayerStyleStorageTest, ANonDefaultStyleSurvivesTheProjectFile) {
  testing::TempFolder tmp;
  data::LayerStyle style;
  style.renderer = data::LayerStyle::Renderer::graduated;
  style.field = "BIR74";
  style.method = data::LayerStyle::Method::quantile;
  style.classes = 7;
  style.stroke.reset();
  style.noData = data::RGB::fromHex("#FF0000");
  style.manualBreaks = {0.5, 1e21};
  style.decimals = 2;
  style.sizeByClass = true;
  style.pointDisplay = data::LayerStyle::PointDisplay::cells;

  Project p("Study", at(1714557600));
  ProjectLayer layer("L1", "nc", LayerSource("nc.gpkg", std::nullopt, std::nullopt), true, 1);
  layer.style = JSONValue::fromJSON(style.toJSON());
  p.layers.push_back(layer);
  ProjectBundle bundle = ProjectBundle::create(tmp.path() / "Study.kestrow", p);

  const Project loaded = bundle.load();
  ASSERT_EQ(loaded.layers.size(), 1u);
  ASSERT_TRUE(loaded.layers[0].style);
  const auto back = data::LayerStyle::fromJSON(loaded.layers[0].style->toJSON());
  EXPECT_EQ(back, style);
  EXPECT_EQ(back.jsonText(), style.jsonText());
  // The project writer gives every number a point ("classes": 7.0); whole
  // counts still read back.
  EXPECT_NE(testing::readBytes(bundle.projectFile()).find("\"field\": \"BIR74\""), std::string::npos);
}

}  // namespace
}  // namespace kestrow::project
