#include "run/csv_table.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "data/data_error.h"
#include "data/layer.h"
#include "data/source_text.h"
#include "toolkit/file_failure.h"
#include "toolkit/localized_text.h"
#include "toolkit/paths.h"

namespace kestrow::run {

namespace {

// Larger than any table the system writes or ships by far; a bigger file is
// refused as too large instead of exhausting memory, and so is a file of so
// many cells that their offsets alone would take a gigabyte.
constexpr std::size_t kMaxFileBytes = std::size_t{1} << 30;
constexpr std::size_t kMaxCells = std::size_t{1} << 27;
// Read in pieces, each looked through for a NUL byte before the next.
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

data::DataError tooLarge(const std::string& file) {
  return data::DataError(toolkit::FileFailure::text(toolkit::FileUse::read, file, EFBIG, kMaxFileBytes));
}

// The bytes of a table file, through the one reader of named files: a
// regular file, opened without blocking, capped; a NUL byte ends the reading
// at once, named by its line as the table import names it (a NUL-padded file
// would otherwise be read whole and count as a row).
std::string tableBytes(const std::filesystem::path& url) {
  const std::string file = url.filename().string();
  int fd = -1;
  try {
    fd = toolkit::openRegularFile(url, "cannot read the table");
  } catch (const std::filesystem::filesystem_error&) {
    throw data::DataError::cannotRead(file);
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw data::DataError::cannotRead(file);
  if (st.st_size < 0 || static_cast<std::uintmax_t>(st.st_size) > kMaxFileBytes) throw tooLarge(file);
  std::string out;
  out.reserve(std::min<std::size_t>(static_cast<std::size_t>(st.st_size), kPieceBytes * 64));
  std::size_t lines = 1;
  for (;;) {
    const std::size_t at = out.size();
    // The file may grow while it is read.
    if (at >= kMaxFileBytes + 1) throw tooLarge(file);
    out.resize(at + std::min(kPieceBytes, kMaxFileBytes + 1 - at));
    const ssize_t n = ::read(fd, out.data() + at, out.size() - at);
    if (n < 0 && errno == EINTR) {
      out.resize(at);
      continue;
    }
    if (n < 0) throw data::DataError::cannotRead(file);
    out.resize(at + static_cast<std::size_t>(n));
    if (n == 0) break;
    const char* piece = out.data() + at;
    if (const void* nul = std::memchr(piece, '\0', static_cast<std::size_t>(n))) {
      lines += static_cast<std::size_t>(std::count(piece, static_cast<const char*>(nul), '\n'));
      throw data::DataError(
          toolkit::L("datakit.sourcetext.line_of_holds_a_nul.0b9f3d", {{"file", file}, {"line", std::to_string(lines)}}));
    }
    lines += static_cast<std::size_t>(std::count(piece, piece + n, '\n'));
  }
  if (out.size() > kMaxFileBytes) throw tooLarge(file);
  return out;
}

locale_t cLocale() {
  static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}

bool isJoiningMark(UChar32 c) {
  const auto gcb = u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK);
  return gcb == U_GCB_EXTEND || gcb == U_GCB_ZWJ || gcb == U_GCB_SPACING_MARK;
}

}  // namespace

// The parser works on bytes: the four bytes that matter are ASCII, and an
// ASCII byte is a character of its own unless a non-ASCII neighbour joins it
// into a larger user-perceived character (a following combining mark, or a
// preceding prepended mark). Only then are the grapheme rules consulted.
class CSVReader {
 public:
  CSVReader(std::string_view s, CSVTable& t) : s_(s), t_(t) {}

  // Whether the text held more cells than a table may, and was not read on.
  bool overflowed() const { return overflowed_; }

  void read() {
    t_.text_.reserve(s_.size());
    const std::size_t n = s_.size();
    std::size_t i = 0;
    while (i < n && !overflowed_) {
      if (inQuotes_) {
        const void* q = std::memchr(s_.data() + i, '"', n - i);
        const std::size_t j = q ? static_cast<std::size_t>(static_cast<const char*>(q) - s_.data()) : n;
        t_.text_.append(s_.data() + i, j - i);
        if (j == n) break;
        if (!alone(j)) {
          t_.text_ += '"';
          i = j + 1;
          continue;
        }
        if (j + 1 == n) {
          inQuotes_ = false;
          i = n;
          break;
        }
        if (s_[j + 1] == '"' && alone(j + 1)) {
          t_.text_ += '"';
          i = j + 2;
          continue;
        }
        inQuotes_ = false;
        i = j + 1;
        continue;
      }
      std::size_t j = i;
      while (j < n && !kSpecial[static_cast<unsigned char>(s_[j])]) ++j;
      t_.text_.append(s_.data() + i, j - i);
      if (j == n) break;
      const char c = s_[j];
      if (c == '\n') {
        endRow();
        i = j + 1;
      } else if (c == '\r') {
        if (j + 1 < n && s_[j + 1] == '\n') {
          endRow();
          i = j + 2;
        } else {
          i = j + 1;  // a lone carriage return is dropped
        }
      } else if (!alone(j)) {
        t_.text_ += c;
        i = j + 1;
      } else if (c == '"') {
        inQuotes_ = quoted_ = true;
        i = j + 1;
      } else {
        endField();
        i = j + 1;
      }
    }
    if (overflowed_) return;
    if (t_.text_.size() > fieldStart_ || cellsInRow() > 0) endRow();
    finish();
  }

 private:
  static constexpr auto kSpecial = [] {
    std::array<bool, 256> a{};
    a['"'] = a[','] = a['\n'] = a['\r'] = true;
    return a;
  }();

  // Whether the quote or comma at `at` is a character by itself.
  bool alone(std::size_t at) const {
    // Decoded within a window of one scalar, so positions beyond 2 GiB are fine.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(s_.data());
    if (at + 1 < s_.size() && bytes[at + 1] >= 0x80) {
      const auto length = static_cast<std::int32_t>(std::min<std::size_t>(4, s_.size() - at - 1));
      std::int32_t k = 0;
      UChar32 c;
      U8_NEXT(bytes + at + 1, k, length, c);
      if (c >= 0 && isJoiningMark(c)) return false;
    }
    if (at > 0 && bytes[at - 1] >= 0x80) {
      const std::size_t start = at >= 4 ? at - 4 : 0;
      std::int32_t k = static_cast<std::int32_t>(at - start);
      UChar32 c;
      U8_PREV(bytes + start, 0, k, c);
      if (c >= 0 && u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK) == U_GCB_PREPEND) return false;
    }
    return true;
  }

  std::size_t cellsInRow() const { return t_.ends_.size() - rowStart_; }

  void endField() {
    const std::size_t end = t_.text_.size();
    const bool na = !quoted_ && end - fieldStart_ == 2 && t_.text_.compare(fieldStart_, 2, "NA") == 0;
    if (na) {
      t_.text_.resize(fieldStart_);
      t_.ends_.push_back(static_cast<std::uint64_t>(fieldStart_) | CSVTable::kMissing);
    } else {
      t_.ends_.push_back(static_cast<std::uint64_t>(end));
    }
    fieldStart_ = t_.text_.size();
    lastQuoted_ = quoted_;
    inQuotes_ = quoted_ = false;
    if (t_.ends_.size() >= kMaxCells) overflowed_ = true;
  }

  void endRow() {
    endField();
    // A first line with nothing on it names no column.
    if (t_.rowStarts_.empty() && cellsInRow() == 1 && !lastQuoted_ && t_.ends_.back() == 0) blankHeader_ = true;
    t_.rowStarts_.push_back(rowStart_);
    rowStart_ = t_.ends_.size();
  }

  void finish() {
    if (t_.rowStarts_.empty()) {
      t_ = CSVTable();
      return;
    }
    t_.rowStarts_.push_back(t_.ends_.size());
    const std::size_t headerCells = blankHeader_ ? 0 : t_.rowStarts_[1];
    t_.header_.reserve(headerCells);
    for (std::size_t k = 0; k < headerCells; ++k) {
      const auto cell = t_.cellAt(k);
      t_.header_.emplace_back(cell ? std::string(*cell) : std::string("NA"));
    }
  }

  std::string_view s_;
  CSVTable& t_;
  std::size_t fieldStart_ = 0;
  std::size_t rowStart_ = 0;
  bool inQuotes_ = false;
  bool quoted_ = false;
  bool lastQuoted_ = false;
  bool blankHeader_ = false;
  bool overflowed_ = false;
};

CSVTable::CSVTable(const std::filesystem::path& url) {
  const std::string bytes = tableBytes(url);
  if (!data::SourceText::isUTF8(bytes)) throw data::DataError::cannotRead(url.filename().string());
  std::string_view text(bytes);
  // Spreadsheet programs begin their UTF-8 exports with a byte-order mark.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  CSVReader reader(text, *this);
  reader.read();
  if (reader.overflowed()) throw tooLarge(url.filename().string());
}

CSVTable CSVTable::parse(std::string_view text) {
  CSVTable t;
  CSVReader reader(text, t);
  reader.read();
  if (reader.overflowed()) throw tooLarge("CSV");
  return t;
}

CSVTable::CSVTable(const data::Layer& layer) {
  const auto data = layer.vector();
  if (!data) return;
  const auto& fields = data->fields();
  header_.reserve(fields.size());
  for (const auto& f : fields) header_.push_back(f.name);
  const std::size_t rows = data->features().size();
  // The header's own cells come first, as in a table read from a file.
  for (const auto& name : header_) {
    text_ += name;
    ends_.push_back(text_.size());
  }
  rowStarts_.reserve(rows + 2);
  rowStarts_.push_back(0);
  ends_.reserve(ends_.size() + rows * fields.size());
  for (std::size_t r = 0; r < rows; ++r) {
    rowStarts_.push_back(ends_.size());
    for (std::size_t k = 0; k < fields.size(); ++k) {
      const auto cell = data->text(r, k);
      if (cell.empty()) {
        ends_.push_back(static_cast<std::uint64_t>(text_.size()) | kMissing);
      } else {
        text_ += cell;
        ends_.push_back(text_.size());
      }
    }
  }
  rowStarts_.push_back(ends_.size());
}

std::optional<std::size_t> CSVTable::column(std::string_view name) const {
  for (std::size_t k = 0; k < header_.size(); ++k)
    if (header_[k] == name) return k;
  return std::nullopt;
}

CSVTable::Cell CSVTable::cell(std::size_t r, std::string_view name) const {
  const auto k = column(name);
  if (!k) return std::nullopt;
  const auto line = row(r);
  if (*k >= line.size()) return std::nullopt;
  return line[*k];
}

std::optional<double> CSVTable::number(const Cell& text) {
  if (!text || text->empty()) return std::nullopt;
  const std::string_view t = *text;
  if (t == "NaN") return std::numeric_limits<double>::quiet_NaN();
  if (t == "Inf") return std::numeric_limits<double>::infinity();
  if (t == "-Inf") return -std::numeric_limits<double>::infinity();
  // strtod skips leading white space itself; the whole text must be the number.
  const unsigned char first = static_cast<unsigned char>(t.front());
  if (first == ' ' || (first >= '\t' && first <= '\r')) return std::nullopt;
  if (t.find('\0') != std::string_view::npos) return std::nullopt;
  char small[64];
  std::string large;
  const char* begin;
  if (t.size() < sizeof small) {
    std::memcpy(small, t.data(), t.size());
    small[t.size()] = '\0';
    begin = small;
  } else {
    large.assign(t);
    begin = large.c_str();
  }
  char* end = nullptr;
  const double v = strtod_l(begin, &end, cLocale());
  if (end != begin + t.size()) return std::nullopt;
  return v;
}

}  // namespace kestrow::run
