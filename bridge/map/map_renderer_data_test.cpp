// Real layers through the loaders, the symbology and the map renderer onto
// the SVG surface: North Carolina's counties, meuse's points and grid and a
// GeoTIFF, read back with pugixml and libpng; golden pictures of small cuts.
// Run with KESTROW_WRITE_GOLDEN=1 to rewrite the golden files, then look at
// every changed file.
#include <gtest/gtest.h>
#include <ogr_api.h>
#include <openssl/evp.h>
#include <png.h>

#include <pugixml.hpp>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <numbers>
#include <set>
#include <sstream>

#include "charts/svg_check_testing.h"
#include "data/csv_import.h"
#include "data/data_source.h"
#include "data/gdal_env.h"
#include "data/map_document.h"
#include "data/symbology.h"
#include "data/testing_data.h"
#include "data/testing_raster.h"
#include "map/map_renderer.h"
#include "map/svg_surface.h"

namespace kestrow::map {
namespace {

namespace fs = std::filesystem;
using data::Layer;
using data::LayerStyle;
using data::RGB;
using Renderer = LayerStyle::Renderer;

constexpr double kWidth = 600, kHeight = 400;

fs::path fixture(const std::string& name) { return fs::path(KESTROW_SOURCE_DIR) / "bridge/map/testdata" / name; }

// The layer's extent centred in the page with a 10-point margin.
CGAffineTransform fitted(const CGRect& extent, bool geographic, double width = kWidth, double height = kHeight) {
  const CGPoint centre{extent.midX(), extent.midY()};
  const double k = geographic ? std::max(0.1, std::cos(std::numbers::pi * centre.y / 180)) : 1.0;
  const double upp = std::max(extent.width * k / (width - 20), extent.height / (height - 20));
  return MapRenderer::transform({0, 0, width, height}, centre, upp, geographic);
}

std::string drawn(MapRenderer& renderer, const std::vector<std::shared_ptr<Layer>>& layers, const CGAffineTransform& t,
                  double width = kWidth, double height = kHeight) {
  SVGSurface surface({width, height}, "Helvetica");
  renderer.clip = {0, 0, width, height};
  renderer.drawLayers(layers, surface, t);
  return surface.render("map");
}

void style(Layer& layer, const std::function<void(LayerStyle&)>& change) {
  layer.updateStyle(change);
  data::Symbology::apply(layer);
}

std::string hexOf(const RGB& c) { return c.hex(); }

std::vector<double> numbersIn(std::string_view d) {
  std::vector<double> out;
  const char* p = d.data();
  const char* end = p + d.size();
  while (p < end) {
    if ((*p >= '0' && *p <= '9') || *p == '-' || *p == '.') {
      double v = 0;
      auto r = std::from_chars(p, end, v);
      out.push_back(v);
      p = r.ptr;
    } else {
      ++p;
    }
  }
  return out;
}

std::vector<std::uint8_t> decodeBase64(const std::string& text) {
  std::vector<std::uint8_t> out(text.size() / 4 * 3);
  const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return {};
  std::size_t pad = 0;
  while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
  out.resize(static_cast<std::size_t>(n) - pad);
  return out;
}

struct Picture {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

Picture decodedImage(const pugi::xml_node& image) {
  const std::string href = image.attribute("xlink:href").value();
  const std::string head = "data:image/png;base64,";
  EXPECT_EQ(href.substr(0, head.size()), head);
  const auto file = decodeBase64(href.substr(head.size()));
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  Picture out;
  if (!png_image_begin_read_from_memory(&png, file.data(), file.size())) return out;
  png.format = PNG_FORMAT_RGBA;
  out.rgba.resize(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, out.rgba.data(), 0, nullptr)) return {};
  out.width = png.width;
  out.height = png.height;
  return out;
}

void expectGolden(const std::string& name, const std::string& svg) {
  const fs::path path = fixture("golden") / name;
  if (const char* w = std::getenv("KESTROW_WRITE_GOLDEN"); w && std::string(w) == "1") {
    std::ofstream(path, std::ios::binary) << svg;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path;
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(), svg) << name;
}

std::vector<pugi::xml_node> all(const pugi::xml_document& doc, const char* query) {
  std::vector<pugi::xml_node> out;
  for (const auto& n : doc.select_nodes(query)) out.push_back(n.node());
  return out;
}

// GDAL's own first vertex and ring count of each feature, read apart from the loader.
struct FileGeometry {
  std::vector<CGPoint> first;
  std::vector<int> rings;
};

FileGeometry fileGeometry(const fs::path& file) {
  data::GDALEnv::setUp();
  FileGeometry out;
  GDALDatasetH ds = GDALOpenEx(file.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
  EXPECT_TRUE(ds);
  if (!ds) return out;
  OGRLayerH layer = GDALDatasetGetLayer(ds, 0);
  OGR_L_ResetReading(layer);
  while (OGRFeatureH f = OGR_L_GetNextFeature(layer)) {
    OGRGeometryH g = OGR_F_GetGeometryRef(f);
    int rings = 0;
    bool firstSeen = false;
    for (int p = 0; p < OGR_G_GetGeometryCount(g); ++p) {
      OGRGeometryH poly = OGR_G_GetGeometryRef(g, p);
      for (int r = 0; r < OGR_G_GetGeometryCount(poly); ++r, ++rings) {
        if (firstSeen) continue;
        OGRGeometryH ring = OGR_G_GetGeometryRef(poly, r);
        out.first.push_back({OGR_G_GetX(ring, 0), OGR_G_GetY(ring, 0)});
        firstSeen = true;
      }
    }
    out.rings.push_back(rings);
    OGR_F_Destroy(f);
  }
  GDALClose(ds);
  return out;
}

TEST(MapRendererDataTest, NorthCarolinaGraduated) {
  data::testing::TempDir dir;
  fs::copy_file(fixture("nc.gpkg"), dir / "nc.gpkg");
  const FileGeometry file = fileGeometry(dir / "nc.gpkg");
  ASSERT_EQ(file.rings.size(), 100u);
  for (const char* crs : {"EPSG:4267", "EPSG:32119"}) {
    SCOPED_TRACE(crs);
    const auto display = data::CRS::fromUserInput(crs);
    ASSERT_TRUE(display);
    auto layer = data::DataSource::loadVector(dir / "nc.gpkg", std::nullopt, display);
    data::MapDocument document;
    document.add(layer, false);
    style(*layer, [](LayerStyle& s) {
      s.renderer = Renderer::graduated;
      s.field = "SID74";
      s.method = LayerStyle::Method::natural;
      s.classes = 5;
    });
    const auto& colors = *layer->rendering().featureColors;
    ASSERT_EQ(colors.size(), 100u);
    const bool geographic = display->isGeographic;
    const CGAffineTransform t = fitted(layer->extent, geographic);
    MapRenderer renderer;
    SVGSurface surface({kWidth, kHeight}, "Helvetica");
    renderer.clip = {0, 0, kWidth, kHeight};
    renderer.drawLayers(document, surface, t);
    const std::string svg = surface.render("map");
    pugi::xml_document doc;
    charts::testing::expectSoundSVG(svg, doc);
    const auto paths = all(doc, "//path[@fill-rule='evenodd']");
    ASSERT_EQ(paths.size(), 100u);
    for (std::size_t i = 0; i < 100; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(std::string(paths[i].attribute("fill").value()), hexOf(*colors[i]));
      const std::string d = paths[i].attribute("d").value();
      EXPECT_EQ(std::count(d.begin(), d.end(), 'M'), file.rings[i]);
      if (geographic) {
        // By hand: x = a·lon + tx, page y = height − (d·lat + ty).
        const auto xy = numbersIn(d);
        ASSERT_GE(xy.size(), 2u);
        EXPECT_NEAR(xy[0], t.a * file.first[i].x + t.tx, 0.0051);
        EXPECT_NEAR(xy[1], kHeight - (t.d * file.first[i].y + t.ty), 0.0051);
      }
    }
    EXPECT_EQ(drawn(renderer, {layer}, t), svg);
  }
}

TEST(MapRendererDataTest, MeusePointsByZinc) {
  data::testing::TempDir dir;
  fs::copy_file(fixture("meuse.csv"), dir / "meuse.csv");
  auto layer = data::CSVImport::load(dir / "meuse.csv", "x", "y", data::CRS::fromUserInput("EPSG:28992"), std::nullopt);
  style(*layer, [](LayerStyle& s) {
    s.renderer = Renderer::graduated;
    s.field = "zinc";
    s.method = LayerStyle::Method::quantile;
    s.sizeByClass = true;
    s.pointDisplay = LayerStyle::PointDisplay::points;
  });
  layer->setSelection({3});
  MapRenderer renderer;
  renderer.identified = MapRenderer::Identified{layer->id(), 10};
  const std::string svg = drawn(renderer, {layer}, fitted(layer->extent, false));
  pugi::xml_document doc;
  charts::testing::expectSoundSVG(svg, doc);
  const auto circles = all(doc, "//circle");
  ASSERT_EQ(circles.size(), 157u);
  const auto& radii = *layer->rendering().featureRadius;
  const auto& colors = *layer->rendering().featureColors;
  for (std::size_t i = 0; i < 155; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(circles[i].attribute("r").as_double(), radii[i], 0.005);
    EXPECT_EQ(std::string(circles[i].attribute("fill").value()), hexOf(*colors[i]));
  }
  struct Mark {
    std::size_t feature;
    double width;
  };
  for (const auto& [k, m] : {std::pair{155u, Mark{3, 1.6}}, std::pair{156u, Mark{10, 3.0}}}) {
    EXPECT_EQ(std::string(circles[k].attribute("fill").value()), "none");
    EXPECT_EQ(std::string(circles[k].attribute("stroke").value()), "#E41A1C");
    EXPECT_EQ(circles[k].attribute("stroke-width").as_double(), m.width);
    EXPECT_NEAR(circles[k].attribute("r").as_double(), radii[m.feature] + 2, 0.005);
    EXPECT_EQ(std::string(circles[k].attribute("cx").value()), circles[m.feature].attribute("cx").value());
  }
}

TEST(MapRendererDataTest, MeuseGridCells) {
  data::testing::TempDir dir;
  fs::copy_file(fixture("meuse_grid.csv"), dir / "meuse_grid.csv");
  auto layer =
      data::CSVImport::load(dir / "meuse_grid.csv", "x", "y", data::CRS::fromUserInput("EPSG:28992"), std::nullopt);
  ASSERT_TRUE(layer->vector()->pointGrid);
  style(*layer, [](LayerStyle& s) {
    s.renderer = Renderer::ramp;
    s.field = "dist";
    // Black: a white outline would give way to the grey one on the ramp's pale end.
    s.cellStroke = RGB{0, 0, 0};
  });
  ASSERT_TRUE(layer->rendering().cellImage);
  // Cells of 40 m drawn 4 points across; the grid's 3120 × 4160 m fit the page.
  const auto& grid = *layer->vector()->pointGrid;
  const CGRect bounds = grid.bounds();
  const auto t = MapRenderer::transform({0, 0, 400, 500}, {bounds.midX(), bounds.midY()}, 10, false);
  MapRenderer renderer;
  std::string svg = drawn(renderer, {layer}, t, 400, 500);
  pugi::xml_document doc;
  charts::testing::expectSoundSVG(svg, doc);
  const auto images = all(doc, "//image");
  ASSERT_EQ(images.size(), 1u);
  const Picture picture = decodedImage(images[0]);
  EXPECT_EQ(picture.width, 78u);
  EXPECT_EQ(picture.height, 104u);
  std::size_t opaque = 0;
  for (std::size_t k = 3; k < picture.rgba.size(); k += 4) opaque += picture.rgba[k] == 255;
  EXPECT_EQ(opaque, 3103u);
  auto outlines = all(doc, "//path[@stroke='#000000']");
  ASSERT_EQ(outlines.size(), 1u);
  const std::string od = outlines[0].attribute("d").value();
  EXPECT_EQ(std::count(od.begin(), od.end(), 'Z'), 3103);

  // Without the picture: one crisp path per colour code, in ascending code order.
  data::Rendering r = layer->rendering();
  r.cellImage.reset();
  layer->setRendering(r);
  svg = drawn(renderer, {layer}, t, 400, 500);
  pugi::xml_document groups;
  charts::testing::expectSoundSVG(svg, groups);
  EXPECT_TRUE(all(groups, "//image").empty());
  std::set<std::uint32_t> codes;
  for (const auto& c : *r.featureColors) {
    const auto b = c->bytes();
    codes.insert((std::uint32_t{b[0]} << 16) | (std::uint32_t{b[1]} << 8) | b[2]);
  }
  const auto cells = all(groups, "//path[@shape-rendering='crispEdges']");
  ASSERT_EQ(cells.size(), codes.size());
  std::size_t k = 0, filled = 0;
  for (std::uint32_t code : codes) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "#%06X", code);
    EXPECT_EQ(std::string(cells[k].attribute("fill").value()), hex);
    const std::string d = cells[k++].attribute("d").value();
    filled += static_cast<std::size_t>(std::count(d.begin(), d.end(), 'Z'));
  }
  EXPECT_EQ(filled, 3103u);
  EXPECT_EQ(all(groups, "//path[@stroke='#000000']").size(), 1u);
}

TEST(MapRendererDataTest, GeoTIFFWithNoData) {
  data::testing::TempDir dir;
  data::testing::RasterSpec spec;
  spec.width = 5;
  spec.height = 4;
  spec.noData = -1;
  const auto path = data::testing::writeTiff(dir / "r.tif", spec, [](int, int c, int r) {
    return (c + r) % 4 == 0 ? -1.0 : 10.0 * r + c;
  });
  auto layer = data::DataSource::loadRaster(path, std::nullopt, "YlGnBu");
  const auto raster = layer->raster();
  ASSERT_TRUE(raster && raster->image);
  const CGAffineTransform t = fitted(layer->extent, false);
  MapRenderer renderer;
  const std::string svg = drawn(renderer, {layer}, t);
  pugi::xml_document doc;
  charts::testing::expectSoundSVG(svg, doc);
  const auto images = all(doc, "//image");
  ASSERT_EQ(images.size(), 1u);
  // The extent by hand: x = a·minX + tx, the top edge at height − (d·maxY + ty).
  const CGRect e = layer->extent;
  EXPECT_NEAR(images[0].attribute("x").as_double(), t.a * e.minX() + t.tx, 0.0051);
  EXPECT_NEAR(images[0].attribute("y").as_double(), kHeight - (t.d * e.maxY() + t.ty), 0.0051);
  EXPECT_NEAR(images[0].attribute("width").as_double(), t.a * e.width, 0.0051);
  EXPECT_NEAR(images[0].attribute("height").as_double(), t.d * e.height, 0.0051);
  const Picture picture = decodedImage(images[0]);
  ASSERT_EQ(picture.width, raster->image->width());
  ASSERT_EQ(picture.height, raster->image->height());
  const auto& pre = raster->image->premultipliedRGBA();
  ASSERT_EQ(picture.rgba.size(), pre.size());
  std::size_t clear = 0;
  for (std::size_t p = 0; p < pre.size(); p += 4) {
    const unsigned a = pre[p + 3];
    clear += a == 0;
    for (std::size_t k = 0; k < 3; ++k) {
      const unsigned straight = a == 0 ? pre[p + k] : std::min(255u, (pre[p + k] * 255u + a / 2) / a);
      EXPECT_EQ(picture.rgba[p + k], straight);
    }
    EXPECT_EQ(picture.rgba[p + 3], a);
  }
  EXPECT_EQ(clear, 5u);  // (c + r) mod 4 = 0 for five of the twenty cells
}

TEST(MapRendererDataTest, GoldenPictures) {
  data::testing::TempDir dir;
  // Three counties, one selected and one identified, over a 3 × 2 raster.
  fs::copy_file(fixture("nc3.geojson"), dir / "nc3.geojson");
  auto counties = data::DataSource::loadVector(dir / "nc3.geojson");
  ASSERT_EQ(counties->vector()->features().size(), 3u);
  style(*counties, [](LayerStyle& s) {
    s.renderer = Renderer::categories;
    s.field = "NAME";
    s.palette = "Set2";
    s.stroke = RGB{0.2, 0.2, 0.2};
    s.opacity = 0.8;
  });
  counties->setSelection({0});
  MapRenderer renderer;
  renderer.identified = MapRenderer::Identified{counties->id(), 2};
  const auto nc = drawn(renderer, {counties}, fitted(counties->extent, true, 300, 120), 300, 120);

  fs::copy_file(fixture("meuse.csv"), dir / "meuse.csv");
  auto meuse = data::CSVImport::load(dir / "meuse.csv", "x", "y", data::CRS::fromUserInput("EPSG:28992"), std::nullopt);
  std::vector<data::Feature> ten(meuse->vector()->features().begin(), meuse->vector()->features().begin() + 10);
  data::Bounds box;
  for (const auto& f : ten) box.add(f.parts[0][0].x, f.parts[0][0].y);
  auto points = Layer::make("ten", dir / "meuse.csv", std::nullopt, "CSV", std::nullopt,
                            std::make_shared<data::VectorData>(data::GeometryKind::point, std::vector<data::Field>{},
                                                               std::move(ten), std::vector<std::vector<std::string>>(10),
                                                               std::vector<std::optional<std::vector<double>>>{}),
                            box.rect());
  data::Rendering pr;
  pr.featureRadius = std::vector<double>{2, 3, 4, 5, 6, 2, 3, 4, 5, 6};
  pr.featureColors = std::vector<std::optional<RGB>>(10, RGB{0.1, 0.4, 0.7});
  (*pr.featureColors)[4] = std::nullopt;
  points->setRendering(pr);
  points->setSelection({4});
  const auto tenPoints = drawn(renderer, {points}, fitted(points->extent, false, 200, 200), 200, 200);

  data::PointGrid g;
  g.cols = 4;
  g.rows = 3;
  g.dx = g.dy = 10;
  g.cells = 12;
  std::vector<data::Feature> cellPoints(12);
  std::vector<std::optional<RGB>> cellColors;
  for (std::int32_t c = 0; c < 12; ++c) {
    g.cellOf.push_back(c);
    cellPoints[static_cast<std::size_t>(c)].parts = {{CGPoint{10.0 * (c % 4), 10.0 * (c / 4)}}};
    cellColors.push_back(c == 5 ? std::nullopt : std::optional<RGB>(RGB{c / 12.0, 0.5, 1 - c / 12.0}));
  }
  auto gridData = std::make_shared<data::VectorData>(data::GeometryKind::point, std::vector<data::Field>{},
                                                     std::move(cellPoints), std::vector<std::vector<std::string>>(12),
                                                     std::vector<std::optional<std::vector<double>>>{});
  gridData->pointGrid = g;
  auto grid = Layer::make("grid", dir / "g.csv", std::nullopt, "CSV", std::nullopt, gridData, g.bounds());
  grid->updateStyle([](LayerStyle& s) { s.cellStroke = RGB{0, 0, 0}; });
  data::Rendering gr;
  gr.featureColors = cellColors;
  grid->setRendering(gr);
  const auto cells = drawn(renderer, {grid}, fitted(g.bounds(), false, 160, 120), 160, 120);

  data::testing::RasterSpec spec;
  spec.width = 3;
  spec.height = 2;
  spec.noData = 0;
  const auto tif = data::testing::writeTiff(dir / "small.tif", spec, [](int, int c, int r) { return c == 1 && r == 1 ? 0.0 : 1.0 + c + 3 * r; });
  auto raster = data::DataSource::loadRaster(tif, std::nullopt, "YlGnBu");
  const auto small = drawn(renderer, {raster}, fitted(raster->extent, false, 90, 60), 90, 60);

  for (const auto& [name, svg] : {std::pair{"map_nc3.svg", nc}, std::pair{"map_meuse10.svg", tenPoints},
                                  std::pair{"map_grid4x3.svg", cells}, std::pair{"map_raster3x2.svg", small}}) {
    SCOPED_TRACE(name);
    charts::testing::expectSoundSVG(svg);
    expectGolden(name, svg);
  }
  EXPECT_EQ(drawn(renderer, {counties}, fitted(counties->extent, true, 300, 120), 300, 120), nc);
}

}  // namespace
}  // namespace kestrow::map
