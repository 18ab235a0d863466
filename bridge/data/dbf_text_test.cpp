// The DBF text reader on hand-built images, and on truncated and mutated
// headers, where it must stay inside the file.

#include "data/dbf_text.h"

#include <random>

#include <gtest/gtest.h>

#include "data/testing_dbf.h"

namespace kestrow::data {
namespace {

using testing::DBFField;
using testing::DBFRecord;
using testing::dbfImage;

// Copies each view into an owned string, names first and then character cells, so the result can
// be compared after the reader is gone.
std::vector<std::string> cellTexts(const DBFText& t) {
  std::vector<std::string> out;
  for (auto c : t.cells()) out.emplace_back(c);
  return out;
}

// Overwrites bytes from `at` on in its own copy, so the caller's image stays as it was. The index
// is unchecked: `at` plus the number of bytes must not exceed the image's size.
std::string patched(std::string image, std::size_t at, std::initializer_list<unsigned char> bytes) {
  for (unsigned char b : bytes) image[at++] = static_cast<char>(b);
  return image;
}

TEST(DBFTextTest, EdgeCases) {
  const std::vector<DBFField> two{{"NAME", 'C', 4}, {"CODE", 'N', 3}};
  // Each record takes 8 bytes: the deletion flag, 4 for NAME and 3 for CODE.
  const std::string plain = dbfImage(two, {{{"ab", "1"}}, {{"cd", "2"}}});
  // The first character field starts after the deletion flag; the numeric field is stepped over.
  ASSERT_TRUE(DBFText::make(plain));
  // Cells keep their padding, so "ab" in a width of 4 reads "ab  ". CODE gives its name but no
  // values.
  EXPECT_EQ(cellTexts(*DBFText::make(plain)), (std::vector<std::string>{"NAME", "CODE", "ab  ", "cd  "}));

  std::string headerOnly = plain.substr(0, 32);
  std::string noTerminatorRoom = dbfImage({{"A", 'C', 3}, {"B", 'C', 3}}, {{{"x", "y"}}});
  // Room for two descriptors, the second begins with 0x0D.
  std::string secondEnds = patched(noTerminatorRoom, 64, {0x0D});

  struct Case {
    const char* name;
    std::string image;
    bool made;
    std::vector<std::string> cells;
  };
  // Offsets 8 and 10 hold the header and record lengths, low byte first: 0xFF, 0x7F announces
  // 32767 bytes. In the too-wide case, byte 16 of the second descriptor is the field's width: B
  // starts at 3, and 3 + 200 passes the record's 5 bytes, so its cell is skipped while its name
  // stays.
  const Case cases[] = {
      {"32 bytes", headerOnly, false, {}},
      {"header length 32", patched(plain, 8, {32, 0}), false, {}},
      {"record length 0", patched(plain, 10, {0, 0}), false, {}},
      {"header longer than the file", patched(plain, 8, {0xFF, 0x7F}), false, {}},
      {"0x0D ends the descriptors", secondEnds, true, {"A", "x  "}},
      {"300-byte character field", dbfImage({{"LONG", 'C', 0x2C, 0x01}}, {{{"v"}}}), true,
       {"LONG", "v" + std::string(299, ' ')}},
      {"numeric 10.2 is 10 wide", dbfImage({{"N", 'N', 10, 2}, {"S", 'C', 2}}, {{{"1.25", "ok"}}}), true,
       {"N", "S", "ok"}},
      {"short last record", dbfImage(two, {{{"ab", "1"}}, {{"cd", "2"}}}, 3), true, {"NAME", "CODE", "ab  ", "cd  "}},
      {"announced beyond the file", dbfImage(two, {{{"ab", "1"}}, {{"cd", "2"}}}).substr(0, plain.size() - 1), true,
       {"NAME", "CODE", "ab  "}},
      {"deleted records", dbfImage(two, {{{"ab", "1"}, true}, {{"cd", "2"}}}), true, {"NAME", "CODE", "cd  "}},
      {"no character fields", dbfImage({{"N", 'N', 5}}, {{{"1"}}}), true, {"N"}},
      {"field wider than the record", patched(dbfImage({{"A", 'C', 2}, {"B", 'C', 2}}, {{{"x", "y"}}}), 64 + 16, {200}),
       true, {"A", "B", "x "}},
      {"11-byte name without NUL", dbfImage({{"ELEVENCHARS", 'C', 1}}, {{{"z"}}}), true, {"ELEVENCHARS", "z"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The reader only views `c.image`, which the array keeps alive through the comparison.
    auto t = DBFText::make(c.image);
    ASSERT_EQ(t.has_value(), c.made);
    if (t) {
      EXPECT_EQ(cellTexts(*t), c.cells);
    }
  }
}

// Every cell must be a range inside the file (AddressSanitizer watches the
// reads; this checks the ranges as well).
void expectInside(const std::string& image) {
  // An image that is refused passes, since there are no ranges to check.
  auto t = DBFText::make(image);
  if (!t) return;
  const char* begin = image.data();
  const char* end = begin + image.size();
  std::size_t total = 0;
  t->forEachCell([&](std::string_view c) {
    EXPECT_TRUE(c.data() >= begin && c.data() + c.size() <= end);
    for (char ch : c) total += static_cast<unsigned char>(ch);
    // Returning true keeps the walk going; false would end it at this cell.
    return true;
  });
  EXPECT_GE(total, 0u);  // every byte of every cell was read
}

TEST(DBFTextTest, HostileHeadersNeverReadOutsideTheFile) {
  const std::string valid = dbfImage({{"NAME", 'C', 6}, {"CODE", 'N', 4}, {"NOTE", 'C', 12}},
                                     {{{"alpha", "1", "first"}}, {{"beta", "2", "second"}, true}, {{"gamma", "3", "third"}}});
  // Both ends count: 0 gives an empty file and `valid.size()` the whole one.
  for (std::size_t n = 0; n <= valid.size(); ++n) {
    std::string cut = valid.substr(0, n);
    expectInside(cut);
  }
  // The fixed seed repeats the same sequence on every run, so a failure can be reproduced.
  std::mt19937 gen(20240611);
  // 32 + 96 + 1 = 129, so edits fall on bytes 0 to 128 and leave the records alone.
  const std::size_t headerEnd = 32 + 32 * 3 + 1;
  std::uniform_int_distribution<std::size_t> position(0, headerEnd - 1);
  std::uniform_int_distribution<int> byte(0, 255), edits(1, 6);
  for (int i = 0; i < 10000; ++i) {
    // A fresh copy each round keeps edits from piling up.
    std::string m = valid;
    for (int e = edits(gen); e > 0; --e) m[position(gen)] = static_cast<char>(byte(gen));
    std::uniform_int_distribution<std::size_t> length(0, m.size());
    // Every third round is also cut, possibly to nothing; the length never exceeds the size, so no
    // bytes are added.
    if (i % 3 == 0) m.resize(length(gen));
    expectInside(m);
  }
}

}  // namespace
}  // namespace kestrow::data
