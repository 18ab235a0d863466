// The CSV reader's rules on small texts, files that cannot be read, tables
// made from layers, and the number reader against C's strtod syntax.

#include "run/csv_table.h"

#include <cmath>
#include <limits>
#include <random>

#include <gdal.h>
#include <gtest/gtest.h>

#include "data/data_error.h"
#include "data/data_source.h"
#include "data/testing_data.h"
#include "toolkit/localized_text.h"
#include "toolkit/unicode.h"

namespace kestrow::run {
namespace {

using data::testing::TempDir;
using toolkit::Language;
namespace fs = std::filesystem;

using Cells = std::vector<std::optional<std::string>>;

// Copies the views into strings of their own, so the result compares with literal expectations and
// does not depend on the table's text buffer.
Cells cells(const CSVTable::Row& row) {
  Cells out;
  for (std::size_t k = 0; k < row.size(); ++k) {
    const auto c = row[k];
    out.push_back(c ? std::optional<std::string>(std::string(*c)) : std::nullopt);
  }
  return out;
}

std::vector<Cells> rows(const CSVTable& t) {
  std::vector<Cells> out;
  for (std::size_t r = 0; r < t.rowCount(); ++r) out.push_back(cells(t.row(r)));
  return out;
}

// Stands for a missing cell in the expected rows, as opposed to \"NA\", the two-letter text.
const auto NA = std::nullopt;

TEST(CSVTableTest, TheReaderFollowsItsRules) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> header;
    std::vector<Cells> rows;
  };
  // Rows show where neighbouring rules part. A trailing comma opens one more, empty cell, so
  // \"1,2,\" has three. An empty line between data lines is a row of one empty cell, not skipped,
  // while an empty first line gives no column at all. Quotes anywhere in a field keep it from
  // being missing: N\"A\" is the text NA.
  const std::vector<Case> cases = {
      {"quoted comma", "h\na,\"b,c\",d\n", {"h"}, {{"a", "b,c", "d"}}},
      {"doubled quotes", "h\n\"say \"\"hi\"\"\"\n", {"h"}, {{"say \"hi\""}}},
      {"NA unquoted, quoted, in the header", "NA,b\nNA,\"NA\"\n", {"NA", "b"}, {{NA, "NA"}}},
      {"quote in mid field", "h\nab\"cd\"ef\n", {"h"}, {{"abcdef"}}},
      {"a quoted NA built in mid field stays text", "h\nN\"A\"\n", {"h"}, {{"NA"}}},
      {"CR LF", "a,b\r\n1,2\r\n", {"a", "b"}, {{"1", "2"}}},
      {"lone CR outside and inside quotes", "h\nx\ry,\"p\rq\"\n", {"h"}, {{"xy", "p\rq"}}},
      {"empty file", "", {}, {}},
      {"only a line break", "\n", {}, {}},
      {"only a header", "a,b\n", {"a", "b"}, {}},
      {"last line without a break, trailing comma", "a\n1,2,", {"a"}, {{"1", "2", ""}}},
      {"empty line between data lines", "a\n1\n\n2\n", {"a"}, {{"1"}, {""}, {"2"}}},
      {"ragged rows", "a,b,c\n1\n1,2,3,4\n", {"a", "b", "c"}, {{"1"}, {"1", "2", "3", "4"}}},
      {"unclosed quote runs to the end", "a\n\"x,\ny", {"a"}, {{"x,\ny"}}},
      {"quote at the very end", "a\n\"x\"", {"a"}, {{"x"}}},
      {"spaces stay", "a\n 1 , x\n", {"a"}, {{" 1 ", " x"}}},
      {"a header cell missing", "x,NA,\"NA\"\n1,2,3\n", {"x", "NA", "NA"}, {{"1", "2", "3"}}},
      // A quote or comma with a combining acute accent is one ordinary character.
      {"quote with a combining mark", "h\n\"\xCC\x81x,y\n", {"h"}, {{"\"\xCC\x81x", "y"}}},
      {"comma with a combining mark", "h\na,\xCC\x81" "b\n", {"h"}, {{"a,\xCC\x81" "b"}}},
      {"closing quote with a mark stays inside", "h\n\"a\"\xCC\x81,b\"\n", {"h"}, {{"a\"\xCC\x81,b"}}},
      // The quote after a closing one carries a mark, so quotes end there and the
      // last quote opens them again, up to the end of the text.
      {"quoted quote then a marked quote", "h\n\"a\"\"\xCC\x81\"\n", {"h"}, {{"a\"\xCC\x81\n"}}},
      {"comma after a prepended mark", "h\n\xD8\x80,x\n", {"h"}, {{"\xD8\x80,x"}}},
      {"non-ASCII text around separators", "名,值\n北京,\"中文\"\n", {"名", "值"}, {{"北京", "中文"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto t = CSVTable::parse(c.text);
    EXPECT_EQ(t.header(), c.header);
    EXPECT_EQ(rows(t), c.rows);
  }
}

// The reader's rules written out over grapheme clusters, one character at a
// time, as the reference for the byte scan.
std::pair<std::vector<std::string>, std::vector<Cells>> byCharacters(std::string_view text) {
  // Clusters settle what the byte scan must look up: CR LF arrives as one cluster, and a quote or
  // comma joined to a mark is a cluster unequal to the plain character, so it falls through to
  // ordinary text.
  const auto chars = toolkit::graphemeClusters(text);
  std::vector<Cells> all;
  Cells row;
  std::string field;
  bool inQuotes = false, quoted = false, firstQuoted = false;
  // Ends the current field. The NA test needs the quoted flag, so the flags are reset last.
  const auto finish = [&] {
    // True just for the first cell of the first line; the blank-header rule below needs to know
    // whether that cell had quotes.
    if (all.empty() && row.empty()) firstQuoted = quoted;
    row.push_back(!quoted && field == "NA" ? std::nullopt : std::optional<std::string>(field));
    field.clear();
    inQuotes = quoted = false;
  };
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const auto c = chars[i];
    if (inQuotes) {
      if (c != "\"") {
        field += c;
        continue;
      }
      // A quote that ends the text closes the field; there is no next character to look at.
      if (i + 1 == chars.size()) {
        inQuotes = false;
        break;
      }
      // Two quotes inside quotes stand for one, and the second is skipped here so that it does not
      // close the field.
      if (chars[i + 1] == "\"") {
        field += '"';
        ++i;
        continue;
      }
      // quoted stays true after the closing quote, so text that follows joins the same field and
      // the field still counts as quoted.
      inQuotes = false;
      continue;  // the next character is handled outside quotes
    }
    if (c == "\"") {
      inQuotes = quoted = true;
    } else if (c == ",") {
      finish();
    } else if (c == "\n" || c == "\r\n") {
      finish();
      all.push_back(row);
      row.clear();
    } else if (c != "\r") {
      field += c;
    }
  }
  // Keeps a last line that has no line break. After a final line break both are empty, so no extra
  // row appears.
  if (!field.empty() || !row.empty()) {
    finish();
    all.push_back(row);
  }
  if (all.empty()) return {};
  std::vector<std::string> header;
  // A first line with one empty, unquoted cell names no column; a first line of just two quotes
  // names one column with an empty name.
  const bool blank = all[0].size() == 1 && all[0][0] == "" && !firstQuoted;
  if (!blank)
    for (const auto& c : all[0]) header.push_back(c.value_or("NA"));
  all.erase(all.begin());
  return {header, all};
}

TEST(CSVTableTest, TheByteScanAgreesWithTheCharacterRules) {
  // Besides the separators the pieces hold a character for each joining case: a combining accent,
  // a prepended mark, a zero-width joiner and a spacing vowel sign. Random order puts them before
  // and after quotes, commas and line breaks.
  const std::vector<std::string> pieces = {"a", "NA", ",", "\"", "\n", "\r", "\r\n", "\xCC\x81", "\xD8\x80",
                                           "\xE2\x80\x8D", "中", " ", "\xE0\xA4\xBE"};
  std::mt19937 rng(42);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1), length(0, 24);
  // Stops at the first text on which the two readers differ and prints it, so the case can be
  // added to the table above.
  for (int n = 0; n < 20000; ++n) {
    std::string text;
    for (std::size_t k = length(rng); k > 0; --k) text += pieces[pick(rng)];
    const auto t = CSVTable::parse(text);
    const auto [header, expected] = byCharacters(text);
    ASSERT_EQ(t.header(), header) << ::testing::PrintToString(text);
    ASSERT_EQ(rows(t), expected) << ::testing::PrintToString(text);
  }
}

// The name \"a\" occurs twice, and the first column wins: row 0 gives 1, not 3. A missing cell, an
// unknown column and a short row all give nothing, so a caller cannot tell them apart here. Names
// are compared with their case.
TEST(CSVTableTest, CellsAreFoundByTheFirstColumnOfTheirName) {
  const auto t = CSVTable::parse("a,b,a\n1,NA,3\n4\n");
  EXPECT_EQ(t.cell(0, "a"), "1");
  EXPECT_EQ(t.cell(0, "b"), std::nullopt);
  EXPECT_EQ(t.cell(0, "c"), std::nullopt);
  EXPECT_EQ(t.cell(1, "b"), std::nullopt);  // beyond the short row
  EXPECT_EQ(t.cell(1, "a"), "4");
  EXPECT_EQ(t.cell(0, "A"), std::nullopt);
}

TEST(CSVTableTest, FilesAreReadWholeAsUTF8) {
  TempDir dir;
  // The literal is split because the letters a and b are hex digits and would otherwise be read as
  // part of the \\xBF escape. If the mark were kept, the first column would not be called \"a\".
  data::testing::writeFile(dir / "bom.csv", "\xEF\xBB\xBF" "a,b\n1,2\n");
  const CSVTable bom(dir / "bom.csv");
  EXPECT_EQ(bom.header(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(rows(bom), (std::vector<Cells>{{"1", "2"}}));

  data::testing::writeFile(dir / "latin.csv", "name\nM\xFCnchen\n");
  fs::create_directory(dir / "folder.csv");
  // Three different causes, a byte that is not valid UTF-8, no such file and a folder, must end in
  // the same message with the file's name in it.
  for (const char* name : {"latin.csv", "missing.csv", "folder.csv"}) {
    SCOPED_TRACE(name);
    try {
      CSVTable t(dir / name);
      ADD_FAILURE() << "read";
    } catch (const data::DataError& e) {
      EXPECT_EQ(e.message(), data::DataError::cannotRead(name).message());
      EXPECT_NE(e.message().render(Language::en()).find(name), std::string::npos);
      EXPECT_NE(e.message().render(Language::zh()), e.message().render(Language::en()));
    }
  }
}

// A run's table padded with NUL bytes (sparse, so no disk is spent) is
// refused at its first NUL, named by its line as the table import names it,
// and one beyond the cap is refused before a byte is read.
TEST(CSVTableTest, ANulPaddedOrOversizedTableIsRefusedAtOnce) {
  TempDir dir;
  std::string text = "bin,n\n";
  for (int i = 1; i <= 40; ++i) text += std::to_string(i) + "," + std::to_string(i * i) + "\n";
  struct Case {
    const char* name;
    std::uintmax_t size;
    std::string en;
    std::string zh;
  };
  // The first size is exactly the cap, so it passes the size check and is refused for its NUL
  // byte; the second is one byte over and is refused for its size.
  const std::vector<Case> cases = {
      {"bins.csv", std::uintmax_t{1} << 30,
       "Line 42 of “bins.csv” holds a NUL byte (a character with code 0), which would cut off the rest of that line. "
       "Remove it, or save the table again as plain text, and try again.",
       "“bins.csv”的第 42 行含有 NUL 字节"},
      {"huge.csv", (std::uintmax_t{1} << 30) + 1, "“huge.csv” cannot be read: it is larger than 1024 MB.", "1024 MB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    data::testing::writeFile(dir / c.name, text);
    // Growing a file this way fills the new part with zero bytes.
    fs::resize_file(dir / c.name, c.size);
    try {
      CSVTable t(dir / c.name);
      ADD_FAILURE() << t.rowCount() << " rows read";
    } catch (const data::DataError& e) {
      EXPECT_EQ(e.message().render(Language::en()), c.en);
      EXPECT_NE(e.message().render(Language::zh()).find(c.zh), std::string::npos) << e.message().render(Language::zh());
    }
  }
  // Without the padding, the same table reads as its 40 rows.
  fs::resize_file(dir / "bins.csv", text.size());
  EXPECT_EQ(CSVTable(dir / "bins.csv").rowCount(), 40u);
}

TEST(CSVTableTest, NumbersUseRsSpellingsAndCSyntaxOverTheWholeText) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::optional<std::string> text;
    std::optional<double> value;  // NaN compared as NaN
  };
  // A text counts only if strtod uses all of it: \"1e\" stops after the 1 and \"1,5\" at the
  // comma, so both give nothing. 0x1p-2 is 1 * 2^-2 = 0.25. An overflow such as 1e999 is kept as
  // infinity, not refused.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt}, {"", std::nullopt},      {"1.5", 1.5},         {"-2e3", -2000},
      {"+.5", 0.5},                 {"0x1p-2", 0.25},        {"inf", inf},         {"-Infinity", -inf},
      {"Inf", inf},                 {"-Inf", -inf},          {"1e999", inf},       {"1 ", std::nullopt},
      {" 1", std::nullopt},         {"\t1", std::nullopt},   {"1,5", std::nullopt}, {"NA", std::nullopt},
      {"abc", std::nullopt},        {"1e", std::nullopt},    {"0.1", 0.1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.value_or("(absent)"));
    const CSVTable::Cell cell = c.text ? CSVTable::Cell(*c.text) : std::nullopt;
    EXPECT_EQ(CSVTable::number(cell), c.value);
  }
  // NaN is unequal to itself, so these cannot stand in the table above. \"NaN\" is matched by
  // number() itself, the other two spellings by strtod.
  for (const char* nan : {"NaN", "nan", "NAN"}) {
    const auto v = CSVTable::number(std::string_view(nan));
    ASSERT_TRUE(v) << nan;
    EXPECT_TRUE(std::isnan(*v));
  }
  // The text \"NA\" is not missing here: the parser has already turned an unquoted NA into an
  // absent cell, so one that arrives as text was quoted in the file.
  EXPECT_TRUE(CSVTable::isNA(std::nullopt));
  EXPECT_TRUE(CSVTable::isNA(std::string_view("")));
  EXPECT_FALSE(CSVTable::isNA(std::string_view("NA")));
}

TEST(CSVTableTest, ALayerGivesItsFieldsAndDisplayTexts) {
  TempDir dir;
  const auto nc = data::DataSource::loadVector(data::testing::fixture("nc.gpkg"));
  const CSVTable t(*nc);
  const auto data = nc->vector();
  // Checked with ASSERT because the loops below index both sides by the same numbers.
  ASSERT_EQ(t.header().size(), data->fields().size());
  for (std::size_t k = 0; k < t.header().size(); ++k) EXPECT_EQ(t.header()[k], data->fields()[k].name);
  ASSERT_EQ(t.rowCount(), 100u);
  for (std::size_t r = 0; r < t.rowCount(); ++r) {
    for (std::size_t k = 0; k < t.header().size(); ++k) {
      const auto text = data->text(r, k);
      const auto cell = t.row(r)[k];
      // Unlike a parsed file, where an empty field stays an empty text, a table made from a layer
      // turns an empty display text into a missing cell.
      if (text.empty()) {
        EXPECT_FALSE(cell);
      } else {
        EXPECT_EQ(cell, text);
      }
    }
  }
  EXPECT_EQ(t.cell(0, "NAME"), "Ashe");
  EXPECT_EQ(t.cell(0, "BIR74"), "1091");  // whole numbers without ".0"
  EXPECT_EQ(t.cell(0, "AREA"), "0.114");  // reals shortest

  // A raster gives an empty table.
  const fs::path tif = dir / "r.tif";
  GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), tif.c_str(), 2, 2, 1, GDT_Float32, nullptr);
  double gt[6] = {0, 1, 0, 2, 0, -1};
  GDALSetGeoTransform(ds, gt);
  // Closing the dataset writes out what GDAL still holds, so it must come before the file is
  // loaded.
  GDALClose(ds);
  const auto raster = data::DataSource::loadRaster(tif, std::nullopt, "YlGnBu");
  // The constructor returns early for a layer without vector data and leaves the row starts empty;
  // rowCount() has to give 0 for that too, instead of subtracting 2 from 0.
  const CSVTable empty(*raster);
  EXPECT_TRUE(empty.header().empty());
  EXPECT_EQ(empty.rowCount(), 0u);
}

}  // namespace
}  // namespace kestrow::run
