#pragma once
// Hand-built DBF images for the tests of the DBF reader and the cut repair.
// (Test support only: this header is not part of the library.)

#include <cstdint>
#include <string>
#include <vector>

namespace kestrow::data::testing {

struct DBFField {
  std::string name;  // up to 11 bytes
  char type = 'C';
  unsigned length = 10;   // low byte at 16
  unsigned decimals = 0;  // byte 17
};

struct DBFRecord {
  std::vector<std::string> cells;  // padded with blanks to their widths
  bool deleted = false;
};

// A dBASE III image: header, descriptors, 0x0D, records. Character widths are
// length + 256 × decimals; other fields are `length` wide.
inline std::string dbfImage(const std::vector<DBFField>& fields, const std::vector<DBFRecord>& records,
                            std::int64_t announcedCount = -1) {
  auto width = [](const DBFField& f) { return f.type == 'C' ? f.length + 256 * f.decimals : f.length; };
  unsigned recordLength = 1;
  for (const auto& f : fields) recordLength += width(f);
  const unsigned headerLength = 32 + 32 * static_cast<unsigned>(fields.size()) + 1;
  std::string out(32, '\0');
  out[0] = 0x03;
  const std::uint32_t count = announcedCount < 0 ? static_cast<std::uint32_t>(records.size())
                                                 : static_cast<std::uint32_t>(announcedCount);
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<char>((count >> (8 * i)) & 0xFF);
  out[8] = static_cast<char>(headerLength & 0xFF);
  out[9] = static_cast<char>(headerLength >> 8);
  out[10] = static_cast<char>(recordLength & 0xFF);
  out[11] = static_cast<char>(recordLength >> 8);
  for (const auto& f : fields) {
    std::string d(32, '\0');
    d.replace(0, f.name.size(), f.name);
    d[11] = f.type;
    d[16] = static_cast<char>(f.length & 0xFF);
    d[17] = static_cast<char>(f.decimals & 0xFF);
    out += d;
  }
  out.push_back(0x0D);
  for (const auto& r : records) {
    out.push_back(r.deleted ? '*' : ' ');
    for (std::size_t i = 0; i < fields.size(); ++i) {
      std::string cell = i < r.cells.size() ? r.cells[i] : "";
      cell.resize(width(fields[i]), ' ');
      out += cell;
    }
  }
  return out;
}

}  // namespace kestrow::data::testing
