/*
 * Builds a ZIP archive in memory, with entries stored uncompressed. Each added entry goes into two
 * growing buffers: its header and bytes into the local part, and a matching directory record,
 * which points back to that header, into the central part. Finishing joins the two and appends the
 * end record. The size check before each entry keeps the total below 4 GiB, so sizes and offsets
 * fit the 32-bit fields without ZIP64.
 */
#include "report/zip_writer.h"

#include <array>
#include <ctime>

#include "report/report.h"
#include "toolkit/localized_text.h"

namespace kestrow::report {
namespace {

constexpr std::uint64_t kLimit = 0xFFFFFFFFull;
constexpr std::size_t kMaxEntries = 65535;
constexpr std::size_t kLocalHeader = 30;
constexpr std::size_t kCentralHeader = 46;
constexpr std::size_t kEndRecord = 22;

// Writes the low 16 bits, least significant byte first, whatever the host's byte order; higher
// bits are dropped, so callers keep values in range.
void u16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

// Low half first: 0x04034B50 comes out as the bytes 50 4B 03 04.
void u32(std::string& out, std::uint32_t v) {
  u16(out, v & 0xFFFF);
  u16(out, v >> 16);
}

const std::array<std::uint32_t, 256>& crcTable() {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      // One step per bit of the index, using the reflected CRC-32 polynomial, so that crc32 can
      // take a whole byte per lookup.
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  return table;
}

}  // namespace

std::uint32_t ZipWriter::crc32(std::string_view data) {
  const auto& t = crcTable();
  std::uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : data) c = t[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

std::pair<std::uint16_t, std::uint16_t> ZipWriter::dos(ReportDate date) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(date);
  std::tm tm{};
  int year = 1980, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  // DOS stamps carry no time zone, so local time is used; if the conversion fails, the 1980-01-01
  // defaults stand.
  if (localtime_r(&seconds, &tm)) {
    year = tm.tm_year + 1900;
    month = tm.tm_mon + 1;
    day = tm.tm_mday;
    hour = tm.tm_hour;
    minute = tm.tm_min;
    second = tm.tm_sec;
  }
  // The year offset has seven bits, so 1980 + 127 = 2107 is the last year that fits.
  if (year > 2107) {
    year = 2107, month = 12, day = 31, hour = 23, minute = 59, second = 58;
  }
  const int offset = year < 1980 ? 0 : year - 1980;
  // Seconds are kept in steps of two: 12:30:59 gives 12 * 2048 + 30 * 32 + 29 = 25565.
  const auto time = static_cast<std::uint16_t>(hour * 2048 + minute * 32 + second / 2);
  const auto dateWord = static_cast<std::uint16_t>(offset * 512 + month * 32 + day);
  return {time, dateWord};
}

// Counts the name twice, since both the local and the central header carry it.
bool ZipWriter::fits(std::uint64_t localSize, std::uint64_t centralSize, std::uint64_t nameSize, std::uint64_t dataSize) {
  if (nameSize > 0xFFFF) return false;
  // Each step stays far below 2^64: the inputs are sizes of buffers in memory.
  const std::uint64_t total = localSize + kLocalHeader + nameSize + dataSize + centralSize + kCentralHeader + nameSize + kEndRecord;
  return total < kLimit;
}

void ZipWriter::add(std::string_view name, std::string_view data, ReportDate date) {
  // Checked before either buffer changes, so a refused entry leaves the archive as it was.
  if (count_ >= kMaxEntries || !fits(local_.size(), central_.size(), name.size(), data.size())) {
    throw ReportError(toolkit::L("report.zipwriter.the_report_is_too_large.57069d"));
  }
  const auto [time, day] = dos(date);
  const std::uint32_t crc = crc32(data);
  // Taken before the local header is appended, because the directory must point at that header's
  // first byte.
  const auto offset = static_cast<std::uint32_t>(local_.size());
  const auto size = static_cast<std::uint32_t>(data.size());
  const auto nameLength = static_cast<std::uint32_t>(name.size());

  local_.reserve(local_.size() + kLocalHeader + name.size() + data.size());
  u32(local_, 0x04034B50);
  u16(local_, 20);
  // Bit 11 declares the name to be UTF-8.
  u16(local_, 0x0800);
  // Method 0 means stored, which is why both size fields below hold the same value.
  u16(local_, 0);
  u16(local_, time);
  u16(local_, day);
  u32(local_, crc);
  u32(local_, size);
  u32(local_, size);
  u16(local_, nameLength);
  u16(local_, 0);
  local_.append(name);
  local_.append(data);

  u32(central_, 0x02014B50);
  u16(central_, 20);
  u16(central_, 20);
  u16(central_, 0x0800);
  u16(central_, 0);
  u16(central_, time);
  u16(central_, day);
  u32(central_, crc);
  u32(central_, size);
  u32(central_, size);
  u16(central_, nameLength);
  u16(central_, 0);
  u16(central_, 0);
  u16(central_, 0);
  u16(central_, 0);
  u32(central_, 0);
  u32(central_, offset);
  central_.append(name);
  ++count_;
}

// Changes no member, so more entries can be added afterwards; with none, the result is just the
// 22-byte end record.
std::string ZipWriter::finished() const {
  std::string out;
  out.reserve(local_.size() + central_.size() + kEndRecord);
  out += local_;
  out += central_;
  u32(out, 0x06054B50);
  u16(out, 0);
  u16(out, 0);
  u16(out, static_cast<std::uint32_t>(count_));
  u16(out, static_cast<std::uint32_t>(count_));
  u32(out, static_cast<std::uint32_t>(central_.size()));
  // The directory starts right after the local part, so that part's size is its offset.
  u32(out, static_cast<std::uint32_t>(local_.size()));
  u16(out, 0);
  return out;
}

}  // namespace kestrow::report
