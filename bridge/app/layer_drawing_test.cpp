#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/testing_layers.h"
#include "data/csv_import.h"
#include "data/testing_data.h"
#include "toolkit/base64.h"

namespace kestrow::app {
namespace {

using data::Feature;
using data::GeometryKind;
using data::Point;
using data::Rect;
using toolkit::Json;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::set<std::string> members(const Json& j) {
  std::set<std::string> names;
  for (auto it = j.begin(); it != j.end(); ++it) names.insert(it.key());
  return names;
}

class LayerDrawingTest : public testing::LayerViewTest {
 protected:
  std::shared_ptr<data::Layer> add(GeometryKind kind, std::vector<Feature> features, bool grid = false,
                                   std::optional<data::CRS> crs = std::nullopt) {
    auto layer = testing::handLayer(kind, std::move(features), grid, std::move(crs));
    app_->document.add(layer, false);
    return layer;
  }
  // A map of one point in the system `code` names, shown in that system.
  void showIn(const std::string& code) {
    while (!app_->document.layers().empty()) app_->document.remove(*app_->document.layers().front());
    const std::optional<data::CRS> crs = data::CRS::fromUserInput(code);
    ASSERT_TRUE(crs);
    app_->document.presetDisplayCRS(crs);
    add(GeometryKind::point, {at(0, 0)}, false, crs);
    ASSERT_TRUE(app_->document.displayCRS());
  }
  static Feature at(double x, double y) { return Feature{{{Point{x, y}}}, Rect{x, y, 0, 0}}; }
  static MapViewGeometry view(double cx, double cy, double upp, bool geographic) {
    return MapViewGeometry(Json{{"cx", cx}, {"cy", cy}, {"upp", upp}, {"width", 400}, {"height", 300}}, geographic);
  }
};

TEST_F(LayerDrawingTest, ARasterIsItsImageAlone) {
  auto raster = addRaster("dem", 1, [](int, int c, int r) { return c + 10.0 * r; });
  const Json d = app_->drawing(*raster);
  EXPECT_EQ(members(d), (std::set<std::string>{"id", "key", "opacity", "extent", "kind", "image"}));
  EXPECT_EQ(d["kind"], "raster");
  EXPECT_EQ(d["id"], raster->idText());
  const std::optional<std::string> png = toolkit::base64Decoded(d["image"].get<std::string>());
  ASSERT_TRUE(png);
  EXPECT_EQ(png->substr(0, 8), "\x89PNG\r\n\x1a\n");
  const Rect& e = raster->extent;
  EXPECT_EQ(d["extent"], Json::array({e.minX(), e.minY(), e.maxX(), e.maxY()}));
}

TEST_F(LayerDrawingTest, VectorMembersFollowTheGeometryKind) {
  auto points = add(GeometryKind::point, {at(1, 2), at(3, 4)});
  points->updateStyle([](data::LayerStyle& s) {
    s.pointDisplay = data::LayerStyle::PointDisplay::points;
    s.pointRadius = 4.5;
    s.stroke.reset();
  });
  Json d = app_->drawing(*points);
  EXPECT_EQ(d["kind"], "point");
  EXPECT_EQ(d["features"], Json::parse("[[[1,2]],[[3,4]]]"));
  EXPECT_EQ(d["radii"], Json::array({4.5, 4.5}));
  EXPECT_FALSE(d.contains("lineWidth"));
  EXPECT_FALSE(d.contains("noFill"));
  EXPECT_TRUE(d["stroke"].is_null());

  const Feature segment{{{Point{0, 0}, Point{10, 0}}}, Rect{0, 0, 10, 0}};
  const Feature ring{{{Point{0, 0}, Point{1, 0}, Point{1, 1}}}, Rect{0, 0, 1, 1}};
  for (const auto& [kind, feature, width] :
       {std::tuple{GeometryKind::line, segment, 1.0}, std::tuple{GeometryKind::polygon, ring, 0.5}}) {
    auto layer = add(kind, {feature});
    layer->updateStyle([](data::LayerStyle& s) {
      s.lineWidth = 0.5;
      s.noFill = true;
      s.stroke = data::RGB{1.2, 0, -0.1};
    });
    d = app_->drawing(*layer);
    EXPECT_EQ(d["lineWidth"], width) << d["kind"];
    EXPECT_EQ(d["noFill"], true);
    EXPECT_EQ(d["stroke"], "#ff0000");
    EXPECT_FALSE(d.contains("radii"));
  }
}

TEST_F(LayerDrawingTest, ColoursComeFromTheRenderingOrTheFill) {
  auto points = add(GeometryKind::point, {at(0, 0), at(1, 1), at(2, 2)});
  points->updateStyle([](data::LayerStyle& s) {
    s.pointDisplay = data::LayerStyle::PointDisplay::points;
    s.fill = data::RGB{1, 0.5, 0};
  });
  data::Rendering rendering = points->rendering();
  rendering.featureColors.reset();
  rendering.featureRadius.reset();
  points->setRendering(rendering);
  EXPECT_EQ(app_->drawing(*points)["colors"], Json::array({"#ff8000", "#ff8000", "#ff8000"}));
  // Kept from before the file changed: shorter lists than features.
  rendering.featureColors = std::vector<std::optional<data::RGB>>{data::RGB{0, 0, 1}, std::nullopt};
  rendering.featureRadius = std::vector<double>{7};
  points->setRendering(rendering);
  const Json d = app_->drawing(*points);
  EXPECT_EQ(d["colors"], Json::parse(R"(["#0000ff", null, null])"));
  EXPECT_EQ(d["radii"], Json::array({7, points->style().pointRadius, points->style().pointRadius}));
}

TEST_F(LayerDrawingTest, EveryNumberSentIsFinite) {
  // A point the data layers could not convert is NaN, its box the null one.
  auto points = add(GeometryKind::point, {at(1, 2), Feature{{{Point{kNaN, kNaN}}}, Rect::null()}});
  points->updateStyle([](data::LayerStyle& s) { s.pointDisplay = data::LayerStyle::PointDisplay::points; });
  Json d = app_->drawing(*points);
  EXPECT_EQ(d["features"], Json::parse("[[[1,2]],[[]]]"));
  const Feature line{{{Point{0, 0}, Point{kNaN, 1}, Point{2, 2}}}, Rect{0, 0, 2, 2}};
  d = app_->drawing(*add(GeometryKind::line, {line}));
  EXPECT_EQ(d["features"], Json::parse("[[[0,0,2,2]]]"));
  auto failed = add(GeometryKind::point, {Feature{{{Point{kNaN, kNaN}}}, Rect::null()}});
  EXPECT_TRUE(app_->drawing(*failed)["extent"].is_null());
  EXPECT_EQ(app_->drawing(*failed).dump().find("NaN"), std::string::npos);
}

TEST_F(LayerDrawingTest, GridCellsTravelAsCornerLists) {
  std::vector<Feature> lattice;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) lattice.push_back(at(c * 10.0, r * 10.0));
  }
  lattice.push_back(Feature{{{Point{kNaN, kNaN}}}, Rect::null()});
  auto grid = add(GeometryKind::point, lattice, true);
  ASSERT_TRUE(grid->vector()->drawsCells(grid->style()));
  data::Rendering rendering = grid->rendering();
  rendering.cellImage.reset();
  grid->setRendering(rendering);
  Json d = app_->drawing(*grid);
  EXPECT_EQ(d["cells"], true);
  EXPECT_EQ(d["smallestOutlinedCell"], 3);
  EXPECT_FALSE(d.contains("image"));
  EXPECT_EQ(d["corners"], d["features"]);
  ASSERT_EQ(d["features"].size(), 10u);
  EXPECT_EQ(d["features"][0], Json::array({-5, -5, 5, -5, 5, 5, -5, 5}));
  EXPECT_TRUE(d["features"][9].is_null()) << "a point without a cell";
  EXPECT_EQ(d["colors"].size(), 10u);

  rendering.cellImage = grid->vector()->pointGrid->image(data::RGB{0, 0, 1});
  grid->setRendering(rendering);
  d = app_->drawing(*grid);
  EXPECT_TRUE(toolkit::base64Decoded(d["image"].get<std::string>()));
  EXPECT_EQ(d["imageBounds"], Json::array({-5, -5, 25, 25}));
  EXPECT_FALSE(d.contains("corners"));
  EXPECT_FALSE(d.contains("colors"));
  EXPECT_EQ(d["features"].size(), 10u);
}

TEST_F(LayerDrawingTest, ScaleAndPointerTexts) {
  EXPECT_EQ(app_->scaleText(view(0, 0, 10, false), 96), "") << "no display system, no layers";
  EXPECT_EQ(app_->pointerText(Point{2.34, -0.56}), "2.3, -0.6");
  EXPECT_EQ(app_->pointerText(std::nullopt), "");

  // Mercator at the equator: one map unit is one metre of ground.
  showIn("EPSG:3857");
  // 10 / (0.0254 / 96) = 37795.3; 0.01 / (0.0254 / 96) = 37.795.
  EXPECT_EQ(app_->scaleText(view(0, 0, 10, false), 96), "1 : 38000");
  EXPECT_EQ(app_->scaleText(view(0, 0, 0.01, false), 96), "1 : 38");
  EXPECT_EQ(app_->scaleText(view(0, 0, 10, false), 0), "");
  EXPECT_EQ(app_->pointerText(Point{2.34, -0.56}), "2.3, -0.6");

  showIn("EPSG:4326");
  // At latitude 60 the cosine cancels: 0.001 · 111320 / (0.0254 / 96) = 420736.6.
  EXPECT_EQ(app_->scaleText(view(10, 60, 0.001, true), 96), "1 : 421000");
  EXPECT_EQ(app_->scaleText(view(10, 0, 0.001, true), 96), "1 : 421000");
  EXPECT_EQ(app_->pointerText(Point{-3.5, 52.25}), "3.50000°W, 52.25000°N");
  EXPECT_EQ(app_->pointerText(Point{151.2093, -33.8688}), "151.20930°E, 33.86880°S");
  // The view of (179.9, -89.99) reaches past the edges of the world: no
  // longitude beyond ±180 or latitude beyond ±90 is read out; the edges are.
  for (const Point p : {Point{199.8, -91.49}, Point{180.00001, 0}, Point{0, -90.00001}, Point{-200, 10}}) {
    EXPECT_EQ(app_->pointerText(p), "") << p.x << " " << p.y;
  }
  EXPECT_EQ(app_->pointerText(Point{180, -90}), "180.00000°E, 90.00000°S");
  EXPECT_EQ(app_->pointerText(Point{-180, 90}), "180.00000°W, 90.00000°N");
}

// ---- real layers, with GDAL's files, cs2cs and Python as oracles ----

class LayerDrawingDataTest : public testing::LayerViewTest {
 protected:
  std::filesystem::path written(const std::string& name, const std::string& bytes) {
    const std::filesystem::path file = home_.path() / name;
    data::testing::writeFile(file, bytes);
    return file;
  }
};

TEST_F(LayerDrawingDataTest, ARastersImageDecodesWithPythonsZlib) {
  auto raster = addRaster("dem", 1, [](int, int c, int r) { return c + 10.0 * r; });
  const Json d = app_->drawing(*raster);
  ASSERT_TRUE(d["image"].is_string());
  const std::string text = d["image"];
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << "one line of standard Base64";
  // Size and the inflated pixel bytes (a filter byte per row of RGBA), every
  // chunk's CRC checked.
  const auto file = written("image.b64", text);
  const auto run = data::testing::runProgram(
      {"/usr/bin/python3", "-c",
       "import base64, struct, sys, zlib\n"
       "png = base64.b64decode(open(sys.argv[1]).read(), validate=True)\n"
       "assert png[:8] == b'\\x89PNG\\r\\n\\x1a\\n'\n"
       "pos, idat, size = 8, b'', None\n"
       "while pos < len(png):\n"
       "    n, kind = struct.unpack('>I4s', png[pos:pos + 8])\n"
       "    body = png[pos + 8:pos + 8 + n]\n"
       "    assert struct.unpack('>I', png[pos + 8 + n:pos + 12 + n])[0] == zlib.crc32(kind + body)\n"
       "    if kind == b'IHDR': size = struct.unpack('>IIBB', body[:10])\n"
       "    if kind == b'IDAT': idat += body\n"
       "    pos += 12 + n\n"
       "print(size[0], size[1], size[2], size[3], len(zlib.decompress(idat)))\n",
       file.string()});
  ASSERT_EQ(run.exitCode, 0) << run.out;
  const auto& image = *raster->raster()->image;
  std::ostringstream expected;
  expected << image.width() << " " << image.height() << " 8 6 " << image.height() * (1 + 4 * image.width()) << "\n";
  EXPECT_EQ(run.out, expected.str());
}

TEST_F(LayerDrawingDataTest, MeuseIsDrawnAtTheCsvsOwnCoordinates) {
  auto meuse = addMeuse();
  std::vector<double> x, y;
  data::testing::readXY(kData / "meuse.csv", x, y);
  const Json d = app_->drawing(*meuse);
  ASSERT_EQ(d["features"].size(), x.size());
  for (std::size_t i = 0; i < x.size(); ++i) EXPECT_EQ(d["features"][i], Json::array({Json::array({x[i], y[i]})})) << i;
  EXPECT_EQ(d["radii"].size(), x.size());
  EXPECT_EQ(d["colors"].size(), x.size());
}

TEST_F(LayerDrawingDataTest, MeuseGridTravelsAsCells) {
  const std::filesystem::path file = home_.path() / "meuse_grid.csv";
  std::filesystem::copy_file(kData / "meuse_grid.csv", file);
  auto grid = data::CSVImport::load(file, "x", "y", data::CRS::fromUserInput("EPSG:28992"), std::nullopt);
  app_->document.add(grid, false);
  ASSERT_TRUE(grid->vector()->drawsCells(grid->style()));
  std::vector<double> x, y;
  data::testing::readXY(file, x, y);
  // Without a cell picture every point's cell goes as its four corners; the
  // cell is centred on the point, 40 m a side.
  data::Rendering rendering = grid->rendering();
  rendering.cellImage.reset();
  grid->setRendering(rendering);
  const Json d = app_->drawing(*grid);
  EXPECT_EQ(d["cells"], true);
  ASSERT_EQ(d["features"].size(), x.size());
  EXPECT_EQ(d["corners"], d["features"]);
  EXPECT_EQ(d["colors"].size(), x.size());
  for (std::size_t i = 0; i < x.size(); i += 97) {
    const Json& c = d["features"][i];
    ASSERT_EQ(c.size(), 8u) << i;
    EXPECT_EQ((c[0].get<double>() + c[4].get<double>()) / 2, x[i]) << i;
    EXPECT_EQ((c[1].get<double>() + c[5].get<double>()) / 2, y[i]) << i;
    EXPECT_EQ(c[4].get<double>() - c[0].get<double>(), 40) << i;
  }
}

TEST_F(LayerDrawingDataTest, WebMercatorOverMeuseMatchesCs2cs) {
  auto meuse = addMeuse();
  // As the import records it, so the switch reads the points again.
  meuse->csv = toolkit::CSVPoints{"x", "y", "EPSG:28992"};
  app_->document.setDisplayCRSNow(*data::CRS::fromUserInput("EPSG:3857"));
  std::vector<double> x, y;
  data::testing::readXY(kData / "meuse.csv", x, y);
  std::ostringstream input;
  input.precision(17);
  for (std::size_t i = 0; i < x.size(); ++i) input << x[i] << " " << y[i] << "\n";
  const auto run = data::testing::runProgram(
      {"/usr/bin/cs2cs", "-f", "%.9f", "EPSG:28992", "EPSG:3857", written("rd.txt", input.str()).string()});
  ASSERT_EQ(run.exitCode, 0);
  const Json d = app_->drawing(*meuse);
  ASSERT_EQ(d["kind"], "point");
  std::istringstream rows(run.out);
  ASSERT_EQ(d["features"].size(), x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    double mx = 0, my = 0;
    std::string height;
    rows >> mx >> my >> height;
    EXPECT_NEAR(d["features"][i][0][0].get<double>(), mx, 1e-6) << i;
    EXPECT_NEAR(d["features"][i][0][1].get<double>(), my, 1e-6) << i;
  }
}

TEST_F(LayerDrawingDataTest, ALineFileIsDrawnAtLeastOnePointWide) {
  auto river = addGeoJSON("river", R"({"type":"Feature","properties":{},"geometry":{"type":"LineString",)"
                                   R"("coordinates":[[5.7,50.9],[5.8,51.0],[5.85,51.05]]}})");
  river->updateStyle([](data::LayerStyle& s) { s.lineWidth = 0.5; });
  const Json d = app_->drawing(*river);
  EXPECT_EQ(d["kind"], "line");
  EXPECT_EQ(d["lineWidth"], 1);
  EXPECT_EQ(d["features"], Json::parse("[[[5.7,50.9,5.8,51.0,5.85,51.05]]]"));
  EXPECT_EQ(d["noFill"], false);
  EXPECT_FALSE(d.contains("radii"));
}

}  // namespace
}  // namespace kestrow::app
