#pragma once
// The raw bytes of every text of a DBF table: its field names and the cells of
// its character fields, as ranges of the file's bytes, never converted.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kestrow::data {

class DBFText {
 public:
  struct TextField {
    std::uint64_t offset = 0;  // first byte within a record
    std::uint64_t width = 0;
  };

  // Nothing when the header is unusable. The bytes are not copied and must
  // outlive the reader.
  static std::optional<DBFText> make(std::string_view data);

  std::string_view data() const { return data_; }
  const std::vector<std::string_view>& names() const { return names_; }
  const std::vector<TextField>& text() const { return text_; }
  std::uint64_t headerLength() const { return headerLength_; }
  std::uint64_t recordLength() const { return recordLength_; }
  std::uint64_t count() const { return count_; }
  // Where the fields end within a record: the deletion flag and every
  // field's width; beyond `recordLength` in a damaged header.
  std::uint64_t fieldsEnd() const { return fieldsEnd_; }

  // Every field name, then the character cells of the live, complete records.
  // Stops early (returns false) when `visit` returns false.
  template <typename Visit>
  bool forEachCell(Visit&& visit) const {
    for (auto n : names_) {
      if (!visit(n)) return false;
    }
    const std::uint64_t size = data_.size();
    for (std::uint64_t i = 0; i < count_; ++i) {
      // The header fields are at most 16 and 32 bits wide, so these products
      // stay far inside 64 bits.
      const std::uint64_t start = headerLength_ + i * recordLength_;
      if (start + recordLength_ > size) break;
      if (data_[start] == '*') continue;
      for (const auto& f : text_) {
        if (f.offset + f.width > recordLength_) continue;
        if (!visit(data_.substr(start + f.offset, f.width))) return false;
      }
    }
    return true;
  }

  // All cells in order (names first).
  std::vector<std::string_view> cells() const;

 private:
  std::string_view data_;
  std::vector<std::string_view> names_;
  std::vector<TextField> text_;
  std::uint64_t headerLength_ = 0;
  std::uint64_t recordLength_ = 0;
  std::uint64_t count_ = 0;
  std::uint64_t fieldsEnd_ = 1;
};

}  // namespace kestrow::data
