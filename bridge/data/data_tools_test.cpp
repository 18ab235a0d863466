// The data tools' frame: output names, the reservation that keeps other files
// untouched, clean-up after failures, and the texts of systems, numbers and keys.

#include <cmath>
#include <functional>
#include <sstream>
#include <limits>

#include <gtest/gtest.h>

#include "data/data_tool_error.h"
#include "data/data_tools.h"
#include "data/gdal_env.h"
#include "data/gpkg_writer.h"
#include "data/source_layer.h"
#include "data/testing_data.h"

namespace kestrow::data {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

// Sorted, because a directory iterator gives no promised order and the tests compare whole lists.
std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Binary mode keeps the bytes unchanged, so equal strings mean that the file was not touched.
std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Checks the choice of name alone: each case gets a fresh folder, and outputURL must return a path
// without making a file.
TEST(DataToolsFrameTest, OutputNames) {
  TempDir dir;
  struct Case {
    std::string name;
    std::vector<std::string> existing;
    std::string expected;
  };
  // Outer spaces and tabs go, though a newline stays, and slashes, colons, backslashes and NUL
  // become underscores. A number is added when the plain name is taken: x.gpkg and x-2.gpkg lead
  // to x-3.gpkg, but x-2.gpkg alone leaves x.gpkg free. A file with another ending, such as
  // x.gpkg-wal, does not block the name. The explicit length 3 keeps the NUL inside the string.
  const std::vector<Case> cases = {
      {"  a/b:c\\d\t ", {}, "a_b_c_d.gpkg"},
      {"   ", {}, "result.gpkg"},
      {"x", {"x.gpkg", "x-2.gpkg"}, "x-3.gpkg"},
      {"x", {"x-2.gpkg"}, "x.gpkg"},
      {"x", {"x.gpkg-wal", "x.shp"}, "x.gpkg"},
      {"line\n", {}, "line\n.gpkg"},
      {std::string("a\0b", 3), {}, "a_b.gpkg"},
      // A name of dots alone or leading dots is a folder or a hidden file to
      // GDAL, which refuses it in its own words.
      {"../up", {}, "___up.gpkg"},
      {".hidden", {}, "_hidden.gpkg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    TempDir folder;
    for (const auto& e : c.existing) testing::writeFile(folder / e, "x");
    EXPECT_EQ(DataTools::outputURL(folder.path(), c.name), folder / c.expected);
    // Nothing is made or reserved.
    EXPECT_EQ(entries(folder.path()).size(), c.existing.size());
  }
}

// Writes three features into the file, then fails.
DataTools::Written threeThenFail(const fs::path& file, const std::string& layerName) {
  // A null system is passed because these tests look at files and names, not at coordinates.
  GPKGWriter writer(file, layerName, nullptr, wkbPoint);
  writer.addField("v", OFTInteger);
  for (int i = 0; i < 3; ++i) {
    FeatureHandle f(OGR_F_Create(OGR_L_GetLayerDefn(writer.layer())));
    OGR_F_SetFieldInteger(f.get(), 0, i);
    writer.write(f.get());
  }
  // The writer is a local, so unwinding destroys it before the exception reaches the caller.
  throw DataToolError("the body's own failure", "主体自身的失败");
}

// A body that succeeds. Its features carry no geometry, and its single note lets a test see that
// notes pass through produce to the result.
DataTools::Written twoPoints(const fs::path& file, const std::string& layerName) {
  GPKGWriter writer(file, layerName, nullptr, wkbPoint);
  for (int i = 0; i < 2; ++i) {
    FeatureHandle f(OGR_F_Create(OGR_L_GetLayerDefn(writer.layer())));
    writer.write(f.get());
  }
  return {writer.finish(), {toolkit::LocalizedText::same("note")}};
}

// Runs a failing body in a folder with an unrelated file, then with the name already taken, and
// last a body that succeeds. The listing is compared whole, so any leftover would show.
TEST(DataToolsFrameTest, AFailedBodyLeavesNothingOfItsOwnAndTouchesNothingElse) {
  TempDir dir;
  testing::writeFile(dir / "keep.txt", "other");
  try {
    DataTools::produce(dir.path(), "out", threeThenFail);
    FAIL();
  } catch (const DataToolError& e) {
    EXPECT_EQ(e.description(), "the body's own failure");
  }
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"keep.txt"}));

  // A GeoPackage at the name stays as it was; the output takes the next name.
  fs::copy_file(testing::fixture("nc.gpkg"), dir / "out.gpkg");
  // The bytes are kept to compare after each later run.
  const std::string nc = readAll(dir / "out.gpkg");
  // The name is taken, so the failing body works under the next one. Afterwards neither that file
  // nor a change to out.gpkg may remain.
  EXPECT_THROW(DataTools::produce(dir.path(), "out", threeThenFail), DataToolError);
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"keep.txt", "out.gpkg"}));
  EXPECT_EQ(readAll(dir / "out.gpkg"), nc);

  // Getting out-2 and not out-3 shows that the failed run gave its name back. The layer is named
  // after the file, number included.
  auto result = DataTools::produce(dir.path(), "out", twoPoints);
  EXPECT_EQ(result.url, dir / "out-2.gpkg");
  EXPECT_EQ(result.layerName, "out-2");
  EXPECT_EQ(result.featureCount, 2);
  ASSERT_EQ(result.notes.size(), 1u);
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"keep.txt", "out-2.gpkg", "out.gpkg"}));
  EXPECT_EQ(readAll(dir / "out.gpkg"), nc);
  // Opened afresh, so the layer name and count come from the file itself and not from what produce
  // reported.
  auto ds = GDALEnv::open(result.url.string(), GDAL_OF_VECTOR);
  ASSERT_TRUE(ds);
  OGRLayerH lyr = GDALDatasetGetLayer(ds.get(), 0);
  EXPECT_STREQ(OGR_L_GetName(lyr), "out-2");
  EXPECT_EQ(OGR_L_GetFeatureCount(lyr, TRUE), 2);
}

// Covers the moment between choosing a name and reserving it. The hook puts a file at the chosen
// path, and produce must move on to the next name instead of writing over it.
TEST(DataToolsFrameTest, AFileMadeAfterTheNameWasChosenIsLeftAlone) {
  TempDir dir;
  DataTools::beforeReserving = [](const fs::path& chosen) { testing::writeFile(chosen, "someone else's file"); };
  auto result = DataTools::produce(dir / "new" / "deeper", "x", twoPoints);
  // The hook is shared by all of DataTools, so it is cleared before anything else calls produce.
  DataTools::beforeReserving = nullptr;
  EXPECT_EQ(result.url, dir / "new" / "deeper" / "x-2.gpkg");
  EXPECT_EQ(readAll(dir / "new" / "deeper" / "x.gpkg"), "someone else's file");
  EXPECT_EQ(entries(dir / "new" / "deeper"), (std::vector<std::string>{"x-2.gpkg", "x.gpkg"}));

  // The same when the body then fails: only its own reservation goes.
  DataTools::beforeReserving = [](const fs::path& chosen) { testing::writeFile(chosen, "made meanwhile"); };
  EXPECT_THROW(DataTools::produce(dir.path(), "y", threeThenFail), DataToolError);
  DataTools::beforeReserving = nullptr;
  EXPECT_EQ(readAll(dir / "y.gpkg"), "made meanwhile");
  // The failing body held y-2.gpkg, since the hook had taken y.gpkg. Its own file must go while
  // the other stays.
  EXPECT_FALSE(fs::exists(dir / "y-2.gpkg"));
}

TEST(DataToolsFrameTest, CoordinateSystemTexts) {
  // Blank text means no system was given: it returns no value and does not throw.
  EXPECT_FALSE(DataTools::parseCRS(""));
  EXPECT_FALSE(DataTools::parseCRS(" \t\r\n "));
  auto wgs = DataTools::parseCRS("  EPSG:4326\n");
  ASSERT_TRUE(wgs);
  EXPECT_EQ(wgs->epsg, 4326);
  auto proj = DataTools::parseCRS("+proj=utm +zone=31 +datum=WGS84 +units=m +no_defs");
  ASSERT_TRUE(proj);
  EXPECT_FALSE(proj->isGeographic);
  // An unknown word, an unassigned code and a file path must all be refused alike; the path must
  // not be opened as a definition.
  for (const char* text : {" Atlantis ", "EPSG:999999", "/etc/passwd"}) {
    try {
      DataTools::parseCRS(text);
      FAIL() << text;
    } catch (const DataToolError& e) {
      EXPECT_EQ(e.message().id(), "datakit.datatools.unknown_coordinate_system.216204");
      std::string trimmed(text);
      // The message quotes the text without its outer spaces, so the expected text is trimmed the
      // same way: " Atlantis " becomes “Atlantis”.
      trimmed.erase(0, trimmed.find_first_not_of(' '));
      trimmed.erase(trimmed.find_last_not_of(' ') + 1);
      EXPECT_EQ(e.description(), "“" + trimmed + "” is not a known coordinate system.");
    }
  }
}

// NaN has no text at all, while the infinities do.
TEST(DataToolsFrameTest, NumberTexts) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(DataTools::numberText(kNaN));
  // Whole numbers below 1e15 are written without a point or exponent: 999999999999999 stays in
  // full, and 1e15 becomes 1e+15. Negative zero loses its sign. Fractions take as few digits as
  // still read back to the same double, so 0.1 stays 0.1.
  const std::vector<std::pair<double, std::string>> cases = {
      {3.0, "3"},          {-12.0, "-12"},  {-0.0, "0"},   {2.5, "2.5"},     {0.1, "0.1"}, {-0.75, "-0.75"},
      {1e15, "1e+15"},     {999999999999999.0, "999999999999999"},           {kInf, "inf"}, {-kInf, "-inf"},
      {37001.0, "37001"},  {1.0 / 3.0, "0.3333333333333333"},
  };
  for (const auto& [v, text] : cases) {
    auto t = DataTools::numberText(v);
    ASSERT_TRUE(t) << text;
    EXPECT_EQ(*t, text);
    if (std::isfinite(v)) {
      // Reading the text back must give the same number. Negative zero passes too, because 0 and
      // -0.0 compare equal.
      EXPECT_EQ(std::stod(*t), v);
    }
  }
}

// A join compares keys as text, so equal numbers must give one text whatever the field type:
// integer 7, real 7.0 and text "7" all become 7. Text is left as written, so "007" stays apart
// from 7.
TEST(DataToolsFrameTest, KeyTextsMatchAcrossFieldTypes) {
  TempDir dir;
  testing::writeFile(dir / "k.geojson",
                     R"({"type":"FeatureCollection","features":[)"
                     R"({"type":"Feature","properties":{"i":7,"r":7.25,"s":"007","w":3.0},"geometry":null},)"
                     R"({"type":"Feature","properties":{"i":null,"r":7.0,"s":"7","w":-2.0},"geometry":null}]})");
  SourceLayer layer(VectorSource(dir / "k.geojson"));
  ASSERT_EQ(layer.fieldNames, (std::vector<std::string>{"i", "r", "s", "w"}));
  ASSERT_EQ(OGR_Fld_GetType(layer.fields[1]), OFTReal);
  auto first = layer.next();
  auto second = layer.next();
  EXPECT_EQ(DataTools::keyText(*first, 0), "7");
  EXPECT_EQ(DataTools::keyText(*first, 1), "7.25");
  EXPECT_EQ(DataTools::keyText(*first, 2), "007");
  EXPECT_EQ(DataTools::keyText(*first, 3), "3");
  // A null key gives no value, which is distinct from a key of empty text.
  EXPECT_EQ(DataTools::keyText(*second, 0), std::nullopt);
  EXPECT_EQ(DataTools::keyText(*second, 1), "7");
  EXPECT_EQ(DataTools::keyText(*second, 2), "7");
  EXPECT_EQ(DataTools::keyText(*second, 3), "-2");
}

// A table saved from a GeoPackage begins with its integer "fid". Every tool
// keeps the field's values under one new name, as ogrinfo reads the output.
TEST(DataToolsFrameTest, AnIntegerFidFieldIsRenamedTheSameWayByEveryTool) {
  TempDir dir;
  std::string csv = "fid,x,y,zinc\n";
  for (int i = 0; i < 10; ++i) {
    // The fid values run 3, 10, 17 up to 66, so they cannot be mistaken for row ids counted from
    // 1. Every point also lies inside the clip rectangle used below, so clip keeps all ten.
    csv += std::to_string(7 * i + 3) + "," + std::to_string(180000 + 100 * i) + "," + std::to_string(330000 + 50 * i) +
           "," + std::to_string(i) + "\n";
  }
  testing::writeFile(dir / "saved.csv", csv);
  // This table has a fid too. In the join fid_2 is already used by the points, so its field
  // becomes fid_3.
  testing::writeFile(dir / "table.csv", "fid,zinc,label\n1,0,a\n2,5,b\n");
  const auto crs = CRS::fromUserInput("EPSG:28992");
  const VectorSource points = VectorSource::csvPoints(dir / "saved.csv", "x", "y", crs);
  struct Case {
    std::string tool;
    std::function<DataTools::Result()> run;
    std::vector<std::string> fields;
  };
  const fs::path out = dir / "out";
  for (const Case& c : std::vector<Case>{
           {"points", [&] { return DataTools::csvToPoints(dir / "saved.csv", "x", "y", "EPSG:28992", out, "p"); },
            {"fid_2", "x", "y", "zinc"}},
           {"reproject", [&] { return DataTools::reproject(points, *CRS::fromUserInput("EPSG:4326"), out, "r"); },
            {"fid_2", "x", "y", "zinc"}},
           {"calculate", [&] { return DataTools::calculate(points, "z2", "zinc * 2", out, "c"); },
            {"fid_2", "x", "y", "zinc", "z2"}},
           {"clip", [&] { return DataTools::clip(points, 0, 0, 1e6, 1e6, std::nullopt, out, "k"); },
            {"fid_2", "x", "y", "zinc"}},
           {"join",
            [&] {
              // Only the points with zinc 0 and 5 find a match; the other eight must stay, as the
              // count of ten requires. The table's own key column is not repeated in the output.
              return DataTools::join(points, "zinc", VectorSource::csvTable(dir / "table.csv"), "zinc", std::nullopt,
                                     out, "j");
            },
            {"fid_2", "x", "y", "zinc", "fid_3", "label"}},
       }) {
    SCOPED_TRACE(c.tool);
    const DataTools::Result result = c.run();
    EXPECT_EQ(result.featureCount, 10);
    // Looks for the note by its id, because a tool may add others around it.
    const auto said = std::find_if(result.notes.begin(), result.notes.end(), [](const toolkit::LocalizedText& n) {
      return n.id() == "datakit.datatools.the_field_is_named_because.e5a1c9";
    });
    ASSERT_NE(said, result.notes.end());
    EXPECT_EQ(said->render(toolkit::Language::en()),
              "The field “fid” is named “fid_2”, because a GeoPackage keeps that name for a column of its own.");
    // A separate program reads the file, so the field names are those another reader sees.
    const auto info = testing::runProgram({"/usr/bin/ogrinfo", "-ro", "-al", "-q", result.url.string()});
    ASSERT_EQ(info.exitCode, 0) << info.out;
    std::vector<std::string> fields;
    std::istringstream lines(info.out);
    long sum = 0;
    for (std::string line; std::getline(lines, line);) {
      // Feature lines: "  name (Type) = value".
      const std::size_t open = line.find(" ("), equals = line.find(") = ");
      // Skips headings and other lines that are not field values. In "  fid_2 (Integer) = 3" the
      // name lies between the two leading spaces and " (", and the value starts four characters
      // after the closing bracket.
      if (line.rfind("  ", 0) != 0 || open == std::string::npos || equals == std::string::npos) continue;
      const std::string name = line.substr(2, open - 2);
      // Field names recur for each feature; keeping the first occurrence preserves the column
      // order, which is compared as well.
      if (std::find(fields.begin(), fields.end(), name) == fields.end()) fields.push_back(name);
      if (name == "fid_2") sum += std::stol(line.substr(equals + 4));
    }
    EXPECT_EQ(fields, c.fields) << info.out;
    // The values are 7i + 3 for i from 0 to 9, so they sum to 7 * 45 + 30 = 345. Ids numbered 1 to
    // 10 would give 55.
    EXPECT_EQ(sum, 7 * 45 + 30) << "every feature keeps its own fid";
  }
}

}  // namespace
}  // namespace kestrow::data
