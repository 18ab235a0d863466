/*
 * Checks the CSV layer from both ends: parse_csv on texts in memory, read_file and read_csv_table
 * on files in a temporary folder, write_csv on hand-built records, then a round trip through both.
 * Error cases compare the code and both language texts through raises. The last test pins down how
 * a LoadedTable's records point into the columns it owns, which the other tests rely on when they
 * read cells through view().
 */
#include "core/csv.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "core/error_testing.h"
#include "core/input_checks.h"
#include "core/inputs.h"

#include "testing_deadline.h"
namespace morvex::io {
namespace {

using morvex::testing::raises;

// Rows as cell texts, a quoted cell marked by a leading '"' in the expectation.
std::vector<std::vector<std::string>> cells(const std::vector<CsvRow>& rows) {
  std::vector<std::vector<std::string>> out;
  for (const CsvRow& row : rows) {
    std::vector<std::string>& r = out.emplace_back();
    // The mark keeps a quoted empty cell, shown as a lone quote, apart from an unquoted one, shown
    // as an empty text.
    for (const CsvCell& c : row) r.push_back(c.quoted ? "\"" + c.text : c.text);
  }
  return out;
}

using Rows = std::vector<std::vector<std::string>>;

struct ParseCase {
  std::string text;
  Rows rows;
};

// One case mixes CR LF, CR, LF and no ending in the same text, since the splitter must accept each
// per row and not settle on one per file.
TEST(ParseCsv, Records) {
  const std::vector<ParseCase> cases = {
      {"", {}},
      {"\xEF\xBB\xBF", {}},
      {"\n\r\n\r", {}},
      {"\xEF\xBB\xBF" "a,b\n", {{"a", "b"}}},
      {"\xEF\xBB", {{"\xEF\xBB"}}},  // a partial byte-order mark is text
      {"a,b,", {{"a", "b", ""}}},
      {"a,b\r\nc,d\re,f\ng", {{"a", "b"}, {"c", "d"}, {"e", "f"}, {"g"}}},
      {"a\r\r\nb", {{"a"}, {"b"}}},
      {"\"x\"\"y\"", {{"\"x\"y"}}},
      {"\"\"\n", {{"\""}}},  // a quoted empty cell keeps its row
      {",\n", {{"", ""}}},
      {"\"a,b\r\nc\",d", {{"\"a,b\r\nc", "d"}}},
      {" \"q\",x\"y", {{" \"q\"", "x\"y"}}},  // a blank before the quote leaves the cell unquoted
      {"\"NA\",NA,", {{"\"NA", "NA", ""}}},
      {"\"end\"", {{"\"end"}}},
  };
  for (const ParseCase& c : cases) EXPECT_EQ(cells(parse_csv(c.text)), c.rows) << c.text;
}

TEST(ParseCsv, Errors) {
  struct ErrorCase {
    std::string text;
    int line;
    bool unterminated;
  };
  const std::vector<ErrorCase> cases = {
      {"\"abc", 1, true},
      {"a\nb\n\"c\nd", 4, true},        // the LF inside the quote counts a line
      {"a\n\n\"x\"y", 3, false},        // the dropped empty line still counts
      {"a\r\r\n\"x\" ,", 3, false},
      {"\"p\nq\"z", 2, false},
  };
  for (const ErrorCase& c : cases) {
    std::string l = std::to_string(c.line);
    if (c.unterminated) {
      EXPECT_TRUE(raises([&] { parse_csv(c.text); }, 2, "CSV: unterminated quote (line " + l + ").",
                         "CSV：引号未闭合（第 " + l + " 行）。"))
          << c.text;
    } else {
      EXPECT_TRUE(raises([&] { parse_csv(c.text); }, 2,
                         "CSV: text after a closing quote (line " + l + ").",
                         "CSV：闭合引号后还有内容（第 " + l + " 行）。"))
          << c.text;
    }
  }
}

class CsvFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so the string itself holds the folder's name afterwards.
    std::string tmpl = ::testing::TempDir() + "csv_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    // rmdir removes a folder only when it is empty, so the files go first. A name written twice is
    // listed twice, and the second remove fails without effect.
    for (const std::string& p : files_) std::remove(p.c_str());
    rmdir(dir_.c_str());
  }
  std::string write(const std::string& name, const std::string& content) {
    std::string path = dir_ + "/" + name;
    // Binary mode keeps the bytes as given; the stream closes at the end of the statement, so the
    // file is complete when the path is returned.
    std::ofstream(path, std::ios::binary) << content;
    files_.push_back(path);
    return path;
  }
  std::string dir_;
  std::vector<std::string> files_;
};

TEST_F(CsvFiles, ReadFile) {
  // The length is given because the text holds a zero byte, where construction from a plain
  // literal would stop: a, CR, LF, b, NUL and c make 6.
  std::string bytes("a\r\nb\0c", 6);
  std::string path = write("bytes.bin", bytes);
  EXPECT_EQ(read_file(path), bytes);
  EXPECT_EQ(read_file(write("empty.csv", "")), "");
  std::string missing = dir_ + "/missing.csv";
  EXPECT_TRUE(raises([&] { read_file(missing); }, 2, "Cannot open file '" + missing + "'.",
                     "无法打开文件“" + missing + "”。"));
  // A folder or a FIFO is no file to read.
  EXPECT_TRUE(raises([&] { read_file(dir_); }, 2, "Cannot open file '" + dir_ + "'.",
                     "无法打开文件“" + dir_ + "”。"));
  std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Listed by hand, since write did not create it, so that TearDown can remove it and then the
  // folder.
  files_.push_back(fifo);
  // Reading it would wait for a writer without end.
  const auto readPipe = [&] {
    kestrow::deadlines::withinDeadline("Reading a named pipe", [&] { return read_file(fifo); });
  };
  EXPECT_TRUE(raises(readPipe, 2, "Cannot open file '" + fifo + "'.",
                     "无法打开文件“" + fifo + "”。"));
}

// The record points into the table, so t has to outlive the reference.
const morvex_column& column(const LoadedTable& t, int i) { return t.view().cols[i]; }

// Each column of the file covers one rule for choosing the type or reading a missing cell, and one
// row ends with LF while the others end with CR LF.
TEST_F(CsvFiles, ColumnKinds) {
  std::string path = write("kinds.csv",
                           "\xEF\xBB\xBF" "x,n,cat,txt,word,qnum,cat2,\"mixed\"\r\n"
                           "1.5,3,10,NA,a,1,b,1\r\n"
                           ",NA,9,\"NA\",\"NA\",\"1\",a,\n"
                           "NA,-4,NA,,b,2,\"10\",x\r\n"
                           "-2e3,0,9,z,NA,3,a,2\r\n");
  CsvColumnKinds kinds;
  kinds.integer_columns = {"n"};
  kinds.categorical_columns = {"cat", "cat2", "n"};  // integer wins for n
  kinds.text_columns = {"txt"};
  LoadedTable t = read_csv_table(path, "sites", kinds);
  const morvex_table& v = t.view();
  EXPECT_STREQ(v.name, "sites");
  ASSERT_EQ(v.ncol, 8);
  EXPECT_EQ(v.nrow, 4);
  EXPECT_NO_THROW(validate_inputs(&v, 1));

  const morvex_column& x = column(t, 0);
  EXPECT_STREQ(x.name, "x");
  ASSERT_EQ(x.type, 0);
  EXPECT_EQ(x.values[0], 1.5);
  // Compared as bits, because a NaN never equals itself. The empty cell and the bare NA both have
  // to give the same missing value.
  EXPECT_EQ(std::bit_cast<uint64_t>(x.values[1]), UINT64_C(0x7FF00000000007A2));
  EXPECT_EQ(std::bit_cast<uint64_t>(x.values[2]), UINT64_C(0x7FF00000000007A2));
  EXPECT_EQ(x.values[3], -2000.0);

  const morvex_column& n = column(t, 1);
  ASSERT_EQ(n.type, 1);
  EXPECT_EQ(std::vector<int32_t>(n.ints, n.ints + 4), (std::vector<int32_t>{3, MORVEX_NA_INTEGER, -4, 0}));

  // Numeric texts sort as numbers, as R's factor over numeric levels does:
  // Rscript -e 'f <- factor(c("10","9",NA,"9"), levels = c("9","10")); as.integer(f)'
  // gives 2 1 NA 1.
  const morvex_column& cat = column(t, 2);
  ASSERT_EQ(cat.type, 3);
  ASSERT_EQ(cat.nlabels, 2);
  EXPECT_STREQ(cat.labels[0], "9");
  EXPECT_STREQ(cat.labels[1], "10");
  EXPECT_EQ(std::vector<int32_t>(cat.ints, cat.ints + 4), (std::vector<int32_t>{2, 1, MORVEX_NA_INTEGER, 1}));

  const morvex_column& txt = column(t, 3);
  ASSERT_EQ(txt.type, 4);
  EXPECT_EQ(txt.strings[0], nullptr);
  EXPECT_STREQ(txt.strings[1], "NA");  // quoted: a text, not a missing value
  EXPECT_EQ(txt.strings[2], nullptr);
  EXPECT_STREQ(txt.strings[3], "z");

  // Not numeric, so text; unquoted NA is missing, quoted NA is text.
  const morvex_column& word = column(t, 4);
  ASSERT_EQ(word.type, 4);
  EXPECT_STREQ(word.strings[0], "a");
  EXPECT_STREQ(word.strings[1], "NA");
  EXPECT_EQ(word.strings[3], nullptr);

  // One quoted number makes the whole column text.
  const morvex_column& qnum = column(t, 5);
  ASSERT_EQ(qnum.type, 4);
  EXPECT_STREQ(qnum.strings[1], "1");

  // A quoted "10" clears the numeric flag: levels sort by bytes.
  const morvex_column& cat2 = column(t, 6);
  ASSERT_EQ(cat2.type, 3);
  ASSERT_EQ(cat2.nlabels, 3);
  EXPECT_STREQ(cat2.labels[0], "10");
  EXPECT_STREQ(cat2.labels[1], "a");
  EXPECT_STREQ(cat2.labels[2], "b");
  // The cells are b, a, "10", a, and the levels "10", a, b, which gives 3, 2, 1, 2.
  EXPECT_EQ(std::vector<int32_t>(cat2.ints, cat2.ints + 4), (std::vector<int32_t>{3, 2, 1, 2}));

  const morvex_column& mixed = column(t, 7);
  EXPECT_STREQ(mixed.name, "mixed");
  // The cells 1, empty and 2 would pass as numbers; x alone makes the column text.
  EXPECT_EQ(mixed.type, 4);
}

// In the case -1, -10, 2 the byte order "-1", "-10", "2" is replaced by the order of the values,
// so -10 comes first and the codes are 2, 1, 3.
TEST_F(CsvFiles, CategoricalLevels) {
  struct LevelCase {
    std::string cells;  // one per line
    std::vector<std::string> levels;
    std::vector<int32_t> codes;
  };
  const int32_t NA = MORVEX_NA_INTEGER;
  const std::vector<LevelCase> cases = {
      // Equal values with different texts are two levels, kept in byte order.
      {"1\n1.0\n1\n", {"1", "1.0"}, {1, 2, 1}},
      {"1.0\n1\n0.5\n", {"0.5", "1", "1.0"}, {3, 2, 1}},
      {"-1\n-10\n2\n", {"-10", "-1", "2"}, {2, 1, 3}},
      // Bytes compare unsigned: a UTF-8 lead byte sorts after ASCII.
      {"\xC3\xA9\nz\nZ\n", {"Z", "z", "\xC3\xA9"}, {3, 2, 1}},
      {"ab\na\n\n", {"a", "ab"}, {2, 1}},  // the empty line is dropped, not a row
      {"NA\n\"\"\n", {""}, {NA, 1}},       // a quoted empty text is a level
      {"NaN\n2\n1\n", {"1", "2", "NaN"}, {3, 2, 1}},
  };
  for (const LevelCase& c : cases) {
    std::string path = write("levels.csv", "g\n" + c.cells);
    CsvColumnKinds kinds;
    kinds.categorical_columns = {"g"};
    LoadedTable t = read_csv_table(path, "t", kinds);
    const morvex_column& g = column(t, 0);
    ASSERT_EQ(g.type, 3);
    std::vector<std::string> levels(g.labels, g.labels + g.nlabels);
    EXPECT_EQ(levels, c.levels) << c.cells;
    EXPECT_EQ(std::vector<int32_t>(g.ints, g.ints + g.n), c.codes) << c.cells;
  }
}

// With no data rows each column still gets its type from the lists, and an unlisted one is numeric
// because no cell ever spoke against it.
TEST_F(CsvFiles, HeaderOnly) {
  std::string path = write("header.csv", "a,b,c,d\n");
  CsvColumnKinds kinds;
  kinds.integer_columns = {"b"};
  kinds.categorical_columns = {"c"};
  kinds.text_columns = {"d"};
  LoadedTable t = read_csv_table(path, "t", kinds);
  ASSERT_EQ(t.view().ncol, 4);
  EXPECT_EQ(t.view().nrow, 0);
  EXPECT_EQ(column(t, 0).type, 0);
  EXPECT_EQ(column(t, 1).type, 1);
  EXPECT_EQ(column(t, 2).type, 3);
  EXPECT_EQ(column(t, 2).nlabels, 0);
  EXPECT_EQ(column(t, 3).type, 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(column(t, i).n, 0);
  EXPECT_NO_THROW(validate_inputs(&t.view(), 1));
}

// The cases fix the order of the checks: quote errors during the scan, then a missing header,
// uneven rows, unknown names and last the conversion of cells. A file with two defects must report
// the one that comes first in that order.
TEST_F(CsvFiles, TableErrors) {
  struct TableError {
    std::string content;
    CsvColumnKinds kinds;
    std::string en;  // {p} stands for the path
    std::string zh;
  };
  auto with_path = [](std::string s, const std::string& path) {
    size_t at = s.find("{p}");
    // Conversion errors do not mention the path, so a text without the mark is returned unchanged.
    if (at != std::string::npos) s.replace(at, 3, path);
    return s;
  };
  // Data rows are counted without the header and empty lines, so the 3.5 that follows an empty
  // line is in data row 2. 2147483648 is one more than the largest int32_t.
  const std::vector<TableError> cases = {
      {"\xEF\xBB\xBF\r\n\n", {}, "CSV '{p}' has no header.", "CSV “{p}”没有表头。"},
      {"", {}, "CSV '{p}' has no header.", "CSV “{p}”没有表头。"},
      {"a,b\n1,2\n1,2,3\n", {}, "CSV '{p}': data row 2 has 3 cells, the header has 2.",
       "CSV “{p}”：第 2 行数据有 3 个单元格，表头有 2 个。"},
      // The ragged row is reported before the missing column.
      {"a,b\n1\n", {{"zz"}, {}, {}}, "CSV '{p}': data row 1 has 1 cells, the header has 2.",
       "CSV “{p}”：第 1 行数据有 1 个单元格，表头有 2 个。"},
      {"a,b\n1,2\n", {{}, {"b"}, {"B"}}, "CSV '{p}' has no column 'B'.",
       "CSV “{p}”中没有字段“B”。"},
      // Names are looked up before any column is built.
      {"a,b\nx,2\n", {{"a"}, {}, {"c"}}, "CSV '{p}' has no column 'c'.", "CSV “{p}”中没有字段“c”。"},
      {"a,b\n1,2\n\n3.5,4\n", {{"a"}, {}, {}}, "Column 'a', data row 2: not an integer.",
       "字段“a”第 2 行数据：不是整数。"},
      {"a\n1\n\"2\"\n", {{"a"}, {}, {}}, "Column 'a', data row 2: not an integer.",
       "字段“a”第 2 行数据：不是整数。"},
      {"a\n\"NA\"\n", {{"a"}, {}, {}}, "Column 'a', data row 1: not an integer.",
       "字段“a”第 1 行数据：不是整数。"},
      {"a\n2147483648\n", {{"a"}, {}, {}}, "Column 'a', data row 1: not an integer.",
       "字段“a”第 1 行数据：不是整数。"},
      // The whole file is read before any row is judged; the first ragged row counts.
      {"a,b\n1\n2,3\n\"x", {}, "CSV: unterminated quote (line 4).", "CSV：引号未闭合（第 4 行）。"},
      {"a,b\n1,2\n\n1\n1,2,3\n", {}, "CSV '{p}': data row 2 has 1 cells, the header has 2.",
       "CSV “{p}”：第 2 行数据有 1 个单元格，表头有 2 个。"},
      {"a\n\"x", {}, "CSV: unterminated quote (line 2).", "CSV：引号未闭合（第 2 行）。"},
      {"a\n\"x\n", {}, "CSV: unterminated quote (line 3).", "CSV：引号未闭合（第 3 行）。"},
  };
  for (const TableError& c : cases) {
    std::string path = write("bad.csv", c.content);
    EXPECT_TRUE(raises([&] { read_csv_table(path, "t", c.kinds); }, 2, with_path(c.en, path),
                       with_path(c.zh, path)))
        << c.content;
  }
  std::string missing = dir_ + "/none.csv";
  EXPECT_TRUE(raises([&] { read_csv_table(missing, "t", {}); }, 2, "Cannot open file '" + missing + "'.",
                     "无法打开文件“" + missing + "”。"));
}

TEST_F(CsvFiles, ColumnThatTurnsTextOnItsLastRowKeepsEveryText) {
  // Read as numbers until the last row, then as the texts written in the file.
  std::string content = "v,w\n";
  // The trailing zero shows where the text came from: a number printed again would lose it, giving
  // 0.5 for 0.50. Column w is quoted and so is text from its first row.
  for (int i = 0; i < 3000; ++i) content += std::to_string(i) + ".50,\"q\"\n";
  content += "n/a,\"q\"\n";
  LoadedTable t = read_csv_table(write("late.csv", content), "t", {});
  const morvex_column& v = column(t, 0);
  ASSERT_EQ(v.type, 4);
  ASSERT_EQ(v.n, 3001);
  EXPECT_STREQ(v.strings[0], "0.50");
  EXPECT_STREQ(v.strings[2999], "2999.50");
  EXPECT_STREQ(v.strings[3000], "n/a");
  EXPECT_EQ(column(t, 1).type, 4);
}

TEST_F(CsvFiles, IntegerColumnRange) {
  std::string path = write("ints.csv", "a\n2147483647\n-2147483647\n+5\n");
  CsvColumnKinds kinds;
  kinds.integer_columns = {"a"};
  // The sign in +5 is checked by the read alone, which would throw if the cell were refused.
  LoadedTable t = read_csv_table(path, "t", kinds);
  const morvex_column& a = column(t, 0);
  EXPECT_EQ(a.ints[0], 2147483647);
  EXPECT_EQ(a.ints[1], -2147483647);
}

TEST(WriteCsv, EveryTypeAndMissingForm) {
  const double na = morvex_na_real();
  const double nums[4] = {0.1, na, -1.0 / 0.0, 1e300};
  const int32_t ints[4] = {1, MORVEX_NA_INTEGER, -3, 0};
  const int32_t lgl[4] = {0, 1, MORVEX_NA_INTEGER, 5};
  const int32_t codes[4] = {2, 1, MORVEX_NA_INTEGER, 2};
  // The label NA must come out in quotes, while the missing code beside it is written bare.
  const char* labels[2] = {"NA", "say \"hi\""};
  const char* strs[4] = {"a,b", nullptr, "", "NA"};
  morvex_column cols[6] = {};
  // The fields are name, type, n, values, ints, strings, labels and nlabels; a type fills the
  // pointers it uses and leaves the others null.
  cols[0] = {"num", 0, 4, nums, nullptr, nullptr, nullptr, 0};
  cols[1] = {"int", 1, 4, nullptr, ints, nullptr, nullptr, 0};
  cols[2] = {"lgl", 2, 4, nullptr, lgl, nullptr, nullptr, 0};
  cols[3] = {"cat", 3, 4, nullptr, codes, nullptr, labels, 2};
  cols[4] = {"s\"q", 4, 4, nullptr, nullptr, strs, nullptr, 0};
  // No branch handles type 9, so the header gets its name and each row an empty last field.
  cols[5] = {"odd", 9, 4, nullptr, nullptr, nullptr, nullptr, 0};
  morvex_table t{"t", cols, 6, 4};
  // Number texts as R prints them: Rscript -e 'sprintf("%.17g", c(0.1, 1e300))'
  // gives "0.10000000000000001" and "1.0000000000000001e+300".
  EXPECT_EQ(write_csv(t),
            "\"num\",\"int\",\"lgl\",\"cat\",\"s\"\"q\",\"odd\"\n"
            "0.10000000000000001,1,FALSE,\"say \"\"hi\"\"\",\"a,b\",\n"
            "NA,NA,TRUE,\"NA\",NA,\n"
            "-Inf,-3,NA,NA,\"\",\n"
            "1.0000000000000001e+300,0,TRUE,\"say \"\"hi\"\"\",\"NA\",\n");

  morvex_table no_rows{"t", cols, 2, 0};
  EXPECT_EQ(write_csv(no_rows), "\"num\",\"int\"\n");
  morvex_table no_cols{"t", nullptr, 0, 3};
  // The header line and the three rows each give a bare LF.
  EXPECT_EQ(write_csv(no_cols), "\n\n\n\n");
}

TEST(WriteCsv, ShortOrUnlabelledColumnsWriteEmptyFields) {
  // Code 7 has no label, and num has one value in a table of two rows, so the second data line is
  // a comma between two empty fields.
  const int32_t codes[2] = {1, 7};
  const char* labels[1] = {"only"};
  const double nums[1] = {2.5};
  morvex_column cols[2] = {};
  cols[0] = {"cat", 3, 2, nullptr, codes, nullptr, labels, 1};
  cols[1] = {"num", 0, 1, nums, nullptr, nullptr, nullptr, 0};
  morvex_table t{"t", cols, 2, 2};
  EXPECT_EQ(write_csv(t), "\"cat\",\"num\"\n\"only\",2.5\n,\n");
}

TEST_F(CsvFiles, RoundTripKeepsTextNaApartFromMissing) {
  std::vector<Column> columns;
  columns.push_back(make_numeric_column("x", {1.25, morvex_na_real(), 1.0 / 3.0}));
  columns.push_back(make_integer_column("n", {7, MORVEX_NA_INTEGER, -1}));
  // Capital N sorts before b in bytes, so the reader rebuilds the levels in this order and the
  // codes come back unchanged; labels in another order would be renumbered.
  columns.push_back(make_categorical_column("g", {2, MORVEX_NA_INTEGER, 1}, {"NA", "b,\"c\""}));
  columns.push_back(make_string_column("s", {std::string("NA"), std::nullopt, std::string("line\nbreak")}));
  LoadedTable original("orig", std::move(columns));
  std::string path = write("round.csv", write_csv(original.view()));

  CsvColumnKinds kinds;
  // n and g have to be listed: unlisted, n would come back as doubles and g as text. x and s are
  // recognised by the guess, s because its cells are quoted.
  kinds.integer_columns = {"n"};
  kinds.categorical_columns = {"g"};
  LoadedTable back = read_csv_table(path, "back", kinds);
  // Comparing the two CSV texts covers each cell at once; the checks below look at the stored
  // values themselves.
  EXPECT_EQ(write_csv(back.view()), write_csv(original.view()));
  const morvex_column& x = column(back, 0);
  EXPECT_EQ(x.values[2], 1.0 / 3.0);  // 17 digits round-trip
  EXPECT_TRUE(morvex_is_na(x.values[1]));
  const morvex_column& s = column(back, 3);
  EXPECT_STREQ(s.strings[0], "NA");
  EXPECT_EQ(s.strings[1], nullptr);
  EXPECT_STREQ(s.strings[2], "line\nbreak");
  const morvex_column& g = column(back, 2);
  EXPECT_STREQ(g.labels[0], "NA");
  EXPECT_EQ(g.ints[1], MORVEX_NA_INTEGER);
}

// Addresses are compared here, not just contents: the records must point at the strings and arrays
// the table owns, with no second copy, and pointers a type does not use must be null.
TEST(LoadedTable, RecordsPointIntoOwnedColumns) {
  std::vector<Column> columns;
  columns.push_back(make_numeric_column("v", {1, 2}));
  columns.push_back(make_logical_column("l", {1, 0}));
  columns.push_back(make_categorical_column("c", {1, 2}, {"p", "q"}));
  columns.push_back(make_string_column("s", {std::string("x"), std::nullopt}));
  LoadedTable t("tab", std::move(columns));
  const morvex_table& v = t.view();
  EXPECT_EQ(v.name, t.name().c_str());
  EXPECT_EQ(v.ncol, 4);
  EXPECT_EQ(v.nrow, 2);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(v.cols[i].name, t.columns()[i].name.c_str());
    EXPECT_EQ(v.cols[i].n, 2);
  }
  EXPECT_EQ(v.cols[0].values, t.columns()[0].values.data());
  EXPECT_EQ(v.cols[0].ints, nullptr);
  // A logical column keeps its values in codes, so that is where ints points.
  EXPECT_EQ(v.cols[1].ints, t.columns()[1].codes.data());
  EXPECT_EQ(v.cols[1].values, nullptr);
  EXPECT_EQ(v.cols[2].nlabels, 2);
  EXPECT_EQ(v.cols[2].labels[1], t.columns()[2].labels[1].c_str());
  EXPECT_EQ(v.cols[2].strings, nullptr);
  EXPECT_EQ(v.cols[3].strings[0], t.columns()[3].strings[0]->c_str());
  EXPECT_EQ(v.cols[3].strings[1], nullptr);
  EXPECT_EQ(v.cols[3].labels, nullptr);
  EXPECT_EQ(v.cols[3].nlabels, 0);

  // The view is one element of the table array the method entry takes.
  EXPECT_NO_THROW(validate_inputs(&v, 1));
  Inputs inputs(&v, 1);
  EXPECT_EQ(as_numeric(get_field(inputs.table("tab"), "v"))[1], 2.0);

  // A table without columns has no length to take nrow from and must report 0.
  LoadedTable empty("none", {});
  EXPECT_EQ(empty.view().ncol, 0);
  EXPECT_EQ(empty.view().nrow, 0);
}

}  // namespace
}  // namespace morvex::io
