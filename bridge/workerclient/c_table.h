#pragma once
// The worker's C records for tables, options and results, made from and read into
// the bridge's values.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/morvex.h"
#include "core/wire.h"
#include "workerclient/bridge_result.h"
#include "workerclient/bridge_table.h"

namespace kestrow::workerclient {

// Owns every block handed out for one call; releases them in reverse order of
// allocation when it ends. Blocks come from the C heap.
class CArena {
 public:
  CArena() = default;
  CArena(const CArena&) = delete;
  CArena& operator=(const CArena&) = delete;
  ~CArena();

  // A NUL-terminated copy of the text.
  char* cString(std::string_view text);
  // The same, with the text's byte length as a uint64 in the 8 bytes in front of
  // it (morvex::wire::TextEnd::length_prefix), so that a NUL inside it is kept.
  char* lengthPrefixed(std::string_view text);
  // Copies of the texts; an absent text is a null pointer and allocates nothing.
  const char** cStrings(const std::vector<std::optional<std::string>>& texts);
  const char** cStrings(const std::vector<std::string>& texts);
  // A copy of the elements, room for at least one even when there are none.
  template <class T>
  T* copy(const std::vector<T>& elements) {
    T* block = static_cast<T*>(allocate(sizeof(T) * (elements.empty() ? 1 : elements.size())));
    for (std::size_t i = 0; i < elements.size(); ++i) block[i] = elements[i];
    return block;
  }
  // Uninitialised room for n elements (at least one).
  template <class T>
  T* block(std::size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(allocate(sizeof(T) * (n == 0 ? 1 : n)));
  }

  std::vector<std::function<void()>> frees;

 private:
  void* allocate(std::size_t bytes);
};

// How records made from tables hold their data. `copies`: every value and text is a
// NUL-terminated copy (the C table form, which cannot carry a NUL inside a text).
// `forWire`: numbers point at the tables' own storage, so the records are valid
// while the tables live unchanged, and every text is a length-prefixed copy, so the
// wire writer (in TextEnd::length_prefix mode) sends texts holding NULs whole.
enum class RecordForm { copies, forWire };

// C records of the tables, one morvex_table each, made in the arena.
const morvex_table* cTableRecords(const std::vector<BridgeTable>& tables, CArena& arena, RecordForm form);
morvex_table cTableRecord(const BridgeTable& table, CArena& arena, RecordForm form);

// Runs action(first table record, count) on copies of the tables that live until it
// returns; with no tables the action gets a null pointer and 0.
template <class Action>
auto withCTables(const std::vector<BridgeTable>& tables, Action&& action) {
  CArena arena;
  const morvex_table* records = tables.empty() ? nullptr : cTableRecords(tables, arena, RecordForm::copies);
  return action(records, static_cast<int32_t>(tables.size()));
}

morvex_options cOptions(const BridgeOptions& options) noexcept;

// Reads C records back. A record that breaks its contract (a negative count, a null
// array behind a positive count, a null label) is refused with the corrupt-data
// error; a table that fails its check fails with the check's error.
BridgeResult resultFromC(const morvex_result& result);
BridgeTable tableFromC(const morvex_table& table);

namespace detail {

using TextEnd = morvex::wire::TextEnd;

// The columns of a record, copied, every text made valid UTF-8; not yet checked.
std::vector<BridgeColumn> columnsOf(const morvex_table& table, TextEnd end);
std::string textOf(const char* text, TextEnd end);

}  // namespace detail

}  // namespace kestrow::workerclient
