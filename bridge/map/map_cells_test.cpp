// Point grids drawn as cells: batches by colour code, the cell image,
// culling and the outline pass with its size test.
#include <gtest/gtest.h>

#include "map/map_renderer.h"
#include "map/testing_surface.h"

namespace kestrow::map {
namespace {

using data::Layer;
using data::RGB;
using testing::Call;
using testing::RecordingSurface;

// A cols × rows lattice of unit cells centred on whole numbers, one point per
// cell in cell order; `cellOf` overrides the cell of each point.
std::shared_ptr<Layer> gridLayer(std::int64_t cols, std::int64_t rows,
                                 std::optional<std::vector<std::int32_t>> cellOf = std::nullopt) {
  data::PointGrid g;
  g.cols = cols;
  g.rows = rows;
  g.dx = g.dy = 1;
  g.cells = cols * rows;
  if (cellOf) {
    g.cellOf = *cellOf;
  } else {
    for (std::int64_t c = 0; c < cols * rows; ++c) g.cellOf.push_back(static_cast<std::int32_t>(c));
  }
  std::vector<data::Feature> features(g.cellOf.size());
  for (std::size_t i = 0; i < features.size(); ++i) {
    const double x = static_cast<double>(i % static_cast<std::size_t>(std::max<std::int64_t>(cols, 1)));
    features[i].parts = {{CGPoint{x, 0}}};
    features[i].bbox = {x, 0, 0, 0};
  }
  const std::size_t n = features.size();
  auto data = std::make_shared<data::VectorData>(data::GeometryKind::point, std::vector<data::Field>{},
                                                 std::move(features), std::vector<std::vector<std::string>>(n),
                                                 std::vector<std::optional<std::vector<double>>>{});
  data->pointGrid = std::move(g);
  return Layer::make("grid", "/tmp/grid.csv", std::nullopt, "CSV", std::nullopt, data, CGRect{0, 0, 1, 1});
}

void colour(Layer& layer, std::vector<std::optional<RGB>> colors) {
  data::Rendering r;
  r.featureColors = std::move(colors);
  layer.setRendering(std::move(r));
}

std::vector<Call> draw(const std::shared_ptr<Layer>& layer, double scale = 10, CGRect clip = {-1e9, -1e9, 2e9, 2e9}) {
  MapRenderer renderer;
  renderer.clip = clip;
  RecordingSurface s;
  renderer.drawLayers({layer}, s, CGAffineTransform::scale(scale, scale));
  std::vector<Call> out;
  for (const auto& c : s.calls) {
    if (c.op != "save" && c.op != "alpha" && c.op != "restore") out.push_back(c);
  }
  return out;
}

TEST(MapCellsTest, BatchesOf4096) {
  auto layer = gridLayer(100, 100);
  const auto calls = draw(layer);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].closes(), 4096u);
  EXPECT_EQ(calls[1].closes(), 4096u);
  EXPECT_EQ(calls[2].closes(), 1808u);
  for (const auto& c : calls) {
    EXPECT_EQ(c.op, "cells");
    EXPECT_EQ(c.fill, (std::array<double, 4>{0.6, 0.6, 0.6, 1}));
  }
  // The first cell: column 0, row 0 of unit cells, scaled by 10.
  const auto& e = calls[0].path.elements;
  EXPECT_EQ(e[0].points[0], (CGPoint{-5, -5}));
  EXPECT_EQ(e[2].points[0], (CGPoint{5, 5}));
  EXPECT_EQ(e[4].kind, CGPath::Element::Kind::close);
}

TEST(MapCellsTest, GroupsByColourCode) {
  auto layer = gridLayer(4, 1);
  // Red halves of 0.5 and 0.501 both give byte 128: one group, in the first colour.
  colour(*layer, {RGB{1, 0, 0}, RGB{0, 0, 1}, RGB{0.501, 0, 0}, RGB{0.5, 0, 0}});
  auto calls = draw(layer);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].fill, (std::array<double, 4>{0, 0, 1, 1}));  // code 255
  EXPECT_EQ(calls[1].fill, (std::array<double, 4>{0.501, 0, 0, 1}));
  EXPECT_EQ(calls[1].closes(), 2u);
  EXPECT_EQ(calls[2].fill, (std::array<double, 4>{1, 0, 0, 1}));  // code 16711680

  // Absent colours, a short list and a cell outside the clip are neither filled nor outlined.
  layer = gridLayer(4, 1);
  colour(*layer, {std::nullopt, RGB{0, 0, 1}, RGB{0, 0, 1}});
  layer->updateStyle([](data::LayerStyle& s) { s.cellStroke = RGB{0, 0, 0}; });
  calls = draw(layer, 10, {0, -100, 14, 200});
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].op, "cells");
  EXPECT_EQ(calls[0].closes(), 1u);  // cell 2 spans x 15 to 25, past the clip's 14
  EXPECT_EQ(calls[0].path.elements[0].points[0], (CGPoint{5, -5}));
  EXPECT_EQ(calls[1].op, "draw");
  EXPECT_EQ(calls[1].closes(), 1u);
  EXPECT_FALSE(calls[1].fill);
  EXPECT_EQ(calls[1].width, 0.5);
}

TEST(MapCellsTest, ImageAndOutlines) {
  auto layer = gridLayer(4, 3);
  data::Rendering r;
  r.cellImage = std::make_shared<data::CGImage>(4, 3, std::vector<std::uint8_t>(48, 255));
  layer->setRendering(r);
  layer->updateStyle([](data::LayerStyle& s) { s.cellStroke = RGB{0, 0, 0}; });
  auto calls = draw(layer);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].op, "image");
  EXPECT_EQ(calls[0].rect, (CGRect{-5, -5, 40, 30}));
  EXPECT_EQ(calls[1].op, "draw");
  EXPECT_EQ(calls[1].closes(), 12u);
  EXPECT_EQ(calls[1].stroke, (std::array<double, 4>{0, 0, 0, 1}));

  // The sample cell decides: 2.9 points across gives no outlines, 3.0 does.
  EXPECT_EQ(draw(layer, 2.9).size(), 1u);
  EXPECT_EQ(draw(layer, 3.0).size(), 2u);

  // The first points have no cell: the size test uses the first that has one.
  auto sparse = gridLayer(4, 3, std::vector<std::int32_t>{-1, -1, 5});
  sparse->updateStyle([](data::LayerStyle& s) { s.cellStroke = RGB{0, 0, 0}; });
  calls = draw(sparse, 3.0);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].closes(), 1u);
  EXPECT_EQ(calls[1].closes(), 1u);

  // No cell at all: neither fills nor outlines; a grid with no points still shows its image.
  auto empty = gridLayer(4, 3, std::vector<std::int32_t>{-1});
  empty->updateStyle([](data::LayerStyle& s) { s.cellStroke = RGB{0, 0, 0}; });
  EXPECT_TRUE(draw(empty).empty());
  auto none = gridLayer(4, 3, std::vector<std::int32_t>{});
  EXPECT_TRUE(draw(none).empty());
  none->setRendering(r);
  calls = draw(none);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].op, "image");

  // Shown as points, the grid's points are symbols.
  layer->updateStyle([](data::LayerStyle& s) { s.pointDisplay = data::LayerStyle::PointDisplay::points; });
  calls = draw(layer);
  EXPECT_EQ(calls.size(), 12u);
  EXPECT_EQ(calls[0].op, "ellipse");
}

TEST(MapCellsTest, SelectedCellsOutlined) {
  auto layer = gridLayer(2, 2);
  layer->setSelection({3});
  MapRenderer renderer;
  renderer.clip = {-100, -100, 200, 200};
  renderer.identified = MapRenderer::Identified{layer->id(), 0};
  RecordingSurface s;
  renderer.drawLayers({layer}, s, CGAffineTransform::scale(10, 10));
  const auto drawn = s.only("draw");
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_EQ(drawn[0].width, 3.0);
  EXPECT_EQ(drawn[0].path.elements.size(), 5u);
  EXPECT_EQ(drawn[0].path.elements[0].points[0], (CGPoint{-5, -5}));
  EXPECT_EQ(drawn[1].width, 1.6);
  EXPECT_EQ(drawn[1].path.elements[2].points[0], (CGPoint{15, 15}));
}

}  // namespace
}  // namespace kestrow::map
