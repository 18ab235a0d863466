// Join and calculated field on nc and meuse, read back with GDAL; calculated
// values against R.

#include <cmath>
#include <fstream>
#include <limits>

#include <gtest/gtest.h>

#include "data/data_tool_error.h"
#include "data/data_tools.h"
#include "data/gdal_env.h"
#include "data/testing_data.h"
#include "toolkit/validation_issue.h"

namespace kestrow::data {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

// The layer pointer is borrowed from ds and is valid only as long as ds is open. Members are
// destroyed in reverse order, so the features go before the dataset they were read from.
struct Output {
  DatasetHandle ds;
  OGRLayerH layer = nullptr;
  std::vector<std::string> names;
  std::vector<FeatureHandle> features;
  // Gives -1 for a missing name. OGR compares names without regard to case here, unlike the lookup
  // that join uses, so tests that care about exact spelling look at names instead.
  int field(const std::string& n) const { return OGR_FD_GetFieldIndex(OGR_L_GetLayerDefn(layer), n.c_str()); }
};

// Reads the first layer completely, keeping field names and features in file order, which lets
// tests compare by position. The check is an EXPECT with an early return because a gtest ASSERT
// cannot be used in a function that returns a value.
Output readBack(const fs::path& file) {
  Output o;
  o.ds = GDALEnv::open(file.string(), GDAL_OF_VECTOR);
  EXPECT_TRUE(o.ds) << file;
  if (!o.ds) return o;
  o.layer = GDALDatasetGetLayer(o.ds.get(), 0);
  OGRFeatureDefnH defn = OGR_L_GetLayerDefn(o.layer);
  for (int i = 0; i < OGR_FD_GetFieldCount(defn); ++i) o.names.emplace_back(OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(defn, i)));
  while (OGRFeatureH f = OGR_L_GetNextFeature(o.layer)) o.features.emplace_back(f);
  return o;
}

// Turns the expected failure into text that can be compared. A call that succeeds gives "no
// error", which fails the comparison visibly, and an exception of another type passes through and
// fails the test.
std::string description(const std::function<void()>& f) {
  try {
    f();
  } catch (const toolkit::BilingualError& e) {
    return e.description();
  }
  return "no error";
}

// A table keyed by FIPS for the 70 counties whose index ends in 3 to 9, with
// fields NAME and fid that meet nc's own, and a row without a key.
fs::path fipsTable(const fs::path& path, std::set<std::string>& keyed) {
  auto nc = readBack(testing::fixture("nc.gpkg"));
  std::string csv = "FIPS,NAME,fid,pop\n";
  const int fips = nc.field("FIPS");
  for (std::size_t i = 0; i < 100; ++i) {
    // Skips i = 0, 1, 2, 10, 11, 12 and so on, which leaves 7 of each 10 indices, or 70 of 100.
    if (i % 10 < 3) continue;
    const std::string key = OGR_F_GetFieldAsString(nc.features[i].get(), fips);
    keyed.insert(key);
    // The row for i = 3 ends in ",T3,1003,4.500000". Each value is derived from i, so a test can
    // tell which row a feature received. Multiples of 1.5 are exact in binary, so pop can be
    // compared for equality after the trip through text.
    csv += key + ",T" + std::to_string(i) + "," + std::to_string(1000 + i) + "," + std::to_string(i * 1.5) + "\n";
  }
  csv += ",nobody,1,2\n";
  testing::writeFile(path, csv);
  return path;
}

TEST(JoinTest, NCTakesATablesFieldsByFIPS) {
  TempDir dir;
  fs::copy_file(testing::fixture("nc.gpkg"), dir / "nc.gpkg");
  std::set<std::string> keyed;
  fipsTable(dir / "t.csv", keyed);
  // The set drops repeats, so 70 entries also show that the keys are distinct, which join
  // requires.
  ASSERT_EQ(keyed.size(), 70u);
  auto result = DataTools::join(VectorSource(dir / "nc.gpkg"), "FIPS", VectorSource::csvTable(dir / "t.csv"), "FIPS",
                                std::nullopt, dir / "out", "joined");
  EXPECT_EQ(result.featureCount, 100);
  // One note for the match count and one for each of the two renamed fields; pop clashes with
  // nothing and gets none.
  ASSERT_EQ(result.notes.size(), 3u);
  EXPECT_EQ(result.notes[0].render(toolkit::Language::en()), "70 of 100 features matched a row of the table.");
  EXPECT_EQ(result.notes[0].render(toolkit::Language::zhHans()), "100 个要素中有 70 个匹配到表中的行。");
  EXPECT_EQ(result.notes[1].render(toolkit::Language::en()), "The joined field “NAME” is named “NAME_2”.");
  EXPECT_EQ(result.notes[2].render(toolkit::Language::en()), "The joined field “fid” is named “fid_2”.");
  auto out = readBack(result.url);
  ASSERT_EQ(out.features.size(), 100u);
  // The 14 fields of nc come first, followed by the three joined ones in table order.
  ASSERT_EQ(out.names.size(), 17u);
  EXPECT_EQ(std::vector<std::string>(out.names.end() - 3, out.names.end()),
            (std::vector<std::string>{"NAME_2", "fid_2", "pop"}));
  EXPECT_EQ(OGR_L_GetGeomType(out.layer), wkbMultiPolygon);
  EXPECT_STREQ(OSRGetAuthorityCode(OGR_L_GetSpatialRef(out.layer), nullptr), "4267");
  const int fips = out.field("FIPS"), name2 = out.field("NAME_2"), fid2 = out.field("fid_2"), pop = out.field("pop");
  for (std::size_t i = 0; i < 100; ++i) {
    OGRFeatureH f = out.features[i].get();
    EXPECT_TRUE(OGR_F_GetGeometryRef(f));
    // The output keeps the layer's feature order, so output feature i is the county from which row
    // i was made. The expected values follow from i alone.
    if (keyed.count(OGR_F_GetFieldAsString(f, fips))) {
      EXPECT_EQ(OGR_F_GetFieldAsString(f, name2), "T" + std::to_string(i));
      EXPECT_EQ(OGR_F_GetFieldAsInteger(f, fid2), 1000 + static_cast<int>(i));
      EXPECT_EQ(OGR_F_GetFieldAsDouble(f, pop), i * 1.5);
    } else {
      // Unmatched features must still be present, with each joined field null and not zero or an
      // empty string.
      for (int field : {name2, fid2, pop}) EXPECT_TRUE(OGR_F_IsFieldNull(f, field)) << i;
    }
  }

  // A copy of nc that already has NAME_2: the joined NAME becomes NAME_3.
  {
    // The inner scope closes the dataset, so the added field is written to the file before join
    // opens it again.
    DatasetHandle copy(GDALOpenEx((dir / "nc.gpkg").c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr, nullptr, nullptr));
    OGRFieldDefnH f = OGR_Fld_Create("NAME_2", OFTString);
    ASSERT_EQ(OGR_L_CreateField(GDALDatasetGetLayer(copy.get(), 0), f, TRUE), OGRERR_NONE);
    // OGR_L_CreateField copies the definition, so the caller still has to destroy its own.
    OGR_Fld_Destroy(f);
  }
  // With an explicit list only NAME is joined, so there is one rename note after the count. Folder
  // and name are the same as in the first run, so the result is read through the returned url.
  auto again = DataTools::join(VectorSource(dir / "nc.gpkg"), "FIPS", VectorSource::csvTable(dir / "t.csv"), "FIPS",
                               std::vector<std::string>{"NAME"}, dir / "out", "joined");
  ASSERT_EQ(again.notes.size(), 2u);
  EXPECT_EQ(again.notes[1].render(toolkit::Language::en()), "The joined field “NAME” is named “NAME_3”.");
  EXPECT_EQ(readBack(again.url).names.back(), "NAME_3");
}

// The note counts the layer's features in their number, one feature too.
TEST(JoinTest, TheMatchNoteSaysTheFeatureCountInItsNumber) {
  TempDir dir;
  testing::writeFile(dir / "one.geojson",
                     R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{"k":"a"},)"
                     R"("geometry":{"type":"Point","coordinates":[5.7,50.9]}}]})");
  testing::writeFile(dir / "hit.csv", "k,v\na,1\n");
  testing::writeFile(dir / "miss.csv", "k,v\nb,1\n");
  // Both tables have one row; only the key differs, so matched is 1 or 0 while total stays 1.
  struct Case {
    std::string table, en, zh;
  };
  const std::vector<Case> cases = {
      {"hit.csv", "1 of 1 feature matched a row of the table.", "1 个要素中有 1 个匹配到表中的行。"},
      {"miss.csv", "0 of 1 feature matched a row of the table.", "1 个要素中有 0 个匹配到表中的行。"},
  };
  for (const auto& c : cases) {
    auto result = DataTools::join(VectorSource(dir / "one.geojson"), "k", VectorSource::csvTable(dir / c.table), "k",
                                  std::nullopt, dir / "out", "one");
    // The loop indexes notes[0] next, so an empty list has to stop the test here.
    ASSERT_FALSE(result.notes.empty()) << c.table;
    EXPECT_EQ(result.notes[0].render(toolkit::Language::en()), c.en);
    EXPECT_EQ(result.notes[0].render(toolkit::Language::zhHans()), c.zh);
  }
}

// A Real key of 37001.0 has the text 37001, and so matches both an integer column and a string
// column holding 37001. Strings are compared as written, without being parsed or trimmed.
TEST(JoinTest, KeysMatchByTheirText) {
  TempDir dir;
  fs::copy_file(testing::fixture("nc.gpkg"), dir / "nc.gpkg");
  // FIPSNO is Real: 37001.0 for Alamance.
  testing::writeFile(dir / "int.csv", "k,v\n37001,a\n");
  // Only the first of these string keys may match. If "37003.0" or " 37005" were read as numbers,
  // the count below could rise above 1.
  testing::writeFile(dir / "text.geojson",
                     R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{"k":"37001","v":"b"},"geometry":null},)"
                     R"({"type":"Feature","properties":{"k":"37003.0","v":"c"},"geometry":null},)"
                     R"({"type":"Feature","properties":{"k":" 37005","v":"d"},"geometry":null}]})");
  struct Case {
    VectorSource table;
    std::string value;
  };
  const std::vector<Case> cases = {{VectorSource::csvTable(dir / "int.csv"), "a"}, {VectorSource(dir / "text.geojson"), "b"}};
  for (const auto& c : cases) {
    // The same single match is expected from both tables; the value in v, a or b, shows which
    // table it came from.
    auto result = DataTools::join(VectorSource(dir / "nc.gpkg"), "FIPSNO", c.table, "k", std::nullopt, dir.path(), "k");
    EXPECT_EQ(result.notes[0].render(toolkit::Language::en()), "1 of 100 features matched a row of the table.");
    auto out = readBack(result.url);
    const int fipsno = out.field("FIPSNO"), v = out.field("v");
    for (const auto& f : out.features) {
      if (OGR_F_GetFieldAsDouble(f.get(), fipsno) == 37001) {
        EXPECT_EQ(OGR_F_GetFieldAsString(f.get(), v), c.value);
      } else {
        EXPECT_TRUE(OGR_F_IsFieldNull(f.get(), v));
      }
    }
  }
}

// Each call breaks one precondition that join checks before it calls produce, and all share one
// output folder, so a single check at the end covers them together.
TEST(JoinTest, FailuresComeBeforeAnyFolder) {
  TempDir dir;
  fs::copy_file(testing::fixture("nc.gpkg"), dir / "nc.gpkg");
  // The keys 5 and 5.0 are spelled differently but give the same key text, 5, so the first and
  // third rows collide.
  testing::writeFile(dir / "dup.csv", "k,v\n5,a\n7,b\n5.0,c\n");
  testing::writeFile(dir / "t.csv", "k,v\n5,a\n");
  const VectorSource nc(dir / "nc.gpkg");
  const fs::path out = dir / "out";
  EXPECT_EQ(description([&] { DataTools::join(nc, "FIPSNO", VectorSource::csvTable(dir / "dup.csv"), "k", std::nullopt, out, "j"); }),
            "The key 5 appears more than once in the field “k” of the table “dup”; the table’s keys must be unique.");
  // Field names are matched by case: nc has FIPS, so fips is reported as missing. The next call
  // does the same for the table with K against k.
  EXPECT_EQ(description([&] { DataTools::join(nc, "fips", VectorSource::csvTable(dir / "t.csv"), "k", std::nullopt, out, "j"); }),
            "“nc” has no field “fips”.");
  EXPECT_EQ(description([&] { DataTools::join(nc, "FIPS", VectorSource::csvTable(dir / "t.csv"), "K", std::nullopt, out, "j"); }),
            "The table “t” has no field “K”.");
  // The field v exists and w does not, so the whole list is checked and one bad name rejects the
  // join.
  EXPECT_EQ(description([&] {
              DataTools::join(nc, "FIPS", VectorSource::csvTable(dir / "t.csv"), "k", std::vector<std::string>{"v", "w"}, out, "j");
            }),
            "The table “t” has no field “w”.");
  EXPECT_FALSE(fs::exists(out));
}

// R: m <- read.csv("meuse.csv"); log(m$zinc); sqrt(m$om) * 2, each written
// with sprintf("%.17g") into testdata/meuse_calculated_r.csv.
std::vector<double> rColumn(int column) {
  std::ifstream in(testing::fixture("meuse_calculated_r.csv"));
  std::string line;
  std::getline(in, line);
  std::vector<double> values;
  while (std::getline(in, line)) {
    std::string cell = column == 0 ? line.substr(0, line.find(',')) : line.substr(line.find(',') + 1);
    values.push_back(cell == "NA" ? std::numeric_limits<double>::quiet_NaN() : std::stod(cell));
  }
  return values;
}

TEST(CalculateTest, MeuseGainsFieldsAsRComputesThem) {
  TempDir dir;
  fs::copy_file(testing::fixture("meuse.csv"), dir / "meuse.csv");
  const auto source = VectorSource::csvPoints(dir / "meuse.csv", "x", "y", CRS::fromUserInput("EPSG:28992"));
  // rColumn selects the reference column and na is the number of nulls expected in the result.
  struct Case {
    std::string field, expression;
    int rColumn;
    std::size_t na;
  };
  // The first name is padded with a space and a tab, and the output field must come out as
  // logzinc.
  for (const Case& c : {Case{" logzinc\t", "log(zinc)", 0, 0}, Case{"om2", "sqrt(om) * 2", 1, 2}}) {
    SCOPED_TRACE(c.expression);
    auto result = DataTools::calculate(source, c.field, c.expression, dir / "out", c.expression);
    EXPECT_EQ(result.featureCount, 155);
    // The NA note appears only if some value is NA; a complete column gives no notes at all.
    if (c.na) {
      ASSERT_EQ(result.notes.size(), 1u);
      EXPECT_EQ(result.notes[0].render(toolkit::Language::en()), "2 of 155 values are NA.");
      EXPECT_EQ(result.notes[0].render(toolkit::Language::zhHans()), "155 个值中有 2 个为 NA。");
    } else {
      EXPECT_TRUE(result.notes.empty());
    }
    auto out = readBack(result.url);
    // The 14 source fields plus the new one, which is added last and so has index 14 in the checks
    // below.
    ASSERT_EQ(out.names.size(), 15u);
    const std::string trimmed = c.field == "om2" ? "om2" : "logzinc";
    EXPECT_EQ(out.names.back(), trimmed);
    EXPECT_EQ(OGR_Fld_GetType(OGR_FD_GetFieldDefn(OGR_L_GetLayerDefn(out.layer), 14)), OFTReal);
    EXPECT_STREQ(OSRGetAuthorityCode(OGR_L_GetSpatialRef(out.layer), nullptr), "28992");
    const auto expected = rColumn(c.rColumn);
    ASSERT_EQ(out.features.size(), expected.size());
    std::size_t nulls = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      OGRFeatureH f = out.features[i].get();
      EXPECT_TRUE(OGR_F_GetGeometryRef(f));
      // NaN is unequal to everything, itself included, so a missing value is tested with isnan and
      // must be stored as null.
      if (std::isnan(expected[i])) {
        EXPECT_TRUE(OGR_F_IsFieldNull(f, 14)) << i;
        ++nulls;
      } else {
        // The tolerance is relative: for log(1022), about 6.93, it is about 7e-15, only a few
        // steps between neighbouring doubles.
        EXPECT_NEAR(OGR_F_GetFieldAsDouble(f, 14), expected[i], 1e-15 * std::fabs(expected[i])) << i;
      }
    }
    EXPECT_EQ(nulls, c.na);
  }
}

TEST(CalculateTest, ReplacingFieldsAndFailures) {
  TempDir dir;
  fs::copy_file(testing::fixture("meuse.csv"), dir / "meuse.csv");
  const auto source = VectorSource::csvPoints(dir / "meuse.csv", "x", "y", CRS::fromUserInput("EPSG:28992"));
  // Naming an existing field replaces it. The expression still reads the old zinc, so the first
  // value becomes 1022 / 1000 = 1.022.
  auto replaced = DataTools::calculate(source, "zinc", "zinc / 1000", dir.path(), "r");
  auto out = readBack(replaced.url);
  // The count stays at 14 because the old zinc is dropped and the new one is added at the end, at
  // index 13.
  ASSERT_EQ(out.names.size(), 14u);
  EXPECT_EQ(out.names.back(), "zinc");
  EXPECT_EQ(std::count(out.names.begin(), out.names.end(), "zinc"), 1);
  EXPECT_EQ(OGR_F_GetFieldAsDouble(out.features[0].get(), 13), 1.022);

  const fs::path folder = dir / "out";
  // Only whitespace is left without a name once it is trimmed, so it is refused like an empty one.
  EXPECT_EQ(description([&] { DataTools::calculate(source, " \t ", "zinc", folder, "x"); }), "Enter a name for the new field.");
  EXPECT_EQ(description([&] { DataTools::calculate(source, "f", "log(landuse)", folder, "x"); }),
            "The field “landuse” is not numeric: the expression needs numbers.");
  try {
    DataTools::calculate(source, "f", "lead + nickel", folder, "x");
    FAIL();
  } catch (const toolkit::ExpressionError& e) {
    // The message id is compared, so the wording and language of the text do not matter here.
    EXPECT_EQ(e.message().id(), "toolkitcore.expressioneval.unknown_field.77ac64");
  }
  // The three failures above are found before any output is started, so the folder must not exist
  // yet.
  EXPECT_FALSE(fs::exists(folder));
  // The writer refuses the output's own geometry column; nothing is left.
  const std::string geom = description([&] { DataTools::calculate(source, "geom", "zinc", folder, "x"); });
  // rfind with position 0 tests for a prefix, which leaves the rest of the message open.
  EXPECT_EQ(geom.rfind("Cannot create the field “geom”: the output already has a field or column of that name", 0), 0u) << geom;
  // This refusal comes later than the others, when the folder has already been made. is_empty
  // throws for a missing path, so the line checks both that the folder exists and that no partial
  // output remains.
  EXPECT_TRUE(fs::is_empty(folder));
}

}  // namespace
}  // namespace kestrow::data
