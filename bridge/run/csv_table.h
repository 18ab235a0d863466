#pragma once
// Comma-separated tables the system writes and ships (run results, expected
// tutorial tables, variable catalogues), read whole into a header and rows of
// optional text cells, without GDAL and without guessing types. Cells are kept
// in one text buffer with one offset each, so a table takes little more memory
// than its text.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrow::data {
class Layer;
}

namespace kestrow::run {

class CSVTable {
 public:
  using Cell = std::optional<std::string_view>;  // nothing is R's NA

  // One data line; rows are ragged, neither padded nor cut to the header.
  class Row {
   public:
    std::size_t size() const { return count_; }
    Cell operator[](std::size_t k) const { return table_->cellAt(first_ + k); }

   private:
    friend class CSVTable;
    Row(const CSVTable* table, std::size_t first, std::size_t count) : table_(table), first_(first), count_(count) {}
    const CSVTable* table_;
    std::size_t first_;
    std::size_t count_;
  };

  CSVTable() = default;
  // The whole file as UTF-8 (a leading byte-order mark dropped), read by the
  // one bounded reader of run tables; DataError cannotRead with the file's
  // name when it cannot be read or is not UTF-8, a DataError naming the line
  // of its first NUL byte, or one saying it is too large (over 1 GiB, or
  // over 2^27 cells).
  explicit CSVTable(const std::filesystem::path& url);
  // The layer's fields and the display texts of its cells, an empty text as
  // a missing cell; a raster layer gives an empty table.
  explicit CSVTable(const data::Layer& layer);
  // The rules of the file reader over a text already in hand (valid UTF-8).
  static CSVTable parse(std::string_view text);

  const std::vector<std::string>& header() const { return header_; }
  std::size_t rowCount() const { return rowStarts_.size() < 2 ? 0 : rowStarts_.size() - 2; }
  Row row(std::size_t i) const { return Row(this, rowStarts_[i + 1], rowStarts_[i + 2] - rowStarts_[i + 1]); }

  // The first column of that exact name; nothing for a missing column, a
  // short row or a missing cell. `row` must be below rowCount().
  Cell cell(std::size_t row, std::string_view column) const;
  std::optional<std::size_t> column(std::string_view name) const;

  // R's spellings ("NaN", "Inf", "-Inf") and C-locale strtod syntax over the
  // whole text, white space refused; nothing for an absent or empty text.
  static std::optional<double> number(const Cell& text);
  static bool isNA(const Cell& text) { return !text || text->empty(); }

 private:
  friend class CSVReader;
  Cell cellAt(std::size_t index) const {
    const auto end = ends_[index];
    if (end & kMissing) return std::nullopt;
    const auto begin = index == 0 ? 0 : ends_[index - 1] & ~kMissing;
    return std::string_view(text_).substr(begin, end - begin);
  }

  static constexpr std::uint64_t kMissing = std::uint64_t{1} << 63;
  std::vector<std::string> header_;
  std::string text_;                // every cell's text, one after the other
  std::vector<std::uint64_t> ends_;  // per cell, its end in text_, top bit for missing
  // First cell of each line, the header's included, and one past the last cell.
  std::vector<std::size_t> rowStarts_;
};

}  // namespace kestrow::run
