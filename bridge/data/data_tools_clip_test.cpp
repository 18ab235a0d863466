// The clip tools on nc and meuse: rectangles against ogr2ogr -clipsrc and
// cs2cs, county masks, the mends for broken masks and features, and the
// rectangle arithmetic alone when the geometry engine is missing.

#include <cmath>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "data/data_tool_error.h"
#include "data/data_tools.h"
#include "data/gdal_env.h"
#include "data/geometry_clipping.h"
#include "data/gpkg_writer.h"
#include "data/source_layer.h"
#include "data/testing_data.h"
#include "property.h"

namespace kestrow::data {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

// Keeps the dataset open beside what was read from it. Members are destroyed in reverse order, so
// the features go before the dataset whose layer definition they refer to. layer is borrowed from
// ds and must not be released.
struct Output {
  DatasetHandle ds;
  OGRLayerH layer = nullptr;
  std::vector<FeatureHandle> features;
};

// Loads the features of the file's first layer into memory in reading order. A file that does not
// open is recorded as a test failure and comes back with a null layer and no features.
Output readBack(const fs::path& file) {
  Output o;
  o.ds = GDALEnv::open(file.string(), GDAL_OF_VECTOR);
  EXPECT_TRUE(o.ds) << file;
  // EXPECT_TRUE lets the function go on, so it has to return here before the null dataset is used.
  if (!o.ds) return o;
  o.layer = GDALDatasetGetLayer(o.ds.get(), 0);
  while (OGRFeatureH f = OGR_L_GetNextFeature(o.layer)) o.features.emplace_back(f);
  return o;
}

// Adds up the areas per NAME, so features that share a name are summed. A feature without a
// geometry still gets an entry, with 0, which lets the tests tell a kept name from a missing one.
std::map<std::string, double> areaByName(const Output& o) {
  std::map<std::string, double> areas;
  const int name = OGR_FD_GetFieldIndex(OGR_L_GetLayerDefn(o.layer), "NAME");
  for (const auto& f : o.features) {
    OGRGeometryH g = OGR_F_GetGeometryRef(f.get());
    areas[OGR_F_GetFieldAsString(f.get(), name)] += g ? OGR_G_Area(g) : 0;
  }
  return areas;
}

// Parses WKT into an owned geometry and fails the test on text that GDAL refuses. It sets GDAL up
// itself, so it can be called before any file is opened.
GeometryHandle wkt(const std::string& text) {
  GDALEnv::setUp();
  OGRGeometryH g = nullptr;
  // The parser moves this pointer along the text, so it gets a local copy of the pointer. The cast
  // is needed for the C signature.
  char* p = const_cast<char*>(text.c_str());
  EXPECT_EQ(OGR_G_CreateFromWkt(&p, nullptr, &g), OGRERR_NONE) << text;
  return GeometryHandle(g);
}

// A GeoPackage of the given geometries (one field "id"), in `epsg` or none.
fs::path writeLayer(const fs::path& path, int epsg, OGRwkbGeometryType type, const std::vector<std::string>& geometries) {
  // The layer takes its name from the file's stem. Tests rely on that: the errors quote
  // “pointmask” and “bowtie”, and an SQL query reads FROM bowtie.
  GDALEnv::setUp();
  // Zero width, height and bands with an unknown pixel type is how GDAL creates a dataset that
  // holds vector layers and no raster.
  DatasetHandle ds(GDALCreate(GDALGetDriverByName("GPKG"), path.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
  SpatialReferenceHandle srs;
  if (epsg) {
    srs.reset(OSRNewSpatialReference(nullptr));
    OSRImportFromEPSG(srs.get(), epsg);
    // The WKT texts give longitude or easting first. Without this, GDAL would follow the axis
    // order of the EPSG entry, which for 4326 puts latitude first.
    OSRSetAxisMappingStrategy(srs.get(), OAMS_TRADITIONAL_GIS_ORDER);
  }
  OGRLayerH layer = GDALDatasetCreateLayer(ds.get(), path.stem().c_str(), srs.get(), type, nullptr);
  OGRFieldDefnH field = OGR_Fld_Create("id", OFTInteger);
  OGR_L_CreateField(layer, field, TRUE);
  // The layer has made its own copy of the definition, so the caller still has to free this one.
  OGR_Fld_Destroy(field);
  for (std::size_t i = 0; i < geometries.size(); ++i) {
    FeatureHandle f(OGR_F_Create(OGR_L_GetLayerDefn(layer)));
    // The id is the position in the list, from 0, so a test can tell which inputs were kept.
    OGR_F_SetFieldInteger(f.get(), 0, static_cast<int>(i));
    // An empty string makes a feature without a geometry. The feature takes ownership of the
    // parsed one, hence the release.
    if (!geometries[i].empty()) OGR_F_SetGeometryDirectly(f.get(), wkt(geometries[i]).release());
    EXPECT_EQ(OGR_L_CreateFeature(layer, f.get()), OGRERR_NONE);
  }
  // Leaving the function closes the dataset, which completes the file before the caller opens it.
  return path;
}

// The named counties of nc as their own GeoPackage.
fs::path counties(const fs::path& path, const std::set<std::string>& names) {
  // nc has to stay open until the end, because the new layer's system and the copied geometries
  // are borrowed from it.
  auto nc = readBack(testing::fixture("nc.gpkg"));
  DatasetHandle ds(GDALCreate(GDALGetDriverByName("GPKG"), path.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
  OGRLayerH layer = GDALDatasetCreateLayer(ds.get(), "mask", OGR_L_GetSpatialRef(nc.layer), wkbMultiPolygon, nullptr);
  OGRFieldDefnH field = OGR_Fld_Create("NAME", OFTString);
  OGR_L_CreateField(layer, field, TRUE);
  OGR_Fld_Destroy(field);
  const int name = OGR_FD_GetFieldIndex(OGR_L_GetLayerDefn(nc.layer), "NAME");
  for (const auto& county : nc.features) {
    if (!names.count(OGR_F_GetFieldAsString(county.get(), name))) continue;
    FeatureHandle f(OGR_F_Create(OGR_L_GetLayerDefn(layer)));
    OGR_F_SetFieldString(f.get(), 0, OGR_F_GetFieldAsString(county.get(), name));
    // OGR_F_SetGeometry copies, so the county in nc keeps its own geometry.
    OGR_F_SetGeometry(f.get(), OGR_F_GetGeometryRef(county.get()));
    EXPECT_EQ(OGR_L_CreateFeature(layer, f.get()), OGRERR_NONE);
  }
  return path;
}

// Runs a call that is expected to be refused and gives the text of its DataToolError. A call that
// succeeds gives "no error", which then shows up in the failed comparison; an exception of another
// type passes through and fails the test.
std::string description(const std::function<void()>& f) {
  try {
    f();
  } catch (const DataToolError& e) {
    return e.description();
  }
  return "no error";
}

// Compares the clip with an independent program: the same counties have to remain, each with the
// same area to a relative 1e-9.
TEST(ClipTest, ExtentInDegreesKeepsTheAreasOgr2ogrKeeps) {
  TempDir dir;
  fs::copy_file(testing::fixture("nc.gpkg"), dir / "nc.gpkg");
  // No system is given for the extent, so its numbers are read as degrees in nc's own system and
  // the plain rectangle path is taken.
  auto result = DataTools::clip(VectorSource(dir / "nc.gpkg"), -80.5, 35.0, -78.25, 36.2, std::nullopt, dir / "out", "c");
  auto ours = readBack(result.url);
  EXPECT_EQ(OGR_L_GetGeomType(ours.layer), wkbMultiPolygon);
  EXPECT_EQ(OGR_FD_GetFieldCount(OGR_L_GetLayerDefn(ours.layer)), 14);
  EXPECT_STREQ(OSRGetAuthorityCode(OGR_L_GetSpatialRef(ours.layer), nullptr), "4267");
  EXPECT_TRUE(result.notes.empty());
  auto run = testing::runProgram({"/usr/bin/ogr2ogr", "-f", "GPKG", "-clipsrc", "-80.5", "35.0", "-78.25", "36.2",
                                  (dir / "ogr.gpkg").string(), (dir / "nc.gpkg").string()});
  ASSERT_EQ(run.exitCode, 0);
  auto theirs = areaByName(readBack(dir / "ogr.gpkg"));
  // Entries of zero area are counties that meet the rectangle without any surface in common. The
  // clip tool writes no such features, so they are removed before the names are compared.
  std::erase_if(theirs, [](const auto& kv) { return kv.second == 0; });
  const auto mine = areaByName(ours);
  ASSERT_EQ(mine.size(), theirs.size());
  EXPECT_EQ(result.featureCount, static_cast<std::int64_t>(mine.size()));
  // Guards against two empty results agreeing with each other.
  EXPECT_GT(mine.size(), 15u);
  for (const auto& [name, area] : theirs) {
    ASSERT_TRUE(mine.count(name)) << name;
    EXPECT_NEAR(mine.at(name), area, 1e-9 * area) << name;
  }

  // A rectangle starting at a county's largest x touches it only.
  auto nc = readBack(dir / "nc.gpkg");
  OGREnvelope ashe;
  OGR_G_GetEnvelope(OGR_F_GetGeometryRef(nc.features[0].get()), &ashe);
  // The left edge lies exactly on Ashe's eastern limit, so the two share a border and no surface.
  // Ashe must be gone, while Alleghany, which reaches further east, must remain.
  auto touching = DataTools::clip(VectorSource(dir / "nc.gpkg"), ashe.MaxX, 33, -75, 37, std::nullopt, dir / "out", "t");
  const auto kept = areaByName(readBack(touching.url));
  EXPECT_FALSE(kept.count("Ashe"));
  EXPECT_TRUE(kept.count("Alleghany"));
}

// Each feature's name and geometry as WKB, in the order written.
std::vector<std::pair<std::string, std::vector<unsigned char>>> shapesOf(const fs::path& file) {
  // Comparing WKB bytes demands identical coordinates in identical order, with no tolerance. A
  // feature without a geometry gives an empty byte list.
  const Output o = readBack(file);
  std::vector<std::pair<std::string, std::vector<unsigned char>>> out;
  const int name = OGR_FD_GetFieldIndex(OGR_L_GetLayerDefn(o.layer), "NAME");
  for (const auto& f : o.features) {
    OGRGeometryH g = OGR_F_GetGeometryRef(f.get());
    std::vector<unsigned char> wkb(g ? static_cast<std::size_t>(OGR_G_WkbSize(g)) : 0);
    // The byte order is fixed, so the result does not depend on the machine. The buffer was sized
    // with OGR_G_WkbSize beforehand, as the export does not check its length.
    if (g) OGR_G_ExportToWkb(g, wkbNDR, wkb.data());
    out.emplace_back(OGR_F_GetFieldAsString(f.get(), name), std::move(wkb));
  }
  return out;
}

// nc's own system written another way is nc's system: a rectangle or a mask
// given in it clips exactly as in nc's own text, its edges not converted,
// and nc reprojected to it is written as it is.
TEST(ClipTest, TheLayersSystemUnderAnotherTextClipsAndReprojectsAsItsOwn) {
  TempDir dir;
  fs::copy_file(testing::fixture("nc.gpkg"), dir / "nc.gpkg");
  const VectorSource nc(dir / "nc.gpkg");
  const std::optional<CRS> own = SourceLayer(nc).crs;
  const std::optional<CRS> retold = CRS::fromUserInput("+proj=longlat +datum=NAD27 +no_defs");
  ASSERT_TRUE(own && retold);
  // What follows depends on isSame seeing through the different texts. Asserting it here separates
  // a failure of that comparison from a failure of the tools.
  ASSERT_TRUE(own->isSame(*retold));
  const auto rectangle = [&](const std::optional<CRS>& in, const std::string& name) {
    return shapesOf(DataTools::clip(nc, -80.5, 35.0, -78.25, 36.2, in, dir / "out", name).url);
  };
  const auto expected = rectangle(std::nullopt, "plain");
  EXPECT_GT(expected.size(), 15u);
  // If the extent were treated as foreign, its edges would be broken into 64 steps and converted,
  // and the bytes could differ from those of the plain rectangle.
  EXPECT_EQ(rectangle(retold, "retold"), expected);

  const fs::path mask = counties(dir / "mask.gpkg", {"Caswell", "Rockingham", "Granville"});
  const fs::path retoldMask = dir / "retold_mask.gpkg";
  {
    // Builds the same mask with the other text as its system. The enclosing block closes the new
    // dataset at its end, so the file is complete before it is read below.
    SpatialReferenceHandle srs(OSRNewSpatialReference(nullptr));
    ASSERT_EQ(OSRSetFromUserInput(srs.get(), "+proj=longlat +datum=NAD27 +no_defs"), OGRERR_NONE);
    OSRSetAxisMappingStrategy(srs.get(), OAMS_TRADITIONAL_GIS_ORDER);
    const Output from = readBack(mask);
    DatasetHandle ds(GDALCreate(GDALGetDriverByName("GPKG"), retoldMask.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
    OGRLayerH layer = GDALDatasetCreateLayer(ds.get(), "mask", srs.get(), wkbMultiPolygon, nullptr);
    for (const auto& f : from.features) {
      FeatureHandle copy(OGR_F_Create(OGR_L_GetLayerDefn(layer)));
      OGR_F_SetGeometry(copy.get(), OGR_F_GetGeometryRef(f.get()));
      ASSERT_EQ(OGR_L_CreateFeature(layer, copy.get()), OGRERR_NONE);
    }
  }
  ASSERT_TRUE(SourceLayer(VectorSource(retoldMask)).crs);
  ASSERT_TRUE(SourceLayer(VectorSource(retoldMask)).crs->isSame(*own));
  // Both masks have to take the path without a reprojector, so the clipped shapes must match byte
  // for byte.
  EXPECT_EQ(shapesOf(DataTools::clip(nc, VectorSource(retoldMask), dir / "out", "retold_masked").url),
            shapesOf(DataTools::clip(nc, VectorSource(mask), dir / "out", "masked").url));
  const fs::path reprojected = DataTools::reproject(nc, *retold, dir / "out", "retold_nc").url;
  // Between two texts of one system there is nothing to move, so a reprojection has to leave the
  // coordinates untouched to the last bit.
  EXPECT_EQ(shapesOf(reprojected), shapesOf(dir / "nc.gpkg"));
  // Written with the system's code, as GDAL reads the file itself.
  DatasetHandle written(GDALOpenEx(reprojected.c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr));
  ASSERT_TRUE(written);
  OGRSpatialReferenceH srs = OGR_L_GetSpatialRef(GDALDatasetGetLayer(written.get(), 0));
  ASSERT_NE(srs, nullptr);
  ASSERT_NE(OSRGetAuthorityName(srs, nullptr), nullptr);
  EXPECT_STREQ(OSRGetAuthorityName(srs, nullptr), "EPSG");
  EXPECT_STREQ(OSRGetAuthorityCode(srs, nullptr), "4267");
}

// cs2cs on "a b" lines of a file; the converted pairs.
std::vector<std::pair<double, double>> cs2cs(const std::vector<std::string>& args, const std::string& text,
                                             const fs::path& scratch) {
  // The points go through a file because cs2cs takes its input by file name. Seventeen significant
  // digits carry a double through text without loss.
  testing::writeFile(scratch, text);
  std::vector<std::string> argv{"/usr/bin/cs2cs", "-f", "%.17g"};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back(scratch.string());
  auto out = testing::runProgram(argv);
  EXPECT_EQ(out.exitCode, 0);
  // cs2cs prints a height after the two coordinates; it is read into z to keep the columns in step
  // and then dropped.
  std::vector<std::pair<double, double>> result;
  std::istringstream lines(out.out);
  std::string a, b, z;
  while (lines >> a >> b >> z) result.emplace_back(std::stod(a), std::stod(b));
  return result;
}

// Rebuilds the converted outline with cs2cs and checks point by point that the tool kept the
// points inside it and no others. The layer is in metres and the extent in degrees, so the tool
// cannot use a plain rectangle.
TEST(ClipTest, ExtentInAnotherSystemUsesItsConvertedOutline) {
  TempDir dir;
  fs::copy_file(testing::fixture("meuse.csv"), dir / "meuse.csv");
  const auto rd = CRS::fromUserInput("EPSG:28992");
  auto source = VectorSource::csvPoints(dir / "meuse.csv", "x", "y", rd);
  const double xmin = 5.73, ymin = 50.965, xmax = 5.75, ymax = 50.98;
  auto result = DataTools::clip(source, xmin, ymin, xmax, ymax, CRS::fromUserInput("EPSG:4326"), dir / "out", "m");
  // The 257 outline points converted by cs2cs (EPSG:4326 takes latitude first).
  std::ostringstream text;
  text.precision(17);
  // The corners run in the same order as in the tool and end on the first one again, so that
  // corners[e + 1] exists for the last edge.
  const double corners[5][2] = {{xmin, ymin}, {xmax, ymin}, {xmax, ymax}, {xmin, ymax}, {xmin, ymin}};
  for (int e = 0; e < 4; ++e) {
    for (int k = 0; k < 64; ++k) {
      const double x = corners[e][0] + (k / 64.0) * (corners[e + 1][0] - corners[e][0]);
      const double y = corners[e][1] + (k / 64.0) * (corners[e + 1][1] - corners[e][1]);
      // y is written before x here, since cs2cs follows the axis order of EPSG:4326.
      text << y << " " << x << "\n";
    }
  }
  text << ymin << " " << xmin << "\n";
  auto outline = cs2cs({"EPSG:4326", "EPSG:28992"}, text.str(), dir / "o.txt");
  // Four edges of 64 points and the closing point make 257. A different number would mean that
  // cs2cs output was misread.
  ASSERT_EQ(outline.size(), 257u);
  Geometry::Ring ring;
  for (const auto& [x, y] : outline) ring.push_back(Geometry::P{x, y});
  auto meuse = readBack(result.url);
  std::set<int> kept;
  // Folds the two coordinates into one integer to look points up by: 181072 and 333611 give
  // 1810720 + 333611 = 2144331. The loop below has to build its key with the same formula.
  for (const auto& f : meuse.features) kept.insert(static_cast<int>(OGR_F_GetFieldAsDouble(f.get(), 0) * 10 + OGR_F_GetFieldAsDouble(f.get(), 1)));
  int expected = 0;
  SourceLayer all(source);
  while (auto f = all.next()) {
    OGRGeometryH g = f->geometry();
    const Geometry::P p{OGR_G_GetX(g, 0), OGR_G_GetY(g, 0)};
    const bool inside = Geometry::contains({ring}, p);
    expected += inside;
    EXPECT_EQ(kept.count(static_cast<int>(p.x * 10 + p.y)) == 1, inside) << p.x << " " << p.y;
  }
  EXPECT_EQ(result.featureCount, expected);
  // Some points must lie inside and a fair number outside; otherwise a tool that kept all or none
  // could pass.
  EXPECT_GT(expected, 5);
  EXPECT_LT(expected, 150);

  // A border point is kept: a rectangle in the layer's own system ending on one.
  auto border = DataTools::clip(source, 181072, 333611, 181500, 334000, std::nullopt, dir / "out", "b");
  bool first = false;
  // Binding the loop to a member of the temporary keeps the whole Output alive for the loop, its
  // dataset included. Other loops over readBack(...).features rely on this as well.
  for (const auto& f : readBack(border.url).features) {
    first |= OGR_F_GetFieldAsDouble(f.get(), 0) == 181072 && OGR_F_GetFieldAsDouble(f.get(), 1) == 333611;
  }
  EXPECT_TRUE(first);
}

// Clips nc with three of its own counties. Their neighbours share borders with the mask, so the
// test shows that contact along a border does not keep a feature.
TEST(ClipTest, CountyMaskKeepsExactlyItsCounties) {
  TempDir dir;
  fs::copy_file(testing::fixture("nc.gpkg"), dir / "nc.gpkg");
  const std::set<std::string> three{"Caswell", "Rockingham", "Granville"};
  const fs::path mask = counties(dir / "mask.gpkg", three);
  auto result = DataTools::clip(VectorSource(dir / "nc.gpkg"), VectorSource(mask), dir / "out", "masked");
  EXPECT_TRUE(result.notes.empty());
  auto nc = areaByName(readBack(dir / "nc.gpkg"));
  auto kept = areaByName(readBack(result.url));
  ASSERT_EQ(kept.size(), 3u);
  for (const auto& name : three) {
    ASSERT_TRUE(kept.count(name));
    // The mask's edges are the counties' own edges, so the areas have to agree almost to the last
    // digit.
    EXPECT_NEAR(kept[name], nc[name], 1e-12 * nc[name]) << name;
  }
  // Thirteen counties meet the mask, ten only along their borders.
  GeometryHandle parts(OGR_G_CreateGeometry(wkbMultiPolygon));
  for (const auto& f : readBack(mask).features) {
    OGRGeometryH g = OGR_F_GetGeometryRef(f.get());
    // The mask's features are multi-polygons, and the cascaded union takes one multi-polygon, so
    // their parts are gathered first. OGR_G_AddGeometry copies each part.
    for (int i = 0; i < OGR_G_GetGeometryCount(g); ++i) OGR_G_AddGeometry(parts.get(), OGR_G_GetGeometryRef(g, i));
  }
  GeometryHandle all(OGR_G_UnionCascaded(parts.get()));
  int meeting = 0;
  // Intersects is also true for mere contact. Counting 13 here while the clip kept 3 proves that
  // ten neighbours touched the mask and were dropped.
  for (const auto& f : readBack(dir / "nc.gpkg").features) meeting += OGR_G_Intersects(OGR_F_GetGeometryRef(f.get()), all.get());
  EXPECT_EQ(meeting, 13);

  // The same mask in UTM, made by the reprojection tool.
  auto utm = DataTools::reproject(VectorSource(mask), *CRS::fromUserInput("EPSG:32617"), dir.path(), "mask utm");
  // The name is the same as before in the same folder. The tool does not overwrite, so the result
  // lands under another name and has to be read through again.url.
  auto again = DataTools::clip(VectorSource(dir / "nc.gpkg"), VectorSource(utm.url), dir / "out", "masked");
  auto keptUTM = areaByName(readBack(again.url));
  // The mask's corners went to UTM and back, so the tolerance is wider than the 1e-12 used for the
  // unconverted mask.
  for (const auto& name : three) EXPECT_NEAR(keptUTM[name], nc[name], 1e-6 * nc[name]) << name;
  // The converted mask's edges no longer fall exactly on the neighbours'
  // edges: what it keeps of them are slivers.
  for (const auto& [name, area] : keptUTM) {
    if (!three.count(name)) {
      EXPECT_LT(area, 1e-6 * nc[name]) << name;
    }
  }
}

// The mask is two squares with a gap from x = 10 to x = 20, which makes one feature fall into
// several pieces and lets others lie wholly in the gap.
TEST(ClipTest, LinesAndMultiPointsKeepOnlyInsidePiecesAndMembers) {
  TempDir dir;
  writeLayer(dir / "mask.gpkg", 32631, wkbPolygon, {"POLYGON ((0 0,10 0,10 10,0 10,0 0))", "POLYGON ((20 0,30 0,30 10,20 10,20 0))"});
  // The first line crosses both squares, the second runs through the gap at x = 12 and the third
  // feature has no geometry, so one output feature is expected.
  writeLayer(dir / "lines.gpkg", 32631, wkbLineString, {"LINESTRING (-5 5,35 5)", "LINESTRING (12 -5,12 15)", ""});
  writeLayer(dir / "points.gpkg", 32631, wkbMultiPoint,
             {"MULTIPOINT ((1 1),(15 5),(10 10))", "MULTIPOINT ((15 5))", "MULTIPOINT ((25 5))"});
  auto lines = DataTools::clip(VectorSource(dir / "lines.gpkg"), VectorSource(dir / "mask.gpkg"), dir / "out", "l");
  auto l = readBack(lines.url);
  EXPECT_EQ(OGR_L_GetGeomType(l.layer), wkbMultiLineString);
  ASSERT_EQ(l.features.size(), 1u);
  // The line from -5 to 35 at y = 5 loses its ends and its middle. What is left, 0 to 10 and 20 to
  // 30, stays together in one feature.
  EXPECT_TRUE(OGR_G_Equals(OGR_F_GetGeometryRef(l.features[0].get()),
                           wkt("MULTILINESTRING ((0 5,10 5),(20 5,30 5))").get()));
  auto points = DataTools::clip(VectorSource(dir / "points.gpkg"), VectorSource(dir / "mask.gpkg"), dir / "out", "p");
  auto p = readBack(points.url);
  EXPECT_EQ(OGR_L_GetGeomType(p.layer), wkbMultiPoint);
  // Of the first feature, (1 1) lies inside, (10 10) sits on a corner and counts as inside, and
  // (15 5) falls in the gap. The second feature has no member left and is dropped, so the next one
  // written has id 2.
  ASSERT_EQ(p.features.size(), 2u);
  EXPECT_TRUE(OGR_G_Equals(OGR_F_GetGeometryRef(p.features[0].get()), wkt("MULTIPOINT ((1 1),(10 10))").get()));
  EXPECT_EQ(OGR_F_GetFieldAsInteger(p.features[1].get(), 0), 2);
}

// Runs through the refusals of both clip overloads and checks their texts. They are raised before
// produce is called, so the output folder must not exist at the end.
TEST(ClipTest, InputFailuresComeBeforeAnyFolder) {
  TempDir dir;
  fs::copy_file(testing::fixture("nc.gpkg"), dir / "nc.gpkg");
  writeLayer(dir / "pointmask.gpkg", 4267, wkbPoint, {"POINT (-80 36)"});
  // GeoPackage gives every layer a system; a CSV's WKT column has none.
  testing::writeFile(dir / "nosystem.csv", "id,WKT\n1,\"POLYGON ((-80 35,-79 35,-79 36,-80 35))\"\n");
  // The first ring crosses itself at (-79, 36). The second polygon gives the union something to
  // merge it with, which makes the engine refuse; the next test covers the ring on its own.
  writeLayer(dir / "bowtie.gpkg", 4267, wkbPolygon,
             {"POLYGON ((-80 35,-78 37,-78 35,-80 37,-80 35))", "POLYGON ((-77 35,-76 35,-76 36,-77 36,-77 35))"});
  const VectorSource nc(dir / "nc.gpkg");
  const fs::path out = dir / "out";
  const double inf = std::numeric_limits<double>::infinity();
  const std::string extent = "The extent needs finite numbers with xmin < xmax and ymin < ymax.";
  // xmin and xmax are both 1, so the rectangle has no width. The two calls after it try an
  // infinite xmax and a NaN ymin.
  EXPECT_EQ(description([&] { DataTools::clip(nc, 1, 0, 1, 2, std::nullopt, out, "x"); }), extent);
  EXPECT_EQ(description([&] { DataTools::clip(nc, 0, 0, inf, 2, std::nullopt, out, "x"); }), extent);
  EXPECT_EQ(description([&] { DataTools::clip(nc, 0, std::nan(""), 1, 2, std::nullopt, out, "x"); }), extent);
  EXPECT_EQ(description([&] { DataTools::clip(nc, VectorSource(dir / "pointmask.gpkg"), out, "x"); }),
            "The mask “pointmask” has no polygons to clip with.");
  EXPECT_EQ(description([&] { DataTools::clip(nc, VectorSource(dir / "nosystem.csv"), out, "x"); }),
            "“nc” and “nosystem” must both have a coordinate system, or both have none.");
  // The message has two lines: the tool's own sentence with the mask's name, and an explanation of
  // the failure that GDAL reported.
  const std::string bowtie = description([&] { DataTools::clip(nc, VectorSource(dir / "bowtie.gpkg"), out, "x"); });
  EXPECT_EQ(bowtie,
            "Cannot merge the polygons of the mask “bowtie” into one area; check the mask for invalid polygons.\n"
            "A geometry is not valid: an outline crosses itself, for instance.");
  // An extent system without a layer system.
  testing::writeFile(dir / "t.csv", "x,y\n1,2\n");
  EXPECT_EQ(description([&] {
              DataTools::clip(VectorSource::csvPoints(dir / "t.csv", "x", "y", std::nullopt), 0, 0, 5, 5,
                              CRS::fromUserInput("EPSG:4326"), out, "x");
            }),
            "“t” has no coordinate system: give the extent in its own coordinates.");
  // One check at the end covers the calls above, as they share this folder.
  EXPECT_FALSE(fs::exists(out));
}

// One self-crossing mask merges into itself; the engine would then fail on
// every county it cuts.
TEST(ClipTest, AnInvalidMergedMaskIsRefusedByItsName) {
  TempDir dir;
  fs::copy_file(testing::fixture("nc.gpkg"), dir / "nc.gpkg");
  writeLayer(dir / "bowtie.gpkg", 4267, wkbPolygon, {"POLYGON ((-80 35,-78 37,-78 35,-80 37,-80 35))"});
  // Asks another program whether the ring is invalid, so the test does not rest on the same check
  // that the tool makes.
  const auto valid = testing::runProgram({"/usr/bin/ogrinfo", "-ro", "-q", "-dialect", "SQLite", "-sql",
                                          "SELECT ST_IsValid(geom) AS ok FROM bowtie", (dir / "bowtie.gpkg").string()});
  ASSERT_EQ(valid.exitCode, 0) << valid.out;
  EXPECT_NE(valid.out.find("ok (Integer) = 0"), std::string::npos) << valid.out;
  try {
    DataTools::clip(VectorSource(dir / "nc.gpkg"), VectorSource(dir / "bowtie.gpkg"), dir / "out", "x");
    // Reached when nothing was thrown; without it a tool that accepted the mask would pass
    // unnoticed.
    ADD_FAILURE();
  } catch (const DataToolError& e) {
    EXPECT_EQ(e.message().render(toolkit::Language::en()),
              "The polygons of the mask “bowtie” do not form a valid area (a ring may cross itself, for example), so "
              "nothing can be clipped to them. Repair the mask and try again.");
  }
  EXPECT_FALSE(fs::exists(dir / "out"));
  // Points are tested against the polygons themselves, without a merge.
  testing::writeFile(dir / "p.csv", "x,y\n-79.5,36\n-77,36\n");
  // The point at -79.5, 36 lies in the western half of the bow-tie and the one at -77, 36 lies
  // east of it, so one remains. A point layer skips the merge and with it the validity check that
  // refused the mask above.
  auto points = DataTools::clip(VectorSource::csvPoints(dir / "p.csv", "x", "y", CRS::fromUserInput("EPSG:4267")),
                                VectorSource(dir / "bowtie.gpkg"), dir / "out", "p");
  EXPECT_EQ(points.featureCount, 1);
}

// Covers two kinds of bad input: a mask that cannot be converted stops the whole clip, while a
// broken feature in the layer costs that feature alone.
TEST(ClipTest, MasksPastTheHorizonFailAndBrokenFeaturesAreCounted) {
  TempDir dir;
  // A layer in an orthographic view of 0, 0 and a mask in degrees reaching
  // round the globe past its horizon.
  const std::string ortho = "+proj=ortho +lat_0=0 +lon_0=0 +ellps=WGS84 +units=m +no_defs";
  {
    // A small square round 0, 0 lies well within the visible half of the globe, so it can be
    // converted and gives a layer in the orthographic system.
    writeLayer(dir / "lonlat.gpkg", 4326, wkbPolygon, {"POLYGON ((-1 -1,1 -1,1 1,-1 1,-1 -1))"});
    DataTools::reproject(VectorSource(dir / "lonlat.gpkg"), *CRS::fromUserInput(ortho), dir.path(), "ortho");
  }
  // The view ends 90 degrees from its centre. These corners lie at 120 degrees and have no
  // position in it, so they come back non-finite.
  writeLayer(dir / "wide.gpkg", 4326, wkbPolygon, {"POLYGON ((-120 -10,120 -10,120 10,-120 10,-120 -10))"});
  EXPECT_EQ(description([&] {
              DataTools::clip(VectorSource(dir / "ortho.gpkg"), VectorSource(dir / "wide.gpkg"), dir / "out", "x");
            }),
            "The mask “wide” cannot be transformed: some of its points lie outside the area the layer’s coordinate "
            "system can represent.");
  EXPECT_FALSE(fs::exists(dir / "out"));

  // A bow-tie feature in the layer is left out and counted.
  writeLayer(dir / "layer.gpkg", 32631, wkbPolygon,
             {"POLYGON ((0 0,10 10,10 0,0 10,0 0))", "POLYGON ((1 1,4 1,4 4,1 4,1 1))"});
  writeLayer(dir / "mask.gpkg", 32631, wkbPolygon, {"POLYGON ((0 0,20 0,20 20,0 20,0 0))"});
  auto result = DataTools::clip(VectorSource(dir / "layer.gpkg"), VectorSource(dir / "mask.gpkg"), dir / "out", "b");
  // The square is kept and the bow-tie is not. The one note must say so, with its count, in both
  // languages.
  EXPECT_EQ(result.featureCount, 1);
  ASSERT_EQ(result.notes.size(), 1u);
  EXPECT_EQ(result.notes[0].render(toolkit::Language::en()),
            "Features left out because their geometry is invalid and could not be clipped: 1.");
  EXPECT_EQ(result.notes[0].render(toolkit::Language::zhHans()), "有 1 个要素因几何无效而无法裁剪，已被略去。");
}

// Swaps the engine test for one that says no and runs the clips that can do without the engine,
// together with one that cannot.
TEST(ClipTest, WithoutTheEngineOnlyTheRectangleArithmeticCuts) {
  TempDir dir;
  writeLayer(dir / "polys.gpkg", 32631, wkbPolygon, {"POLYGON ((0 0,10 0,10 10,0 10,0 0))", "POLYGON ((20 20,30 20,30 30,20 20))"});
  writeLayer(dir / "lines.gpkg", 32631, wkbLineString, {"LINESTRING (-5 5,15 5)"});
  writeLayer(dir / "points.gpkg", 32631, wkbPoint, {"POINT (1 1)", "POINT (9 9)"});
  writeLayer(dir / "mask.gpkg", 32631, wkbPolygon, {"POLYGON ((0 0,5 0,5 5,0 5,0 0))"});
  writeLayer(dir / "curves.gpkg", 32631, wkbCurvePolygon, {"CURVEPOLYGON (CIRCULARSTRING (-20 5,5 30,30 5,5 -20,-20 5))"});
  writeLayer(dir / "mixed.gpkg", 32631, wkbGeometryCollection, {"GEOMETRYCOLLECTION (POINT (1 1),LINESTRING (0 0,1 1))"});
  // The pointer is shared by the whole process, so it is saved here and put back before the
  // results are checked.
  const auto saved = DataTools::geometryEngine;
  DataTools::geometryEngine = [] { return false; };
  auto polys = DataTools::clip(VectorSource(dir / "polys.gpkg"), 5, 5, 25, 25, std::nullopt, dir / "out", "p");
  auto lines = DataTools::clip(VectorSource(dir / "lines.gpkg"), 0, 0, 10, 10, std::nullopt, dir / "out", "l");
  const std::string refused =
      description([&] { DataTools::clip(VectorSource(dir / "polys.gpkg"), VectorSource(dir / "mask.gpkg"), dir / "out", "m"); });
  auto points = DataTools::clip(VectorSource(dir / "points.gpkg"), VectorSource(dir / "mask.gpkg"), dir / "out", "q");
  // The curve is a circle of radius 25 round (5, 5). The rectangle's corners are about 7.1 from
  // that centre, so the whole rectangle lies inside and the result must be the rectangle itself,
  // with area 100.
  auto curves = DataTools::clip(VectorSource(dir / "curves.gpkg"), 0, 0, 10, 10, std::nullopt, dir / "out", "c");
  // A geometry collection is neither points, lines nor polygons, so the switch in clipLayer gives
  // it no result. The output exists, with an unknown geometry type and no features.
  auto mixed = DataTools::clip(VectorSource(dir / "mixed.gpkg"), 0, 0, 10, 10, std::nullopt, dir / "out", "g");
  DataTools::geometryEngine = saved;

  EXPECT_EQ(refused, "Lines and polygons can be clipped only by a rectangle in the layer’s own coordinates here: the "
                     "geometry engine is not available.");
  auto p = readBack(polys.url);
  ASSERT_EQ(p.features.size(), 2u);
  // The tolerance is 0 because the arithmetic on these numbers is exact. The square keeps x and y
  // from 5 to 10, which is 25; the triangle keeps a corner with two sides of 5, which is 12.5.
  EXPECT_NEAR(OGR_G_Area(OGR_F_GetGeometryRef(p.features[0].get())), 25, 0);
  EXPECT_NEAR(OGR_G_Area(OGR_F_GetGeometryRef(p.features[1].get())), 12.5, 0);
  auto l = readBack(lines.url);
  ASSERT_EQ(l.features.size(), 1u);
  EXPECT_TRUE(OGR_G_Equals(OGR_F_GetGeometryRef(l.features[0].get()), wkt("MULTILINESTRING ((0 5,10 5))").get()));
  auto q = readBack(points.url);
  // The mask covers 0 to 5, so (1 1) stays and (9 9) goes. Points against a mask need no engine.
  ASSERT_EQ(q.features.size(), 1u);
  EXPECT_EQ(OGR_F_GetFieldAsInteger(q.features[0].get(), 0), 0);
  auto c = readBack(curves.url);
  EXPECT_EQ(OGR_L_GetGeomType(c.layer), wkbMultiPolygon);
  ASSERT_EQ(c.features.size(), 1u);
  EXPECT_EQ(OGR_G_Area(OGR_F_GetGeometryRef(c.features[0].get())), 100);
  auto g = readBack(mixed.url);
  EXPECT_EQ(OGR_L_GetGeomType(g.layer), wkbUnknown);
  EXPECT_EQ(g.features.size(), 0u);
}


// --- shapes a reprojection writes ---

// Every shape of the file: (present, valid).
std::vector<std::pair<bool, bool>> shapes(const fs::path& file) {
  // The second value is false for a missing shape too, so callers have to look at the first one
  // before they call a shape invalid.
  std::vector<std::pair<bool, bool>> out;
  for (const auto& f : readBack(file).features) {
    OGRGeometryH g = OGR_F_GetGeometryRef(f.get());
    out.emplace_back(g != nullptr, g != nullptr && OGR_G_IsValid(g));
  }
  return out;
}

// The rule of every reprojection: each shape written is valid, made valid
// and said, or counted as left invalid; a feature without a shape, left so
// by a failed transformation or copied so, is counted.
void expectValidOrCounted(const DataTools::Result& result, const std::string& what) {
  // Counts from the file itself and compares with what the tool reported. A bool adds 0 or 1.
  const auto written = shapes(result.url);
  std::int64_t absent = 0, invalid = 0;
  for (const auto& [present, valid] : written) {
    absent += !present;
    invalid += present && !valid;
  }
  EXPECT_EQ(absent, result.counts.shapeless) << what;
  EXPECT_EQ(invalid, result.counts.invalid) << what;
}

// nc's counties, real data, in the systems the world is seen in.
TEST(ReprojectValidityTest, NorthCarolinaIsValidOrCountedInEverySystem) {
  TempDir dir;
  fs::copy_file(testing::fixture("nc.gpkg"), dir / "nc.gpkg");
  // The targets include a polar system, world maps, a UTM zone and plain degrees, which strain the
  // same shapes in different ways.
  for (const std::string target : {"EPSG:3031", "EPSG:3035", "ESRI:54030", "EPSG:8857", "EPSG:32617", "EPSG:4326"}) {
    auto crs = CRS::fromUserInput(target);
    ASSERT_TRUE(crs) << target;
    auto result = DataTools::reproject(VectorSource(dir / "nc.gpkg"), *crs, dir.path(), "nc");
    // A reprojection writes a feature even when its shape is lost, so the number of counties must
    // not change.
    EXPECT_EQ(result.featureCount, 100) << target;
    expectValidOrCounted(result, target);
  }
}

// One box of a generated feature, given as fractions from 0 up to but not including 1.
// multiPolygon turns them into degrees, so any generated numbers describe a usable box.
struct Part {
  double west, width, south, height;
  bool hole;
};

// A ring along the box's edges, `k` points to an edge, counter-clockwise.
std::string ring(double w, double s, double e, double n, int k) {
  std::ostringstream text;
  text.precision(17);
  text << "(";
  // Five corners, the last equal to the first, so that edge + 1 is valid for the fourth edge.
  const double xs[5] = {w, e, e, w, w}, ys[5] = {s, s, n, n, s};
  for (int edge = 0; edge < 4; ++edge) {
    // An edge's end is left out because the next edge begins with it. With k = 1 this gives the
    // four corners, with k = 16 it gives 64 points, and the closing point follows below.
    for (int i = 0; i < k; ++i) {
      const double t = static_cast<double>(i) / k;
      text << xs[edge] + t * (xs[edge + 1] - xs[edge]) << " " << ys[edge] + t * (ys[edge + 1] - ys[edge]) << ",";
    }
  }
  // Repeats the starting corner from the same numbers, so the ring closes exactly.
  text << w << " " << s << ")";
  return text.str();
}

// Parts of one feature lie in latitude bands of their own, so they never
// overlap; a part past 180 is cut there and goes on from -180, as valid data
// in degrees is written.
std::string multiPolygon(const std::vector<Part>& parts, int k) {
  // One band per part, taken by position, which limits a feature to five parts; the caller stops
  // there. The bands are 5 degrees apart, so parts do not touch either.
  static constexpr double bands[5][2] = {{-90, -60}, {-55, -25}, {-20, 15}, {20, 55}, {60, 90}};
  std::vector<std::string> polygons;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const Part& p = parts[i];
    // A part in the third band with south 0.5 and height 0.5 starts at -20 + 0.5 * 35 = -2.5 and
    // ends at -2.5 + 0.5 * 17.5 = 6.25.
    const double s = bands[i][0] + p.south * (bands[i][1] - bands[i][0]);
    // The height is raised to at least half a degree and then cut at the top of the band, so a
    // part that starts near the top can be thinner than that.
    const double n = std::min(bands[i][1], s + std::max(0.5, p.height * (bands[i][1] - s)));
    // Multiplying by 359 keeps the western edge below 179, which leaves room for a box before 180.
    const double w = -180 + p.west * 359;
    const double e = w + std::max(0.5, p.width * 360);
    const auto box = [&](double a, double b) {
      std::string text = "(" + ring(a, s, b, n, k);
      // The hole covers the middle half of the box both ways. Small boxes go without one, so that
      // the hole keeps clear of the outline.
      if (p.hole && b - a > 2 && n - s > 2) {
        const double cx = (a + b) / 2, cy = (s + n) / 2, hx = (b - a) / 4, hy = (n - s) / 4;
        // A hole runs clockwise.
        std::ostringstream hole;
        hole.precision(17);
        hole << ",(" << cx - hx << " " << cy - hy << "," << cx - hx << " " << cy + hy << "," << cx + hx << " "
             << cy + hy << "," << cx + hx << " " << cy - hy << "," << cx - hx << " " << cy - hy << ")";
        text += hole.str();
      }
      return text + ")";
    };
    if (e <= 180) {
      polygons.push_back(box(w, e));
    } else {
      polygons.push_back(box(w, 180));
      // With w = 170 and a width of 36 degrees, e is 206: the pieces run from 170 to 180 and from
      // -180 to -154. The limit w - 0.5 matters for parts almost as wide as the globe, whose
      // second piece would otherwise come within half a degree of the first, or reach it.
      polygons.push_back(box(-180, std::min(e - 360, w - 0.5)));
    }
  }
  std::string text = "MULTIPOLYGON (";
  for (std::size_t i = 0; i < polygons.size(); ++i) text += (i ? "," : "") + polygons[i];
  return text + ")";
}

// Generates layers of multi-polygons in degrees, reprojects them to one of several systems and
// compares the tool's counts and ids with what the written file holds.
KESTROW_PROPERTY(ReprojectValidityProperty, EveryWrittenShapeIsValidOrCounted, 12,
                 (const std::vector<std::vector<std::tuple<unsigned, unsigned, unsigned, unsigned, bool>>>& features,
                  unsigned target, unsigned density)) {
  static const char* targets[] = {"EPSG:3031", "EPSG:3035", "EPSG:8857", "ESRI:54030", "EPSG:2193", "EPSG:3857",
                                  "EPSG:4326"};
  std::vector<std::string> geometries;
  for (const auto& feature : features) {
    std::vector<Part> parts;
    for (const auto& [w, width, s, h, hole] : feature) {
      // There are five latitude bands, so further parts are ignored.
      if (parts.size() == 5) break;
      parts.push_back(Part{(w % 1000) / 1000.0, (width % 1000) / 1000.0, (s % 1000) / 1000.0, (h % 1000) / 1000.0, hole});
    }
    // A feature of no parts is one without a shape: copied so and counted.
    geometries.push_back(parts.empty() ? std::string() : multiPolygon(parts, 1 + static_cast<int>(density % 8)));
    if (geometries.size() == 6) break;
  }
  // An empty list of features is discarded as unsuitable input and does not count as a failure.
  RC_PRE(!geometries.empty());
  TempDir dir;
  writeLayer(dir / "g.gpkg", 4326, wkbMultiPolygon, geometries);
  for (const auto& f : readBack(dir / "g.gpkg").features) {
    // Input that is already invalid is discarded, so that an invalid shape in the output comes
    // from the transformation.
    if (OGRGeometryH g = OGR_F_GetGeometryRef(f.get())) RC_PRE(OGR_G_IsValid(g) != 0);
  }
  const std::string system = targets[target % (sizeof targets / sizeof *targets)];
  const auto result = DataTools::reproject(VectorSource(dir / "g.gpkg"), *CRS::fromUserInput(system), dir.path(), "r");
  std::int64_t absent = 0, invalid = 0;
  std::vector<std::int64_t> ids;
  std::int64_t id = 0;
  for (const auto& [present, valid] : shapes(result.url)) {
    ++id;
    absent += !present;
    invalid += present && !valid;
    // The tool names a limited number of ids, so the list built here stops at the same length; the
    // counts themselves are not limited.
    if (!present && ids.size() < GPKGWriter::kShapelessNamed) ids.push_back(id);
  }
  RC_ASSERT(result.featureCount == static_cast<std::int64_t>(geometries.size()));
  RC_ASSERT(absent == result.counts.shapeless);
  // The output's ids of the first features without a shape, as GeoPackage numbers them from 1.
  RC_ASSERT(ids == result.counts.shapelessIds);
  RC_ASSERT(invalid == result.counts.invalid);
}

// Straight edges between two far vertices bend in a new system only at
// their ends: a part lying just south of a long parallel edge in degrees
// falls inside its neighbour in a polar system, as Sudan's and the United
// States' outlines do. Beside it a cap round the south pole and a band cut at
// the antimeridian, which stay valid. The reprojection makes the broken one
// valid and says so, and a later clip keeps it.
TEST(ReprojectValidityTest, ShapesThePolarSystemBreaksAreMadeValidAndSaid) {
  TempDir dir;
  // Edges of 16 points, as real outlines run.
  writeLayer(dir / "world.gpkg", 4326, wkbMultiPolygon,
             {"MULTIPOLYGON ((" + ring(-180, -90, 180, -60, 16) + "))",
              "MULTIPOLYGON ((" + ring(170, -70, 180, -50, 16) + "),(" + ring(-180, -70, -170, -50, 16) + "))",
              "MULTIPOLYGON (((0 10,60 10,60 40,0 40,0 10)),((20 0,40 0,30 9.99,20 0)))"});
  // The shapes must be valid in degrees first, which shows that the damage comes from the change
  // of system.
  for (const auto& [present, valid] : shapes(dir / "world.gpkg")) EXPECT_TRUE(present && valid);
  auto polar = DataTools::reproject(VectorSource(dir / "world.gpkg"), *CRS::fromUserInput("EPSG:3031"), dir.path(), "p");
  expectValidOrCounted(polar, "EPSG:3031");
  const auto written = shapes(polar.url);
  ASSERT_EQ(written.size(), 3u);
  for (const auto& [present, valid] : written) EXPECT_TRUE(present && valid);
  // One note with the count 1: of the three shapes just the last needed mending. The cap and the
  // band came through valid and must not be counted.
  ASSERT_EQ(polar.notes.size(), 1u);
  EXPECT_EQ(polar.notes[0].render(toolkit::Language::en()),
            "Shapes that the transformation left invalid, made valid again: 1.");
  EXPECT_EQ(polar.notes[0].render(toolkit::Language::zhHans()), "变换后无效、已重新修复为有效的几何：1 个。");
  // A clip of the written layer leaves nothing out for being invalid.
  auto clipped = DataTools::clip(VectorSource(polar.url), -1e7, -1e7, 1e7, 1e7, std::nullopt, dir / "out", "c");
  // Checked by the note's id and not by its text, so the test holds in any language and whatever
  // the count would be.
  for (const auto& note : clipped.notes) EXPECT_NE(note.id(), "datakit.datatools.feature_s_could_not_be_clipped.f3b586");
  // All three shapes reach into the rectangle, the mended one included. Had it stayed invalid, the
  // engine could have refused it and the clip would have left it out.
  EXPECT_EQ(clipped.featureCount, 3);
}

}  // namespace
}  // namespace kestrow::data
