// Encoding decisions for shapefiles and CSV tables, read back through GDAL,
// the repair of cut characters, and the cache of decisions.

#include "data/source_text.h"

#include <fcntl.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include <cpl_vsi.h>
#include <ogr_api.h>
#include <gtest/gtest.h>

#include "data/gdal_env.h"
#include "data/testing_data.h"
#include "data/testing_dbf.h"
#include "data/testing_shapefile.h"
#include "property.h"

namespace kestrow::data {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

const std::string kZhongwenUTF8 = "\xE4\xB8\xAD\xE6\x96\x87";  // 中文
const std::string kZhongwenGB = "\xD6\xD0\xCE\xC4";            // 中文 in GB18030 (and GBK)
const std::string kBeijingUTF8 = "\xE5\x8C\x97\xE4\xBA\xAC";   // 北京
const std::string kBeijingGB = "\xB1\xB1\xBE\xA9";

std::string keyOf(const toolkit::LocalizedText& t) { return t.id().value_or(""); }

std::string errorKey(const std::function<void()>& f) {
  try {
    f();
  } catch (const DataError& e) {
    return keyOf(e.message());
  }
  return "(no error)";
}

std::map<std::string, std::string> argumentsOf(const toolkit::LocalizedText& t) {
  std::map<std::string, std::string> out;
  if (const auto* args = t.arguments()) {
    for (const auto& [k, v] : *args) out[k] = v.en();
  }
  return out;
}

bool memoryPathExists(const std::string& path) {
  VSIStatBufL st;
  return VSIStatL(path.c_str(), &st) == 0;
}

TEST(SourceTextEncodingTest, CodePages) {
  struct Case {
    const char* name;
    std::optional<std::uint32_t> cp;
  };
  const Case cases[] = {
      {"UTF-8", 65001}, {"utf8", 65001},  {"GB18030", 54936}, {"gbk", 936},        {"GB2312", 936},
      {"euc_cn", 936},  {"Big5", 950},    {"shift_jis", 932}, {"EUC-JP", 51932},   {"koi8-u", 21866},
      {"latin1", 28591}, {"ISO_8859_1", 28591}, {"ISO-8859-1", 28591}, {"ISO_8859_5", 28595}, {"ISO-8859-16", 28606},
      {"ISO-8859-17", std::nullopt}, {"ISO-8859-0", std::nullopt}, {"CP936", 936}, {"windows-1252", 1252},
      {"IBM866", 866}, {"MS932", 932}, {"cp", std::nullopt}, {"+936", 936}, {"936", 936}, {"", std::nullopt},
      {"UTF-16", std::nullopt}, {"CPx", std::nullopt}, {"4294967296", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(SourceText::codePage(c.name), c.cp) << c.name;
}

TEST(SourceTextEncodingTest, GDALEncodingOptionsUseIconvNames) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {"GB18030", {"ENCODING=GB18030"}},  {"936", {"ENCODING=CP936"}},        {"CP1252", {"ENCODING=CP1252"}},
      {"ISO-8859-1", {"ENCODING=ISO-8859-1"}}, {"KOI8-R", {"ENCODING=KOI8-R"}}, {"EUC-KR", {"ENCODING=EUC-KR"}},
      {"ASCII", {"ENCODING=ASCII"}},      {"UTF-8", {}},                      {"no such", {}},
      {"CP99999", {}},  // a number iconv has no converter for
  };
  for (const auto& c : cases) EXPECT_EQ(SourceText::gdalEncodingOption(c.name), c.options) << c.name;
}

TEST(SourceTextEncodingTest, WellFormedUTF8) {
  struct Case {
    std::string bytes;
    bool ok;
  };
  const Case cases[] = {
      {"", true},           {"plain", true},         {kZhongwenUTF8, true},  {"\xEF\xBB\xBFx", true},
      {"\xC0\x80", false},  {"\xED\xA0\x80", false}, {"\xF4\x90\x80\x80", false}, {"\xE4\xB8", false},
      {"\xF0\x9F\x98\x80", true}, {"\x80", false},   {"\xC2", false},        {"\xE0\x9F\x80", false},
  };
  for (const auto& c : cases) EXPECT_EQ(SourceText::isUTF8(c.bytes), c.ok) << c.bytes;
}

TEST(SourceTextEncodingTest, Decoding) {
  struct Case {
    std::string bytes;
    const char* encoding;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {"ascii", "no such encoding", std::string("ascii")},
      {"", "no such encoding", std::string("")},
      {kZhongwenGB, "GB18030", kZhongwenUTF8},
      {kZhongwenGB, "CP936", kZhongwenUTF8},
      {"\xD6\xD0\xCE", "GB18030", std::nullopt},           // cut
      {"\xFF\xFF", "GB18030", std::nullopt},               // invalid
      // Beyond the BMP, as Python's gb18030 codec reads them: U+10000 and U+20000.
      {"\x90\x30\x81\x30", "GB18030", std::string("\xF0\x90\x80\x80")},
      {"\x95\x32\x82\x36", "GB18030", std::string("\xF0\xA0\x80\x80")},
      {"\x81\x30\x81\x30", "GB18030", std::string("\xC2\x80")},  // a four-byte form inside the BMP
      {"\xE9", "latin1", std::string("\xC3\xA9")},
      {kZhongwenUTF8, "UTF8", kZhongwenUTF8},
      {"\xE4\xB8", "UTF-8", std::nullopt},
      {kZhongwenGB, "no such encoding", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(SourceText::decoded(c.bytes, c.encoding), c.text) << c.encoding;
}

TEST(SourceTextTest, ColumnNamesMustDifferInTextNotOnlyInBytes) {
  EXPECT_EQ(errorKey([] { SourceText::requireDistinct({"x", "\xC3\xA9", "e\xCC\x81"}, "t.shp"); }),
            "datakit.sourcetext.has_two_columns_whose_names.b5cfc1");
  try {
    SourceText::requireDistinct({"\xC3\xA9", "e\xCC\x81"}, "t.shp");
  } catch (const DataError& e) {
    EXPECT_EQ(argumentsOf(e.message()), (std::map<std::string, std::string>{{"file", "t.shp"}, {"n", "e\xCC\x81"}}));
  }
  EXPECT_NO_THROW(SourceText::requireDistinct({"a", "a", "b"}, "t.shp"));
  EXPECT_EQ(keyOf(SourceText::notUTF8("t.shp").message()), "datakit.sourcetext.holds_text_that_is_not.5a0a1c");
}

struct Shapefile {
  TempDir dir;
  fs::path shp, dbf, cpg;
  explicit Shapefile(const std::vector<testing::ShapeField>& fields, std::size_t rows = 1) {
    shp = testing::writeShapefile(dir.path(), "cells", fields, rows);
    dbf = dir / "cells.dbf";
    cpg = dir / "cells.cpg";
  }
};

struct OpenedTable {
  SourceText::Reading reading;
  testing::GDALTable table;
};

OpenedTable openAndRead(const fs::path& source) {
  OpenedTable o{SourceText::reading(source), {}};
  auto ds = SourceText::openVector(source);
  EXPECT_TRUE(ds);
  if (ds) o.table = testing::readTable(ds.get());
  return o;
}

TEST(SourceTextShapefileTest, DecisionsReadBackThroughGDAL) {
  {
    SCOPED_TRACE("UTF-8 without declaration");
    Shapefile s({{"name", 12}});
    fs::remove(s.cpg);
    testing::setCells(s.dbf, {{kZhongwenUTF8}});
    auto o = openAndRead(s.shp);
    EXPECT_EQ(o.reading.path, s.shp.string());
    EXPECT_TRUE(o.reading.options.empty());
    EXPECT_FALSE(o.reading.note);
    EXPECT_EQ(o.table.rows.at(0).at(0), kZhongwenUTF8);
  }
  {
    SCOPED_TRACE("GB18030 without declaration");
    Shapefile s({{"name", 12}}, 2);
    fs::remove(s.cpg);
    testing::setCells(s.dbf, {{kZhongwenGB}, {kBeijingGB}});
    auto o = openAndRead(s.shp);
    EXPECT_EQ(o.reading.path, s.shp.string());
    EXPECT_EQ(o.reading.options, std::vector<std::string>{"ENCODING=GB18030"});
    ASSERT_TRUE(o.reading.note);
    EXPECT_EQ(keyOf(*o.reading.note), "datakit.sourcetext.is_not_in_utf_8.e4dddb");
    EXPECT_EQ(argumentsOf(*o.reading.note).at("file"), "cells.dbf");
    EXPECT_EQ(o.table.rows.at(0).at(0), kZhongwenUTF8);
    EXPECT_EQ(o.table.rows.at(1).at(0), kBeijingUTF8);
  }
  {
    SCOPED_TRACE(".cpg 936");
    Shapefile s({{"name", 12}});
    testing::putBytes(s.cpg, "936");
    testing::setCells(s.dbf, {{kZhongwenGB}});
    auto o = openAndRead(s.shp);
    EXPECT_EQ(o.reading.options, std::vector<std::string>{"ENCODING=CP936"});
    EXPECT_FALSE(o.reading.note);
    EXPECT_EQ(o.table.rows.at(0).at(0), kZhongwenUTF8);
  }
  {
    SCOPED_TRACE(".cpg utf-8 over GB18030 bytes");
    Shapefile s({{"name", 12}});
    testing::putBytes(s.cpg, "utf-8\n");
    testing::setCells(s.dbf, {{kZhongwenGB}});
    try {
      SourceText::reading(s.shp);
      ADD_FAILURE() << "no error";
    } catch (const DataError& e) {
      EXPECT_EQ(keyOf(e.message()), "datakit.sourcetext.says_its_text_is_in.4f5942");
      auto args = argumentsOf(e.message());
      EXPECT_EQ(args["t"], "cells.dbf");
      EXPECT_EQ(args["declared"], "UTF-8");  // as GDAL spells it
    }
  }
  {
    SCOPED_TRACE("valid in neither");
    Shapefile s({{"name", 12}});
    fs::remove(s.cpg);
    testing::setCells(s.dbf, {{"ab\xFF\xFFz"}});
    EXPECT_EQ(errorKey([&] { SourceText::reading(s.shp); }), "datakit.sourcetext.is_not_in_utf_8.2f6a9c");
  }
  {
    SCOPED_TRACE("ASCII only, upper-case extension, bare DBF");
    Shapefile s({{"name", 12}});
    fs::remove(s.cpg);
    fs::rename(s.shp, s.dir / "cells.SHP");
    auto r = SourceText::reading(s.dir / "cells.SHP");
    EXPECT_TRUE(r.options.empty());
    EXPECT_FALSE(r.note);
    EXPECT_EQ(r.path, (s.dir / "cells.SHP").string());
    fs::remove(s.dbf);
    EXPECT_EQ(SourceText::reading(s.dir / "cells.SHP").path, (s.dir / "cells.SHP").string());
  }
}

TEST(SourceTextShapefileTest, OtherSourcesOpenAsTheyAre) {
  TempDir dir;
  testing::putBytes(dir / "t.txt", "\xFF\xFE");
  for (const char* name : {"t.txt", "t.tsv", "t.gpkg"}) {
    auto r = SourceText::reading(dir / name);
    EXPECT_EQ(r.path, (dir / name).string());
    EXPECT_TRUE(r.options.empty());
    EXPECT_FALSE(r.note);
  }
}

TEST(SourceTextShapefileTest, CallerOptionsComeFirst) {
  Shapefile s({{"name", 12}});
  testing::putBytes(s.cpg, "936");
  testing::setCells(s.dbf, {{kZhongwenGB}});
  EXPECT_TRUE(SourceText::openVector(s.shp, {"ENCODING=UTF-8"}));
  EXPECT_TRUE(SourceText::openVector(s.shp, {"ENCODING=CP936"}));
}

TEST(SourceTextCSVTest, GB18030TableOpensFromItsCopyWithItsSiblings) {
  TempDir dir;
  const fs::path csv = dir / "places.csv";
  testing::putBytes(csv, "name,x,y\n" + kZhongwenGB + ",1,2\n" + kBeijingGB + ",3,4\n");
  testing::putBytes(dir / "places.csvt", "String,Real,Real");
  testing::putBytes(dir / "places.prj", "GEOGCS[\"WGS 84\"]");
  auto o = openAndRead(csv);
  const std::string prefix = "/vsimem/kestrow-text-";
  ASSERT_EQ(o.reading.path.rfind(prefix, 0), 0u) << o.reading.path;
  EXPECT_EQ(fs::path(o.reading.path).filename(), "places.csv");
  const std::string folder = fs::path(o.reading.path).parent_path().string();
  EXPECT_TRUE(memoryPathExists(folder + "/places.csvt"));
  EXPECT_TRUE(memoryPathExists(folder + "/places.prj"));
  ASSERT_TRUE(o.reading.note);
  EXPECT_EQ(keyOf(*o.reading.note), "datakit.sourcetext.is_not_in_utf_8.e4dddb");
  EXPECT_EQ(argumentsOf(*o.reading.note).at("file"), "places.csv");
  ASSERT_EQ(o.table.rows.size(), 2u);
  EXPECT_EQ(o.table.rows[0][0], kZhongwenUTF8);
  EXPECT_EQ(o.table.rows[1][0], kBeijingUTF8);

  // UTF-8 with a byte-order mark opens as it is (a table of one column is
  // read from a copy whose header GDAL opens).
  testing::putBytes(dir / "bom.csv", "\xEF\xBB\xBFname,n\n" + kZhongwenUTF8 + ",1\n");
  EXPECT_EQ(SourceText::reading(dir / "bom.csv").path, (dir / "bom.csv").string());
  testing::putBytes(dir / "bad.csv", "name\n\xFF\xFF\n");
  EXPECT_EQ(errorKey([&] { SourceText::reading(dir / "bad.csv"); }), "datakit.sourcetext.is_not_in_utf_8.2f6a9c");
}

// A header that names a column more than once is read with each repeat
// named after it; the cells stay under their columns. A first row of numbers
// alone is a row, not a header, and empty names are GDAL's to give, which
// the note names without a copy of the file.
TEST(SourceTextCSVTest, RepeatedHeaderNamesAreReadAsDistinctColumns) {
  struct Case {
    std::string name;
    std::string text;
    std::vector<std::string> names;
    std::vector<std::string> lastRow;
    bool renamed;
    const char* note = nullptr;
  };
  const std::vector<Case> cases{
      {"comma", "x,x,y\n1,2,3\n", {"x", "x_2", "y"}, {"1", "2", "3"}, true},
      {"semicolon after a mark", "\xEF\xBB\xBF" "a;a;a\r\n1;2;3\r\n", {"a", "a_2", "a_3"}, {"1", "2", "3"}, true},
      {"quoted", "\"q,1\",\"q,1\",b\n1,2,3\n", {"q,1", "q,1_2", "b"}, {"1", "2", "3"}, true},
      {"a repeat whose first name is taken", "x,x_2,x\n1,2,3\n", {"x", "x_2", "x_3"}, {"1", "2", "3"}, true},
      {"numbers alone", "1,1,2\n3,4,5\n", {"field_1", "field_2", "field_3"}, {"3", "4", "5"}, false},
      {"empty names", "x,,,y\n1,2,3,4\n", {"x", "field_2", "field_3", "y"}, {"1", "2", "3", "4"}, false,
       "datakit.sourcetext.has_header_cells_without_a.9c27f4"},
      // Blanks alone name no column, and a position's name already written
      // is made distinct: these GDAL would name otherwise, so the header is
      // written anew.
      {"blank names", "x,  ,\"\t\",y\n1,2,3,4\n", {"x", "field_2", "field_3", "y"}, {"1", "2", "3", "4"}, true,
       "datakit.sourcetext.has_header_cells_without_a.9c27f4"},
      {"a position's name taken", "x,,field_2\n1,2,3\n", {"x", "field_2_2", "field_2"}, {"1", "2", "3"}, true,
       "datakit.sourcetext.has_a_header_cell_without.6b1d3e"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path csv = dir / (c.name + ".csv");
    testing::putBytes(csv, c.text);
    const OpenedTable o = openAndRead(csv);
    EXPECT_EQ(o.table.names, c.names);
    ASSERT_FALSE(o.table.rows.empty());
    EXPECT_EQ(o.table.rows.back(), c.lastRow);
    EXPECT_EQ(o.reading.path == csv.string(), !c.renamed);
    ASSERT_EQ(o.reading.note.has_value(), c.renamed || c.note);
    if (c.note) {
      EXPECT_EQ(keyOf(*o.reading.note), c.note);
    } else if (c.renamed) {
      EXPECT_EQ(keyOf(*o.reading.note), "datakit.sourcetext.repeats_column_names_in_its.4f8d1c");
    }
  }
}

std::string memoryFileBytes(const std::string& path) {
  vsi_l_offset size = 0;
  GByte* data = VSIGetMemFileBuffer(path.c_str(), &size, FALSE);
  return data ? std::string(reinterpret_cast<char*>(data), static_cast<std::size_t>(size)) : std::string();
}

TEST(SourceTextCutRepairTest, UTF8FieldNameCutAtItsSlot) {
  Shapefile s({{"NAMEFIELD1", 12}});
  fs::remove(s.cpg);
  testing::setFieldName(s.dbf, 0, "NAMEFIEL\xE4\xB8");
  testing::setCells(s.dbf, {{kZhongwenUTF8}});
  const std::string before = testing::fileBytes(s.dbf);
  auto o = openAndRead(s.shp);
  ASSERT_TRUE(o.reading.note);
  EXPECT_EQ(keyOf(*o.reading.note), "datakit.sourcetext.names_or_cells_were_cut.074d93");
  auto args = argumentsOf(*o.reading.note);
  EXPECT_EQ(args["count"], "1");
  EXPECT_EQ(args["example"], "NAMEFIEL");
  EXPECT_EQ(args["t"], "cells.dbf");
  EXPECT_TRUE(o.reading.options.empty());
  EXPECT_EQ(o.table.names, std::vector<std::string>{"NAMEFIEL"});
  EXPECT_EQ(o.table.rows.at(0).at(0), kZhongwenUTF8);
  // The two cut bytes became NULs in the copy; the user's file is unchanged.
  const std::string folder = fs::path(o.reading.path).parent_path().string();
  std::string copy = memoryFileBytes(folder + "/cells.dbf");
  ASSERT_EQ(copy.size(), before.size());
  EXPECT_EQ(copy.substr(32, 11), std::string("NAMEFIEL\0\0\0", 11));
  EXPECT_EQ(testing::fileBytes(s.dbf), before);
  for (const char* sibling : {"cells.shp", "cells.shx", "cells.prj"}) {
    EXPECT_EQ(memoryFileBytes(folder + "/" + sibling), testing::fileBytes(s.dir / sibling)) << sibling;
  }
}

TEST(SourceTextCutRepairTest, GB18030CellsCutByOneTwoAndThreeBytes) {
  Shapefile s({{"one", 5}, {"two", 6}, {"three", 7}}, 2);
  fs::remove(s.cpg);
  testing::setCells(s.dbf, {{kZhongwenGB + "\x81", kZhongwenGB + "\x81\x30", kZhongwenGB + "\x81\x30\x81"},
                            {kBeijingGB, kBeijingGB, kBeijingGB}});
  const std::string before = testing::fileBytes(s.dbf);
  auto o = openAndRead(s.shp);
  EXPECT_EQ(o.reading.options, std::vector<std::string>{"ENCODING=GB18030"});
  ASSERT_TRUE(o.reading.note);
  ASSERT_EQ(o.reading.note->textCase(), toolkit::LocalizedText::Case::list);
  const auto& parts = *o.reading.note->elements();
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(keyOf(parts[0]), "datakit.sourcetext.is_not_in_utf_8.e4dddb");
  EXPECT_EQ(keyOf(parts[1]), "datakit.sourcetext.names_or_cells_were_cut.074d93");
  EXPECT_EQ(argumentsOf(parts[1])["count"], "3");
  EXPECT_EQ(argumentsOf(parts[1])["example"], kZhongwenUTF8);
  EXPECT_EQ(o.reading.note->en(), parts[0].en() + " " + parts[1].en());
  ASSERT_EQ(o.table.rows.size(), 2u);
  EXPECT_EQ(o.table.rows[0], (std::vector<std::string>{kZhongwenUTF8, kZhongwenUTF8, kZhongwenUTF8}));
  EXPECT_EQ(o.table.rows[1], (std::vector<std::string>{kBeijingUTF8, kBeijingUTF8, kBeijingUTF8}));
  EXPECT_EQ(testing::fileBytes(s.dbf), before);
}

TEST(SourceTextCutRepairTest, WhatIsNotACut) {
  struct Case {
    const char* name;
    const char* cpg;  // nullptr: no declaration
    std::vector<std::vector<std::string>> rows;
    std::vector<testing::ShapeField> fields;
    const char* key;  // the error, or nullptr when repaired
  };
  const std::vector<testing::ShapeField> one5{{"v", 5}}, one6{{"v", 6}};
  const Case cases[] = {
      {"GBK cut by one byte", "936", {{kZhongwenGB + "\x81"}}, one5, nullptr},
      {"GBK cut by two bytes", "936", {{kZhongwenGB + "\x81\x30"}}, one6, "datakit.sourcetext.says_its_text_is_in.4f5942"},
      {"bad byte mid-cell", nullptr, {{"\xD6\xFF\xCE\xC4" "a"}}, one5, "datakit.sourcetext.is_not_in_utf_8.2f6a9c"},
      {"bad byte before blanks", nullptr, {{kZhongwenGB + "\x81"}}, one6, "datakit.sourcetext.is_not_in_utf_8.2f6a9c"},
      {"a cut makes two values equal", nullptr, {{kZhongwenGB + "\x81"}, {kZhongwenGB}}, one5,
       "datakit.sourcetext.in_two_different_names_or.6c83d5"},
      {"the same stem in another column", nullptr, {{kZhongwenGB + "\x81", kZhongwenGB}}, {{"a", 5}, {"b", 5}}, nullptr},
      {"only the cut byte", nullptr, {{"\x81"}}, {{"v", 1}}, "datakit.sourcetext.is_not_in_utf_8.2f6a9c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Shapefile s(c.fields, c.rows.size());
    fs::remove(s.cpg);
    if (c.cpg) testing::putBytes(s.cpg, c.cpg);
    testing::setCells(s.dbf, c.rows);
    if (c.key) {
      EXPECT_EQ(errorKey([&] { SourceText::reading(s.shp); }), c.key);
    } else {
      auto r = SourceText::reading(s.shp);
      EXPECT_EQ(r.path.rfind("/vsimem/kestrow-text-", 0), 0u) << r.path;
      // The declaration travels with the copy.
      const std::string folder = fs::path(r.path).parent_path().string();
      EXPECT_EQ(memoryPathExists(folder + "/cells.cpg"), c.cpg != nullptr);
      if (c.cpg) {
        EXPECT_EQ(memoryFileBytes(folder + "/cells.cpg"), c.cpg);
      }
    }
  }
  // The refused merge names the stem.
  Shapefile s(one5, 2);
  fs::remove(s.cpg);
  testing::setCells(s.dbf, {{kZhongwenGB + "\x81"}, {kZhongwenGB}});
  try {
    SourceText::reading(s.shp);
  } catch (const DataError& e) {
    EXPECT_EQ(argumentsOf(e.message())["short"], kZhongwenUTF8);
  }
}

TEST(SourceTextCutRepairTest, CutTailsAndPadding) {
  struct Case {
    std::string cell;
    const char* encoding;
    std::optional<int> k;
  };
  const Case cases[] = {
      {"ab\xE4\xB8", "UTF-8", 2},      {"ab\xE4", "UTF-8", 1},          {"ab\xC3", "UTF-8", 1},
      {"ab\xF0\x9F\x98", "UTF-8", 3},  {"ab\xC3 ", "UTF-8", std::nullopt}, {"ab", "UTF-8", std::nullopt},
      {kZhongwenGB + "\x81", "GB18030", 1}, {kZhongwenGB + "\x81\x30", "GB18030", 2},
      {kZhongwenGB + "\x81\x30\x81", "GB18030", 3}, {kZhongwenGB + "\x81\x30", "CP936", std::nullopt},
      {"\xA4\xA4\xA4\xE5\xA4", "BIG5", 1},  // 中文 in Big5 and a lone lead byte
      {"\xA4\xA4\xA4\xE5\xA4\x30", "BIG5", std::nullopt},
      {"\xFF\xFF\x81", "GB18030", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(SourceText::cutTail(c.cell, c.encoding), c.k) << c.encoding << " " << c.cell;
  EXPECT_EQ(SourceText::padless(std::string("ab \0 \0", 6)), "ab");
  EXPECT_EQ(SourceText::padless("  "), "");
}

TEST(SourceTextCutRepairTest, NinByteNameIsNotRepairable) {
  std::string image = testing::dbfImage({{"SHORTNA\xE4\xB8", 'C', 4}}, {{{"ok"}}});
  auto text = DBFText::make(image);
  ASSERT_TRUE(text);
  EXPECT_FALSE(SourceText::withoutCuts(image, *text, "x.dbf", "UTF-8"));
  std::string valid = testing::dbfImage({{"NAME", 'C', 4}}, {{{"ok"}}});
  EXPECT_FALSE(SourceText::withoutCuts(valid, *DBFText::make(valid), "x.dbf", "UTF-8"));  // nothing to repair
}

TEST(SourceTextCacheTest, DecisionsAreKeptUntilTheDBFChanges) {
  Shapefile s({{"name", 5}});
  fs::remove(s.cpg);
  testing::setCells(s.dbf, {{kZhongwenGB + "\x81"}});
  auto first = SourceText::reading(s.shp);
  ASSERT_EQ(first.path.rfind("/vsimem/kestrow-text-", 0), 0u);
  // Same time and size, other bytes: the cached reading comes back unread.
  const auto mtime = testing::modificationTime(s.dbf);
  const std::string repairedBytes = testing::fileBytes(s.dbf);
  testing::setCells(s.dbf, {{"\xFF\xFF\xFF\xFF\xFF"}});
  testing::keepTime(s.dbf, mtime);
  EXPECT_EQ(SourceText::reading(s.shp), first);

  // A changed time decides again (this time failing) and drops the old copy.
  struct timespec later = mtime;
  later.tv_sec += 5;
  testing::keepTime(s.dbf, later);
  EXPECT_EQ(errorKey([&] { SourceText::reading(s.shp); }), "datakit.sourcetext.is_not_in_utf_8.2f6a9c");
  EXPECT_FALSE(memoryPathExists(fs::path(first.path).parent_path().string()));
  // The failure stored nothing: the same stamp decides again.
  testing::putBytes(s.dbf, repairedBytes);
  testing::keepTime(s.dbf, later);
  auto again = SourceText::reading(s.shp);
  EXPECT_NE(again.path, first.path);
  EXPECT_TRUE(memoryPathExists(again.path));

  // A new .cpg is a change too.
  testing::putBytes(s.cpg, "GB18030");
  auto declared = SourceText::reading(s.shp);
  EXPECT_FALSE(memoryPathExists(fs::path(again.path).parent_path().string()));
  EXPECT_EQ(declared.options, std::vector<std::string>{"ENCODING=GB18030"});
}

OGRFieldType typeOfColumn(const std::string& path, const char* layer, int column) {
  const DatasetHandle ds = GDALEnv::open(path, GDAL_OF_VECTOR);
  if (!ds) return OFTMaxType;
  OGRLayerH l = GDALDatasetGetLayerByName(ds.get(), layer);
  if (!l) return OFTMaxType;
  return OGR_Fld_GetType(OGR_FD_GetFieldDefn(OGR_L_GetLayerDefn(l), column));
}

// A folder of CSV files is decided once per change of its listing, of one
// of its tables or of their sidecars, each table prepared once for it; a
// read between changes opens none of them. Its copy goes when it is no
// longer read: the column types of an edited .csvt were those of the copy
// made before, and a copy was kept for ever once the folder needed none.
TEST(SourceTextFolderTest, AFolderIsDecidedOncePerChangeOfItsTablesOrTheirSidecars) {
  TempDir dir;
  const fs::path folder = dir / "tables";
  fs::create_directories(folder);
  testing::putBytes(folder / "a.csv", "soil\n1\n2\n");  // one column: GDAL reads the folder from a copy
  testing::putBytes(folder / "b.csv", "n,v\n1,2\n3,4\n");
  testing::putBytes(folder / "b.csvt", "Integer,Integer");
  const std::uint64_t before = SourceText::preparations();
  std::optional<SourceText::Reading> first = SourceText::reading(folder);
  ASSERT_NE(first->path, folder.string());
  EXPECT_EQ(SourceText::preparations() - before, 2u);
  ASSERT_EQ(first->tables.size(), 2u);
  EXPECT_EQ(first->tables[0].layer, "a");
  EXPECT_EQ(first->tables[1].file, "b.csv");
  for (int i = 0; i < 5; ++i) EXPECT_EQ(SourceText::reading(folder), *first);
  EXPECT_EQ(SourceText::preparations() - before, 2u);
  EXPECT_EQ(typeOfColumn(first->path, "b", 1), OFTInteger);

  // The sidecar edited in place: b alone is prepared again, its new types
  // read; the reading held still reads the types it was decided with.
  testing::putBytes(folder / "b.csvt", "String,String");
  std::optional<SourceText::Reading> edited = SourceText::reading(folder);
  EXPECT_EQ(SourceText::preparations() - before, 3u);
  EXPECT_EQ(typeOfColumn(edited->path, "b", 1), OFTString);
  EXPECT_EQ(typeOfColumn(first->path, "b", 1), OFTInteger);
  const std::string firstPath = first->path;
  first.reset();
  EXPECT_FALSE(memoryPathExists(firstPath));

  // No table left that GDAL cannot read as it is: the folder is read itself,
  // and the copy freed with its last reading.
  testing::putBytes(folder / "a.csv", "soil,n\n1,2\n");
  const SourceText::Reading plain = SourceText::reading(folder);
  EXPECT_EQ(plain.path, folder.string());
  const std::string editedPath = edited->path;
  edited.reset();
  EXPECT_FALSE(memoryPathExists(editedPath));
}

// How many files of that name the memory folders of the copies at these
// paths hold, each folder counted once.
std::size_t copiesIn(const std::vector<std::string>& paths, const std::string& fileName) {
  const std::string prefix(SourceText::kCopyPrefix);
  std::set<std::string> folders;
  for (const std::string& p : paths) {
    if (p.rfind(prefix, 0) == 0) folders.insert(p.substr(0, p.find('/', prefix.size())));
  }
  std::size_t count = 0;
  for (const std::string& folder : folders) {
    char** listed = VSIReadDirRecursive(folder.c_str());
    for (char** at = listed; at && *at; ++at) {
      VSIStatBufL st;
      const std::string path = folder + "/" + *at;
      if (fs::path(path).filename() == fileName && VSIStatL(path.c_str(), &st) == 0 && VSI_ISREG(st.st_mode)) ++count;
    }
    CSLDestroy(listed);
  }
  return count;
}

std::vector<std::string> pathsOf(const std::vector<SourceText::Reading>& readings) {
  std::vector<std::string> paths;
  for (const SourceText::Reading& r : readings) paths.push_back(r.path);
  return paths;
}

// What a reading says, holding none of its copy.
SourceText::Reading said(SourceText::Reading r) {
  r.copy = nullptr;
  return r;
}

// The first column names of the first layer GDAL reads at a path.
std::vector<std::string> namesAt(const std::string& path) {
  std::vector<std::string> names;
  const DatasetHandle ds = GDALEnv::open(path, GDAL_OF_VECTOR);
  OGRLayerH l = ds ? GDALDatasetGetLayer(ds.get(), 0) : nullptr;
  OGRFeatureDefnH defn = l ? OGR_L_GetLayerDefn(l) : nullptr;
  for (int i = 0; defn && i < OGR_FD_GetFieldCount(defn); ++i) names.emplace_back(OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(defn, i)));
  return names;
}

// The first column names of each layer GDAL reads at a path, by layer.
std::map<std::string, std::vector<std::string>> layerNamesAt(const std::string& path) {
  std::map<std::string, std::vector<std::string>> out;
  const DatasetHandle ds = GDALEnv::open(path, GDAL_OF_VECTOR);
  for (int i = 0; ds && i < GDALDatasetGetLayerCount(ds.get()); ++i) {
    OGRLayerH l = GDALDatasetGetLayer(ds.get(), i);
    OGRFeatureDefnH defn = OGR_L_GetLayerDefn(l);
    auto& names = out[OGR_L_GetName(l)];
    for (int k = 0; k < OGR_FD_GetFieldCount(defn); ++k) names.emplace_back(OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(defn, k)));
  }
  return out;
}

// A folder's tables prepared for GDAL were held twice: in their own
// readings' copies and again in the folder's. Each is held once, in the
// folder's copy, from which the table's own reading reads too; a table
// changed is prepared again and taken in, the others stay read; the copies
// go with the folder's last reading.
TEST(SourceTextFolderTest, AFoldersPreparedTablesAreHeldOnceWhereTheFolderAndTheTableReadThem) {
  TempDir dir;
  const fs::path folder = dir / "held";
  fs::create_directories(folder);
  const std::string a = "held-once-a.csv", b = "held-once-b.csv", types = "held-once-b.csvt";
  // Each prepared into a copy: one column; a name in GB18030.
  testing::putBytes(folder / a, "soil\n1\n2\n");
  testing::putBytes(folder / b, "n," + kZhongwenGB + "\n1,2\n3,4\n");
  testing::putBytes(folder / types, "Integer,Integer");
  std::optional<SourceText::Reading> first = SourceText::reading(folder);
  ASSERT_NE(first->path, folder.string());
  // The readings there are: of the folder and of its tables.
  std::vector<SourceText::Reading> readings;
  const auto readEach = [&] {
    readings = {SourceText::reading(folder)};
    for (const std::string& name : {a, b}) readings.push_back(SourceText::reading(folder / name));
  };
  readEach();
  // The claim: one copy of each prepared file.
  for (const std::string& name : {a, b, types}) EXPECT_EQ(copiesIn(pathsOf(readings), name), 1u) << name;
  const auto readAlone = [&](const std::string& name, const SourceText::Reading& of) {
    const SourceText::Reading own = SourceText::reading(folder / name);
    EXPECT_EQ(own.path, of.path + "/" + name);
    EXPECT_TRUE(memoryPathExists(own.path)) << own.path;
    return namesAt(own.path);
  };
  const std::vector<std::string> soil{"soil"}, numbers{"n", kZhongwenUTF8};
  EXPECT_EQ(readAlone(a, *first), soil);
  EXPECT_EQ(readAlone(b, *first), numbers);
  EXPECT_EQ(typeOfColumn(first->path, "held-once-b", 1), OFTInteger);
  EXPECT_EQ(SourceText::reading(folder), *first);

  // One table changed, and read alone before the folder: prepared into a
  // copy of its own, then taken into the folder's next copy.
  testing::putBytes(folder / b, "n," + kBeijingGB + ",m\n1,2,3\n");
  testing::putBytes(folder / types, "Integer,String,Integer");
  EXPECT_EQ(namesAt(SourceText::reading(folder / b).path), (std::vector<std::string>{"n", kBeijingUTF8, "m"}));
  readings.clear();
  const std::string firstPath = first->path;
  first.reset();
  std::optional<SourceText::Reading> changed = SourceText::reading(folder);
  ASSERT_NE(changed->path, firstPath);
  EXPECT_FALSE(memoryPathExists(firstPath));
  readEach();
  for (const std::string& name : {a, b, types}) EXPECT_EQ(copiesIn(pathsOf(readings), name), 1u) << name;
  EXPECT_EQ(readAlone(a, *changed), soil);
  EXPECT_EQ(readAlone(b, *changed), (std::vector<std::string>{"n", kBeijingUTF8, "m"}));
  EXPECT_EQ(typeOfColumn(changed->path, "held-once-b", 1), OFTString);

  // Changed again and read through the folder first, the last readings
  // still held: they read on, and go with their holders.
  testing::putBytes(folder / a, "soil\n1\n2\n3\n");
  const std::vector<std::string> before = pathsOf(readings);
  std::optional<SourceText::Reading> again = SourceText::reading(folder);
  EXPECT_EQ(namesAt(changed->path + "/" + b), (std::vector<std::string>{"n", kBeijingUTF8, "m"}));
  EXPECT_EQ(namesAt(changed->path + "/" + a), soil);
  const std::string changedPath = changed->path;
  changed.reset();
  readings.clear();
  EXPECT_FALSE(memoryPathExists(changedPath));
  for (const std::string& name : {a, b, types}) EXPECT_EQ(copiesIn(before, name), 0u) << name;
  readEach();
  for (const std::string& name : {a, b, types}) EXPECT_EQ(copiesIn(pathsOf(readings), name), 1u) << name;
  EXPECT_EQ(readAlone(a, *again), soil);
  EXPECT_EQ(readAlone(b, *again), (std::vector<std::string>{"n", kBeijingUTF8, "m"}));

  // The folder gone: its copy goes with its last reading, and the tables'
  // readings with it.
  const std::vector<std::string> last = pathsOf(readings);
  readings.clear();
  fs::remove_all(folder);
  EXPECT_EQ(SourceText::reading(folder).path, folder.string());
  EXPECT_EQ(namesAt(again->path + "/" + a), soil);
  again.reset();
  for (const std::string& name : {a, b, types}) EXPECT_EQ(copiesIn(last, name), 0u) << name;
}

// A folder `stem` of two tables GDAL reads from copies: "<stem>-a.csv" of
// one column, and "<stem>-b.csv" with a name in GB18030.
struct TwoCopiedTables {
  fs::path folder;
  std::string a, b;
};
TwoCopiedTables twoCopiedTables(const TempDir& dir, const std::string& stem) {
  TwoCopiedTables t{dir / stem, stem + "-a.csv", stem + "-b.csv"};
  fs::create_directories(t.folder);
  testing::putBytes(t.folder / t.a, "soil\n1\n2\n");
  testing::putBytes(t.folder / t.b, "n," + kZhongwenGB + "\n1,2\n");
  return t;
}

// A reading held while its folder is decided again read a copy moved from
// under it: its tables, or the table read alone, were no longer where it
// named them. Each reading reads what it was decided from for as long as it
// is held, and every copy goes with its last reading.
// A read of one table of a folder looks at the folder and that table's own
// files, not at every file of it again; a change of another table is found
// at that table's read and at a read of the whole folder.
TEST(SourceTextFolderTest, AFoldersTableReadLooksAtTheFolderAndItsOwnFilesAlone) {
  TempDir dir;
  const fs::path folder = dir / "tables";
  fs::create_directories(folder);
  for (const char* name : {"a", "b", "c", "d"}) testing::putBytes(folder / (std::string(name) + ".csv"), "n,v\n1,2\n");
  ASSERT_EQ(SourceText::reading(folder).tables.size(), 4u);
  const std::uint64_t before = SourceText::filesLooked();
  EXPECT_EQ(SourceText::reading(folder, "a").tables.size(), 4u);
  EXPECT_EQ(SourceText::filesLooked() - before, 4u) << "the folder, a.csv, a.csvt and a.prj";

  testing::putBytes(folder / "b.csv", "n,n\n10,2\n");
  const SourceText::Reading b = SourceText::reading(folder, "b");
  ASSERT_NE(b.table("b"), nullptr);
  EXPECT_TRUE(b.table("b")->note) << "b as it is now";
  testing::putBytes(folder / "c.csv", "n,n\n10,2\n");
  SourceText::reading(folder, "a");
  const SourceText::Reading whole = SourceText::reading(folder);
  EXPECT_TRUE(whole.table("c")->note) << "the whole folder as it is now";
  EXPECT_FALSE(whole.table("a")->note);
}

// What a table's file read alone says: its note, or the words it is refused with.
std::pair<std::optional<toolkit::LocalizedText>, std::optional<toolkit::LocalizedText>> saidAlone(const fs::path& file) {
  try {
    return {SourceText::reading(file).note, std::nullopt};
  } catch (const DataError& e) {
    return {std::nullopt, e.message()};
  }
}

// Tables of a folder edited (to text GDAL reads as it is, with a repeated
// name, of one column, holding a NUL byte), added, and read one by one or
// whole, in any order: each table read through its folder, and every table
// of a whole read, says what its file alone says now.
KESTROW_PROPERTY(SourceTextFolderProperty, AFoldersTableSaysWhatItsFileAloneSaysNow, 100, ()) {
  TempDir dir;
  const fs::path folder = dir / "tables";
  fs::create_directories(folder);
  // Each edit writes one more row than the last, so a file's size moves
  // even where its time stays in one tick of the clock.
  int rows = 1;
  const auto write = [&](const std::string& layer, int kind) {
    static const char* const headers[] = {"n,v\n", "n,n\n", "soil\n", "n,v\n"};
    std::string text = headers[kind];
    for (int r = 0; r < rows; ++r) text += kind == 2 ? "1\n" : kind == 3 && r == 0 ? std::string("1,\0\n", 5) : "1,2\n";
    ++rows;
    testing::putBytes(folder / (layer + ".csv"), text);
  };
  std::vector<std::string> layers{"t0", "t1", "t2"};
  for (const std::string& layer : layers) write(layer, 0);
  SourceText::reading(folder);
  const int steps = *rc::gen::inRange(1, 10);
  for (int step = 0; step < steps; ++step) {
    switch (*rc::gen::inRange(0, 4)) {
      case 0: {
        const std::string layer = *rc::gen::elementOf(layers);
        const int kind = *rc::gen::inRange(0, 4);
        RC_LOG() << "edit " << layer << " as " << kind << "\n";
        write(layer, kind);
        break;
      }
      case 1: {
        const std::string layer = "t" + std::to_string(layers.size());
        RC_LOG() << "add " << layer << "\n";
        write(layer, *rc::gen::inRange(0, 4));
        layers.push_back(layer);
        break;
      }
      case 2: {
        const std::string layer = *rc::gen::elementOf(layers);
        RC_LOG() << "read " << layer << "\n";
        const SourceText::Reading r = SourceText::reading(folder, layer);
        const SourceText::Table* t = r.table(layer);
        RC_ASSERT(t != nullptr);
        const auto [note, refusal] = saidAlone(folder / (layer + ".csv"));
        RC_ASSERT(t->note == note);
        RC_ASSERT(t->refusal == refusal);
        break;
      }
      default: {
        RC_LOG() << "read the folder\n";
        const SourceText::Reading r = SourceText::reading(folder);
        RC_ASSERT(r.tables.size() == layers.size());
        for (const SourceText::Table& t : r.tables) {
          const auto [note, refusal] = saidAlone(folder / t.file);
          RC_ASSERT(t.note == note);
          RC_ASSERT(t.refusal == refusal);
        }
      }
    }
  }
}

// The folder a changed table sends back to be looked at again within one
// read is the folder however it was asked: "tables/" and "tables//" are
// "tables", and were kept apart, the folder's reading served stale.
TEST(SourceTextFolderTest, AFolderAskedWithATrailingSeparatorIsTheFolder) {
  for (const std::string tail : {"/", "//", "/./"}) {
    SCOPED_TRACE(tail);
    TempDir dir;
    const fs::path folder = dir / "tables";
    fs::create_directories(folder);
    testing::putBytes(folder / "a.csv", "n,v\n1,2\n");
    testing::putBytes(folder / "b.csv", "n,v\n1,2\n");
    const fs::path asked = folder.string() + tail;
    const SourceText::LookOnce read;
    ASSERT_FALSE(SourceText::reading(asked).table("b")->note);
    testing::putBytes(folder / "b.csv", "n,n\n10,2\n");
    EXPECT_TRUE(SourceText::reading(folder / "b.csv").note);
    EXPECT_TRUE(SourceText::reading(asked).table("b")->note);
    EXPECT_EQ(SourceText::reading(asked), SourceText::reading(folder));
  }
}

TEST(SourceTextFolderTest, AReadingHeldAcrossTheFoldersNextDecisionStillReadsItsTables) {
  TempDir dir;
  const auto [folder, a, b] = twoCopiedTables(dir, "across");
  std::vector<std::string> paths;
  {
    const SourceText::Reading whole = SourceText::reading(folder);
    const SourceText::Reading alone = SourceText::reading(folder / a);
    ASSERT_NE(whole.path, folder.string());
    ASSERT_EQ(alone.path, whole.path + "/" + a);
    // b changed: the folder decided again, a taken into its next copy.
    testing::putBytes(folder / b, "n," + kBeijingGB + ",m\n1,2,3\n");
    const SourceText::Reading next = SourceText::reading(folder);
    ASSERT_NE(next.path, whole.path);
    // The claim: the readings held read their tables as they were decided.
    EXPECT_EQ(namesAt(alone.path), (std::vector<std::string>{"soil"}));
    EXPECT_EQ(layerNamesAt(whole.path), (std::map<std::string, std::vector<std::string>>{
                                            {"across-a", {"soil"}}, {"across-b", {"n", kZhongwenUTF8}}}));
    EXPECT_EQ(layerNamesAt(next.path), (std::map<std::string, std::vector<std::string>>{
                                           {"across-a", {"soil"}}, {"across-b", {"n", kBeijingUTF8, "m"}}}));
    // Opened through the folder as a user's command opens it.
    const SourceText::ReadDataset opened = SourceText::openVector(folder);
    ASSERT_TRUE(opened);
    EXPECT_EQ(GDALDatasetGetLayerCount(opened.get()), 2);
    paths = {whole.path, alone.path, next.path};
  }
  // The held ones gone, the cache's alone are left; with the folder, none.
  EXPECT_FALSE(memoryPathExists(paths[0]));
  EXPECT_TRUE(memoryPathExists(paths[2]));
  fs::remove_all(folder);
  EXPECT_EQ(SourceText::reading(folder).path, folder.string());
  for (const std::string& p : paths) EXPECT_FALSE(memoryPathExists(p)) << p;
  for (const std::string& name : {a, b}) EXPECT_EQ(copiesIn(paths, name), 0u) << name;
}

// A dataset opened from a folder's copy held none of it: the folder decided
// again meanwhile (another of its tables edited and read) moved the files
// out of the folder the dataset had opened, and freed the rest. A dataset
// holds its reading until it is closed: every file it names stays there,
// and each of its layers reads the rows and names it was opened with.
TEST(SourceTextFolderTest, ADatasetHeldAcrossTheFoldersNextDecisionStillReadsEveryLayer) {
  TempDir dir;
  const auto [folder, a, b] = twoCopiedTables(dir, "dataset-across");
  std::string opened;
  {
    const SourceText::ReadDataset ds = SourceText::openVector(folder);
    ASSERT_TRUE(ds);
    opened = GDALGetDescription(ds.get());
    ASSERT_NE(opened, folder.string());
    testing::putBytes(folder / b, "n," + kBeijingGB + ",m\n1,2,3\n");
    ASSERT_NE(SourceText::reading(folder).path, opened);
    // The claim: the files stay where the dataset names them.
    for (const std::string& name : {a, b}) EXPECT_TRUE(memoryPathExists(opened + "/" + name)) << name;
    std::map<std::string, std::pair<std::vector<std::string>, int>> read;
    for (int i = 0; i < GDALDatasetGetLayerCount(ds.get()); ++i) {
      OGRLayerH l = GDALDatasetGetLayer(ds.get(), i);
      OGRFeatureDefnH defn = OGR_L_GetLayerDefn(l);
      auto& [names, rows] = read[OGR_L_GetName(l)];
      for (int k = 0; k < OGR_FD_GetFieldCount(defn); ++k) names.emplace_back(OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(defn, k)));
      OGR_L_ResetReading(l);
      while (FeatureHandle f{OGR_L_GetNextFeature(l)}) ++rows;
    }
    EXPECT_EQ(read, (std::map<std::string, std::pair<std::vector<std::string>, int>>{
                        {"dataset-across-a", {{"soil"}, 2}}, {"dataset-across-b", {{"n", kZhongwenUTF8}, 1}}}));
  }
  // Closed, its copy goes with it; the folder's next reads the edit.
  EXPECT_FALSE(memoryPathExists(opened));
  EXPECT_EQ(layerNamesAt(SourceText::reading(folder).path),
            (std::map<std::string, std::vector<std::string>>{{"dataset-across-a", {"soil"}},
                                                             {"dataset-across-b", {"n", kBeijingUTF8, "m"}}}));
}

// A sidecar that fails to move into the folder's copy after its table did:
// the table's own copy is left whole where it was, its reading still reads
// it, and no file is left behind in a copy no reading names.
TEST(SourceTextFolderTest, AFailedMoveIntoAFoldersCopyLeavesEachTableAsItWas) {
  TempDir dir;
  const fs::path folder = dir / "failed-move";
  fs::create_directories(folder);
  const std::string a = "failed-move-a.csv", b = "failed-move-b.csv", types = "failed-move-b.csvt";
  testing::putBytes(folder / a, "soil\n1\n2\n");
  testing::putBytes(folder / b, "n," + kZhongwenGB + "\n1,2\n3,4\n");
  testing::putBytes(folder / types, "Integer,Integer");
  // Held by none: its files are moved, not copied, into the folder's copy.
  const SourceText::Reading own = said(SourceText::reading(folder / b));
  ASSERT_NE(own.path, (folder / b).string());
  struct Restored {
    ~Restored() { SourceText::memoryRename = VSIRename; }
  } restored;
  SourceText::memoryRename = [](const char* from, const char* to) {
    return fs::path(from).extension() == ".csvt" ? -1 : VSIRename(from, to);
  };
  EXPECT_THROW(SourceText::reading(folder), DataError);
  SourceText::memoryRename = VSIRename;
  // The claim: the table's copy is as it was, its sidecar beside it.
  EXPECT_EQ(SourceText::reading(folder / b), own);
  EXPECT_TRUE(memoryPathExists(own.path)) << own.path;
  EXPECT_TRUE(memoryPathExists(fs::path(own.path).replace_extension(".csvt").string()));
  EXPECT_EQ(namesAt(own.path), (std::vector<std::string>{"n", kZhongwenUTF8}));
  // Read again, the folder takes it over; every file is held once.
  std::vector<std::string> paths;
  {
    const SourceText::Reading whole = SourceText::reading(folder);
    const std::vector<SourceText::Reading> readings{whole, SourceText::reading(folder / a), SourceText::reading(folder / b)};
    paths = pathsOf(readings);
    paths.push_back(own.path);
    for (const std::string& name : {a, b, types}) EXPECT_EQ(copiesIn(paths, name), 1u) << name;
    EXPECT_EQ(typeOfColumn(whole.path, "failed-move-b", 1), OFTInteger);
  }
  fs::remove_all(folder);
  EXPECT_EQ(SourceText::reading(folder).path, folder.string());
  for (const std::string& name : {a, b, types}) EXPECT_EQ(copiesIn(paths, name), 0u) << name;
}

// A folder's tables found by their layers: whatever the layers (repeated,
// in any order, of names that sort apart from their files'), a table asked
// for is the first of its layer in the folder's order, and none is found
// for a layer the folder does not hold.
KESTROW_PROPERTY(SourceTextFolderProperty, ATableFoundByItsLayerIsTheFirstOfThatLayer, 100, ()) {
  const std::vector<std::string> names{"a", "a-b", "a.b", "B", "b", "t10", "t2", "\xE5\x9C\x9F"};
  SourceText::Reading reading;
  const auto layers = *rc::gen::container<std::vector<std::string>>(rc::gen::elementOf(names));
  for (std::size_t i = 0; i < layers.size(); ++i)
    reading.tables.push_back(SourceText::Table{layers[i], layers[i] + "-" + std::to_string(i) + ".csv", std::nullopt,
                                               std::nullopt});
  reading.indexTables();
  RC_ASSERT(reading.table(std::nullopt) == (layers.empty() ? nullptr : &reading.tables.front()));
  for (const std::string& asked : names) {
    const auto first = std::find_if(reading.tables.begin(), reading.tables.end(),
                                    [&](const SourceText::Table& t) { return t.layer == asked; });
    RC_ASSERT(reading.table(asked) == (first == reading.tables.end() ? nullptr : &*first));
  }
}

}  // namespace
}  // namespace kestrow::data
