// Point grids drawn as cells: batches by colour code, the cell image,
// culling and the outline pass with its size test.
#include <set>
#include <utility>

#include <gtest/gtest.h>

#include "property.h"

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

// A lattice of cells each left out (no point), drawn in no colour, in a pale
// colour or in a dark one, so that the drawn cells make islands, holes and
// lakes with islands in them.
enum class CellState { absent, uncoloured, pale, dark };

struct CellPattern {
  std::int64_t cols = 1, rows = 1;
  std::vector<CellState> states;
};

std::ostream& operator<<(std::ostream& os, const CellPattern& p) {
  os << p.cols << "x" << p.rows << ":";
  for (std::size_t i = 0; i < p.states.size(); ++i) {
    if (i % static_cast<std::size_t>(p.cols) == 0) os << " ";
    os << ".-pd"[static_cast<int>(p.states[i])];
  }
  return os;
}

using Segment = std::pair<std::pair<double, double>, std::pair<double, double>>;

Segment segment(CGPoint a, CGPoint b) {
  const std::pair pa{a.x, a.y}, pb{b.x, b.y};
  return pa < pb ? Segment{pa, pb} : Segment{pb, pa};
}

// The grey outline a pattern's drawn pale cells get, as segments, when it
// is drawn at 10 points a cell; and the outline the rule gives: every edge
// of a pale drawn cell where the cell across it (if any) is not drawn.
std::pair<std::set<Segment>, std::set<Segment>> paleOutline(const CellPattern& p) {
  const RGB pale{0.97, 0.97, 0.93}, dark{0.1, 0.3, 0.6};
  std::vector<std::int32_t> cellOf;
  std::vector<std::optional<RGB>> colours;
  for (std::size_t c = 0; c < p.states.size(); ++c) {
    if (p.states[c] == CellState::absent) continue;
    cellOf.push_back(static_cast<std::int32_t>(c));
    colours.push_back(p.states[c] == CellState::pale   ? std::optional(pale)
                      : p.states[c] == CellState::dark ? std::optional(dark)
                                                       : std::nullopt);
  }
  auto layer = gridLayer(p.cols, p.rows, cellOf);
  data::Rendering r;
  r.featureColors = std::move(colours);
  r.legend = {data::LegendEntry{"pale", pale}, data::LegendEntry{"dark", dark}};
  layer->setRendering(std::move(r));
  std::set<Segment> drawn;
  for (const Call& c : draw(layer)) {
    if (c.op != "draw" || c.fill) continue;
    const auto& e = c.path.elements;
    for (std::size_t k = 0; k + 1 < e.size(); k += 2) drawn.insert(segment(e[k].points[0], e[k + 1].points[0]));
  }
  const auto at = [&](std::int64_t col, std::int64_t row) {
    if (col < 0 || row < 0 || col >= p.cols || row >= p.rows) return CellState::absent;
    return p.states[static_cast<std::size_t>(row * p.cols + col)];
  };
  const auto isDrawn = [](CellState s) { return s == CellState::pale || s == CellState::dark; };
  std::set<Segment> rule;
  for (std::int64_t row = 0; row < p.rows; ++row) {
    for (std::int64_t col = 0; col < p.cols; ++col) {
      if (at(col, row) != CellState::pale) continue;
      const double x0 = 10 * (col - 0.5), x1 = 10 * (col + 0.5), y0 = 10 * (row - 0.5), y1 = 10 * (row + 0.5);
      if (!isDrawn(at(col, row - 1))) rule.insert(segment({x0, y0}, {x1, y0}));
      if (!isDrawn(at(col + 1, row))) rule.insert(segment({x1, y0}, {x1, y1}));
      if (!isDrawn(at(col, row + 1))) rule.insert(segment({x0, y1}, {x1, y1}));
      if (!isDrawn(at(col - 1, row))) rule.insert(segment({x0, y0}, {x0, y1}));
    }
  }
  return {drawn, rule};
}

KESTROW_PROPERTY(MapCellsProperty, APaleCellsOutlineIsExactlyTheBoundaryOfTheDrawnCells, 100, ()) {
  CellPattern p;
  p.cols = *rc::gen::inRange<std::int64_t>(1, 13);
  p.rows = *rc::gen::inRange<std::int64_t>(1, 13);
  // Mostly pale, so that drawn cells border each other as well as the page.
  p.states = *rc::gen::container<std::vector<CellState>>(
      static_cast<std::size_t>(p.cols * p.rows),
      rc::gen::element(CellState::absent, CellState::uncoloured, CellState::pale, CellState::pale, CellState::pale,
                       CellState::dark));
  RC_TAG(p.cols * p.rows > 20);
  const auto [drawn, rule] = paleOutline(p);
  RC_ASSERT(drawn == rule);
}

// Islands, a hole, a lake with an island, pale beside dark, and a single
// cell, each against the rule and against the outline drawn before cells
// found their neighbours by index (the same segments).
TEST(MapCellsTest, APaleCellsOutlineFollowsTheDrawnCellsBoundary) {
  using enum CellState;
  const std::vector<std::pair<CellPattern, std::size_t>> cases{
      {{1, 1, {pale}}, 4},
      {{3, 3, {pale, pale, pale, pale, absent, pale, pale, pale, pale}}, 16},
      {{3, 1, {pale, dark, pale}}, 6},
      {{3, 2, {pale, uncoloured, pale, pale, pale, pale}}, 12},
      {{5, 5, {pale, pale, pale, pale, pale, pale, absent, absent, absent, pale, pale, absent, pale, absent, pale,
               pale, absent, absent, absent, pale, pale, pale, pale, pale, pale}},
       36},
  };
  for (const auto& [pattern, segments] : cases) {
    SCOPED_TRACE(::testing::PrintToString(pattern));
    const auto [drawn, rule] = paleOutline(pattern);
    EXPECT_EQ(drawn, rule);
    EXPECT_EQ(drawn.size(), segments);
  }
}

}  // namespace
}  // namespace kestrow::map
