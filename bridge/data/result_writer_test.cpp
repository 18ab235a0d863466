// Worker output as CSV (golden bytes, any host locale) and as a derived
// GeoPackage of nc's counties read back through GDAL.

#include "data/result_writer.h"

#include <clocale>
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "data/csv_import.h"
#include "data/data_error.h"
#include "data/data_source.h"
#include "data/gdal_env.h"
#include "data/testing_data.h"
#include "data/testing_shapefile.h"
#include "core/locale_testing.h"
#include "workerclient/bridge_table.h"
#include "workerclient/rna.h"

namespace kestrow::data {
namespace {

using testing::TempDir;
using workerclient::BridgeColumn;
using workerclient::BridgeTable;
namespace fs = std::filesystem;

double naReal() {
  std::uint64_t bits = 0x7FF00000000007A2ULL;
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

BridgeTable everyKind() {
  const std::int32_t na = std::numeric_limits<std::int32_t>::min();
  return BridgeTable("t",
                     {BridgeColumn("d\"q", BridgeColumn::Doubles{{0.1, naReal(), std::nan("7"), -2.5e-300, 1e17}}),
                      BridgeColumn("i", BridgeColumn::Ints{{1, na, -3, 0, 2147483647}}),
                      BridgeColumn("l", BridgeColumn::Logical{{1, 0, na, 5, 0}}),
                      BridgeColumn("c", BridgeColumn::Categorical{{1, 2, na, na, 2}, {"low", "say \"hi\""}}),
                      BridgeColumn("s", BridgeColumn::Strings{{std::string("NA"), std::nullopt, std::string(""),
                                                               std::string("a,b"), std::string("\xE4\xB8\xAD")}})},
                     5);
}

const char* kEveryKindCSV =
    "\"d\"\"q\",\"i\",\"l\",\"c\",\"s\"\n"
    "0.1,1,TRUE,\"low\",\"NA\"\n"
    "NA,NA,FALSE,\"say \"\"hi\"\"\",NA\n"
    "NaN,-3,NA,NA,\"\"\n"
    "-2.5e-300,0,TRUE,NA,\"a,b\"\n"
    "1e+17,2147483647,FALSE,\"say \"\"hi\"\"\",\"\xE4\xB8\xAD\"\n";

TEST(ResultWriterCSVTest, GoldenBytesOfEveryKind) {
  TempDir dir;
  ResultWriter::writeCSV(everyKind(), dir / "t.csv");
  EXPECT_EQ(testing::fileBytes(dir / "t.csv"), kEveryKindCSV);
  ResultWriter::writeCSV(BridgeTable("e", {BridgeColumn("a", BridgeColumn::Doubles{})}, 0), dir / "empty.csv");
  EXPECT_EQ(testing::fileBytes(dir / "empty.csv"), "\"a\"\n");
  // A new file's mode: 0666 less the umask; no temporary file left beside it.
  struct stat st {};
  ::stat((dir / "t.csv").c_str(), &st);
  const mode_t mask = ::umask(022);
  ::umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST(ResultWriterCSVTest, RowsOfAVectorLayer) {
  TempDir dir;
  // Row 1's text is NULL, row 3's an empty text.
  VectorData data(GeometryKind::none, {{"n", Field::Kind::real}, {"t", Field::Kind::string}}, std::vector<Feature>(4),
                  {{"0.1", "a"}, {"", ""}, {"3", "q\"x"}, {"2", ""}},
                  {std::vector<double>{0.1, std::nan(""), 3, 2}, std::nullopt});
  data.textNulls = {{}, {false, true, false, false}};
  ResultWriter::writeCSV(data, {2, 0, 1, 3, 2}, dir / "rows.csv");
  EXPECT_EQ(testing::fileBytes(dir / "rows.csv"),
            "\"n\",\"t\"\n3,\"q\"\"x\"\n0.1,\"a\"\nNA,NA\n2,\"\"\n3,\"q\"\"x\"\n");
}

TEST(ResultWriterCSVTest, TheHostLocaleChangesNothing) {
  TempDir dir;
  {
    const morvex::testing::CommaDecimalLocale comma;
    ASSERT_TRUE(comma.active()) << "de_DE.UTF-8 could not be made (scripts/install-deps.sh installs `locales`)";
    ResultWriter::writeCSV(everyKind(), dir / "t.csv");
  }
  EXPECT_EQ(testing::fileBytes(dir / "t.csv"), kEveryKindCSV);
}

std::shared_ptr<Layer> nc(const TempDir& dir) {
  if (!fs::exists(dir / "nc.gpkg")) fs::copy_file(testing::fixture("nc.gpkg"), dir / "nc.gpkg");
  return DataSource::loadVector(dir / "nc.gpkg");
}

BridgeTable hundredRows(std::int64_t rows) {
  const auto n = static_cast<std::size_t>(rows);
  std::vector<double> d(n);
  std::vector<std::int32_t> i(n), l(n), codes(n);
  std::vector<std::optional<std::string>> s(n);
  for (std::size_t r = 0; r < n; ++r) {
    d[r] = r == 3 ? naReal() : 0.5 * static_cast<double>(r);
    i[r] = r == 4 ? std::numeric_limits<std::int32_t>::min() : static_cast<std::int32_t>(r);
    l[r] = static_cast<std::int32_t>(r % 2);
    codes[r] = r % 3 == 0 ? std::numeric_limits<std::int32_t>::min() : static_cast<std::int32_t>(r % 3);
    if (r != 5) s[r] = "row " + std::to_string(r);
  }
  return BridgeTable("t",
                     {BridgeColumn("q", BridgeColumn::Doubles{d}), BridgeColumn("fid", BridgeColumn::Ints{i}),
                      BridgeColumn("flag", BridgeColumn::Logical{l}),
                      BridgeColumn("zone", BridgeColumn::Categorical{codes, {"a", "b"}}),
                      BridgeColumn("NAME", BridgeColumn::Strings{s})},
                     rows);
}

TEST(ResultWriterDerivedTest, NCWithEveryKindOfResultColumn) {
  TempDir dir;
  auto layer = nc(dir);
  const auto renamed = ResultWriter::writeDerived(*layer, hundredRows(100), dir / "out.gpkg", "derived");
  EXPECT_TRUE(renamed.empty());
  auto written = GDALEnv::open((dir / "out.gpkg").string(), GDAL_OF_VECTOR);
  ASSERT_TRUE(written);
  OGRLayerH out = GDALDatasetGetLayerByName(written.get(), "derived");
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(OGR_L_GetFeatureCount(out, TRUE), 100);
  OGRFeatureDefnH defn = OGR_L_GetLayerDefn(out);
  const int n = OGR_FD_GetFieldCount(defn);
  auto fieldAt = [&](int k) { return std::string(OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(defn, k))); };
  auto typeAt = [&](int k) { return OGR_Fld_GetType(OGR_FD_GetFieldDefn(defn, k)); };
  // The source's NAME gives way to the result column; fid becomes fid_2.
  EXPECT_EQ(fieldAt(n - 5), "q");
  EXPECT_EQ(fieldAt(n - 4), "fid_2");
  EXPECT_EQ(fieldAt(n - 1), "NAME");
  EXPECT_EQ(typeAt(n - 5), OFTReal);
  EXPECT_EQ(typeAt(n - 4), OFTInteger);
  EXPECT_EQ(typeAt(n - 3), OFTInteger);
  EXPECT_EQ(typeAt(n - 2), OFTString);
  EXPECT_EQ(OGR_FD_GetFieldIndex(defn, "BIR74"), 7);
  auto source = GDALEnv::open((dir / "nc.gpkg").string(), GDAL_OF_VECTOR);
  OGRLayerH in = GDALDatasetGetLayer(source.get(), 0);
  OGR_L_ResetReading(in);
  OGR_L_ResetReading(out);
  for (int r = 0; r < 100; ++r) {
    FeatureHandle a(OGR_L_GetNextFeature(in)), b(OGR_L_GetNextFeature(out));
    ASSERT_TRUE(a && b);
    std::vector<unsigned char> wa(static_cast<std::size_t>(OGR_G_WkbSize(OGR_F_GetGeometryRef(a.get())))),
        wb(static_cast<std::size_t>(OGR_G_WkbSize(OGR_F_GetGeometryRef(b.get()))));
    OGR_G_ExportToWkb(OGR_F_GetGeometryRef(a.get()), wkbNDR, wa.data());
    OGR_G_ExportToWkb(OGR_F_GetGeometryRef(b.get()), wkbNDR, wb.data());
    EXPECT_EQ(wa, wb) << r;
    EXPECT_EQ(OGR_F_GetFieldAsDouble(b.get(), 7), OGR_F_GetFieldAsDouble(a.get(), OGR_FD_GetFieldIndex(OGR_L_GetLayerDefn(in), "BIR74")));
    EXPECT_EQ(OGR_F_IsFieldNull(b.get(), n - 5), r == 3);
    EXPECT_EQ(OGR_F_IsFieldNull(b.get(), n - 4), r == 4);
    EXPECT_EQ(OGR_F_IsFieldNull(b.get(), n - 2), r % 3 == 0);
    EXPECT_EQ(OGR_F_IsFieldNull(b.get(), n - 1), r == 5);
    if (r == 7) {
      EXPECT_EQ(OGR_F_GetFieldAsDouble(b.get(), n - 5), 3.5);
      EXPECT_STREQ(OGR_F_GetFieldAsString(b.get(), n - 2), "a");
      EXPECT_STREQ(OGR_F_GetFieldAsString(b.get(), n - 1), "row 7");
      EXPECT_EQ(OGR_F_GetFieldAsInteger(b.get(), n - 3), 1);
    }
  }
  ASSERT_NE(OGR_L_GetSpatialRef(out), nullptr);
  EXPECT_TRUE(OSRIsSame(OGR_L_GetSpatialRef(out), OGR_L_GetSpatialRef(in)));
}

// A run on a CSV layer: its words and yes and no reach the derived layer as
// the text the layer holds, not as GDAL's detection reads the file again.
TEST(ResultWriterDerivedTest, ACSVLayersWordsStayText) {
  TempDir dir;
  testing::writeFile(dir / "wells.csv", "x,y,dir,flag,depth\n1,1,N,yes,1.5\n2,2,S,no,NA\n3,3,NE,yes,2.5\n");
  const auto layer = CSVImport::load(dir / "wells.csv", "x", "y", std::nullopt, std::nullopt);
  BridgeTable t("t", {BridgeColumn("q", BridgeColumn::Doubles{{0.1, 0.2, 0.3}})}, 3);
  ResultWriter::writeDerived(*layer, t, dir / "out.gpkg", "r");
  const auto read = testing::fieldsRead(dir / "out.gpkg");
  EXPECT_EQ(read.type.at("dir"), "String");
  EXPECT_EQ(read.type.at("flag"), "String");
  EXPECT_EQ(read.type.at("depth"), "Real");
  EXPECT_EQ(read.values.at("dir"), (std::vector<std::string>{"N", "S", "NE"}));
  EXPECT_EQ(read.values.at("flag"), (std::vector<std::string>{"yes", "no", "yes"}));
  EXPECT_EQ(read.values.at("depth"), (std::vector<std::string>{"1.5", "", "2.5"}));
}

TEST(ResultWriterDerivedTest, RenamedFields) {
  TempDir dir;
  // A source with FID and Value fields, and one named exactly value.
  GDALEnv::setUp();
  {
    DatasetHandle ds(GDALCreate(GDALGetDriverByName("ESRI Shapefile"), (dir / "src.shp").c_str(), 0, 0, 0, GDT_Unknown, nullptr));
    OGRLayerH l = GDALDatasetCreateLayer(ds.get(), "src", nullptr, wkbPoint, nullptr);
    for (const char* name : {"FID", "Value", "other"}) {
      OGRFieldDefnH f = OGR_Fld_Create(name, OFTString);
      ASSERT_EQ(OGR_L_CreateField(l, f, TRUE), OGRERR_NONE);
      OGR_Fld_Destroy(f);
    }
    for (int r = 0; r < 2; ++r) {
      FeatureHandle f(OGR_F_Create(OGR_L_GetLayerDefn(l)));
      OGR_F_SetFieldString(f.get(), 0, "x");
      OGRGeometryH g = OGR_G_CreateGeometry(wkbPoint);
      OGR_G_SetPoint_2D(g, 0, r, r);
      OGR_F_SetGeometryDirectly(f.get(), g);
      ASSERT_EQ(OGR_L_CreateFeature(l, f.get()), OGRERR_NONE);
    }
  }
  auto layer = DataSource::loadVector(dir / "src.shp");
  BridgeTable t("t", {BridgeColumn("value", BridgeColumn::Doubles{{1, 2}}), BridgeColumn("other", BridgeColumn::Doubles{{3, 4}})}, 2);
  auto renamed = ResultWriter::writeDerived(*layer, t, dir / "out.gpkg", "r");
  EXPECT_EQ(renamed, (std::vector<ResultWriter::Renamed>{{"FID", "FID_2"}, {"Value", "Value_2"}}));
}

TEST(ResultWriterDerivedTest, RowCountMismatchesFailAndLeaveTheOldFile) {
  TempDir dir;
  auto layer = nc(dir);
  testing::putBytes(dir / "out.gpkg", "the previous output");
  auto keyOf = [&](std::int64_t rows) {
    try {
      ResultWriter::writeDerived(*layer, hundredRows(rows), dir / "out.gpkg", "derived");
    } catch (const DataError& e) {
      return e.message().id().value_or("");
    }
    return std::string("(written)");
  };
  EXPECT_EQ(keyOf(99), "datakit.resultwriter.the_result_has_fewer_rows.be5cc5");
  EXPECT_EQ(keyOf(101), "datakit.resultwriter.the_result_has_rows_for.ed55f5");
  EXPECT_EQ(testing::fileBytes(dir / "out.gpkg"), "the previous output");
  try {
    ResultWriter::writeDerived(*layer, hundredRows(101), dir / "out.gpkg", "derived");
  } catch (const DataError& e) {
    EXPECT_EQ(e.message().en().find("101") != std::string::npos && e.message().en().find("100") != std::string::npos, true);
  }
  // Only the output and the source remain: no private folder is left.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
  EXPECT_TRUE(ResultWriter::writeDerived(*layer, hundredRows(100), dir / "out.gpkg", "derived").empty());
  EXPECT_NE(testing::fileBytes(dir / "out.gpkg"), "the previous output");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST(ResultWriterDerivedTest, TextNumbersOfACSVLayerBecomeReals) {
  TempDir dir;
  testing::putBytes(dir / "p.csv", "x,y,v\n1,2,1.5\n3,4,NA\n");
  auto layer = DataSource::loadVector(dir / "p.csv", std::nullopt, std::nullopt, std::nullopt,
                                      {"X_POSSIBLE_NAMES=x", "Y_POSSIBLE_NAMES=y", "KEEP_GEOM_COLUMNS=YES"});
  // The file's v is text to GDAL; give the layer numbers for it, as the CSV import does.
  auto v = layer->vector();
  std::vector<std::optional<std::vector<double>>> numeric = v->numeric();
  auto fields = v->fields();
  const auto k = *v->fieldIndex("v");
  fields[k].kind = Field::Kind::real;
  numeric[k] = std::vector<double>{1.5, std::nan("")};
  layer->replaceContent(std::make_shared<VectorData>(v->kind(), fields, v->features(), v->attributes(), numeric), layer->extent, layer->shownCRS);
  ResultWriter::writeDerived(*layer, BridgeTable("t", {BridgeColumn("r", BridgeColumn::Ints{{1, 2}})}, 2), dir / "o.gpkg", "o");
  auto ds = GDALEnv::open((dir / "o.gpkg").string(), GDAL_OF_VECTOR);
  OGRLayerH out = GDALDatasetGetLayer(ds.get(), 0);
  OGRFeatureDefnH defn = OGR_L_GetLayerDefn(out);
  const int at = OGR_FD_GetFieldIndex(defn, "v");
  EXPECT_EQ(OGR_Fld_GetType(OGR_FD_GetFieldDefn(defn, at)), OFTReal);
  FeatureHandle f1(OGR_L_GetNextFeature(out)), f2(OGR_L_GetNextFeature(out));
  EXPECT_EQ(OGR_F_GetFieldAsDouble(f1.get(), at), 1.5);
  EXPECT_TRUE(OGR_F_IsFieldNull(f2.get(), at));
}

}  // namespace
}  // namespace kestrow::data
