// The GeoPackage writer: fields added and copied, attributes copied raw or
// converted, unset and null kept apart, refusals at the field and the write,
// and every file read back with GDAL.

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "data/data_tool_error.h"
#include "data/gdal_env.h"
#include "data/gpkg_writer.h"
#include "data/source_layer.h"
#include "data/testing_data.h"

namespace kestrow::data {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

// Four features: unset and null "t", a text number, a decomposed field name.
const char* kGeoJSON =
    R"({"type":"FeatureCollection","features":[)"
    R"({"type":"Feature","properties":{"name":"a","t":"12.5","n":7,"cafe\u0301":1},"geometry":{"type":"Point","coordinates":[1,2]}},)"
    R"({"type":"Feature","properties":{"name":"b","n":8,"cafe\u0301":2},"geometry":{"type":"Point","coordinates":[3,4]}},)"
    R"({"type":"Feature","properties":{"name":"c","t":null,"n":9,"cafe\u0301":3},"geometry":null},)"
    R"({"type":"Feature","properties":{"name":"d","t":"-0.25","n":10,"cafe\u0301":4},"geometry":{"type":"Point","coordinates":[5,6]}}]})";

// Opens the finished file afresh through GDAL, so the checks read what was stored and not the
// writer's own state. Callers that go on to use the layer assert the handle first, since it is
// empty when the file cannot be opened.
DatasetHandle openOutput(const fs::path& file) { return GDALEnv::open(file.string(), GDAL_OF_VECTOR); }

TEST(GPKGWriterTest, CopiesAttributesRawOrConvertedAndKeepsUnsetApartFromNull) {
  TempDir dir;
  testing::writeFile(dir / "in.geojson", kGeoJSON);
  SourceLayer source(VectorSource(dir / "in.geojson"));
  // The indexes written as plain numbers below rest on this order: 1 is "t", 2 is "n", and 3 is
  // the field to be dropped.
  ASSERT_EQ(source.fieldNames, (std::vector<std::string>{"name", "t", "n", "cafe\u0301"}));
  {
    GPKGWriter writer(dir / "out.gpkg", "out", nullptr, wkbPoint);
    // The composed spelling drops the decomposed field; a name in another
    // letter case drops nothing.
    auto map = writer.copyFields(source, {"caf\u00e9", "NAME"});
    // Each output index is the field count after creation less one. Only the last source field is
    // left out, so the pairs come out equal here; dropping an earlier one would shift the output
    // side.
    EXPECT_EQ(map, (GPKGWriter::FieldMap{{0, 0}, {1, 1}, {2, 2}}));
    const int real = writer.addField("t_real", OFTReal);
    EXPECT_EQ(real, 3);
    // A source field may be mapped more than once. "t" now goes to output 1 as raw text and to
    // output 3 through the OFTReal branch of copy, which turns "12.5" into 12.5.
    map.emplace_back(1, real);
    const int text = writer.addField("n_text", OFTString);
    map.emplace_back(2, text);
    while (auto f = source.next()) {
      FeatureHandle out = writer.feature(*f, map);
      // feature() copies attributes only, so the shape is set by hand. The third source feature
      // has none and is written without one, which write() accepts and counts as shapeless.
      if (OGRGeometryH g = f->geometry()) OGR_F_SetGeometry(out.get(), g);
      writer.write(out.get());
    }
    EXPECT_EQ(writer.finish(), 4);
    // The first finish released the dataset, so this call returns the kept count at once, with no
    // second commit.
    EXPECT_EQ(writer.finish(), 4);
  }
  auto ds = openOutput(dir / "out.gpkg");
  ASSERT_TRUE(ds);
  OGRLayerH lyr = GDALDatasetGetLayer(ds.get(), 0);
  EXPECT_STREQ(OGR_L_GetName(lyr), "out");
  EXPECT_EQ(OGR_L_GetFeatureCount(lyr, TRUE), 4);
  OGRFeatureDefnH defn = OGR_L_GetLayerDefn(lyr);
  // Three copied fields and the two added ones; the dropped field leaves no column behind.
  ASSERT_EQ(OGR_FD_GetFieldCount(defn), 5);
  EXPECT_EQ(OGR_Fld_GetType(OGR_FD_GetFieldDefn(defn, 3)), OFTReal);
  std::vector<FeatureHandle> features;
  while (OGRFeatureH f = OGR_L_GetNextFeature(lyr)) features.emplace_back(f);
  ASSERT_EQ(features.size(), 4u);
  EXPECT_STREQ(OGR_F_GetFieldAsString(features[0].get(), 0), "a");
  EXPECT_EQ(OGR_F_GetFieldAsDouble(features[0].get(), 3), 12.5);
  EXPECT_STREQ(OGR_F_GetFieldAsString(features[0].get(), 4), "7");
  EXPECT_EQ(OGR_F_GetFieldAsDouble(features[3].get(), 3), -0.25);
  // GeoPackage stores unset as null: unset is told apart on the feature.
  EXPECT_TRUE(OGR_F_IsFieldNull(features[1].get(), 1));
  EXPECT_TRUE(OGR_F_IsFieldNull(features[2].get(), 1));
  EXPECT_EQ(OGR_F_GetGeometryRef(features[2].get()), nullptr);

  // On the feature in memory: unset stays unset, null becomes null.
  source.rewind();
  // This writer is never finished, so its destructor discards the file. Building features needs
  // only the layer's definition, and no row is written.
  GPKGWriter again(dir / "again.gpkg", "again", nullptr, wkbPoint);
  auto map = again.copyFields(source, {});
  auto first = source.next();
  auto second = source.next();
  auto third = source.next();
  FeatureHandle unset = again.feature(*second, map);
  // The second source feature has no "t" at all, and copy skips a field that is not set before it
  // asks about null.
  EXPECT_FALSE(OGR_F_IsFieldSet(unset.get(), 1));
  FeatureHandle null = again.feature(*third, map);
  // OGR counts a null field as set, so both checks are needed to tell null from unset.
  EXPECT_TRUE(OGR_F_IsFieldSet(null.get(), 1));
  EXPECT_TRUE(OGR_F_IsFieldNull(null.get(), 1));
}

// With no feature written no transaction was begun, so finish skips the commit and the close alone
// must leave a readable layer with its type and reference system.
TEST(GPKGWriterTest, EmptyOutputHasItsLayerAndSystem) {
  TempDir dir;
  SpatialReferenceHandle srs(OSRNewSpatialReference(nullptr));
  OSRImportFromEPSG(srs.get(), 28992);
  {
    GPKGWriter writer(dir / "none.gpkg", "none", srs.get(), wkbMultiPolygon);
    EXPECT_EQ(writer.finish(), 0);
  }
  auto ds = openOutput(dir / "none.gpkg");
  ASSERT_TRUE(ds);
  OGRLayerH lyr = GDALDatasetGetLayer(ds.get(), 0);
  EXPECT_EQ(OGR_L_GetFeatureCount(lyr, TRUE), 0);
  EXPECT_EQ(OGR_L_GetGeomType(lyr), wkbMultiPolygon);
  ASSERT_TRUE(OGR_L_GetSpatialRef(lyr));
  EXPECT_STREQ(OSRGetAuthorityCode(OGR_L_GetSpatialRef(lyr), nullptr), "28992");
}

// Every layer name a user's data may give is taken: as it is where GDAL and
// SQLite take it, else changed as little as they need. The file is read back
// by ogrinfo, which finds the layer and its feature.
TEST(GPKGWriterTest, EveryLayerNameIsTakenAsItIsOrAsLittleChangedAsGDALNeeds) {
  std::string chinese;
  // Three UTF-8 bytes each, 600 in all. The first byte lies outside ASCII, so refusedFirst lets
  // the name through unchanged.
  for (int i = 0; i < 200; ++i) chinese += "名";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"meuse", "meuse"},
      {"_meuse", "_meuse"},
      {"2020 meuse", "2020 meuse"},
      {"名 字", "名 字"},
      {" leading blank", " leading blank"},
      {"a \"quoted\" name", "a \"quoted\" name"},
      {std::string(200, 'n'), std::string(200, 'n')},
      {chinese, chinese},
      // GDAL refuses these first characters in its own English words.
      {"(2020) meuse", "_(2020) meuse"},
      {"-x", "_-x"},
      {"#x", "_#x"},
      {"[x", "_[x"},
      {"$(date)", "_$(date)"},
      {"..x", "_..x"},
      {"../../x", "_../../x"},
      {"\\input{x}", "_\\input{x}"},
      // Prefixes GeoPackage and SQLite keep for their own tables.
      {"GPKG_results", "layer_GPKG_results"},
      {"gpkg", "layer_gpkg"},
      {"rtree_x", "layer_rtree_x"},
      {"sqlite_master", "layer_sqlite_master"},
      {"SQLite_x", "layer_SQLite_x"},
      {"", "layer"},
      {std::string("a\0b", 3), "a"},
  };
  for (const auto& [wanted, expected] : cases) {
    SCOPED_TRACE(wanted);
    EXPECT_EQ(GPKGWriter::layerName(wanted), expected);
    // A name already adjusted must pass untouched: "gpkg" becomes "layer_gpkg", which matches no
    // kept prefix and begins with a letter.
    EXPECT_EQ(GPKGWriter::layerName(expected), expected) << "not stable";
    TempDir dir;
    const fs::path file = dir / "out.gpkg";
    {
      GPKGWriter writer(file, wanted, nullptr, wkbPoint);
      EXPECT_EQ(writer.name(), expected);
      writer.addField("v", OFTInteger);
      // Made after addField, so that the definition already holds the field at index 0.
      FeatureHandle f(OGR_F_Create(OGR_L_GetLayerDefn(writer.layer())));
      OGR_F_SetFieldInteger(f.get(), 0, 7);
      writer.write(f.get());
      EXPECT_EQ(writer.finish(), 1);
    }
    const auto info = testing::runProgram({"/usr/bin/ogrinfo", "-ro", "-q", "-al", file.string()});
    EXPECT_EQ(info.exitCode, 0);
    // The line break ends the match at the full name, so a longer name that merely begins with the
    // expected one does not pass.
    EXPECT_NE(info.out.find("Layer name: " + expected + "\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("v (Integer) = 7"), std::string::npos) << info.out;
  }
}

TEST(GPKGWriterTest, NamesSQLiteWouldRefuseAreRefusedAtTheField) {
  TempDir dir;
  GPKGWriter writer(dir / "f.gpkg", "f", nullptr, wkbPoint);
  EXPECT_EQ(writer.addField("a", OFTInteger), 0);
  // "A" folds onto the existing "a"; the others fold onto the identifier and geometry columns,
  // which are not in the field list and which create() compares separately.
  for (const char* name : {"a", "A", "fid", "FID", "geom", "GEOM"}) {
    SCOPED_TRACE(name);
    try {
      writer.addField(name, OFTReal);
      FAIL();
    } catch (const DataToolError& e) {
      EXPECT_EQ(e.description(), std::string("Cannot create the field “") + name +
                                     "”: the output already has a field or column of that name, or the name is not "
                                     "allowed.");
    }
  }
  // Other letters beyond ASCII are not folded by SQLite.
  EXPECT_EQ(writer.addField("\u00c4", OFTReal), 1);
  // Index 2 right after 1 also shows that the six refused names added no column.
  EXPECT_EQ(writer.addField("\u00e4", OFTReal), 2);
  FeatureHandle f(OGR_F_Create(OGR_L_GetLayerDefn(writer.layer())));
  OGR_F_SetFieldInteger(f.get(), 0, 1);
  // The table is made at this first write, so its success proves that SQLite takes both non-ASCII
  // names side by side.
  writer.write(f.get());
  EXPECT_EQ(writer.finish(), 1);
}

TEST(GPKGWriterTest, RefusedWriteNamesItsNumberAndIsNotCounted) {
  TempDir dir;
  GPKGWriter writer(dir / "w.gpkg", "w", nullptr, wkbPoint);
  const int v = writer.addField("v", OFTInteger);
  GIntBig firstFID = -1;
  for (int i = 0; i < 5; ++i) {
    FeatureHandle f(OGR_F_Create(OGR_L_GetLayerDefn(writer.layer())));
    OGR_F_SetFieldInteger(f.get(), v, i);
    // The fifth feature takes the identifier of the first, which GDAL put on that feature when it
    // was written, so the insert breaks the table's unique key.
    if (i == 4) OGR_F_SetFID(f.get(), firstFID);
    if (i < 4) {
      writer.write(f.get());
      if (i == 0) firstFID = OGR_F_GetFID(f.get());
      continue;
    }
    try {
      // The message numbers the feature as the count plus one, here 4 + 1, and the exception
      // leaves before the count is raised.
      writer.write(f.get());
      FAIL();
    } catch (const DataToolError& e) {
      // The cause in the product's words; SQLite's own only for a log.
      EXPECT_EQ(e.description(),
                "Cannot write feature 5.\nSomething that must be unique in the output, a feature’s number or a name, "
                "would be there twice.");
      EXPECT_EQ(e.message().render(toolkit::Language::zhHans()),
                "无法写入第 5 个要素。\n输出中必须唯一的内容（要素编号或名称）将会出现两次。");
      EXPECT_NE(e.libraryText().find("UNIQUE constraint failed"), std::string::npos) << e.libraryText();
    }
  }
  EXPECT_EQ(writer.count(), 4);
  // The refused insert undoes only itself, and finish clears GDAL's error state before the close,
  // so the earlier failure does not spoil the commit of the other four.
  EXPECT_EQ(writer.finish(), 4);
  auto ds = openOutput(dir / "w.gpkg");
  EXPECT_EQ(OGR_L_GetFeatureCount(GDALDatasetGetLayer(ds.get(), 0), TRUE), 4);
}

// The folder does not exist, so GDAL returns no dataset and the constructor throws before any
// layer is made.
TEST(GPKGWriterTest, CreationFailuresCarryGDALsMessage) {
  TempDir dir;
  try {
    GPKGWriter writer(dir / "no-folder" / "x.gpkg", "x", nullptr, wkbPoint);
    FAIL();
  } catch (const DataToolError& e) {
    // Only the opening sentence is compared, as the cause follows it. It names the file without
    // its folder.
    EXPECT_EQ(e.description().rfind("Cannot create the file “x.gpkg”.", 0), 0u) << e.description();
  }
}

}  // namespace
}  // namespace kestrow::data
