// Vector files read into layers: nc's counties, GDAL-written files for the
// geometry and field cases, listings, and files read again for worker tables.

#include "data/data_source.h"

#include <cmath>
#include <tuple>

#include <cpl_conv.h>
#include <gtest/gtest.h>

#include "data/data_error.h"
#include "data/gdal_env.h"
#include "data/testing_data.h"
#include "data/testing_shapefile.h"

namespace kestrow::data {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

// The key of a message, also under a GDAL detail line.
std::string keyOf(const toolkit::LocalizedText& t) {
  // A message built from several texts has its own sentence as the first element, so the key is
  // read there; a message without an id gives an empty string, which equals none of the keys
  // expected here.
  if (const auto* parts = t.elements()) return parts->front().id().value_or("");
  return t.id().value_or("");
}

// nc copied into the temporary folder (a GeoPackage may be written to on open).
fs::path ncCopy(const TempDir& dir) {
  // copy_file without options fails when the target exists, so call this once for each temporary
  // folder.
  fs::copy_file(testing::fixture("nc.gpkg"), dir / "nc.gpkg");
  return dir / "nc.gpkg";
}

// Reads the same file twice, in its own system and then shown in EPSG:4326, so that what
// conversion changes can be told from what it must leave alone.
TEST(DataSourceTest, NCCountiesWithAndWithoutConversion) {
  TempDir dir;
  auto nc = ncCopy(dir);
  auto own = DataSource::loadVector(nc);
  auto v = own->vector();
  ASSERT_TRUE(v);
  EXPECT_EQ(v->kind(), GeometryKind::polygon);
  EXPECT_EQ(v->features().size(), 100u);
  // The layer inside the file answers to “nc.gpkg”, as the last line of this test shows, yet the
  // model's layer is called “nc”.
  EXPECT_EQ(own->name(), "nc");
  EXPECT_EQ(own->driver(), "GPKG");
  EXPECT_EQ(own->sublayer(), std::nullopt);
  ASSERT_TRUE(own->crs());
  EXPECT_EQ(own->crs()->epsg, 4267);
  EXPECT_EQ(own->shownCRS, own->crs());
  // Stored centres are kept only beside converted coordinates; here the features are still in the
  // file's own system.
  EXPECT_FALSE(v->storedCentres);
  // The index is dereferenced unchecked, so pass only names that nc.gpkg has.
  auto field = [&](const char* name) { return v->fields()[*v->fieldIndex(name)]; };
  EXPECT_EQ(field("NAME").kind, Field::Kind::string);
  EXPECT_EQ(field("BIR74").kind, Field::Kind::real);
  // numeric() has one entry for each field: a column of numbers, or nothing for a text field.
  EXPECT_TRUE(v->numeric()[*v->fieldIndex("BIR74")]);
  EXPECT_FALSE(v->numeric()[*v->fieldIndex("NAME")]);
  EXPECT_EQ(v->attributes()[0][*v->fieldIndex("NAME")], "Ashe");
  // Ashe is one polygon; Currituck (row 3) has three parts.
  EXPECT_EQ(v->features()[0].parts.size(), 1u);
  EXPECT_EQ(v->features()[3].parts.size(), 3u);
  ASSERT_TRUE(own->fileExtent);
  // Without conversion the two extents agree exactly; the converted layer below is compared with a
  // tolerance instead.
  EXPECT_EQ(own->extent, *own->fileExtent);
  // ogrinfo: Extent: (-84.323853, 33.881992) - (-75.456978, 36.589649)
  EXPECT_NEAR(own->extent.x, -84.323853, 1e-6);
  EXPECT_NEAR(own->extent.maxY(), 36.589649, 1e-6);

  auto wgs = CRS::fromUserInput("EPSG:4326");
  auto shown = DataSource::loadVector(nc, std::nullopt, wgs);
  auto w = shown->vector();
  EXPECT_EQ(shown->shownCRS, wgs);
  EXPECT_EQ(shown->crs(), own->crs());
  ASSERT_TRUE(w->storedCentres);
  ASSERT_EQ(w->storedCentres->size(), 100u);
  // Stored centres stay in NAD27: the envelope centre of each county.
  const Rect& b0 = v->features()[0].bbox;
  EXPECT_NEAR((*w->storedCentres)[0].x, b0.x + b0.width / 2, 1e-9);
  // Shows that the coordinates really were converted. The extent check below allows 1e-3 degrees
  // and would also pass for unconverted ones.
  EXPECT_NE(w->features()[0].parts[0][0], v->features()[0].parts[0][0]);
  // The file's extent stays in the stored system whatever the display system is; only the layer's
  // extent follows the display.
  EXPECT_EQ(shown->fileExtent, own->fileExtent);
  EXPECT_NEAR(shown->extent.x, own->extent.x, 1e-3);

  // A layer the file does not hold is refused, never read from the file's
  // other layer in its place.
  try {
    DataSource::loadVector(nc, std::string("no such layer"));
    ADD_FAILURE() << "another layer read in place of the named one";
  } catch (const DataError& e) {
    EXPECT_EQ(e.message().text(), "“nc.gpkg” no longer holds the layer “no such layer”: it was removed or renamed in the file "
                        "since the layer was added. Add the layer again from the file as it is now.");
  }
  EXPECT_EQ(DataSource::loadVector(nc, std::string("nc.gpkg"))->vector()->features().size(), 100u);
}

// The two ways of asking fail differently: loadVector throws with a message, while fileCRS answers
// with nothing for a missing file as well as for one that is no GeoPackage.
TEST(DataSourceTest, ErrorsOfOpening) {
  TempDir dir;
  testing::putBytes(dir / "junk.gpkg", "not a geopackage");
  try {
    DataSource::loadVector(dir / "junk.gpkg");
    ADD_FAILURE();
  } catch (const DataError& e) {
    EXPECT_EQ(keyOf(e.message()), "datakit.gdalenv.cannot_open_the_file_is.a5d861");
  }
  EXPECT_FALSE(DataSource::fileCRS(dir / "missing.gpkg"));
  EXPECT_FALSE(DataSource::fileCRS(dir / "junk.gpkg"));
  EXPECT_EQ(DataSource::fileCRS(ncCopy(dir))->epsg, 4267);
}

// Writes features given as WKT (empty: no geometry) into a new vector file.
void writeVector(const fs::path& path, const char* driver, OGRwkbGeometryType type,
                 const std::vector<std::string>& wkts, const std::vector<std::tuple<std::string, OGRFieldType, bool>>& fields = {},
                 const std::function<void(OGRFeatureH, std::size_t)>& fill = {}) {
  // This comes first because GDAL finds a driver by name only once the drivers are registered.
  GDALEnv::setUp();
  // A vector file has no raster size, no bands and no pixel type, hence the zeros and GDT_Unknown.
  // The handle's scope ends with this function, so the dataset is closed before a test reads the
  // file.
  DatasetHandle ds(GDALCreate(GDALGetDriverByName(driver), path.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
  // A failed ASSERT leaves only this helper, not the test that called it, and it needs the helper
  // to return void.
  ASSERT_TRUE(ds);
  // The layer takes the file's stem as its name and gets no coordinate system, so a test that
  // needs one has to assign it on loading.
  OGRLayerH layer = GDALDatasetCreateLayer(ds.get(), path.stem().c_str(), nullptr, type, nullptr);
  ASSERT_NE(layer, nullptr);
  // Fields are created before the first feature, since features are made from the layer's
  // definition. The layer keeps its own copy of each field, so the definition is destroyed here.
  for (const auto& [name, t, boolean] : fields) {
    OGRFieldDefnH d = OGR_Fld_Create(name.c_str(), t);
    if (boolean) OGR_Fld_SetSubType(d, OFSTBoolean);
    OGR_L_CreateField(layer, d, TRUE);
    OGR_Fld_Destroy(d);
  }
  for (std::size_t i = 0; i < wkts.size(); ++i) {
    FeatureHandle f(OGR_F_Create(OGR_L_GetLayerDefn(layer)));
    if (!wkts[i].empty()) {
      OGRGeometryH g = nullptr;
      // OGR_G_CreateFromWkt moves the pointer it is given past the text it has read, so it gets a
      // separate pointer; the string itself is not changed.
      char* text = const_cast<char*>(wkts[i].c_str());
      ASSERT_EQ(OGR_G_CreateFromWkt(&text, nullptr, &g), OGRERR_NONE) << wkts[i];
      // The feature takes ownership of the geometry, so it must not be destroyed here as well.
      OGR_F_SetGeometryDirectly(f.get(), g);
    }
    // Values are set before the feature is created in the layer; changes made after that would not
    // reach the file.
    if (fill) fill(f.get(), i);
    ASSERT_EQ(OGR_L_CreateFeature(layer, f.get()), OGRERR_NONE);
  }
}

TEST(DataSourceTest, GeometryKindsPartsAndCurves) {
  TempDir dir;
  // The declared type is unknown and the first feature has no shape, so the kind can come only
  // from the second one, a line. The first keeps its row, with no parts and a null box.
  writeVector(dir / "generic.geojson", "GeoJSON", wkbUnknown, {"", "LINESTRING (0 0,1 1)"});
  auto generic = DataSource::loadVector(dir / "generic.geojson");
  EXPECT_EQ(generic->vector()->kind(), GeometryKind::line);
  EXPECT_TRUE(generic->vector()->features()[0].parts.empty());
  EXPECT_TRUE(generic->vector()->features()[0].bbox.isNull());

  // Real collections give no kind, even when their members are points or lines. The next file
  // declares the same type but holds a plain line and gives line, so the declaration alone does
  // not decide.
  writeVector(dir / "collections.gpkg", "GPKG", wkbGeometryCollection,
              {"GEOMETRYCOLLECTION (POINT (1 2))", "GEOMETRYCOLLECTION (LINESTRING (0 0,1 1))"});
  EXPECT_EQ(DataSource::loadVector(dir / "collections.gpkg")->vector()->kind(), GeometryKind::none);
  writeVector(dir / "lines.gpkg", "GPKG", wkbGeometryCollection, {"LINESTRING (0 0,1 1)"});
  EXPECT_EQ(DataSource::loadVector(dir / "lines.gpkg")->vector()->kind(), GeometryKind::line);

  writeVector(dir / "holes.gpkg", "GPKG", wkbMultiPolygon,
              {"MULTIPOLYGON (((0 0,10 0,10 10,0 10,0 0),(2 2,3 2,3 3,2 2)),((20 0,30 0,30 10,20 0),(21 1,22 1,22 2,21 1)))"});
  auto holes = DataSource::loadVector(dir / "holes.gpkg")->vector();
  // Rings are laid out flat, each polygon's outer ring followed by its hole: part 0 is the first
  // outer ring, 1 its hole from (2, 2), 2 the second outer ring from (20, 0), 3 its hole.
  ASSERT_EQ(holes->features()[0].parts.size(), 4u);
  EXPECT_EQ(holes->features()[0].parts[1][0], (Point{2, 2}));
  EXPECT_EQ(holes->features()[0].parts[2][0], (Point{20, 0}));
  EXPECT_EQ(holes->features()[0].bbox, (Rect{0, 0, 30, 10}));

  // Two arcs form a circle of radius 1 round (1, 0). Its west and east ends, x = 0 and x = 2, are
  // given points of the arcs, so the box is 2 wide even after the curve is cut into segments.
  writeVector(dir / "curve.gpkg", "GPKG", wkbCurvePolygon,
              {"CURVEPOLYGON (CIRCULARSTRING (0 0,1 1,2 0,1 -1,0 0))"});
  auto curve = DataSource::loadVector(dir / "curve.gpkg")->vector();
  EXPECT_EQ(curve->kind(), GeometryKind::polygon);
  ASSERT_EQ(curve->features()[0].parts.size(), 1u);
  EXPECT_GT(curve->features()[0].parts[0].size(), 20u);  // the arc as many segments
  EXPECT_NEAR(curve->features()[0].bbox.width, 2, 1e-9);

  // Height and curve variants fall back to the plain kind they stand for.
  EXPECT_EQ(DataSource::kind(wkbPoint25D), GeometryKind::point);
  EXPECT_EQ(DataSource::kind(wkbMultiCurve), GeometryKind::line);
  EXPECT_EQ(DataSource::kind(wkbNone), GeometryKind::none);
}

TEST(DataSourceTest, FieldKindsAndUnsetValues) {
  TempDir dir;
  // Each entry is a name, an OGR type and whether the field gets the boolean subtype, which OGR
  // puts on an integer field.
  const std::vector<std::tuple<std::string, OGRFieldType, bool>> fields{{"flag", OFTInteger, true},
                                                                        {"big", OFTInteger64, false},
                                                                        {"when", OFTDateTime, false},
                                                                        {"bytes", OFTBinary, false},
                                                                        {"r", OFTReal, false}};
  writeVector(dir / "fields.gpkg", "GPKG", wkbPoint, {"POINT (1 2)", "POINT (3 4)"}, fields,
              [](OGRFeatureH f, std::size_t i) {
                OGR_F_SetFieldInteger(f, 0, i == 0 ? 1 : 0);
                // This is 2^53 + 1, the first whole number a double cannot hold; the checks below
                // look only at the field's kind.
                OGR_F_SetFieldInteger64(f, 1, 9007199254740993LL);
                OGR_F_SetFieldDateTime(f, 2, 2024, 5, 6, 7, 8, 9, 0);
                GByte b[2] = {1, 2};
                OGR_F_SetFieldBinary(f, 3, 2, b);
                // The second feature leaves r unset, which gives the missing value checked below.
                if (i == 0) OGR_F_SetFieldDouble(f, 4, 2.5);
              });
  auto v = DataSource::loadVector(dir / "fields.gpkg")->vector();
  ASSERT_EQ(v->fields().size(), 5u);
  EXPECT_EQ(v->fields()[0].kind, Field::Kind::integer);
  EXPECT_TRUE(v->fields()[0].isBoolean);
  EXPECT_EQ(v->fields()[1].kind, Field::Kind::integer);
  EXPECT_EQ(v->fields()[2].kind, Field::Kind::date);
  EXPECT_EQ(v->fields()[3].kind, Field::Kind::other);
  EXPECT_EQ(v->fields()[4].kind, Field::Kind::real);
  // A false flag is the number 0 and must stay distinct from an unset value, which is NaN in the
  // numeric column and an empty text among the attributes.
  EXPECT_EQ((*v->numeric()[0])[1], 0);
  EXPECT_TRUE(std::isnan((*v->numeric()[4])[1]));
  EXPECT_EQ(v->attributes()[1][4], "");
  EXPECT_EQ(v->attributes()[0][4], "2.5");
  // A date has no numeric column.
  EXPECT_FALSE(v->numeric()[2]);
}

// The byte FF occurs nowhere in valid UTF-8, so one such byte in one attribute is enough to refuse
// the whole layer.
TEST(DataSourceTest, TextThatIsNotUTF8IsRefused) {
  TempDir dir;
  // A GeoJSON value GDAL hands back as it is stored.
  testing::putBytes(dir / "bad.geojson",
                    "{\"type\":\"FeatureCollection\",\"features\":[{\"type\":\"Feature\",\"properties\":{\"n\":\"a\xFF\"},"
                    "\"geometry\":{\"type\":\"Point\",\"coordinates\":[1,2]}}]}");
  try {
    DataSource::loadVector(dir / "bad.geojson");
    ADD_FAILURE() << "loaded";
  } catch (const DataError& e) {
    // The key is the one for text, so the file did open and was refused while its values were
    // read.
    EXPECT_EQ(keyOf(e.message()), "datakit.sourcetext.holds_text_that_is_not.5a0a1c");
  }
}

// The file is built in three steps, each closing its dataset before the next opens the file: a
// point layer, an empty line layer, then a raster.
TEST(DataSourceTest, InspectListsTheRasterFirst) {
  TempDir dir;
  const fs::path gpkg = dir / "mixed.gpkg";
  writeVector(gpkg, "GPKG", wkbPoint, {"POINT (1 2)", "POINT (2 3)"});
  {
    DatasetHandle ds(GDALOpenEx(gpkg.c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr, nullptr, nullptr));
    OGRLayerH l = GDALDatasetCreateLayer(ds.get(), "second", nullptr, wkbLineString, nullptr);
    ASSERT_NE(l, nullptr);
  }
  {
    // APPEND_SUBDATASET adds the raster to the file instead of creating the file anew. The table
    // is named because the default, the file's stem, is already taken by the point layer.
    const char* options[] = {"APPEND_SUBDATASET=YES", "RASTER_TABLE=cells", nullptr};
    DatasetHandle r(GDALCreate(GDALGetDriverByName("GPKG"), gpkg.c_str(), 4, 4, 1, GDT_Byte, const_cast<char**>(options)));
    ASSERT_TRUE(r);
    // Cells are one unit wide and high, with the top left corner at (0, 4) and rows going down, so
    // the raster covers 0 to 4 both ways.
    double gt[6] = {0, 1, 0, 4, 0, -1};
    GDALSetGeoTransform(r.get(), gt);
    unsigned char cells[16] = {};
    ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(r.get(), 1), GF_Write, 0, 0, 4, 4, cells, 4, 4, GDT_Byte, 0, 0), CE_None);
  }
  auto items = DataSource::inspect(gpkg);
  ASSERT_EQ(items.size(), 3u);
  // The raster goes by the file's stem, not by its table name “cells”, and has neither a geometry
  // kind nor a count. The comparison covers every member of Item.
  EXPECT_EQ(items[0], (DataSource::Item{"mixed", true, GeometryKind::none, std::nullopt}));
  EXPECT_EQ(items[1].name, "mixed");
  EXPECT_EQ(items[1].geometry, GeometryKind::point);
  EXPECT_EQ(items[1].featureCount, 2);
  EXPECT_EQ(items[2].name, "second");
  EXPECT_EQ(items[2].geometry, GeometryKind::line);
}

// Both functions must give one entry for each feature in file order, so the feature without a
// shape in the middle has to hold its place.
TEST(DataSourceTest, GeometriesAndSurfacePointsReadAgainFromTheFile) {
  TempDir dir;
  writeVector(dir / "points.gpkg", "GPKG", wkbUnknown, {"POINT (1 2)", "", "POINT Z (5 6 7)"});
  auto points = DataSource::loadVector(dir / "points.gpkg");
  auto wkt = DataSource::wktGeometries(*points);
  ASSERT_EQ(wkt.size(), 3u);
  EXPECT_EQ(wkt[0], "POINT (1 2)");
  EXPECT_EQ(wkt[1], std::nullopt);
  // The height is dropped: the text read again has only x and y.
  EXPECT_EQ(wkt[2], "POINT (5 6)");
  auto [x, y] = DataSource::surfacePoints(*points);
  ASSERT_EQ(x.size(), 3u);
  EXPECT_EQ(x[0], 1);
  EXPECT_TRUE(std::isnan(x[1]) && std::isnan(y[1]));
  EXPECT_EQ(x[2], 5);

  writeVector(dir / "square.gpkg", "GPKG", wkbUnknown, {"", "POLYGON ((0 0,4 0,4 4,0 4,0 0))"});
  auto square = DataSource::loadVector(dir / "square.gpkg");
  EXPECT_EQ(square->vector()->kind(), GeometryKind::polygon);
  wkt = DataSource::wktGeometries(*square);
  ASSERT_EQ(wkt.size(), 2u);
  EXPECT_EQ(wkt[1], "POLYGON ((0 0,4 0,4 4,0 4,0 0))");
  std::tie(x, y) = DataSource::surfacePoints(*square);
  ASSERT_EQ(x.size(), 2u);
  // The square runs from 0 to 4 both ways, so the point found on its surface is its middle, (2,
  // 2).
  EXPECT_EQ(x[1], 2);
  EXPECT_EQ(y[1], 2);

  // Points and a polygon in one layer are no layer of one kind.
  writeVector(dir / "shapes.gpkg", "GPKG", wkbUnknown, {"POINT (1 2)", "", "POLYGON ((0 0,4 0,4 4,0 4,0 0))"});
  try {
    DataSource::loadVector(dir / "shapes.gpkg");
    ADD_FAILURE() << "loaded";
  } catch (const DataError& e) {
    EXPECT_EQ(e.message().id().value_or(""), "datakit.datasource.mixes_kinds_of_geometry.7d3e52");
  }
}

// A count of one takes the singular in the message, and kinds the file
// does not hold are not listed.
TEST(DataSourceTest, AMixOfGeometryKindsIsCountedInWordsThatFitTheCounts) {
  TempDir dir;
  const std::string line = "LINESTRING (0 0,1 1)", point = "POINT (1 2)", polygon = "POLYGON ((0 0,4 0,4 4,0 4,0 0))";
  const std::string collection = "GEOMETRYCOLLECTION (POINT (1 2))";
  // The counts come in a fixed order: points, lines, polygons, then everything else. In the second
  // case the single line stays singular between two plurals, and the Chinese text has no plural to
  // choose.
  const struct {
    std::vector<std::string> shapes;
    std::string en, zh;
  } cases[] = {
      {{point, polygon}, "1 point, 1 polygon", "1 个点、1 个多边形"},
      {{point, point, line, polygon, polygon, polygon}, "2 points, 1 line, 3 polygons", "2 个点、1 条线、3 个多边形"},
      {{line, line, collection}, "2 lines, 1 collection or other shape", "2 条线、1 个几何集合或其他图形"},
      {{point, collection, collection}, "1 point, 2 collections or other shapes", "1 个点、2 个几何集合或其他图形"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.en);
    // The unknown type lets one layer take shapes of different kinds.
    writeVector(dir / "mixed.gpkg", "GPKG", wkbUnknown, c.shapes);
    try {
      DataSource::loadVector(dir / "mixed.gpkg");
      ADD_FAILURE() << "loaded";
    } catch (const DataError& e) {
      EXPECT_EQ(e.message().en(), "“mixed.gpkg” mixes kinds of geometry: " + c.en +
                                      ". A layer holds one kind: save each kind in a file of its own, then add those "
                                      "files.");
      EXPECT_EQ(e.message().zh(), "“mixed.gpkg”混合了多种几何类型：" + c.zh +
                                      "。一个图层只能包含一种类型：请将每种类型分别保存为单独的文件，然后添加这些文件。");
    }
    // The next case creates a file of the same name and must start from nothing.
    std::filesystem::remove(dir / "mixed.gpkg");
  }
}

// Points of Mars (a sphere of 3396190 m) stored in its equirectangular plane
// and shown in its north-polar Lambert azimuthal: PROJ converts between the
// two but to no Earth's degrees, so no cut is made. The plane cannot place
// the south pole's neighbour past it nor a point past the north pole
// (`cs2cs +proj=eqc +R=3396190 +type=crs +to +proj=laea +lat_0=90
// +R=3396190 +type=crs` gives "* * inf" for both): they are left out and
// counted as off the Earth, as a cut's are.
TEST(DataSourceTest, PointsTheDisplayCannotPlaceAreCountedWhereNoCutIsMade) {
  TempDir dir;
  // A quarter of this sphere's circumference is 3396190 × π/2, about 5334723 m, so the poles lie
  // at y = ±5334723. The points at -5400000 and 5500000 are beyond them; those at -5000000 and 0
  // are not.
  writeVector(dir / "mars.geojson", "GeoJSON", wkbPoint,
              {"POINT (0 -5000000)", "POINT (1000 -5400000)", "POINT (0 0)", "POINT (2000 5500000)"});
  const auto stored = CRS::fromUserInput("+proj=eqc +R=3396190 +type=crs");
  const auto shown = CRS::fromUserInput("+proj=laea +lat_0=90 +R=3396190 +type=crs");
  ASSERT_TRUE(stored && shown);
  // The display system is passed before the assigned one. Assigning is needed because GDAL takes a
  // GeoJSON file that names no system to be in degrees of the Earth.
  const auto layer = DataSource::loadVector(dir / "mars.geojson", std::nullopt, shown, stored);
  EXPECT_EQ(layer->vector()->offTheEarth, 2u);
  const auto& drawn = layer->vector()->features();
  // Points that cannot be placed keep their rows without parts, so features still match their
  // attributes by index.
  ASSERT_EQ(drawn.size(), 4u);
  for (std::size_t i : {1u, 3u}) EXPECT_TRUE(drawn[i].parts.empty()) << i;
  ASSERT_FALSE(drawn[0].parts.empty());
  // On the zero meridian this projection gives y = -2R sin(c/2), with c the angle from the north
  // pole. For y = -5000000 in the plane c is about 3.043, giving -6784134; on the equator c is
  // π/2, giving -4802938.
  EXPECT_NEAR(drawn[0].parts[0][0].y, -6784134.24, 0.01);
  ASSERT_FALSE(drawn[2].parts.empty());
  EXPECT_NEAR(drawn[2].parts[0][0].y, -4802937.96, 0.01);
}

}  // namespace
}  // namespace kestrow::data
