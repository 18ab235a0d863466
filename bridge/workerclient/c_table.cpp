/*
 * Turns tables into C records whose memory belongs to a CArena, and reads C tables and results
 * back into values that own their data. On the way out, each table record gets an array of column
 * records, and the RecordForm decides whether numbers are copied or shared. The records point into
 * the arena, so it must outlive their use. On the way in, counts and array pointers are checked
 * before they are followed, texts are repaired to valid UTF-8, and the BridgeTable constructor
 * checks the finished table.
 */
#include "workerclient/c_table.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "workerclient/utf8.h"
#include "workerclient/wire.h"

namespace kestrow::workerclient {

// Entries that callers put into frees run in the same sweep as the blocks. None may throw: a
// destructor is noexcept, so an exception leaving it would end the program.
CArena::~CArena() {
  for (auto it = frees.rbegin(); it != frees.rend(); ++it) (*it)();
}

// Never returns null: a failed malloc becomes std::bad_alloc. Room for releases starts at 16 and
// doubles when full, so the 17th entry reserves 32.
void* CArena::allocate(std::size_t bytes) {
  // Room first, so that recording the release cannot fail once the block exists.
  if (frees.size() == frees.capacity()) frees.reserve(frees.empty() ? 16 : 2 * frees.size());
  void* p = std::malloc(bytes);
  if (!p) throw std::bad_alloc();
  frees.emplace_back([p] { std::free(p); });
  return p;
}

char* CArena::cString(std::string_view text) {
  // At this size the added byte for the NUL would wrap the request to 0.
  if (text.size() == SIZE_MAX) throw std::bad_alloc();
  char* p = static_cast<char*>(allocate(text.size() + 1));
  // An empty view may hold a null pointer, which memcpy must not be given even for 0 bytes.
  if (!text.empty()) std::memcpy(p, text.data(), text.size());
  p[text.size()] = '\0';
  return p;
}

// The block holds 8 bytes of length, the text and a NUL, hence the 9. For "ab" that is 11 bytes,
// with the length 2 at offset 0, the text at 8 and the NUL at 10. The result points 8 bytes into
// the block, so it must not be passed to free; the arena releases the block by its start.
char* CArena::lengthPrefixed(std::string_view text) {
  if (text.size() > SIZE_MAX - 9) throw std::bad_alloc();
  char* p = static_cast<char*>(allocate(text.size() + 9));
  const uint64_t length = text.size();
  // Stored in the machine's own byte order; textOf reads it back the same way.
  std::memcpy(p, &length, 8);
  if (!text.empty()) std::memcpy(p + 8, text.data(), text.size());
  p[8 + text.size()] = '\0';
  return p + 8;
}

// If a copy throws midway, the blocks made so far are already recorded in the arena and are
// released with it.
const char** CArena::cStrings(const std::vector<std::optional<std::string>>& texts) {
  const char** block = this->block<const char*>(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) block[i] = texts[i] ? cString(*texts[i]) : nullptr;
  return block;
}

const char** CArena::cStrings(const std::vector<std::string>& texts) {
  const char** block = this->block<const char*>(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) block[i] = cString(texts[i]);
  return block;
}

namespace {

// A valid address for the data of an empty column that is shared, not copied.
template <class T>
const T* dataOf(const std::vector<T>& v) {
  // data() of an empty vector may be null. Being static, this element keeps its address valid
  // after the return.
  static const T one{};
  return v.empty() ? &one : v.data();
}

morvex_column columnRecord(const BridgeColumn& column, CArena& arena, RecordForm form) {
  const bool copies = form == RecordForm::copies;
  const auto text = [&](const std::string& t) -> const char* {
    return copies ? arena.cString(t) : arena.lengthPrefixed(t);
  };
  // Zeroed first, so the pointers that do not belong to the column's kind stay null.
  morvex_column c{};
  c.name = text(column.name);
  // The kind is the variant's index, so the order of the alternatives in Data must match the type
  // codes that columnsOf switches on.
  c.type = static_cast<int32_t>(column.kind());
  c.n = column.count();
  std::visit(
      [&](const auto& d) {
        using T = std::decay_t<decltype(d)>;
        if constexpr (std::is_same_v<T, BridgeColumn::Doubles>) {
          c.values = copies ? arena.copy(d.values) : dataOf(d.values);
        } else if constexpr (std::is_same_v<T, BridgeColumn::Categorical>) {
          c.ints = copies ? arena.copy(d.codes) : dataOf(d.codes);
          // The pointer array is built in both forms, because the table holds std::string objects
          // and has no array of char pointers to share.
          const char** labels = arena.block<const char*>(d.labels.size());
          for (std::size_t i = 0; i < d.labels.size(); ++i) labels[i] = text(d.labels[i]);
          c.labels = labels;
          c.nlabels = static_cast<int32_t>(d.labels.size());
        } else if constexpr (std::is_same_v<T, BridgeColumn::Strings>) {
          const char** cells = arena.block<const char*>(d.values.size());
          // A missing cell is null while an empty text points at a real block, which keeps the two
          // apart when read back.
          for (std::size_t i = 0; i < d.values.size(); ++i) cells[i] = d.values[i] ? text(*d.values[i]) : nullptr;
          c.strings = cells;
        } else {
          // Integer and logical columns share this branch; only the type code tells them apart.
          c.ints = copies ? arena.copy(d.values) : dataOf(d.values);
        }
      },
      column.data);
  return c;
}

[[noreturn]] void brokenRecord() { throw Wire::corrupt(); }

// Null and empty text both become an empty string.
std::string cText(const char* text) { return text ? utf8Repaired(text) : std::string(); }

}  // namespace

morvex_table cTableRecord(const BridgeTable& table, CArena& arena, RecordForm form) {
  morvex_column* cols = arena.block<morvex_column>(table.columns.size());
  for (std::size_t i = 0; i < table.columns.size(); ++i) cols[i] = columnRecord(table.columns[i], arena, form);
  // The row count travels separately from the columns, so a table with 5 rows and no columns keeps
  // its 5.
  return morvex_table{form == RecordForm::copies ? arena.cString(table.name) : arena.lengthPrefixed(table.name), cols,
                      static_cast<int32_t>(table.columns.size()), table.rowCount};
}

// For no tables this still returns a non-null block; withCTables passes null in that case without
// calling it.
const morvex_table* cTableRecords(const std::vector<BridgeTable>& tables, CArena& arena, RecordForm form) {
  morvex_table* records = arena.block<morvex_table>(tables.size());
  for (std::size_t t = 0; t < tables.size(); ++t) records[t] = cTableRecord(tables[t], arena, form);
  return records;
}

morvex_options cOptions(const BridgeOptions& options) noexcept {
  return morvex_options{options.threads, static_cast<int32_t>(options.mode)};
}

namespace detail {

// The end must match how the text was made: in the length-prefixed form the 8 bytes before the
// text are read, and a plain C string has no length there.
std::string textOf(const char* text, TextEnd end) {
  if (!text) return std::string();
  if (end == TextEnd::nul) return utf8Repaired(text);
  uint64_t length;
  std::memcpy(&length, text - 8, 8);
  return utf8Repaired(std::string_view(text, static_cast<std::size_t>(length)));
}

std::vector<BridgeColumn> columnsOf(const morvex_table& table, TextEnd end) {
  // Refused before the cast to size_t below, where -1 would become the largest possible size.
  if (table.ncol < 0 || (table.ncol > 0 && !table.cols)) brokenRecord();
  std::vector<BridgeColumn> columns;
  columns.reserve(static_cast<std::size_t>(table.ncol));
  for (int32_t i = 0; i < table.ncol; ++i) {
    const morvex_column& c = table.cols[i];
    if (c.n < 0) brokenRecord();
    const auto n = static_cast<std::size_t>(c.n);
    std::string name = textOf(c.name, end);
    // Shared by the three kinds stored as int32_t. With n of 0 the pointer may be null and is not
    // touched.
    const auto ints = [&]() {
      if (n > 0 && !c.ints) brokenRecord();
      std::vector<int32_t> v(n);
      if (n) std::memcpy(v.data(), c.ints, n * sizeof(int32_t));
      return v;
    };
    switch (c.type) {
      case MORVEX_COL_DOUBLE: {
        if (n > 0 && !c.values) brokenRecord();
        std::vector<double> v(n);
        // Copies raw bytes, so the NaN bits that tell NA from other NaNs survive.
        if (n) std::memcpy(v.data(), c.values, n * sizeof(double));
        columns.emplace_back(std::move(name), BridgeColumn::Doubles{std::move(v)});
        break;
      }
      case MORVEX_COL_INTEGER:
        columns.emplace_back(std::move(name), BridgeColumn::Ints{ints()});
        break;
      case MORVEX_COL_LOGICAL:
        columns.emplace_back(std::move(name), BridgeColumn::Logical{ints()});
        break;
      case MORVEX_COL_CATEGORICAL: {
        // Codes are not compared with the labels here: code 5 with two labels passes and is
        // refused later by the BridgeTable constructor.
        BridgeColumn::Categorical d{ints(), {}};
        if (c.nlabels < 0 || (c.nlabels > 0 && !c.labels)) brokenRecord();
        d.labels.reserve(static_cast<std::size_t>(c.nlabels));
        for (int32_t l = 0; l < c.nlabels; ++l) {
          // Unlike a text cell, where null means missing, a label must have a text.
          if (!c.labels[l]) brokenRecord();
          d.labels.push_back(textOf(c.labels[l], end));
        }
        columns.emplace_back(std::move(name), std::move(d));
        break;
      }
      default: {
        // Type 4, and any code the bridge does not know, reads as text.
        if (n > 0 && !c.strings) brokenRecord();
        BridgeColumn::Strings d;
        d.values.reserve(n);
        for (std::size_t k = 0; k < n; ++k) {
          if (c.strings[k]) {
            d.values.emplace_back(textOf(c.strings[k], end));
          } else {
            d.values.emplace_back(std::nullopt);
          }
        }
        columns.emplace_back(std::move(name), std::move(d));
        break;
      }
    }
  }
  return columns;
}

}  // namespace detail

BridgeTable tableFromC(const morvex_table& table) {
  auto columns = detail::columnsOf(table, detail::TextEnd::nul);
  // Passing nrow makes a mismatch with the columns an error; without it the count would be taken
  // from the first column.
  return BridgeTable(cText(table.name), std::move(columns), table.nrow);
}

BridgeResult resultFromC(const morvex_result& r) {
  const std::string en = cText(r.message_en), zh = cText(r.message_zh);
  std::optional<toolkit::LocalizedText> error;
  // Status 0 with a message in just one language still yields an error, and so does status 5 with
  // no message at all.
  if (r.status != 0 || !en.empty() || !zh.empty()) error = shownWorkerText(en, zh);
  if (r.n_outputs < 0 || r.n_charts < 0 || r.n_logs < 0) brokenRecord();
  if ((r.n_outputs > 0 && !r.outputs) || (r.n_charts > 0 && !r.charts) || (r.n_logs > 0 && !r.logs)) brokenRecord();
  std::vector<BridgeResult::Output> outputs;
  outputs.reserve(static_cast<std::size_t>(r.n_outputs));
  for (int32_t i = 0; i < r.n_outputs; ++i) {
    const morvex_output& o = r.outputs[i];
    // Kind 1 means fields and every other number a table. An output whose table is refused makes
    // the whole result fail, as the exception is not caught here.
    outputs.push_back({cText(o.id), o.kind == 1 ? BridgeResult::OutputKind::fields : BridgeResult::OutputKind::table,
                       cText(o.target), tableFromC(o.table)});
  }
  std::vector<BridgeResult::Chart> charts;
  charts.reserve(static_cast<std::size_t>(r.n_charts));
  for (int32_t i = 0; i < r.n_charts; ++i) charts.push_back({cText(r.charts[i].id), cText(r.charts[i].json)});
  std::vector<BridgeResult::Log> logs;
  logs.reserve(static_cast<std::size_t>(r.n_logs));
  for (int32_t i = 0; i < r.n_logs; ++i) {
    const morvex_log& l = r.logs[i];
    // Only level 1 is a warning; any other number reads as information.
    logs.push_back(BridgeResult::Log::fromWorker(
        l.level == 1 ? BridgeResult::Log::Level::warning : BridgeResult::Log::Level::info, cText(l.text_en),
        cText(l.text_zh)));
  }
  return BridgeResult(r.status, std::move(error), std::move(outputs), std::move(charts), std::move(logs));
}

}  // namespace kestrow::workerclient
