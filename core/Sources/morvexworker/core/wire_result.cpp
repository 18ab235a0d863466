// Decoding a result file: the counterpart of write_result, for the harness and tests.
#include <cstring>

#include "core/error.h"
#include "core/input_checks.h"
#include "core/result.h"
#include "core/run_method.h"
#include "core/wire.h"
#include "core/wire_cursor.h"

namespace morvex::wire {

namespace {

// Uses the stored length rather than the NUL, so a text with NULs inside is kept whole.
std::string copy_string(Cursor& cur) {
  uint64_t n = 0;
  const char* s = cur.string(&n);
  return std::string(s, static_cast<size_t>(n));
}

}  // namespace

morvex_result* read_result(const void* base, uint64_t size) {
  Cursor cur{static_cast<const char*>(base), size, 0};
  cur.header(kResultKind);
  const uint32_t status = cur.u32();
  if (status >= 10) corrupt();
  cur.u32();
  std::string en = copy_string(cur);
  std::string zh = copy_string(cur);
  const uint32_t n_outputs = cur.u32();
  const uint32_t n_charts = cur.u32();
  const uint32_t n_logs = cur.u32();
  cur.u32();
  // A loose limit on the counts, as each entry takes at least one byte. The reads in the loops
  // below still check each entry and stop at the first that does not fit.
  if (n_outputs > cur.remaining() || n_charts > cur.remaining() || n_logs > cur.remaining()) corrupt();
  Result result;
  for (uint32_t i = 0; i < n_outputs; ++i) {
    std::string id = copy_string(cur);
    const uint32_t kind = cur.u32();
    if (kind > 1) corrupt();
    cur.u32();
    std::string target = copy_string(cur);
    // These arrays last for one pass of the loop and the table points into them, so its columns
    // must be copied before the pass ends.
    std::list<std::vector<morvex_column>> column_arrays;
    std::list<std::vector<const char*>> text_arrays;
    morvex_table table{};
    cur.table(table, column_arrays, text_arrays);
    try {
      validate_inputs(&table, 1);
    } catch (const Error&) {
      // A table that is well formed on the wire but fails validation is reported as corrupt data,
      // not with the validation's own error.
      corrupt();
    }
    // The target is read for both kinds, to keep the cursor in step, but only kind 1 keeps it.
    Output& out = kind == 0 ? result.add_table(std::move(id)) : result.add_fields(std::move(id), std::move(target));
    for (int32_t c = 0; c < table.ncol; ++c) out.columns.push_back(copy_column(table.cols[c]));
  }
  for (uint32_t i = 0; i < n_charts; ++i) {
    std::string id = copy_string(cur);
    std::string json = copy_string(cur);
    result.add_chart(std::move(id), std::move(json));
  }
  std::vector<LogEntry> logs;
  for (uint32_t i = 0; i < n_logs; ++i) {
    LogEntry e;
    e.level = cur.i32();
    cur.u32();
    e.en = copy_string(cur);
    e.zh = copy_string(cur);
    logs.push_back(std::move(e));
  }
  // The status was limited to 0 to 9 above, so the cast cannot change it.
  return make_result(static_cast<int32_t>(status), std::move(en), std::move(zh), std::move(result),
                     std::move(logs));
}

}  // namespace morvex::wire
