/*
 * Turns a CSV file into typed columns and writes tables back as CSV. read_csv_table loads the
 * whole file with read_file and scans it with for_each_csv_row, the splitter that parse_csv uses
 * too: a first pass guesses numbers and checks row lengths, and a second collects texts for the
 * columns that need them. Each column is then built according to its listed kind or the guess.
 * write_csv quotes names and texts and leaves missing values bare, and the reader relies on that
 * quoting to tell the text NA from a missing value.
 */
#include "core/csv.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>

#include "core/error.h"
#include "core/number_text.h"
#include "core/params.h"

namespace morvex::io {

namespace {

// Files read by path come from the user's parameters: a cap keeps a stray path
// (a disk image, a device) from exhausting memory.
constexpr int64_t kMaxFileBytes = int64_t{1} << 30;

// The longest value, -9223372036854775808, takes 20 characters, so 24 are enough; to_chars adds no
// terminator, so the string ends at res.ptr.
std::string decimal(int64_t v) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

[[noreturn]] void cannot_open(const std::string& path) {
  throw_error(MORVEX_E_INVALID_INPUT, "Cannot open file '" + path + "'.",
              "无法打开文件" + quoted_zh(path) + "。");
}

// Owns the descriptor, so that each way out of read_file, a thrown error included, closes it;
// copying is off because two owners would close it twice.
class FileCloser {
 public:
  explicit FileCloser(int fd) : fd_(fd) {}
  ~FileCloser() { ::close(fd_); }
  FileCloser(const FileCloser&) = delete;
  FileCloser& operator=(const FileCloser&) = delete;

 private:
  int fd_;
};

}  // namespace

std::string read_file(const std::string& path) {
  // O_NONBLOCK keeps a FIFO named by mistake from blocking the open; it is
  // refused below as not a regular file.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) cannot_open(path);
  FileCloser closer(fd);
  struct stat st {};
  // Checks the open descriptor and not the path, so the file judged here is the one that is read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) cannot_open(path);
  if (st.st_size > kMaxFileBytes) {
    throw_error(MORVEX_E_INVALID_INPUT, "File '" + path + "' is too large.",
                "文件" + quoted_zh(path) + "过大。");
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);

  std::string out;
  out.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t got = ::read(fd, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // a read error keeps what was read so far
    // The size from fstat is no limit, since the file may grow while it is read, so the cap is
    // checked again before each append.
    if (static_cast<int64_t>(out.size()) + got > kMaxFileBytes) {
      throw_error(MORVEX_E_INVALID_INPUT, "File '" + path + "' is too large.",
                  "文件" + quoted_zh(path) + "过大。");
    }
    out.append(buf, static_cast<size_t>(got));
  }
  return out;
}

namespace {

// on_row(cells) for every row but blank lines, in order; the cells' storage is
// reused from row to row, so reading a file holds one row of texts at a time.
template <class OnRow>
void for_each_csv_row(std::string_view text, OnRow&& on_row) {
  // Bytes are compared as unsigned, since a signed char would hold 0xEF as a negative number. Two
  // of the three bytes alone stay in the text.
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
      static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF) {
    text.remove_prefix(3);
  }
  auto is_separator = [](char c) { return c == ',' || c == '\r' || c == '\n'; };
  const size_t end = text.size();
  // The vector grows to the widest row and does not shrink; used tells how many cells belong to
  // the current one. After a row of three, a row of two leaves a stale third cell that the span
  // passed to on_row excludes.
  CsvRow row;
  int64_t line = 1;
  size_t pos = 0;
  while (pos < end) {
    size_t used = 0;
    for (;;) {
      if (used == row.size()) row.emplace_back();
      CsvCell& cell = row[used++];
      cell.text.clear();
      cell.quoted = false;
      if (text[pos] == '"') {
        cell.quoted = true;
        ++pos;
        for (;;) {
          if (pos >= end) {
            std::string l = decimal(line);
            throw_error(MORVEX_E_INVALID_INPUT, "CSV: unterminated quote (line " + l + ").",
                        "CSV：引号未闭合（第 " + l + " 行）。");
          }
          char c = text[pos];
          if (c != '"') {
            if (c == '\n') ++line;
            cell.text += c;
            ++pos;
            continue;
          }
          if (pos + 1 >= end) {
            ++pos;
            break;
          }
          char next = text[pos + 1];
          if (next == '"') {
            cell.text += '"';
            pos += 2;
            continue;
          }
          if (is_separator(next)) {
            // Only the closing quote is consumed; the separator is left for the code after the
            // cell, which decides between next cell and end of row.
            ++pos;
            break;
          }
          std::string l = decimal(line);
          throw_error(MORVEX_E_INVALID_INPUT, "CSV: text after a closing quote (line " + l + ").",
                      "CSV：闭合引号后还有内容（第 " + l + " 行）。");
        }
      } else {
        // A quote opens a quoted cell only as its first character, so x"y is kept as written and a
        // blank before a quote leaves the cell unquoted.
        size_t start = pos;
        while (pos < end && !is_separator(text[pos])) ++pos;
        cell.text.assign(text.substr(start, pos - start));
      }
      if (pos < end && text[pos] == ',') {
        ++pos;
        continue;
      }
      break;
    }
    // CR LF is taken as one ending, while in CR CR LF the first CR ends the row and the other two
    // form an empty line.
    if (pos < end && text[pos] == '\r') ++pos;
    if (pos < end && text[pos] == '\n') ++pos;
    // A blank line is one unquoted empty cell. A line holding just "" is kept, and in a one-column
    // file an empty line is dropped and not read as missing.
    if (!(used == 1 && !row[0].quoted && row[0].text.empty())) on_row(std::span<const CsvCell>(row.data(), used));
    ++line;
  }
}

}  // namespace

std::vector<CsvRow> parse_csv(std::string_view text) {
  std::vector<CsvRow> rows;
  // The span points into storage that the next row overwrites, so the cells are copied out.
  for_each_csv_row(text, [&](std::span<const CsvCell> cells) { rows.emplace_back(cells.begin(), cells.end()); });
  return rows;
}

namespace {

bool is_missing(const CsvCell& cell) noexcept {
  return !cell.quoted && (cell.text.empty() || cell.text == "NA");
}

bool listed(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

using Cells = std::vector<CsvCell>;  // one column's data cells; data row r at r - 1

Column integer_column(const std::string& name, const Cells& cells) {
  std::vector<int32_t> values;
  values.reserve(cells.size());
  for (size_t r = 1; r <= cells.size(); ++r) {
    const CsvCell& cell = cells[r - 1];
    std::optional<int32_t> v;
    // A quoted cell leaves v empty and is refused like any other non-integer, even "5" or "NA".
    if (!cell.quoted) v = is_missing(cell) ? MORVEX_NA_INTEGER : parse_int(cell.text);
    if (!v) {
      std::string row = decimal(static_cast<int64_t>(r));
      throw_error(MORVEX_E_INVALID_INPUT,
                  "Column '" + name + "', data row " + row + ": not an integer.",
                  "字段" + quoted_zh(name) + "第 " + row + " 行数据：不是整数。");
    }
    values.push_back(*v);
  }
  return make_integer_column(name, std::move(values));
}

Column categorical_column(const std::string& name, const Cells& cells) {
  std::vector<std::string> levels;
  bool all_numeric = true;
  for (const CsvCell& cell : cells) {
    if (is_missing(cell)) continue;
    levels.push_back(cell.text);
    if (cell.quoted) {
      all_numeric = false;
    } else if (all_numeric) {
      double x = 0.0;
      all_numeric = parse_double(cell.text, x);
    }
  }
  // std::string compares bytes as unsigned char, a proper prefix first.
  std::sort(levels.begin(), levels.end());
  // Distinct by text and not by value: 1 and 1.0 remain two levels.
  levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
  // Levels that are all unquoted numbers are reordered by value. Cells 10, 9, NA, 9 sort by bytes
  // as "10", "9", then by value as "9", "10", and get the codes 2, 1, NA, 1. The sort is stable,
  // so 1 stays before 1.0.
  if (all_numeric) {
    std::vector<std::pair<double, std::string>> keyed;
    keyed.reserve(levels.size());
    for (std::string& l : levels) {
      double x = 0.0;
      parse_double(l, x);
      keyed.emplace_back(x, std::move(l));
    }
    // A NaN level ("NaN", "nan") has no place among the numbers; it goes last so
    // the comparison stays a strict weak order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
      if (std::isnan(a.first)) return false;
      if (std::isnan(b.first)) return true;
      return a.first < b.first;
    });
    for (size_t i = 0; i < keyed.size(); ++i) levels[i] = std::move(keyed[i].second);
  }
  // The keys are views of the strings in levels, so the map is built after the last reorder, and
  // levels is moved away only after the last lookup.
  std::unordered_map<std::string_view, int32_t> code_of;
  code_of.reserve(levels.size());
  for (size_t i = 0; i < levels.size(); ++i) code_of.emplace(levels[i], static_cast<int32_t>(i + 1));
  std::vector<int32_t> codes;
  codes.reserve(cells.size());
  for (const CsvCell& cell : cells) {
    codes.push_back(is_missing(cell) ? MORVEX_NA_INTEGER : code_of.at(cell.text));
  }
  return make_categorical_column(name, std::move(codes), std::move(levels));
}

// Cells convert as they are read while every one so far was a number or missing.
struct NumericGuess {
  std::vector<double> values;
  // Stays false once cleared. A listed column starts out false, so the same flag marks the columns
  // whose texts the second pass must collect.
  bool ok = true;
  void add(const CsvCell& cell) {
    if (!ok) return;
    double x = morvex_na_real();
    // x still holds the NA value when the cell is missing, because parse_double is then skipped.
    if (cell.quoted || (!is_missing(cell) && !parse_double(cell.text, x))) {
      ok = false;
      // Swapping with an empty vector frees the memory, which clear() would keep.
      std::vector<double>().swap(values);
      return;
    }
    values.push_back(x);
  }
};

Column text_column(const std::string& name, const Cells& cells) {
  std::vector<std::optional<std::string>> values;
  values.reserve(cells.size());
  for (const CsvCell& cell : cells) {
    if (is_missing(cell)) {
      values.emplace_back();
    } else {
      values.emplace_back(cell.text);
    }
  }
  return make_string_column(name, std::move(values));
}

}  // namespace

LoadedTable read_csv_table(const std::string& path, std::string name, const CsvColumnKinds& kinds) {
  const std::string text = read_file(path);
  auto listed_kind = [&](const std::string& col) {
    return listed(kinds.integer_columns, col) || listed(kinds.categorical_columns, col) ||
           listed(kinds.text_columns, col);
  };
  // The first pass reads unlisted columns as numbers and checks the cell counts;
  // only the columns that need their texts are read again.
  std::vector<std::string> header;
  bool have_header = false;
  std::vector<NumericGuess> numeric;
  int64_t data_rows = 0;
  int64_t bad_row = 0;
  size_t bad_cells = 0;
  for_each_csv_row(text, [&](std::span<const CsvCell> cells) {
    if (!have_header) {
      have_header = true;
      for (const CsvCell& c : cells) header.push_back(c.text);
      numeric.resize(header.size());
      for (size_t c = 0; c < header.size(); ++c) numeric[c].ok = !listed_kind(header[c]);
      return;
    }
    ++data_rows;
    // After the first uneven row the scan goes on without converting, so a quote error further
    // down is still raised and takes precedence.
    if (bad_row != 0) return;
    if (cells.size() != header.size()) {
      bad_row = data_rows;
      bad_cells = cells.size();
      return;
    }
    for (size_t c = 0; c < cells.size(); ++c) numeric[c].add(cells[c]);
  });
  if (!have_header) {
    throw_error(MORVEX_E_INVALID_INPUT, "CSV '" + path + "' has no header.",
                "CSV " + quoted_zh(path) + "没有表头。");
  }
  const size_t h = header.size();
  if (bad_row != 0) {
    std::string row = decimal(bad_row);
    std::string cells = decimal(static_cast<int64_t>(bad_cells));
    std::string head = decimal(static_cast<int64_t>(h));
    throw_error(MORVEX_E_INVALID_INPUT,
                "CSV '" + path + "': data row " + row + " has " + cells + " cells, the header has " + head + ".",
                "CSV " + quoted_zh(path) + "：第 " + row + " 行数据有 " + cells + " 个单元格，表头有 " + head + " 个。");
  }
  for (const auto* list : {&kinds.integer_columns, &kinds.categorical_columns, &kinds.text_columns}) {
    for (const std::string& wanted : *list) {
      if (!listed(header, wanted)) {
        throw_error(MORVEX_E_INVALID_INPUT, "CSV '" + path + "' has no column '" + wanted + "'.",
                    "CSV " + quoted_zh(path) + "中没有字段" + quoted_zh(wanted) + "。");
      }
    }
  }
  std::vector<Cells> texts(h);
  if (std::any_of(numeric.begin(), numeric.end(), [](const NumericGuess& g) { return !g.ok; })) {
    bool in_header = true;
    for_each_csv_row(text, [&](std::span<const CsvCell> cells) {
      if (in_header) {
        in_header = false;
        return;
      }
      for (size_t c = 0; c < h; ++c) {
        if (!numeric[c].ok) texts[c].push_back(cells[c]);
      }
    });
  }
  std::vector<Column> columns;
  columns.reserve(h);
  for (size_t c = 0; c < h; ++c) {
    const std::string& col_name = header[c];
    if (listed(kinds.integer_columns, col_name)) {
      columns.push_back(integer_column(col_name, texts[c]));
    } else if (listed(kinds.categorical_columns, col_name)) {
      columns.push_back(categorical_column(col_name, texts[c]));
    } else if (listed(kinds.text_columns, col_name)) {
      columns.push_back(text_column(col_name, texts[c]));
    } else if (numeric[c].ok) {
      columns.push_back(make_numeric_column(col_name, std::move(numeric[c].values)));
    } else {
      columns.push_back(text_column(col_name, texts[c]));
    }
    // Frees this column's texts before the next column is built, so the texts and the finished
    // columns are not all in memory together.
    Cells().swap(texts[c]);
  }
  return LoadedTable(std::move(name), std::move(columns));
}

namespace {

void append_quoted(const char* text, std::string& out) {
  out += '"';
  for (const char* p = text; p != nullptr && *p != '\0'; ++p) {
    if (*p == '"') out += '"';
    out += *p;
  }
  out += '"';
}

// A row beyond a column's own length, or data the record does not carry, gives an
// empty field rather than a read past the column.
void append_cell(const morvex_column& col, int64_t row, std::string& out) {
  if (row >= col.n) return;
  const size_t i = static_cast<size_t>(row);
  switch (col.type) {
    case 0:
      if (col.values != nullptr) append_number(col.values[i], out);
      return;
    case 1:
      if (col.ints == nullptr) return;
      if (col.ints[i] == MORVEX_NA_INTEGER) {
        out += "NA";
      } else {
        out += decimal(col.ints[i]);
      }
      return;
    case 2:
      if (col.ints == nullptr) return;
      if (col.ints[i] == MORVEX_NA_INTEGER) {
        out += "NA";
      } else {
        out += col.ints[i] != 0 ? "TRUE" : "FALSE";
      }
      return;
    case 3: {
      if (col.ints == nullptr) return;
      int32_t code = col.ints[i];
      if (code == MORVEX_NA_INTEGER) {
        // Codes count from 1. One outside the labels, such as 7 with one label, writes an empty
        // field.
        out += "NA";
      } else if (code >= 1 && code <= col.nlabels && col.labels != nullptr &&
                 col.labels[code - 1] != nullptr) {
        append_quoted(col.labels[code - 1], out);
      }
      return;
    }
    case 4:
      if (col.strings == nullptr) return;
      if (col.strings[i] == nullptr) {
        out += "NA";
      } else {
        append_quoted(col.strings[i], out);
      }
      return;
    default:
      return;
  }
}

}  // namespace

std::string write_csv(const morvex_table& table) {
  const int32_t ncol = table.cols == nullptr ? 0 : std::max<int32_t>(table.ncol, 0);
  std::string out;
  for (int32_t c = 0; c < ncol; ++c) {
    if (c > 0) out += ',';
    append_quoted(table.cols[c].name, out);
  }
  out += '\n';
  // With no columns each row still writes its line end, so three rows give four LFs with the
  // header's.
  for (int64_t r = 0; r < table.nrow; ++r) {
    for (int32_t c = 0; c < ncol; ++c) {
      if (c > 0) out += ',';
      append_cell(table.cols[c], r, out);
    }
    out += '\n';
  }
  return out;
}

}  // namespace morvex::io
