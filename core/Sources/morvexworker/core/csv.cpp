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
#include <unordered_map>
#include <utility>

#include "core/error.h"
#include "core/number_text.h"

namespace morvex::io {

namespace {

// Files read by path come from the user's parameters: a cap keeps a stray path
// (a disk image, a device) from exhausting memory.
constexpr int64_t kMaxFileBytes = int64_t{1} << 30;

std::string decimal(int64_t v) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

[[noreturn]] void cannot_open(const std::string& path) {
  throw_error(MORVEX_E_INVALID_INPUT, "Cannot open file '" + path + "'.",
              "无法打开文件 '" + path + "'。");
}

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
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) cannot_open(path);
  if (st.st_size > kMaxFileBytes) {
    throw_error(MORVEX_E_INVALID_INPUT, "File '" + path + "' is too large.",
                "文件 '" + path + "' 过大。");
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
    if (static_cast<int64_t>(out.size()) + got > kMaxFileBytes) {
      throw_error(MORVEX_E_INVALID_INPUT, "File '" + path + "' is too large.",
                  "文件 '" + path + "' 过大。");
    }
    out.append(buf, static_cast<size_t>(got));
  }
  return out;
}

std::vector<CsvRow> parse_csv(std::string_view text) {
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
      static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF) {
    text.remove_prefix(3);
  }
  auto is_separator = [](char c) { return c == ',' || c == '\r' || c == '\n'; };
  const size_t end = text.size();
  std::vector<CsvRow> rows;
  int64_t line = 1;
  size_t pos = 0;
  while (pos < end) {
    CsvRow row;
    for (;;) {
      CsvCell cell;
      if (text[pos] == '"') {
        cell.quoted = true;
        ++pos;
        for (;;) {
          if (pos >= end) {
            std::string l = decimal(line);
            throw_error(MORVEX_E_INVALID_INPUT, "CSV: unterminated quote (line " + l + ").",
                        "CSV:引号未闭合(第 " + l + " 行)。");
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
            ++pos;
            break;
          }
          std::string l = decimal(line);
          throw_error(MORVEX_E_INVALID_INPUT, "CSV: text after a closing quote (line " + l + ").",
                      "CSV:闭合引号后还有内容(第 " + l + " 行)。");
        }
      } else {
        size_t start = pos;
        while (pos < end && !is_separator(text[pos])) ++pos;
        cell.text.assign(text.substr(start, pos - start));
      }
      row.push_back(std::move(cell));
      if (pos < end && text[pos] == ',') {
        ++pos;
        continue;
      }
      break;
    }
    if (pos < end && text[pos] == '\r') ++pos;
    if (pos < end && text[pos] == '\n') ++pos;
    if (!(row.size() == 1 && !row[0].quoted && row[0].text.empty())) rows.push_back(std::move(row));
    ++line;
  }
  return rows;
}

namespace {

bool is_missing(const CsvCell& cell) noexcept {
  return !cell.quoted && (cell.text.empty() || cell.text == "NA");
}

bool listed(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

Column integer_column(const std::string& name, const std::vector<CsvRow>& rows, size_t col) {
  std::vector<int32_t> values;
  values.reserve(rows.size() - 1);
  for (size_t r = 1; r < rows.size(); ++r) {
    const CsvCell& cell = rows[r][col];
    std::optional<int32_t> v;
    if (!cell.quoted) v = is_missing(cell) ? MORVEX_NA_INTEGER : parse_int(cell.text);
    if (!v) {
      std::string row = decimal(static_cast<int64_t>(r));
      throw_error(MORVEX_E_INVALID_INPUT,
                  "Column '" + name + "', data row " + row + ": not an integer.",
                  "字段 '" + name + "' 第 " + row + " 行数据:不是整数。");
    }
    values.push_back(*v);
  }
  return make_integer_column(name, std::move(values));
}

Column categorical_column(const std::string& name, const std::vector<CsvRow>& rows, size_t col) {
  std::vector<std::string> levels;
  bool all_numeric = true;
  for (size_t r = 1; r < rows.size(); ++r) {
    const CsvCell& cell = rows[r][col];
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
  levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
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
  std::unordered_map<std::string_view, int32_t> code_of;
  code_of.reserve(levels.size());
  for (size_t i = 0; i < levels.size(); ++i) code_of.emplace(levels[i], static_cast<int32_t>(i + 1));
  std::vector<int32_t> codes;
  codes.reserve(rows.size() - 1);
  for (size_t r = 1; r < rows.size(); ++r) {
    const CsvCell& cell = rows[r][col];
    codes.push_back(is_missing(cell) ? MORVEX_NA_INTEGER : code_of.at(cell.text));
  }
  return make_categorical_column(name, std::move(codes), std::move(levels));
}

std::optional<Column> numeric_column(const std::string& name, const std::vector<CsvRow>& rows,
                                     size_t col) {
  const double na = morvex_na_real();
  std::vector<double> values;
  values.reserve(rows.size() - 1);
  for (size_t r = 1; r < rows.size(); ++r) {
    const CsvCell& cell = rows[r][col];
    if (cell.quoted) return std::nullopt;
    if (is_missing(cell)) {
      values.push_back(na);
      continue;
    }
    double x = 0.0;
    if (!parse_double(cell.text, x)) return std::nullopt;
    values.push_back(x);
  }
  return make_numeric_column(name, std::move(values));
}

Column text_column(const std::string& name, const std::vector<CsvRow>& rows, size_t col) {
  std::vector<std::optional<std::string>> values;
  values.reserve(rows.size() - 1);
  for (size_t r = 1; r < rows.size(); ++r) {
    const CsvCell& cell = rows[r][col];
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
  std::vector<CsvRow> rows = parse_csv(read_file(path));
  if (rows.empty()) {
    throw_error(MORVEX_E_INVALID_INPUT, "CSV '" + path + "' has no header.",
                "CSV '" + path + "' 没有表头。");
  }
  const size_t h = rows[0].size();
  for (size_t r = 1; r < rows.size(); ++r) {
    if (rows[r].size() != h) {
      std::string row = decimal(static_cast<int64_t>(r));
      std::string cells = decimal(static_cast<int64_t>(rows[r].size()));
      std::string header = decimal(static_cast<int64_t>(h));
      throw_error(MORVEX_E_INVALID_INPUT,
                  "CSV '" + path + "': data row " + row + " has " + cells +
                      " cells, the header has " + header + ".",
                  "CSV '" + path + "':第 " + row + " 行数据有 " + cells + " 个单元格,表头有 " +
                      header + " 个。");
    }
  }
  for (const auto* list : {&kinds.integer_columns, &kinds.categorical_columns, &kinds.text_columns}) {
    for (const std::string& wanted : *list) {
      bool found = false;
      for (const CsvCell& cell : rows[0]) found = found || cell.text == wanted;
      if (!found) {
        throw_error(MORVEX_E_INVALID_INPUT, "CSV '" + path + "' has no column '" + wanted + "'.",
                    "CSV '" + path + "' 中没有字段 '" + wanted + "'。");
      }
    }
  }
  std::vector<Column> columns;
  columns.reserve(h);
  for (size_t c = 0; c < h; ++c) {
    const std::string& col_name = rows[0][c].text;
    if (listed(kinds.integer_columns, col_name)) {
      columns.push_back(integer_column(col_name, rows, c));
    } else if (listed(kinds.categorical_columns, col_name)) {
      columns.push_back(categorical_column(col_name, rows, c));
    } else if (listed(kinds.text_columns, col_name)) {
      columns.push_back(text_column(col_name, rows, c));
    } else if (std::optional<Column> numeric = numeric_column(col_name, rows, c)) {
      columns.push_back(std::move(*numeric));
    } else {
      columns.push_back(text_column(col_name, rows, c));
    }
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
