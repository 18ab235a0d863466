/*
 * Decodes a table file held whole in memory with one cursor that moves forward through the bytes.
 * The order is eight magic bytes, the integer 1, the column count, the row count, then for each
 * column its name, its kind and its values, with the level texts before the codes of a categorical
 * column. Every layout mismatch ends in the same fail call, which does not return, so no partly
 * filled table is handed out.
 */
#include "spatial/column_file.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "core/column.h"
#include "core/csv.h"
#include "core/error.h"
#include "core/params.h"

namespace morvex::io {

namespace {

static_assert(std::endian::native == std::endian::little,
              "column files are little-endian and read by copying");

constexpr char kMagic[8] = {'M', 'O', 'R', 'V', 'X', 'C', 'O', 'L'};

// Keeps references, so the bytes and the path must outlive it. Each read tests what is left before
// it copies, which keeps pos_ from passing the end.
class Reader {
 public:
  Reader(const std::string& bytes, const std::string& path) : bytes_(bytes), path_(path) {}

  int64_t left() const noexcept { return static_cast<int64_t>(bytes_.size()) - pos_; }

  [[noreturn]] void fail() const {
    throw_error(MORVEX_E_INVALID_INPUT, "'" + path_ + "' is not a valid .mcol file.",
                quoted_zh(path_) + "不是有效的 .mcol 文件。");
  }

  int32_t int32() {
    if (left() < 4) fail();
    int32_t v;
    // Names of arbitrary length come earlier in the file, so this position may be unaligned;
    // copying avoids a misaligned load.
    std::memcpy(&v, bytes_.data() + pos_, 4);
    pos_ += 4;
    return v;
  }

  int32_t count() {
    const int32_t v = int32();
    if (v < 0) fail();
    return v;
  }

  std::string text() {
    const int32_t length = count();
    if (left() < length) fail();
    std::string s(bytes_.data() + pos_, static_cast<size_t>(length));
    pos_ += length;
    return s;
  }

  template <class T>
  std::vector<T> values(int64_t rows) {
    // The product is taken in 64 bits: 2147483647 rows of doubles ask for 17179869176 bytes and
    // fail here instead of wrapping to a small number.
    if (rows * static_cast<int64_t>(sizeof(T)) > left()) fail();
    std::vector<T> v(static_cast<size_t>(rows));
    if (rows > 0) std::memcpy(v.data(), bytes_.data() + pos_, static_cast<size_t>(rows) * sizeof(T));
    pos_ += rows * static_cast<int64_t>(sizeof(T));
    return v;
  }

  // Compares at the start of the buffer, not at pos_, so it has to be the first read.
  bool magic() {
    if (left() < 8 || std::memcmp(bytes_.data(), kMagic, 8) != 0) return false;
    pos_ = 8;
    return true;
  }

 private:
  const std::string& bytes_;
  const std::string& path_;
  int64_t pos_ = 0;
};

}  // namespace

LoadedTable read_column_file(const std::string& path, std::string name) {
  const std::string bytes = read_file(path);
  Reader in(bytes, path);
  if (!in.magic()) in.fail();
  if (in.int32() != 1) in.fail();
  const int32_t ncol = in.int32();
  const int32_t nrow = in.int32();
  if (ncol < 0 || nrow < 0) in.fail();
  // Each block needs at least its name length and its kind.
  if (int64_t{ncol} * 8 > in.left()) in.fail();

  std::vector<Column> columns;
  columns.reserve(static_cast<size_t>(ncol));
  for (int32_t c = 0; c < ncol; ++c) {
    std::string column_name = in.text();
    const int32_t kind = in.int32();
    if (kind == MORVEX_COL_DOUBLE) {
      columns.push_back(make_numeric_column(std::move(column_name), in.values<double>(nrow)));
      continue;
    }
    if (kind != MORVEX_COL_INTEGER && kind != MORVEX_COL_CATEGORICAL) in.fail();
    std::vector<std::string> levels;
    if (kind == MORVEX_COL_CATEGORICAL) {
      const int32_t nlevels = in.count();
      // Each level needs at least its length field.
      if (int64_t{nlevels} * 4 > in.left()) in.fail();
      levels.reserve(static_cast<size_t>(nlevels));
      for (int32_t l = 0; l < nlevels; ++l) levels.push_back(in.text());
    }
    std::vector<int32_t> codes = in.values<int32_t>(nrow);
    if (kind == MORVEX_COL_INTEGER) {
      columns.push_back(make_integer_column(std::move(column_name), std::move(codes)));
    } else {
      columns.push_back(
          make_categorical_column(std::move(column_name), std::move(codes), std::move(levels)));
    }
  }
  // Leftover bytes are a defect too. This catches a column count that is too small, which would
  // otherwise drop the last columns silently.
  if (in.left() != 0) in.fail();
  return LoadedTable(std::move(name), std::move(columns));
}

}  // namespace morvex::io
