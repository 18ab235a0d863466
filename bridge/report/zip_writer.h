#pragma once
// ZIP archives built in memory from stored (uncompressed) entries with UTF-8
// names: the package of both report formats.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace kestrow::report {

using ReportDate = std::chrono::system_clock::time_point;

class ZipWriter {
 public:
  // Appends one stored entry stamped with `date` in local time. Throws
  // ReportError "The report is too large to pack." when the archive would
  // pass what 32-bit offsets and 16-bit counts can describe, or when the name
  // has more than 65,535 bytes; the writer is then unchanged.
  void add(std::string_view name, std::string_view data, ReportDate date);

  // The complete archive; the writer is unchanged.
  std::string finished() const;

  std::size_t count() const { return count_; }

  static std::uint32_t crc32(std::string_view data);

  // DOS time and date words of `date` in the process's time zone. Years
  // before 1980 are written as 1980; after 2107 (the last the 7-bit year can
  // hold) the stamp is 2107-12-31 23:59:58, the largest DOS stamp.
  static std::pair<std::uint16_t, std::uint16_t> dos(ReportDate date);

  // Whether an entry fits: the whole archive (local part, central directory
  // and end record after the entry) stays below 2^32 - 1 bytes, so that every
  // size and offset written fits its 32-bit field.
  static bool fits(std::uint64_t localSize, std::uint64_t centralSize, std::uint64_t nameSize, std::uint64_t dataSize);

 private:
  std::string local_;
  std::string central_;
  std::size_t count_ = 0;
};

}  // namespace kestrow::report
