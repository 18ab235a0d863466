/*
 * Finds the text cells of a DBF table held in memory. make checks the header and walks its 32-byte
 * field descriptors, noting where character fields lie in a record; cells then collects views of
 * them, not copies.
 */
#include "data/dbf_text.h"

namespace kestrow::data {

namespace {
// Little-endian: bytes 34 12 give 0x1234. The caller must keep at + width within the data.
std::uint64_t le(std::string_view d, std::size_t at, std::size_t width) {
  std::uint64_t v = 0;
  for (std::size_t i = width; i-- > 0;) v = (v << 8) | static_cast<unsigned char>(d[at + i]);
  return v;
}
}  // namespace

std::optional<DBFText> DBFText::make(std::string_view data) {
  if (data.size() < 33) return std::nullopt;
  DBFText t;
  t.data_ = data;
  t.count_ = le(data, 4, 4);
  t.headerLength_ = le(data, 8, 2);
  t.recordLength_ = le(data, 10, 2);
  if (t.headerLength_ <= 32 || t.recordLength_ == 0 || data.size() < t.headerLength_) return std::nullopt;
  // Byte 0 of a record is its deletion flag.
  std::uint64_t offset = 1;
  for (std::uint64_t k = 0; 32 + 32 * (k + 1) <= t.headerLength_; ++k) {
    const std::size_t d = 32 + 32 * k;
    if (static_cast<unsigned char>(data[d]) == 0x0D) break;
    std::size_t nameLength = 0;
    while (nameLength < 11 && data[d + nameLength] != '\0') ++nameLength;
    t.names_.push_back(data.substr(d, nameLength));
    const bool character = data[d + 11] == 'C';
    // Character fields use byte 17 as a high byte: 44 and 1 make 300.
    const std::uint64_t width = static_cast<unsigned char>(data[d + 16]) +
                                (character ? 256u * static_cast<unsigned char>(data[d + 17]) : 0u);
    if (character) t.text_.push_back(TextField{offset, width});
    offset += width;
  }
  t.fieldsEnd_ = offset;
  return t;
}

std::vector<std::string_view> DBFText::cells() const {
  std::vector<std::string_view> out;
  forEachCell([&](std::string_view c) {
    out.push_back(c);
    return true;
  });
  return out;
}

}  // namespace kestrow::data
