/*
 * Checks the archives ZipWriter builds by handing them to Python's zipfile and zlib, so an
 * independent reader judges the bytes. The archives pass through a temporary folder: finished()
 * gives the bytes, pythonListing() has Python read the file back, and the test compares the
 * printed text. Tests that expect exact stamps set the process's time zone first, because
 * ZipWriter::dos() works in local time. The 4 GiB limit is tested through fits() with made-up
 * sizes, so no archive of that size is built.
 */
#include "report/zip_writer.h"

#include <ctime>
#include <random>

#include <gtest/gtest.h>

#include "report/testing_report.h"

namespace kestrow::report {
namespace {

using namespace testing;

// timegm reads the fields as UTC whatever TZ says, so a test's moment stays the same while
// TimeZone changes how it is shown. std::tm counts years from 1900 and months from 0.
ReportDate utc(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return std::chrono::system_clock::from_time_t(timegm(&tm));
}

// The process's time zone for one test: XST-8 is eight hours east of UTC.
class TimeZone {
 public:
  // The old value is copied before setenv, which may invalidate the pointer getenv returned. tzset
  // makes the C library take up the new zone.
  explicit TimeZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  // The environment belongs to the whole process, so without this the zone would leak into the
  // tests that run later.
  ~TimeZone() {
    if (old_.empty()) unsetenv("TZ"); else setenv("TZ", old_.c_str(), 1);
    tzset();
  }

 private:
  std::string old_;
};

// The standard fixes mt19937's output for a given seed, so a failure repeats with the same bytes.
std::string seeded(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

// Python's zipfile reads the archive: per entry its name, flag bits, date,
// size, CRC and whether its content has the CRC; then testzip().
std::string pythonListing(const fs::path& archive) {
  // The script stands inside the shell's double quotes, so its Python strings use single quotes
  // only. z.read raises an error on a wrong CRC, which then shows as a non-zero exit status.
  auto r = run("python3 -c \"import sys, zipfile, zlib\n"
               "z = zipfile.ZipFile(sys.argv[1])\n"
               "for i in z.infolist():\n"
               "    d = z.read(i)\n"
               "    print(i.filename, hex(i.flag_bits), i.date_time, i.compress_type, i.file_size, hex(i.CRC), zlib.crc32(d) == i.CRC)\n"
               "print('testzip', z.testzip())\" " + quoted(archive));
  EXPECT_EQ(r.status, 0) << r.output;
  return r.output;
}

TEST(ZipWriterTest, ArchivesOfNoneOneAndThreeEntriesReadBackInPython) {
  TimeZone zone("XST-8");
  TempFolder tmp;
  const ReportDate when = utc(2026, 12, 14, 21, 21, 30);  // 05:21:30 in XST-8

  ZipWriter empty;
  // An archive without entries is the end record alone: 4 + 4 * 2 + 2 * 4 + 2 = 22 bytes.
  const auto expectedEmpty = run("python3 -c \"import struct, sys; sys.stdout.buffer.write(struct.pack('<IHHHHIIH', 0x06054B50, 0, 0, 0, 0, 0, 0, 0))\"");
  EXPECT_EQ(empty.finished(), expectedEmpty.output);
  EXPECT_EQ(empty.finished().size(), 22u);
  EXPECT_EQ(pythonListing(tmp.write("empty.zip", empty.finished())), "testzip None\n");

  ZipWriter one;
  one.add("图表.png", "PNG", when);
  EXPECT_EQ(pythonListing(tmp.write("one.zip", one.finished())),
            "图表.png 0x800 (2026, 12, 15, 5, 21, 30) 0 3 0x" + [] {
              // Python's hex() prints no leading zeros, hence %x and not %08x.
              char b[16];
              std::snprintf(b, sizeof b, "%x", ZipWriter::crc32("PNG"));
              return std::string(b);
            }() + " True\ntestzip None\n");

  ZipWriter three;
  const std::string megabyte = seeded(1 << 20, 20261226);
  three.add("图表.png", "PNG", when);
  three.add("empty", "", when);
  three.add("data/seeded.bin", megabyte, when);
  const auto listing = pythonListing(tmp.write("three.zip", three.finished()));
  EXPECT_NE(listing.find("empty 0x800 (2026, 12, 15, 5, 21, 30) 0 0 0x0 True\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find("data/seeded.bin 0x800 (2026, 12, 15, 5, 21, 30) 0 1048576 "), std::string::npos) << listing;
  EXPECT_EQ(listing.substr(listing.size() - 13), "testzip None\n");
  EXPECT_EQ(three.count(), 3u);
  // Stored: the archive is the contents plus 76 bytes and twice the name per
  // entry, plus the end record.
  EXPECT_EQ(three.finished().size(), 3 + 0 + megabyte.size() + 3 * 76 + 2 * (10 + 5 + 15) + 22);
  EXPECT_EQ(three.finished(), three.finished());
}

TEST(ZipWriterTest, DosStampsInLocalTime) {
  TimeZone zone("XST-8");
  struct Row {
    ReportDate date;
    std::uint16_t time, day;
  };
  // The first row is 05:21:30 on 15 December local time: 5 * 2048 + 21 * 32 + 30 / 2 = 10927, and
  // (2026 - 1980) * 512 + 12 * 32 + 15 = 23951. For 1975 only the year is raised; month, day and
  // time stay.
  const Row rows[] = {
      {utc(2026, 12, 14, 21, 21, 30), 10927, 23951},
      {utc(2026, 12, 14, 21, 21, 31), 10927, 23951},  // an odd second loses its last second
      {utc(1975, 6, 1, 12, 0, 0), 20 * 2048, 0 * 512 + 6 * 32 + 1},
      {utc(1980, 1, 1, 0, 0, 0), 8 * 2048, 1 * 32 + 1},
      {utc(2107, 12, 31, 10, 0, 0), 18 * 2048, 127 * 512 + 12 * 32 + 31},
      // Past 2107 the largest stamp, 2107-12-31 23:59:58.
      {utc(2108, 3, 1, 0, 0, 0), 23 * 2048 + 59 * 32 + 29, 127 * 512 + 12 * 32 + 31},
      {utc(2261, 1, 1, 0, 0, 0), 23 * 2048 + 59 * 32 + 29, 127 * 512 + 12 * 32 + 31},
  };
  for (const auto& row : rows) {
    const auto [time, day] = ZipWriter::dos(row.date);
    EXPECT_EQ(time, row.time);
    EXPECT_EQ(day, row.day);
  }
  // The same two limits once more through add(), to show that the stamps reach the entries.
  TempFolder tmp;
  ZipWriter z;
  z.add("1975", "", utc(1975, 6, 1, 12, 0, 0));
  z.add("2108", "", utc(2108, 3, 1, 0, 0, 0));
  const auto listing = pythonListing(tmp.write("dates.zip", z.finished()));
  EXPECT_NE(listing.find("1975 0x800 (1980, 6, 1, 20, 0, 0)"), std::string::npos) << listing;
  EXPECT_NE(listing.find("2108 0x800 (2107, 12, 31, 23, 59, 58)"), std::string::npos) << listing;
}

TEST(ZipWriterTest, CrcAgreesWithZlib) {
  EXPECT_EQ(ZipWriter::crc32("123456789"), 0xCBF43926u);
  EXPECT_EQ(ZipWriter::crc32(""), 0u);
  TempFolder tmp;
  const std::string data = seeded(4096, 7);
  const auto path = tmp.write("data.bin", data);
  auto r = run("python3 -c \"import sys, zlib\nd = open(sys.argv[1], 'rb').read()\n"
               "print(' '.join(str(zlib.crc32(d[:n])) for n in range(len(d) + 1)))\" " + quoted(path));
  ASSERT_EQ(r.status, 0) << r.output;
  std::string ours;
  // Compares the checksums of all 4,097 prefixes, the empty one included, so a fault that depends
  // on length cannot hide. The text is joined as Python's join prints it.
  for (std::size_t n = 0; n <= data.size(); ++n) ours += (n ? " " : "") + std::to_string(ZipWriter::crc32(std::string_view(data).substr(0, n)));
  EXPECT_EQ(r.output, ours + "\n");
}

TEST(ZipWriterTest, AtMostSixtyFiveThousandFiveHundredThirtyFiveEntries) {
  TempFolder tmp;
  ZipWriter z;
  const ReportDate when = utc(2026, 1, 2, 3, 4, 6);
  // 65,535 is the largest value of the 16-bit entry count, so this loop must succeed and the next
  // add must throw.
  for (int i = 0; i < 65535; ++i) z.add("e" + std::to_string(i), i % 1000 == 0 ? "x" : "", when);
  const std::string full = z.finished();
  EXPECT_THROW(z.add("one too many", "", when), ReportError);
  try {
    z.add("one too many", "", when);
  } catch (const ReportError& e) {
    EXPECT_EQ(e.message(), "The report is too large to pack.");
  }
  EXPECT_EQ(z.finished(), full);
  EXPECT_EQ(z.count(), 65535u);
  auto r = run("python3 -c \"import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\n"
               "n = z.namelist()\nprint(len(n), n[0], n[-1], z.testzip())\" " + quoted(tmp.write("many.zip", full)));
  EXPECT_EQ(r.output, "65535 e0 e65534 None\n");
}

TEST(ZipWriterTest, TheFourGibibyteLimitCountsHeadersNamesAndTheDirectory) {
  // After an entry of name n and data d the archive holds the local part,
  // 30 + n + d, the central part, 46 + n, and the 22-byte end record.
  const std::uint64_t limit = 0xFFFFFFFFull;
  // With empty name and directory the overhead is 30 + 46 + 22 = 98 bytes, so this archive has
  // limit - 1 bytes; one byte more reaches the limit and is refused.
  EXPECT_TRUE(ZipWriter::fits(0, 0, 0, limit - 99));
  EXPECT_FALSE(ZipWriter::fits(0, 0, 0, limit - 98));
  // The local part grows by 30 + 1 + 39 = 70 and the directory to 60 + 46 + 1 = 107; with the end
  // record that makes limit - 200 + 70 + 107 + 22 = limit - 1.
  EXPECT_TRUE(ZipWriter::fits(limit - 200, 60, 1, 39));
  EXPECT_FALSE(ZipWriter::fits(limit - 200, 60, 1, 40));
  // The sum, 4,300,000,118, would wrap to a small number in 32 bits and seem to fit.
  EXPECT_FALSE(ZipWriter::fits(3000000000ull, 0, 10, 1300000000ull));
  EXPECT_TRUE(ZipWriter::fits(0, 0, 65535, 0));
  EXPECT_FALSE(ZipWriter::fits(0, 0, 65536, 0));

  // A name one byte too long must leave the earlier entry as it was, and the longest allowed name
  // must still go in afterwards.
  ZipWriter z;
  z.add("a", "1", utc(2026, 1, 1, 0, 0, 0));
  const std::string before = z.finished();
  EXPECT_THROW(z.add(std::string(65536, 'n'), "", utc(2026, 1, 1, 0, 0, 0)), ReportError);
  EXPECT_EQ(z.finished(), before);
  EXPECT_EQ(z.count(), 1u);
  EXPECT_NO_THROW(z.add(std::string(65535, 'n'), "", utc(2026, 1, 1, 0, 0, 0)));
}

}  // namespace
}  // namespace kestrow::report
