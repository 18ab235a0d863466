// The display coordinate system: deciding it, switching nc's counties, meuse's
// points and a GeoTIFF into Web Mercator together or not at all, and the map's
// extent in longitude and latitude, checked against cs2cs.

#include <cstdio>
#include <sstream>

#include <gtest/gtest.h>

#include "data/csv_import.h"
#include "data/data_source.h"
#include "data/map_document.h"
#include "data/testing_data.h"
#include "data/testing_raster.h"
#include "toolkit/notification_center.h"

namespace kestrow::data {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// cs2cs over the points, one "a b" line each; the numbers of its answer.
std::vector<std::pair<double, double>> cs2cs(const fs::path& dir, const std::string& from, const std::string& to,
                                             const std::vector<std::pair<double, double>>& points) {
  std::string input;
  char line[128];
  for (const auto& [a, b] : points) {
    std::snprintf(line, sizeof line, "%.17g %.17g\n", a, b);
    input += line;
  }
  testing::writeFile(dir / "cs2cs-in.txt", input);
  const auto out = testing::runProgram({"/usr/bin/cs2cs", "-f", "%.9f", from, to, (dir / "cs2cs-in.txt").string()});
  std::istringstream in(out.out);
  std::vector<std::pair<double, double>> result;
  double a = 0, b = 0, z = 0;
  while (in >> a >> b >> z) result.emplace_back(a, b);
  EXPECT_EQ(result.size(), points.size()) << out.out;
  return result;
}

struct Map {
  TempDir dir;
  std::shared_ptr<Layer> nc, meuse, tif;
  MapDocument doc;

  Map() {
    fs::copy_file(testing::fixture("nc.gpkg"), dir / "nc.gpkg");
    fs::copy_file(testing::fixture("meuse.csv"), dir / "meuse.csv");
    nc = DataSource::loadVector(dir / "nc.gpkg");
    meuse = CSVImport::load(dir / "meuse.csv", "x", "y", CRS::fromUserInput("EPSG:28992"), nc->crs());
    meuse->csv = toolkit::CSVPoints{"x", "y", "EPSG:28992"};
    testing::RasterSpec s;
    testing::writeTiff(dir / "r.tif", s, [](int, int c, int r) { return c + 10.0 * r; });
    tif = DataSource::loadRaster(dir / "r.tif", nc->crs(), "YlGnBu");
    doc.add(nc, false);
    doc.add(meuse, false);
    doc.add(tif, false);
  }
};

TEST(MapDisplayCRSTest, DecidingTheSystem) {
  const auto merc = CRS::fromUserInput("EPSG:3857"), wgs = CRS::fromUserInput("EPSG:4326");
  MapDocument empty;
  EXPECT_FALSE(empty.displayCRS());
  empty.presetDisplayCRS(merc);
  EXPECT_EQ(empty.displayCRS()->wkt, merc->wkt);
  {
    int posts = 0;
    toolkit::ScopedObserver o(MapDocument::changed, [&](const toolkit::Notification&) { ++posts; });
    empty.setDisplayCRSNow(*wgs);
    EXPECT_EQ(posts, 0);
  }
  EXPECT_EQ(empty.displayCRS()->wkt, merc->wkt);
  EXPECT_EQ(empty.displayGeneration(), 1);

  MapDocument launched;
  launched.setLaunchDisplayCRS(wgs);
  launched.presetDisplayCRS(merc);
  EXPECT_EQ(launched.displayCRS()->wkt, wgs->wkt);

  // Tables only: no display system, nothing in another one.
  TempDir dir;
  fs::copy_file(testing::fixture("meuse.csv"), dir / "meuse.csv");
  MapDocument tables;
  tables.presetDisplayCRS(merc);
  tables.add(CSVImport::loadTable(dir / "meuse.csv"), false);
  EXPECT_FALSE(tables.displayCRS());
  EXPECT_TRUE(tables.layersInAnotherCRS().empty());
  EXPECT_FALSE(tables.lonLatExtent());
  tables.setDisplayCRSNow(*wgs);
  EXPECT_EQ(tables.displayGeneration(), 1);
  EXPECT_FALSE(tables.displayCRS());
}

TEST(MapDisplayCRSTest, SwitchingToWebMercator) {
  Map map;
  const auto merc = *CRS::fromUserInput("EPSG:3857");
  const Point vertex = map.nc->vector()->features()[0].parts[0][0];
  const auto meuseEncoding = map.meuse->encodingNote;
  const auto ncId = map.nc->id();
  EXPECT_EQ(map.doc.displayCRS()->wkt, map.nc->crs()->wkt);
  EXPECT_EQ(map.doc.layersInAnotherCRS().size(), 0u);
  std::vector<std::int64_t> before;
  for (const auto& l : map.doc.layers()) before.push_back(l->revision());

  int posts = 0;
  toolkit::ScopedObserver o(MapDocument::changed, [&](const toolkit::Notification&) { ++posts; });
  map.doc.setDisplayCRSNow(merc);
  EXPECT_EQ(posts, 1);
  EXPECT_EQ(map.doc.displayGeneration(), 1);
  EXPECT_EQ(map.doc.displayCRS()->wkt, merc.wkt);
  for (std::size_t k = 0; k < 3; ++k) {
    // Content, style, rendering, and a raster's picture.
    const std::int64_t changes = map.doc.layers()[k]->isRaster() ? 4 : 3;
    EXPECT_EQ(map.doc.layers()[k]->revision(), before[k] + changes);
    EXPECT_EQ(map.doc.layers()[k]->shownCRS->wkt, merc.wkt);
  }
  EXPECT_EQ(map.nc->id(), ncId);
  EXPECT_EQ(map.nc->rendering().legend.size(), 1u);
  EXPECT_TRUE(map.tif->raster()->image);

  // cs2cs reads EPSG:4267 as latitude, longitude.
  const auto ncMerc = cs2cs(map.dir.path(), "EPSG:4267", "EPSG:3857", {{vertex.y, vertex.x}});
  const Point shown = map.nc->vector()->features()[0].parts[0][0];
  EXPECT_NEAR(shown.x, ncMerc[0].first, 1e-6);
  EXPECT_NEAR(shown.y, ncMerc[0].second, 1e-6);
  std::vector<double> x, y;
  testing::readXY(testing::fixture("meuse.csv"), x, y);
  const auto meuseMerc = cs2cs(map.dir.path(), "EPSG:28992", "EPSG:3857", {{x[0], y[0]}});
  const Point point = map.meuse->vector()->features()[0].parts[0][0];
  EXPECT_NEAR(point.x, meuseMerc[0].first, 1e-6);
  EXPECT_NEAR(point.y, meuseMerc[0].second, 1e-6);
  EXPECT_EQ(map.meuse->encodingNote.has_value(), meuseEncoding.has_value());
  EXPECT_TRUE(map.meuse->csv);

  // The same system again reads nothing: it succeeds with the files gone.
  fs::remove(map.dir / "nc.gpkg");
  fs::remove(map.dir / "meuse.csv");
  fs::remove(map.dir / "r.tif");
  const auto kept = map.nc->revision();
  EXPECT_NO_THROW(map.doc.setDisplayCRSNow(merc));
  EXPECT_EQ(map.doc.displayGeneration(), 2);
  EXPECT_EQ(posts, 2);
  EXPECT_EQ(map.nc->revision(), kept);
}

TEST(MapDisplayCRSTest, AFailedReadChangesNoLayer) {
  Map map;
  const auto old = map.doc.displayCRS();
  // The raster (read first: it is at the top) is fine; meuse has gone.
  fs::remove(map.dir / "meuse.csv");
  const auto tifRevision = map.tif->revision();
  const auto tifContent = map.tif->raster();
  EXPECT_ANY_THROW(map.doc.setDisplayCRSNow(*CRS::fromUserInput("EPSG:3857")));
  EXPECT_EQ(map.doc.displayGeneration(), 1);
  EXPECT_EQ(map.doc.displayCRS()->wkt, old->wkt);
  EXPECT_EQ(map.tif->revision(), tifRevision);
  EXPECT_EQ(map.tif->raster(), tifContent);
  EXPECT_EQ(map.tif->shownCRS->wkt, old->wkt);
}

// A GeoTIFF of a transverse Mercator under its own name, which GDAL reads as
// EPSG:32633, shown in UTM 33N chosen under PROJ's text (another WKT): it is
// in the display's system, neither read again on that display change nor
// counted as in another.
TEST(MapDisplayCRSTest, ALayerInTheDisplaysSystemUnderAnotherTextIsInIt) {
  TempDir dir;
  const fs::path file = dir / "own_text.tif";
  testing::writeTiff(file, testing::RasterSpec{}, [](int, int c, int r) { return c + 10.0 * r; });
  {
    OGRSpatialReferenceH utm = OSRNewSpatialReference(nullptr);
    OSRSetProjCS(utm, "Field grid");
    OSRSetWellKnownGeogCS(utm, "WGS84");
    OSRSetTM(utm, 0, 15, 0.9996, 500000, 0);
    OSRSetLinearUnits(utm, "metre", 1);
    GDALDatasetH ds = GDALOpen(file.c_str(), GA_Update);
    ASSERT_NE(ds, nullptr);
    GDALSetSpatialRef(ds, utm);
    GDALClose(ds);
    OSRDestroySpatialReference(utm);
  }
  const auto epsg = CRS::fromUserInput("+proj=utm +zone=33 +datum=WGS84 +units=m +no_defs");
  ASSERT_TRUE(epsg);
  const std::shared_ptr<Layer> layer = DataSource::loadRaster(file, std::nullopt, "YlGnBu");
  ASSERT_TRUE(layer->crs());
  // Both texts are read as the EPSG entry they are.
  EXPECT_EQ(layer->crs()->wkt, epsg->wkt);
  EXPECT_EQ(epsg->label(), CRS::fromUserInput("EPSG:32633")->label());
  ASSERT_TRUE(layer->crs()->isSame(*epsg));
  MapDocument doc;
  doc.setLaunchDisplayCRS(epsg);
  doc.presetDisplayCRS(epsg);
  doc.add(layer, false);
  EXPECT_TRUE(doc.layersInAnotherCRS().empty());
  const std::shared_ptr<RasterData> before = doc.layers()[0]->raster();
  doc.setDisplayCRSNow(*epsg);
  EXPECT_EQ(doc.layers()[0]->raster(), before);
  EXPECT_TRUE(doc.layersInAnotherCRS().empty());
}

// A layer kept outside a system, not drawn, is outside it under any text of
// it: the note that it is kept and the layers counted in another system
// tell the system, not its text.
TEST(MapDisplayCRSTest, ALayerKeptOutsideASystemIsOutsideItUnderAnotherText) {
  TempDir dir;
  const fs::path file = dir / "kept.tif";
  testing::writeTiff(file, testing::RasterSpec{}, [](int, int c, int r) { return c + 10.0 * r; });
  const auto polar = CRS::fromUserInput("EPSG:3413");
  const auto retold = CRS::fromUserInput(
      "+proj=stere +lat_0=90 +lat_ts=70 +lon_0=-45 +k=1 +x_0=0 +y_0=0 +datum=WGS84 +units=m +no_defs");
  ASSERT_TRUE(polar && retold);
  EXPECT_EQ(polar->wkt, retold->wkt);
  ASSERT_TRUE(polar->isSame(*retold));
  const std::shared_ptr<Layer> layer = DataSource::loadRaster(file, std::nullopt, "YlGnBu");
  layer->outsideOf = polar;
  EXPECT_TRUE(layer->outside(retold));
  EXPECT_FALSE(layer->drawnIn(retold));
  MapDocument doc;
  doc.presetDisplayCRS(retold);
  doc.add(layer, false);
  ASSERT_EQ(doc.layersOutsideTheSystem().size(), 1u);
  EXPECT_EQ(doc.layersOutsideTheSystem()[0], layer);
  EXPECT_TRUE(doc.layersInAnotherCRS().empty());
}

TEST(MapDisplayCRSTest, LongitudeLatitudeExtentAndProjection) {
  Map map;
  map.doc.remove(*map.meuse);
  map.doc.remove(*map.tif);
  const Rect e = *map.nc->fileExtent;
  std::vector<std::pair<double, double>> border;
  for (int i = 0; i <= 20; ++i) {
    const double t = i / 20.0;
    for (const Point p : {Point{e.x + t * e.width, e.y}, Point{e.x + t * e.width, e.y + e.height}, Point{e.x, e.y + t * e.height},
                          Point{e.x + e.width, e.y + t * e.height}})
      border.emplace_back(p.y, p.x);
  }
  // Latitude first in and out, as EPSG orders both systems.
  const auto wgs = cs2cs(map.dir.path(), "EPSG:4267", "EPSG:4326", border);
  double lonMin = 1e9, lonMax = -1e9, latMin = 1e9, latMax = -1e9;
  for (const auto& [lat, lon] : wgs) {
    lonMin = std::min(lonMin, lon);
    lonMax = std::max(lonMax, lon);
    latMin = std::min(latMin, lat);
    latMax = std::max(latMax, lat);
  }
  map.nc->setVisible(false);  // hidden layers count
  const auto got = map.doc.lonLatExtent();
  ASSERT_TRUE(got);
  EXPECT_NEAR(got->lonMin, lonMin, 1e-9);
  EXPECT_NEAR(got->lonMax, lonMax, 1e-9);
  EXPECT_NEAR(got->latMin, latMin, 1e-9);
  EXPECT_NEAR(got->latMax, latMax, 1e-9);
  const auto advice = map.doc.recommendedProjection();
  ASSERT_TRUE(advice);
  const auto expected = CRSAdvice::recommended(got->lonMin, got->lonMax, got->latMin, got->latMax);
  EXPECT_EQ(advice->userInput, expected->userInput);
  EXPECT_NE(advice->userInput.find("+proj=aea"), std::string::npos) << advice->userInput;
}

}  // namespace
}  // namespace kestrow::data
