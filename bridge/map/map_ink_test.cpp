// A polygon layer's fills and highlights as librsvg paints the page the
// renderer writes: each feature is filled on its own, its rings even-odd
// within it, so that ground two features share is painted and a feature's
// own hole stays empty where no other feature covers it; a highlight goes
// round an area as its outline does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "charts/svg_ink_testing.h"
#include "data/crs.h"
#include "data/earth_cut.h"
#include "map/map_renderer.h"
#include "map/svg_surface.h"
#include "property.h"

namespace kestrow::map {
namespace {

using data::RGB;

// A rectangle of whole map units, as a closed ring.
struct Box {
  int x0, y0, x1, y1;
};
std::vector<CGPoint> ring(const Box& b) {
  const double x0 = b.x0, y0 = b.y0, x1 = b.x1, y1 = b.y1;
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
}
// RapidCheck prints a shrunk case's boxes by this.
[[maybe_unused]] void showValue(const Box& b, std::ostream& out) {
  out << "{" << b.x0 << ", " << b.y0 << ", " << b.x1 << ", " << b.y1 << "}";
}
bool inside(const Box& b, double x, double y) { return b.x0 < x && x < b.x1 && b.y0 < y && y < b.y1; }

// A feature: its rings, outer rings and holes alike.
using Shape = std::vector<Box>;

// Inside the feature by its rings' even-odd count.
bool insideShape(const Shape& shape, double x, double y) {
  int n = 0;
  for (const Box& b : shape) n += inside(b, x, y);
  return n % 2 == 1;
}

constexpr double kScale = 10;
constexpr double kPage = 400;
const RGB kFill{0.8, 0.3, 0.1};

std::shared_ptr<data::Layer> layerOf(const std::vector<Shape>& shapes, const std::optional<std::vector<RGB>>& colours,
                                     const std::optional<RGB>& stroke = RGB{0, 0, 0}) {
  std::vector<data::Feature> features;
  for (const Shape& shape : shapes) {
    data::Feature f;
    data::Bounds bounds;
    for (const Box& b : shape) {
      f.parts.push_back(ring(b));
      bounds.add(b.x0, b.y0);
      bounds.add(b.x1, b.y1);
    }
    f.bbox = bounds.rect();
    features.push_back(std::move(f));
  }
  const std::size_t n = features.size();
  auto content = std::make_shared<data::VectorData>(data::GeometryKind::polygon, std::vector<data::Field>{},
                                                    std::move(features), std::vector<std::vector<std::string>>(n),
                                                    std::vector<std::optional<std::vector<double>>>{});
  auto layer = data::Layer::make("areas", "/tmp/areas.geojson", std::nullopt, "GeoJSON", std::nullopt, content,
                                 CGRect{0, 0, 40, 40});
  data::LayerStyle style;
  style.fill = kFill;
  style.stroke = stroke;
  style.lineWidth = 0.5;
  layer->setStyle(style);
  if (colours) {
    data::Rendering r;
    r.featureColors = std::vector<std::optional<RGB>>(colours->begin(), colours->end());
    layer->setRendering(std::move(r));
  }
  return layer;
}

// The page the renderer draws the layer on, map unit (x, y) at page point
// (10 x, 400 − 10 y) as the surface turns y downwards.
std::string page(const std::shared_ptr<data::Layer>& layer) {
  MapRenderer renderer;
  renderer.clip = {0, 0, kPage, kPage};
  SVGSurface surface({kPage, kPage}, "Helvetica");
  // A white page, as a layout's, so that a gap between fills shows as one.
  surface.rect({0, 0, kPage, kPage}, CGColor::srgb(1, 1, 1, 1), nullptr, 0);
  renderer.drawLayers({layer}, surface, CGAffineTransform::scale(kScale, kScale));
  return surface.render(std::nullopt);
}

std::string hex(const RGB& c) {
  const auto bytes = c.bytes();
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", bytes[0], bytes[1], bytes[2]);
  return text;
}

// The colour librsvg paints at map point (x, y); empty where nothing is.
std::string paintedAt(const charts::testing::InkReader::Pixels& pixels, double x, double y) {
  return charts::testing::pixelColour(pixels, kScale * x, kPage - kScale * y);
}

// What the page ought to show at a point: the colour of the last feature
// drawn there, or nothing.
std::string expectedAt(const std::vector<Shape>& shapes, const std::optional<std::vector<RGB>>& colours, double x,
                       double y) {
  std::string out;
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    if (insideShape(shapes[i], x, y)) out = hex(colours ? (*colours)[i] : kFill);
  }
  return out;
}

// The trial's "Unsplit" over "Russland", a country with a lake holding an
// island, and a feature lying over another's hole, one fill for the layer
// and a colour of each feature's own.
TEST(MapInkTest, OverlappingFeaturesArePaintedAndOnlyAFeaturesOwnHoleStaysEmpty) {
  const std::vector<Shape> shapes{
      {{1, 1, 14, 8}},                                // "Russland"
      {{10, 4, 18, 12}},                              // "Unsplit", over its east end
      {{20, 20, 36, 36}, {23, 23, 33, 33}, {26, 26, 30, 30}},  // a lake with an island
      {{2, 20, 12, 30}, {4, 22, 10, 28}},             // a hole ...
      {{6, 24, 8, 26}},                               // ... another feature lies in
  };
  struct Point {
    const char* what;
    double x, y;
  };
  const std::vector<Point> points{{"the overlap", 12, 6},    {"Russland alone", 3, 3},   {"Unsplit alone", 16, 10},
                                  {"the lake", 24.5, 24.5}, {"the island", 28, 28},     {"the land round the lake", 21, 21},
                                  {"the hole", 5, 23},       {"inside the hole", 7, 25}, {"outside every feature", 17, 30}};
  for (const bool coloured : {false, true}) {
    const std::optional<std::vector<RGB>> colours =
        coloured ? std::optional(std::vector<RGB>{{0.1, 0.4, 0.8}, {0.2, 0.7, 0.3}, {0.9, 0.8, 0.1}, {0.5, 0.2, 0.6}, {0.3, 0.3, 0.3}})
                 : std::nullopt;
    const std::string svg = page(layerOf(shapes, colours));
    const charts::testing::InkReader reader(svg);
    ASSERT_TRUE(reader.ok()) << reader.message();
    const auto pixels = reader.pixels(1);
    for (const Point& p : points) {
      SCOPED_TRACE(std::string(p.what) + (coloured ? ", a colour per feature" : ", the layer's fill"));
      const std::string expected = expectedAt(shapes, colours, p.x, p.y);
      const std::string painted = paintedAt(pixels, p.x, p.y);
      if (expected.empty()) {
        EXPECT_FALSE(pixels.inked(kScale * p.x, kPage - kScale * p.y)) << painted;
      } else {
        EXPECT_TRUE(charts::testing::nearColour(painted, expected, 2)) << painted << " against " << expected;
      }
    }
  }
}

// Two features side by side drawn without outlines: filled apart, the
// engine smoothed each edge on its own and left a pale hairline between
// them. Along the edge they share, the pixel is the fill's.
TEST(MapInkTest, NeighboursFilledWithoutOutlinesLeaveNoHairlineBetweenThem) {
  const std::vector<Shape> shapes{{{2, 2, 12, 12}}, {{12, 2, 22, 12}}};
  for (const bool coloured : {false, true}) {
    SCOPED_TRACE(coloured ? "a colour per feature" : "the layer's fill");
    const std::optional<std::vector<RGB>> colours =
        coloured ? std::optional(std::vector<RGB>{kFill, kFill}) : std::nullopt;
    const charts::testing::InkReader reader(page(layerOf(shapes, colours, std::nullopt)));
    ASSERT_TRUE(reader.ok()) << reader.message();
    // The shared edge falls inside a pixel, which both fills cover in part.
    const auto pixels = reader.pixels(1.37);
    for (const double y : {4.0, 7.0, 10.0}) {
      const std::string colour = paintedAt(pixels, 12, y);
      EXPECT_TRUE(charts::testing::nearColour(colour, hex(kFill), 8)) << "at " << y << ": " << colour;
    }
  }
}

// Features of one to three rings each (outer rings, holes, islands in holes,
// rings of one feature overlapping), lying over one another, drawn with the
// layer's fill or a colour each, outlined or not: at every cell's middle, a point inside some
// feature by its own rings' even-odd count is painted the colour of the last
// such feature, and a point inside none is left unpainted.
KESTROW_PROPERTY(MapInkProperty, EveryPointInsideSomeFeatureIsPaintedAndNoOtherIs, 100, ()) {
  const auto box = [](int size) {
    return rc::gen::exec([size] {
      const int x0 = *rc::gen::inRange(0, 38), y0 = *rc::gen::inRange(0, 38);
      const int w = *rc::gen::inRange(1, std::min(size, 40 - x0) + 1), h = *rc::gen::inRange(1, std::min(size, 40 - y0) + 1);
      return Box{x0, y0, x0 + w, y0 + h};
    });
  };
  const auto shape = rc::gen::exec([&] {
    Shape s{*box(20)};
    const int more = *rc::gen::inRange(0, 3);
    for (int k = 0; k < more; ++k) {
      // Nested in the last ring (a hole, or an island in a hole), or anywhere.
      const Box& last = s.back();
      if (*rc::gen::arbitrary<bool>() && last.x1 - last.x0 > 2 && last.y1 - last.y0 > 2) {
        const int x0 = *rc::gen::inRange(last.x0 + 1, last.x1 - 1), y0 = *rc::gen::inRange(last.y0 + 1, last.y1 - 1);
        const int x1 = *rc::gen::inRange(x0 + 1, last.x1), y1 = *rc::gen::inRange(y0 + 1, last.y1);
        s.push_back({x0, y0, x1, y1});
      } else {
        s.push_back(*box(12));
      }
    }
    return s;
  });
  const std::vector<Shape> shapes = *rc::gen::container<std::vector<Shape>>(*rc::gen::inRange(1, 7), shape);
  std::optional<std::vector<RGB>> colours;
  if (*rc::gen::arbitrary<bool>()) {
    const auto level = rc::gen::map(rc::gen::inRange(0, 5), [](int v) { return 0.1 + 0.2 * v; });
    colours.emplace();
    for (std::size_t i = 0; i < shapes.size(); ++i) colours->push_back({*level, *level, *level});
  }
  const bool outlined = *rc::gen::arbitrary<bool>();
  RC_TAG(colours ? "a colour per feature" : "the layer's fill", outlined);
  const charts::testing::InkReader reader(
      page(layerOf(shapes, colours, outlined ? std::optional(RGB{0, 0, 0}) : std::nullopt)));
  RC_ASSERT(reader.ok());
  const auto pixels = reader.pixels(1);
  for (int x = 0; x < 40; ++x) {
    for (int y = 0; y < 40; ++y) {
      const double mx = x + 0.5, my = y + 0.5;
      const std::string expected = expectedAt(shapes, colours, mx, my);
      const std::string painted = paintedAt(pixels, mx, my);
      if (expected.empty()) {
        RC_ASSERT(!pixels.inked(kScale * mx, kPage - kScale * my));
      } else {
        RC_ASSERT(charts::testing::nearColour(painted, expected, 2));
      }
    }
  }
}

// A country stored in two pieces meeting at 180° (170° to 180° E and on
// to 190°, as a view carried across the seam has them), selected or
// identified: its highlight went round each piece, a line along 180° across
// the land that its own outline leaves out. Along 180° the pixel is the
// fill's, as it is either side.
TEST(MapInkTest, AHighlightLeavesOutTheEdgesAlongTheMeridianTheWorldIsCutAt) {
  const std::optional<data::CRS> degrees = data::CRS::fromUserInput("EPSG:4326");
  ASSERT_TRUE(degrees);
  const std::optional<data::EarthCut> cut = data::EarthCut::make(*degrees, *degrees);
  ASSERT_TRUE(cut);
  data::Feature country;
  country.parts = {{{170, 10}, {180, 10}, {180, 30}, {170, 30}, {170, 10}}, {{180, 10}, {190, 10}, {190, 30}, {180, 30}, {180, 10}}};
  country.bbox = CGRect{170, 10, 20, 20};
  country.outline = cut->outlineOf(country.parts);
  ASSERT_TRUE(country.outline);
  auto content = std::make_shared<data::VectorData>(data::GeometryKind::polygon, std::vector<data::Field>{},
                                                    std::vector<data::Feature>{country},
                                                    std::vector<std::vector<std::string>>(1),
                                                    std::vector<std::optional<std::vector<double>>>{});
  auto layer = data::Layer::make("country", "/tmp/country.geojson", std::nullopt, "GeoJSON", std::nullopt, content,
                                 CGRect{170, 10, 20, 20});
  data::LayerStyle style;
  style.fill = kFill;
  layer->setStyle(style);
  layer->setSelection({0});
  for (const bool identified : {false, true}) {
    SCOPED_TRACE(identified ? "identified" : "selected");
    MapRenderer renderer;
    renderer.clip = {0, 0, kPage, kPage};
    if (identified) renderer.identified = MapRenderer::Identified{layer->id(), 0};
    SVGSurface surface({kPage, kPage}, "Helvetica");
    // 170° E at x = 50, 10 points a degree.
    renderer.drawLayers({layer}, surface, CGAffineTransform::scale(kScale, kScale).translatedBy(-165, 0));
    const charts::testing::InkReader reader(surface.render(std::nullopt));
    ASSERT_TRUE(reader.ok()) << reader.message();
    const auto pixels = reader.pixels(4);
    const auto pageAt = [&](double lon, double lat) { return std::pair{kScale * (lon - 165), kPage - kScale * lat}; };
    // The highlight does go round the country.
    const auto [wx, wy] = pageAt(170, 20);
    EXPECT_TRUE(charts::testing::nearColour(charts::testing::pixelColour(pixels, wx, wy), hex(MapRenderer::highlight()), 8));
    for (const double lat : {14.0, 20.0, 26.0}) {
      const auto [x, y] = pageAt(180, lat);
      const std::string colour = charts::testing::pixelColour(pixels, x, y);
      EXPECT_TRUE(charts::testing::nearColour(colour, hex(kFill), 8)) << "at " << lat << "°: " << colour;
    }
  }
}

}  // namespace
}  // namespace kestrow::map
