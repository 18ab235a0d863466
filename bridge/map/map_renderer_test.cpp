// The map renderer's surface calls on small hand-made layers: the view
// transform, the order and brackets of layers, styles, the path caches,
// culling and highlights.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "map/map_renderer.h"
#include "map/testing_surface.h"

namespace kestrow::map {
namespace {

using data::Feature;
using data::GeometryKind;
using data::Layer;
using data::RGB;
using data::VectorData;
using testing::RecordingSurface;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::shared_ptr<VectorData> vectorOf(GeometryKind kind, std::vector<std::vector<std::vector<CGPoint>>> features) {
  std::vector<Feature> list;
  for (auto& parts : features) {
    Feature f;
    data::Bounds b;
    for (const auto& part : parts) {
      for (const auto& p : part) b.add(p.x, p.y);
    }
    f.bbox = b.rect();
    f.parts = std::move(parts);
    list.push_back(std::move(f));
  }
  const std::size_t n = list.size();
  return std::make_shared<VectorData>(kind, std::vector<data::Field>{}, std::move(list),
                                      std::vector<std::vector<std::string>>(n),
                                      std::vector<std::optional<std::vector<double>>>{});
}

std::shared_ptr<Layer> layerOf(std::shared_ptr<VectorData> data, const std::function<void(data::LayerStyle&)>& style = {}) {
  auto layer = Layer::make("l", "/tmp/l", std::nullopt, "Memory", std::nullopt, data, CGRect{0, 0, 10, 10});
  data::LayerStyle s;
  if (style) style(s);
  layer->setStyle(s);
  return layer;
}

std::shared_ptr<Layer> rasterLayer() {
  auto raster = std::make_shared<data::RasterData>();
  raster->image = std::make_shared<data::CGImage>(2, 1, std::vector<std::uint8_t>(8, 255));
  return Layer::make("r", "/tmp/r.tif", std::nullopt, "GTiff", std::nullopt, raster, CGRect{0, 0, 20, 10});
}

// The unit square and a triangle, in map units.
std::shared_ptr<VectorData> twoPolygons() {
  return vectorOf(GeometryKind::polygon, {{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}}, {{{5, 5}, {6, 5}, {5, 6}}}});
}

std::vector<CGPath::Element::Kind> kinds(const CGPath& p) {
  std::vector<CGPath::Element::Kind> out;
  for (const auto& e : p.elements) out.push_back(e.kind);
  return out;
}

std::array<double, 4> rgba(double r, double g, double b) { return {r, g, b, 1.0}; }

TEST(MapRendererTest, ViewTransform) {
  struct Case {
    const char* name;
    double latitude;
    bool geographic;
    double k;
  };
  const Case cases[] = {
      {"equator", 0, true, 1.0},
      {"84 degrees", 84, true, std::cos(std::numbers::pi * 84 / 180)},
      {"85 degrees", 85, true, 0.1},
      {"pole", 90, true, 0.1},
      {"NaN latitude", kNaN, true, 0.1},
      {"projected", 60, false, 1.0},
  };
  const CGRect rect{0, 0, 400, 300};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto t = MapRenderer::transform(rect, {10, c.latitude}, 0.5, c.geographic);
    EXPECT_EQ(t.a, c.k / 0.5);
    EXPECT_EQ(t.d, 2.0);
    EXPECT_EQ(t.b, 0.0);
    EXPECT_EQ(t.c, 0.0);
    if (!std::isnan(c.latitude)) {
      const CGPoint mid = applying(CGPoint{10, c.latitude}, t);
      EXPECT_NEAR(mid.x, 200, 1e-9);
      EXPECT_NEAR(mid.y, 150, 1e-9);
    }
  }
  EXPECT_LT(std::cos(std::numbers::pi * 85 / 180), 0.1);
  EXPECT_GT(std::cos(std::numbers::pi * 84 / 180), 0.1);
  // Only the middle of the rectangle matters.
  const auto a = MapRenderer::transform({0, 0, 10, 10}, {3, 4}, 2, false);
  const auto b = MapRenderer::transform({-5, -5, 20, 20}, {3, 4}, 2, false);
  EXPECT_EQ(a, b);
  // A scale of zero has no finite image, which the surface leaves out.
  const auto z = MapRenderer::transform(rect, {1, 1}, 0, false);
  EXPECT_TRUE(std::isinf(z.a));
}

TEST(MapRendererTest, LayerOrderVisibilityAndOpacity) {
  MapRenderer renderer;
  renderer.clip = {0, 0, 100, 100};
  const auto t = CGAffineTransform::scale(10, 10);

  auto polygons = layerOf(twoPolygons());
  auto raster = rasterLayer();
  RecordingSurface s;
  renderer.drawLayers({polygons, raster}, s, t);
  // Each feature is filled on its own.
  EXPECT_EQ(s.ops(),
            (std::vector<std::string>{"save", "alpha", "image", "restore", "save", "alpha", "draw", "draw", "restore"}));
  EXPECT_EQ(s.calls[2].rect, (CGRect{0, 0, 200, 100}));

  polygons->setVisible(false);
  RecordingSurface hidden;
  renderer.drawLayers({polygons}, hidden, t);
  EXPECT_TRUE(hidden.calls.empty());

  polygons->setVisible(true);
  polygons->updateStyle([](data::LayerStyle& st) { st.opacity = 0.5; });
  polygons->setSelection({1});
  RecordingSurface half;
  renderer.drawLayers({polygons}, half, t);
  EXPECT_EQ(half.ops(), (std::vector<std::string>{"save", "alpha", "draw", "draw", "restore", "draw"}));
  EXPECT_EQ(half.calls[1].alpha, 0.5);
  // Highlights go after the bracket, unfilled, at full colour.
  EXPECT_FALSE(half.calls[5].fill);
  const RGB& h = MapRenderer::highlight();
  EXPECT_EQ(half.calls[5].stroke, rgba(h.r, h.g, h.b));
  EXPECT_EQ(RGB::fromHex("#E41A1C"), MapRenderer::highlight());

  renderer.drawsHighlights = false;
  RecordingSurface off;
  renderer.drawLayers({polygons}, off, t);
  EXPECT_EQ(off.ops(), (std::vector<std::string>{"save", "alpha", "draw", "draw", "restore"}));
}

TEST(MapRendererTest, StrokeWidthsAndOutlineColours) {
  MapRenderer renderer;
  renderer.clip = {0, 0, 100, 100};
  const auto t = CGAffineTransform::identity();
  const RGB black{0, 0, 0}, grey{0.2, 0.2, 0.2};

  struct Case {
    const char* name;
    GeometryKind kind;
    bool noFill;
    RGB stroke;
    bool dark;
    std::optional<std::array<double, 4>> fill;
    std::array<double, 4> outline;
    double width;
  };
  const RGB fill{0.6, 0.6, 0.6};
  const Case cases[] = {
      // Lines are stroked in their fill colour, never thinner than 1.
      {"line 0.3", GeometryKind::line, false, black, false, std::nullopt, rgba(0.6, 0.6, 0.6), 1.0},
      {"no kind as line", GeometryKind::none, false, black, false, std::nullopt, rgba(0.6, 0.6, 0.6), 1.0},
      {"polygon 0.3", GeometryKind::polygon, false, grey, false, rgba(0.6, 0.6, 0.6), rgba(0.2, 0.2, 0.2), 0.3},
      {"outline on dark", GeometryKind::polygon, true, black, true, std::nullopt, rgba(1, 1, 1), 0.3},
      {"grey outline on dark", GeometryKind::polygon, true, grey, true, std::nullopt, rgba(0.2, 0.2, 0.2), 0.3},
      {"filled on dark", GeometryKind::polygon, false, black, true, rgba(0.6, 0.6, 0.6), rgba(0, 0, 0), 0.3},
      {"outline on light", GeometryKind::polygon, true, black, false, std::nullopt, rgba(0, 0, 0), 0.3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto layer = layerOf(vectorOf(c.kind, {{{{0, 0}, {1, 0}, {1, 1}}}}), [&](data::LayerStyle& s) {
      s.lineWidth = 0.3;
      s.noFill = c.noFill;
      s.stroke = c.stroke;
      s.fill = fill;
    });
    renderer.darkBackground = c.dark;
    RecordingSurface s;
    renderer.drawLayers({layer}, s, t);
    const auto drawn = s.only("draw");
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].fill, c.fill);
    EXPECT_EQ(drawn[0].stroke, c.outline);
    EXPECT_EQ(drawn[0].width, c.width);
    EXPECT_EQ(drawn[0].evenOdd, c.kind == GeometryKind::polygon);
  }
}

TEST(MapRendererTest, PathsAndTheirCache) {
  MapRenderer renderer;
  renderer.clip = {0, 0, 100, 100};
  // A one-point part adds nothing; the triangle is move, two lines, close.
  // Outlines alone are stroked as one path of the whole layer.
  auto layer = layerOf(vectorOf(GeometryKind::polygon, {{{{9, 9}}, {{0, 0}, {1, 0}, {0, 1}}}}),
                       [](data::LayerStyle& st) { st.noFill = true; });
  RecordingSurface s;
  renderer.drawLayers({layer}, s, CGAffineTransform::translation(5, 0));
  using K = CGPath::Element::Kind;
  const auto drawn = s.only("draw");
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(kinds(drawn[0].path), (std::vector<K>{K::move, K::line, K::line, K::close}));
  EXPECT_EQ(drawn[0].path.elements[1].points[0], (CGPoint{6, 0}));
  EXPECT_EQ(renderer.pathBuilds(), 1);

  // The cached path stays in map units while a second transform draws it.
  renderer.drawLayers({layer}, s, CGAffineTransform::scale(2, 2));
  EXPECT_EQ(renderer.pathBuilds(), 1);
  EXPECT_EQ(s.only("draw").back().path.elements[1].points[0], (CGPoint{2, 0}));

  // Per-feature paths are cached apart, once.
  data::Rendering r;
  r.featureColors = std::vector<std::optional<RGB>>{RGB{1, 0, 0}};
  layer->setRendering(r);
  renderer.drawLayers({layer}, s, CGAffineTransform::identity());
  renderer.drawLayers({layer}, s, CGAffineTransform::scale(3, 3));
  EXPECT_EQ(renderer.pathBuilds(), 2);
  const CGPathRef cached = renderer.paths(*layer, *layer->vector()).front();
  EXPECT_EQ(cached->elements[1].points[0], (CGPoint{1, 0}));

  // New data for the layer builds afresh, even with the same geometry.
  layer->replaceContent(vectorOf(GeometryKind::polygon, {{{{0, 0}, {1, 0}, {0, 1}}}}), layer->extent, layer->shownCRS);
  renderer.drawLayers({layer}, s, CGAffineTransform::identity());
  EXPECT_EQ(renderer.pathBuilds(), 3);
  EXPECT_NE(renderer.paths(*layer, *layer->vector()).front(), cached);
}

TEST(MapRendererTest, PerFeatureColoursAndCulling) {
  MapRenderer renderer;
  // The surface shows map x and y from 0 to 4: the triangle at 5 lies outside.
  renderer.clip = {0, 0, 40, 40};
  const auto t = CGAffineTransform::scale(10, 10);
  auto layer = layerOf(twoPolygons(), [](data::LayerStyle& s) { s.stroke = RGB{0, 0, 0}; });
  data::Rendering r;
  r.featureColors = std::vector<std::optional<RGB>>{RGB{1, 0, 0}, RGB{0, 0, 1}};
  layer->setRendering(r);
  RecordingSurface s;
  renderer.drawLayers({layer}, s, t);
  auto drawn = s.only("draw");
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0].fill, rgba(1, 0, 0));

  // An absent colour and an entry missing from a short list draw nothing.
  renderer.clip = {0, 0, 100, 100};
  r.featureColors = std::vector<std::optional<RGB>>{std::nullopt};
  layer->setRendering(r);
  RecordingSurface none;
  renderer.drawLayers({layer}, none, t);
  EXPECT_TRUE(none.only("draw").empty());

  // Lines keep per-feature colours as strokes.
  auto lines = layerOf(vectorOf(GeometryKind::line, {{{{0, 0}, {1, 1}}}, {{{2, 2}, {3, 3}}}}));
  r.featureColors = std::vector<std::optional<RGB>>{RGB{0, 1, 0}, RGB{0, 0, 1}};
  lines->setRendering(r);
  RecordingSurface ls;
  renderer.drawLayers({lines}, ls, t);
  drawn = ls.only("draw");
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_FALSE(drawn[1].fill);
  EXPECT_EQ(drawn[1].stroke, rgba(0, 0, 1));
  EXPECT_EQ(drawn[1].width, 1.0);
}

TEST(MapRendererTest, PointSymbols) {
  MapRenderer renderer;
  renderer.clip = {0, 0, 100, 100};
  const auto t = CGAffineTransform::identity();
  // The last point lies 3 points right of the clip: inside the largest radius 4.
  auto layer = layerOf(vectorOf(GeometryKind::point, {{{{10, 10}}}, {{{20, 20}}}, {{{103, 50}}}, {{{106, 50}}}}),
                       [](data::LayerStyle& s) {
                         s.stroke = std::nullopt;
                         s.noFill = true;
                       });
  data::Rendering r;
  r.featureColors = std::vector<std::optional<RGB>>{RGB{1, 0, 0}, std::nullopt, RGB{0, 1, 0}, RGB{0, 0, 1}};
  r.featureRadius = std::vector<double>{2, 3, 4, 4};
  layer->setRendering(r);
  layer->setSelection({-1, 1, 7});
  RecordingSurface s;
  renderer.drawLayers({layer}, s, t);
  EXPECT_EQ(s.ops(), (std::vector<std::string>{"save", "alpha", "ellipse", "ellipse", "restore", "ellipse"}));
  EXPECT_EQ(s.calls[2].rect, (CGRect{8, 8, 4, 4}));
  EXPECT_EQ(s.calls[2].fill, rgba(1, 0, 0));  // noFill does not apply to points
  EXPECT_FALSE(s.calls[2].stroke);
  EXPECT_EQ(s.calls[2].width, 0.5);
  EXPECT_EQ(s.calls[3].rect, (CGRect{99, 46, 8, 8}));
  // The uncoloured selected point is highlighted, its radius 3 grown by 2;
  // -1 and 7 are off the list.
  EXPECT_EQ(s.calls[5].rect, (CGRect{15, 15, 10, 10}));
  EXPECT_EQ(s.calls[5].width, 1.6);
  EXPECT_FALSE(s.calls[5].fill);

  // Without radii: the style's radius, and a highlight of radius 6 for 4.
  r.featureRadius.reset();
  r.featureColors.reset();
  layer->setRendering(r);
  layer->updateStyle([](data::LayerStyle& st) { st.pointRadius = 4; st.stroke = RGB{0, 0, 0}; });
  layer->setSelection({0});
  RecordingSurface plain;
  renderer.drawLayers({layer}, plain, t);
  const auto ellipses = plain.only("ellipse");
  ASSERT_EQ(ellipses.size(), 4u);  // 106 lies 6 points out, beyond the radius
  EXPECT_EQ(ellipses[0].fill, rgba(0.6, 0.6, 0.6));
  EXPECT_EQ(ellipses[0].stroke, rgba(0, 0, 0));
  EXPECT_EQ(ellipses[3].rect, (CGRect{4, 4, 12, 12}));

  // A radius list shorter than the features: the rest take the style's radius.
  r.featureRadius = std::vector<double>{1};
  layer->setRendering(r);
  layer->setSelection({});
  RecordingSurface shortList;
  renderer.drawLayers({layer}, shortList, t);
  const auto sized = shortList.only("ellipse");
  ASSERT_EQ(sized.size(), 3u);
  EXPECT_EQ(sized[0].rect, (CGRect{9, 9, 2, 2}));
  EXPECT_EQ(sized[2].rect, (CGRect{99, 46, 8, 8}));
}

// Points of a layer with rows without a value: the missing-value colour is
// drawn first, beneath every class, wherever its rows stand in the layer;
// outlines thin with the square root of the count past a thousand marks and
// are left out from about 25,000 (25,357 sale points would be a grey mass).
TEST(MapRendererTest, TheNoDataClassLiesBeneathAndOutlinesThinWithTheCount) {
  EXPECT_EQ(MapRenderer::outlineWidth(4), 0.5);
  EXPECT_EQ(MapRenderer::outlineWidth(1000), 0.5);
  EXPECT_DOUBLE_EQ(MapRenderer::outlineWidth(4000), 0.25);
  EXPECT_EQ(MapRenderer::outlineWidth(25357), 0.0);
  MapRenderer renderer;
  renderer.clip = {0, 0, 100, 100};
  std::vector<std::vector<std::vector<CGPoint>>> points;
  const int n = 2000;
  for (int i = 0; i < n; ++i) points.push_back({{CGPoint{static_cast<double>(i % 50), static_cast<double>(i / 50)}}});
  const RGB grey{0.85, 0.85, 0.85};
  auto layer = layerOf(vectorOf(GeometryKind::point, points), [&](data::LayerStyle& s) {
    s.stroke = RGB{0, 0, 0};
    s.noData = grey;
  });
  data::Rendering r;
  std::vector<std::optional<RGB>> colors;
  std::vector<std::optional<std::int64_t>> classes;
  int missing = 0;
  for (int i = 0; i < n; ++i) {
    const bool none = i % 3 == 2;
    missing += none ? 1 : 0;
    colors.push_back(none ? std::optional<RGB>(grey) : RGB{0.2, 0.4, 0.8});
    classes.push_back(none ? std::nullopt : std::optional<std::int64_t>(0));
  }
  r.featureColors = colors;
  r.classOf = classes;
  layer->setRendering(r);
  RecordingSurface s;
  renderer.drawLayers({layer}, s, CGAffineTransform::identity());
  const auto ellipses = s.only("ellipse");
  ASSERT_EQ(ellipses.size(), static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(ellipses[static_cast<std::size_t>(i)].fill == rgba(0.85, 0.85, 0.85), i < missing) << i;
  }
  EXPECT_DOUBLE_EQ(ellipses[0].width, 0.5 * std::sqrt(1000.0 / n));
}

TEST(MapRendererTest, IdentifiedAndSelectedOutlines) {
  MapRenderer renderer;
  renderer.clip = {0, 0, 100, 100};
  auto polygons = layerOf(twoPolygons());
  auto other = layerOf(twoPolygons());
  polygons->setSelection({0});
  renderer.identified = MapRenderer::Identified{polygons->id(), 1};
  RecordingSurface s;
  renderer.drawLayers({polygons}, s, CGAffineTransform::identity());
  // The two fills, then the two highlights.
  const auto drawn = s.only("draw");
  ASSERT_EQ(drawn.size(), 4u);
  EXPECT_EQ(drawn[2].width, 1.6);
  EXPECT_EQ(drawn[3].width, 3.0);
  EXPECT_EQ(drawn[3].path.elements[0].points[0], (CGPoint{5, 5}));

  // Another layer's identified feature changes nothing here.
  renderer.identified = MapRenderer::Identified{other->id(), 0};
  polygons->setSelection({0, 1});
  RecordingSurface s2;
  renderer.drawLayers({polygons}, s2, CGAffineTransform::identity());
  const auto d2 = s2.only("draw");
  ASSERT_EQ(d2.size(), 4u);
  EXPECT_EQ(d2[2].width, 1.6);
  EXPECT_EQ(d2[3].width, 1.6);
}

TEST(MapRendererTest, Prune) {
  MapRenderer renderer;
  renderer.clip = {0, 0, 100, 100};
  auto a = layerOf(twoPolygons(), [](data::LayerStyle& st) { st.noFill = true; });
  auto b = layerOf(twoPolygons());
  RecordingSurface s;
  renderer.drawLayers({a, b}, s, CGAffineTransform::identity());
  const CGPathRef kept = renderer.paths(*a, *a->vector()).front();
  renderer.paths(*b, *b->vector());
  const auto builds = renderer.pathBuilds();
  renderer.prune({a->id()});
  EXPECT_EQ(renderer.paths(*a, *a->vector()).front(), kept);
  EXPECT_EQ(renderer.pathBuilds(), builds);
  renderer.paths(*b, *b->vector());
  EXPECT_EQ(renderer.pathBuilds(), builds + 2);
  // The whole-layer path of a kept layer survives too.
  renderer.drawLayers({a}, s, CGAffineTransform::identity());
  EXPECT_EQ(renderer.pathBuilds(), builds + 2);
  renderer.prune({});
  renderer.drawLayers({a}, s, CGAffineTransform::identity());
  EXPECT_EQ(renderer.pathBuilds(), builds + 3);
}

}  // namespace
}  // namespace kestrow::map
