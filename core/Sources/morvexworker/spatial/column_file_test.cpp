/*
 * Checks the column-file reader against files built byte by byte and written to the temporary
 * directory. The builder notes the offset of each count it writes, so that one valid three-column
 * file can be damaged at each of those places in turn. The fixture writes each variant under a
 * fresh name, expects the exact error text in both languages and deletes the files afterwards.
 */
#include "spatial/column_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <climits>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "core/error_testing.h"
#include "core/morvex.h"

namespace morvex::io {
namespace {

// Builds column-file bytes and remembers where every count or length sits.
struct Mcol {
  std::string bytes;
  // Byte offsets, not the counts themselves; a test patches four bytes at each one.
  std::vector<size_t> counts;

  Mcol& raw(const std::string& s) {
    bytes += s;
    return *this;
  }
  // Leaves no entry in counts, so kinds and codes written this way are not altered by the
  // off-by-one test.
  Mcol& i32(int32_t v) {
    char b[4];
    std::memcpy(b, &v, 4);
    bytes.append(b, 4);
    return *this;
  }
  Mcol& count(int32_t v) {
    counts.push_back(bytes.size());
    return i32(v);
  }
  Mcol& f64(double v) {
    char b[8];
    std::memcpy(b, &v, 8);
    bytes.append(b, 8);
    return *this;
  }
  // The length is in bytes, not characters: the two-character label 城市 takes 6 in UTF-8.
  Mcol& text(const std::string& s) {
    count(static_cast<int32_t>(s.size()));
    return raw(s);
  }
  // Fills 20 bytes, with the column count at offset 12 and the row count at offset 16.
  Mcol& header(int32_t ncol, int32_t nrow) { return raw("MORVXCOL").i32(1).count(ncol).count(nrow); }
};

class ColumnFile : public ::testing::Test {
 protected:
  std::string write(const std::string& bytes) {
    // The process id keeps test processes running side by side apart, and the counter separates
    // the files of one test.
    const std::string path = ::testing::TempDir() + "mcol_" + std::to_string(::getpid()) + "_" +
                             std::to_string(files_++) + ".mcol";
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    paths_.push_back(path);
    return path;
  }
  void TearDown() override {
    for (const std::string& p : paths_) ::unlink(p.c_str());
  }
  ::testing::AssertionResult invalid(const std::string& bytes) {
    const std::string path = write(bytes);
    return testing::raises([&] { read_column_file(path, "t"); }, 2,
                           "'" + path + "' is not a valid .mcol file.",
                           "“" + path + "”不是有效的 .mcol 文件。");
  }

 private:
  int files_ = 0;
  std::vector<std::string> paths_;
};

// A NaN with a payload. It compares unequal even to itself, so the round trip has to be checked on
// its bits.
const double kNA = std::bit_cast<double>(uint64_t{0x7FF00000000007A2});

// One column of each kind, with INT_MIN among the integers and the codes, and an empty last level,
// so that a zero length is covered as well.
Mcol three_columns() {
  Mcol m;
  m.header(3, 3);
  m.text("height").i32(0).f64(1.5).f64(kNA).f64(-std::numeric_limits<double>::infinity());
  m.text("count").i32(1).i32(1).i32(INT_MIN).i32(7);
  m.text("land use").i32(3).count(3).text("forest").text("城市").text("");
  m.i32(3).i32(INT_MIN).i32(1);
  return m;
}

TEST_F(ColumnFile, ValidFileRoundTrips) {
  const std::string path = write(three_columns().bytes);
  const LoadedTable table = read_column_file(path, "samples");
  const morvex_table& v = table.view();
  EXPECT_STREQ(v.name, "samples");
  ASSERT_EQ(v.ncol, 3);
  EXPECT_EQ(v.nrow, 3);
  EXPECT_STREQ(v.cols[0].name, "height");
  EXPECT_EQ(v.cols[0].type, MORVEX_COL_DOUBLE);
  EXPECT_EQ(v.cols[0].values[0], 1.5);
  EXPECT_EQ(std::bit_cast<uint64_t>(v.cols[0].values[1]), uint64_t{0x7FF00000000007A2});
  EXPECT_EQ(v.cols[0].values[2], -std::numeric_limits<double>::infinity());
  EXPECT_STREQ(v.cols[1].name, "count");
  EXPECT_EQ(v.cols[1].type, MORVEX_COL_INTEGER);
  EXPECT_EQ(std::vector<int32_t>(v.cols[1].ints, v.cols[1].ints + 3),
            (std::vector<int32_t>{1, INT_MIN, 7}));
  EXPECT_STREQ(v.cols[2].name, "land use");
  EXPECT_EQ(v.cols[2].type, MORVEX_COL_CATEGORICAL);
  ASSERT_EQ(v.cols[2].nlabels, 3);
  EXPECT_STREQ(v.cols[2].labels[0], "forest");
  EXPECT_STREQ(v.cols[2].labels[1], "城市");
  EXPECT_STREQ(v.cols[2].labels[2], "");
  EXPECT_EQ(std::vector<int32_t>(v.cols[2].ints, v.cols[2].ints + 3),
            (std::vector<int32_t>{3, INT_MIN, 1}));
}

TEST_F(ColumnFile, EveryLayoutCheckFailsOneByteShortAndOneByteLong) {
  const Mcol good = three_columns();
  for (size_t size = 0; size < good.bytes.size(); ++size) {
    EXPECT_TRUE(invalid(good.bytes.substr(0, size))) << "cut to " << size << " bytes";
  }
  EXPECT_TRUE(invalid(good.bytes + '\0'));
  // Every count and length one too large and one too small.
  for (size_t at : good.counts) {
    for (int32_t delta : {1, -1}) {
      std::string bytes = good.bytes;
      int32_t v;
      std::memcpy(&v, bytes.data() + at, 4);
      // A count that is too small must fail as well. With 2 rows instead of 3, the reader takes
      // the third double, minus infinity, for the next column: its low four bytes are an empty
      // name and its high four bytes a negative kind, which is refused. With 2 columns instead of
      // 3, the last block is left over.
      v += delta;
      std::memcpy(bytes.data() + at, &v, 4);
      EXPECT_TRUE(invalid(bytes)) << "count at byte " << at << " changed by " << delta;
    }
  }
}

TEST_F(ColumnFile, HeaderAndKindDefects) {
  EXPECT_TRUE(invalid(Mcol().raw("MORVXCOX").i32(1).i32(0).i32(0).bytes));
  EXPECT_TRUE(invalid(Mcol().raw("MORVXCOL").i32(2).i32(0).i32(0).bytes));
  EXPECT_TRUE(invalid(Mcol().raw("MORVXCOL").i32(0).i32(0).i32(0).bytes));
  EXPECT_TRUE(invalid(Mcol().header(-1, 0).bytes));
  EXPECT_TRUE(invalid(Mcol().header(0, -1).bytes));
  // Three columns need at least 24 bytes after the header.
  EXPECT_TRUE(invalid(Mcol().header(3, 0).text("a").i32(0).text("b").i32(0).raw("xyz").bytes));
  // The rest of the file would be a complete integer column of one row, so the kind alone causes
  // the failure.
  for (int32_t kind : {2, 4, -1}) {
    EXPECT_TRUE(invalid(Mcol().header(1, 1).text("a").i32(kind).i32(1).bytes)) << kind;
  }
  // A level count above a quarter of the bytes left fails before any level.
  EXPECT_TRUE(invalid(Mcol().header(1, 0).text("a").i32(3).i32(3).text("x").i32(0).bytes));
  EXPECT_TRUE(invalid(Mcol().header(1, 0).text("a").i32(3).i32(-1).bytes));
  // Four bytes for each of 0x40000000 levels make 2 to the power 32, which would wrap to 0 in 32
  // bits; the reader must multiply in 64.
  EXPECT_TRUE(invalid(Mcol().header(1, 0).text("a").i32(3).i32(0x40000000).bytes));
  EXPECT_TRUE(invalid(Mcol().header(1, 0x7FFFFFFF).text("a").i32(0).bytes));
}

TEST_F(ColumnFile, EmptyShapes) {
  const LoadedTable none = read_column_file(write(Mcol().header(0, 0).bytes), "none");
  EXPECT_EQ(none.view().ncol, 0);
  EXPECT_EQ(none.view().nrow, 0);
  // A row count without columns is accepted, but there is no column to carry the rows, so the
  // table reports 0.
  const LoadedTable rows = read_column_file(write(Mcol().header(0, 5).bytes), "rows");
  EXPECT_EQ(rows.view().ncol, 0);
  EXPECT_EQ(rows.view().nrow, 0);
  // Levels are kept even when no row uses them, and an empty column name is allowed.
  const LoadedTable levels = read_column_file(
      write(Mcol().header(2, 0).text("").i32(3).i32(2).text("a").text("b").text("x").i32(0).bytes),
      "levels");
  ASSERT_EQ(levels.view().ncol, 2);
  EXPECT_EQ(levels.view().nrow, 0);
  EXPECT_EQ(levels.view().cols[0].nlabels, 2);
  EXPECT_EQ(levels.view().cols[0].n, 0);
  EXPECT_STREQ(levels.view().cols[0].name, "");
  EXPECT_EQ(levels.view().cols[1].type, MORVEX_COL_DOUBLE);
}

// Here the error is about opening the file, not about its layout, though the code is 2 in both
// cases.
TEST_F(ColumnFile, MissingFile) {
  const std::string path = ::testing::TempDir() + "no_such_file.mcol";
  EXPECT_TRUE(testing::raises([&] { read_column_file(path, "t"); }, 2,
                              "Cannot open file '" + path + "'.", "无法打开文件“" + path + "”。"));
}

}  // namespace
}  // namespace morvex::io
