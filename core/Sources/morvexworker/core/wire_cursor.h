#pragma once
// Bounds-checked reading of wire bytes. Every read first checks the remaining
// bytes (size minus position, so no addition can overflow); any violation raises
// the corrupt-data error.
#include <cstdint>
#include <list>
#include <vector>

#include "core/morvex.h"

namespace morvex::wire {

struct Cursor {
  const char* base;
  uint64_t size;
  uint64_t pos;
  // The worker refuses a label count on a column that is not categorical; the
  // bridge's reader only ignores it.
  bool refuse_stray_labels = true;

  uint64_t remaining() const noexcept { return size - pos; }
  void need(uint64_t n) const;
  uint32_t u32();
  int32_t i32() { return static_cast<int32_t>(u32()); }
  uint64_t u64();
  int64_t i64() { return static_cast<int64_t>(u64()); }
  void skip_padding();
  // A wire string in place; its length through `length` when given.
  const char* string(uint64_t* length);
  void header(uint32_t kind);
  void column(morvex_column& col, std::list<std::vector<const char*>>& text_arrays);
  void table(morvex_table& t, std::list<std::vector<morvex_column>>& column_arrays,
             std::list<std::vector<const char*>>& text_arrays);
};

}  // namespace morvex::wire
