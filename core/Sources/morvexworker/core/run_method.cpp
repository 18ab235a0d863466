/*
 * Runs one named computation and hands its outcome across a C interface as a single heap block.
 * run_method checks the mode and the name, parses the parameters, validates the tables, calls the
 * runner found in the method table and packs what it returns; exceptions thrown along that path
 * become error results with a status and two messages. make_result does the packing: it moves the
 * C++ data into a block first and then builds C records that point into it. The caller receives
 * the header inside that block and gives it back once through morvex_free_result.
 */
#include "core/run_method.h"

#include <cstring>
#include <exception>
#include <list>
#include <mutex>
#include <new>
#include <stdexcept>

#include "core/error.h"
#include "core/input_checks.h"
#include "core/inputs.h"
#include "core/methods.h"
#include "core/params.h"
#include "core/result.h"

namespace morvex {

// Everything a result points to lives here; list nodes keep each array at a fixed address.
struct ResultBlock {
  morvex_result header{};
  std::string en;
  std::string zh;
  // The C records borrow its strings, so it must stay unchanged once they are built.
  Result result;
  std::vector<LogEntry> logs;
  std::vector<morvex_output> outputs;
  std::list<std::vector<morvex_column>> column_arrays;
  TextPointerArrays text_arrays;
  std::vector<morvex_chart> charts;
  std::vector<morvex_log> log_records;
};

namespace {

// Built ahead of need, so reporting exhausted memory takes no further allocation. Its null owner
// makes morvex_free_result leave it alone, and all callers that end up here share this one object.
morvex_result g_out_of_memory{MORVEX_E_INTERNAL, "Out of memory.", "内存不足。", nullptr, 0, nullptr, 0, nullptr, 0, nullptr};

}  // namespace

const std::vector<MethodEntry>& method_table() {
  static const std::vector<MethodEntry> table = {
      {"gcf", &methods::run_gcf, 0},
      {"opgd", &methods::run_opgd, 0},
      {"gc", &methods::run_gc, 0},
      {"lisp", &methods::run_lisp, 0},
      {"dsi", &methods::run_dsi, 0},
      {"gos", &methods::run_gos, 0},
      {"sie", &methods::run_sie, 0},
      {"sda", &methods::run_sda, 0},
      {"sdo", &methods::run_sdo, 0},
      {"__example_mean", &methods::run_example_mean, 1},
      {"__sleep", &methods::run_test_sleep, 1},
      {"__crash", &methods::run_test_crash, 1},
      {"__busy", &methods::run_test_busy, 1},
      {"__fds", &methods::run_test_fds, 1},
  };
  return table;
}

// The length is compared first, so memcmp stays within the entry's name and a prefix is no match:
// "gc" with length 2 skips "gcf" and stops at "gc". Matching is case-sensitive. The returned
// pointer stays valid because the table is static and const.
const MethodEntry* find_method(const char* name, size_t length) {
  for (const MethodEntry& e : method_table()) {
    if (std::strlen(e.name) == length && std::memcmp(e.name, name, length) == 0) return &e;
  }
  return nullptr;
}

void not_implemented(const std::string& method) {
  throw_error(MORVEX_E_NOT_IMPLEMENTED, method + " is not implemented yet in this build.",
              method + " 在此版本中尚未实现。");
}

morvex_result* make_result(int32_t status, std::string en, std::string zh, Result result,
                           std::vector<LogEntry> logs) {
  auto block = std::make_unique<ResultBlock>();
  block->en = std::move(en);
  block->zh = std::move(zh);
  block->result = std::move(result);
  block->logs = std::move(logs);
  // Pointers are taken only from here on, after the moves: a short std::string may keep its text
  // inside the object itself, so moving it later would leave earlier c_str() pointers dangling.
  ResultBlock& b = *block;
  b.outputs.reserve(b.result.outputs.size());
  for (const Output& out : b.result.outputs) {
    auto& cols = b.column_arrays.emplace_back();
    cols.reserve(out.columns.size());
    for (const Column& c : out.columns) cols.push_back(column_record(c, b.text_arrays));
    morvex_output o{};
    o.id = out.id.c_str();
    o.kind = out.kind;
    o.target = out.target.c_str();
    o.table.name = out.id.c_str();
    o.table.cols = cols.data();
    o.table.ncol = static_cast<int32_t>(cols.size());
    // The first column stands for the whole table; without columns there is no front() to read, so
    // the count is 0.
    o.table.nrow = cols.empty() ? 0 : cols.front().n;
    b.outputs.push_back(o);
  }
  b.charts.reserve(b.result.charts.size());
  for (const ChartEntry& c : b.result.charts) b.charts.push_back({c.id.c_str(), c.json.c_str()});
  b.log_records.reserve(b.logs.size());
  for (const LogEntry& l : b.logs) b.log_records.push_back({l.level, l.en.c_str(), l.zh.c_str()});

  morvex_result& h = b.header;
  h.status = status;
  h.message_en = b.en.c_str();
  h.message_zh = b.zh.c_str();
  h.outputs = b.outputs.data();
  h.n_outputs = static_cast<int32_t>(b.outputs.size());
  h.charts = b.charts.data();
  h.n_charts = static_cast<int32_t>(b.charts.size());
  h.logs = b.log_records.data();
  h.n_logs = static_cast<int32_t>(b.log_records.size());
  // Ownership leaves the unique_ptr only after the last step that can throw; until then a failed
  // allocation above destroys the partly filled block.
  h.owner = block.get();
  return &block.release()->header;
}

morvex_result* make_error_result(int32_t status, std::string en, std::string zh,
                                 std::vector<LogEntry> logs) noexcept {
  try {
    return make_result(status, std::move(en), std::move(zh), Result{}, std::move(logs));
  } catch (...) {
    return &g_out_of_memory;
  }
}

morvex_result* run_method(const char* method, const char* params, const morvex_table* tables,
                          int32_t ntables, const morvex_options* options, morvex_progress_fn progress,
                          void* user) {
  const int32_t threads = options ? options->threads : 0;
  const int32_t mode = options ? options->mode : 0;
  std::unique_ptr<Context> ctx;
  // A handler can run before the context exists, for instance when its constructor throws; the log
  // list is then empty.
  auto logs = [&ctx]() { return ctx ? ctx->take_logs() : std::vector<LogEntry>{}; };
  morvex_result* answer = nullptr;
  try {
    ProgressCallback callback;
    if (progress) {
      callback = [progress, user](double f, const char* m) { return progress(user, f, m) != 0; };
    }
    // The range check on the mode comes only afterwards, so a value other than 1 is passed on as 0
    // here.
    ctx = std::make_unique<Context>(threads, mode == 1 ? 1 : 0, std::move(callback));
    // The unsigned cast covers both sides with one comparison: -1 becomes 4294967295, which is
    // above 1 just as 2 is.
    if (static_cast<uint32_t>(mode) > 1) {
      throw_error(MORVEX_E_INVALID_PARAMS, "Unknown run mode.", "未知的运行模式。");
    }
    if (!method) throw_error(MORVEX_E_UNKNOWN_METHOD, "No method given.", "未指定方法。");
    const std::string name(method);
    const MethodEntry* entry = find_method(method, name.size());
    if (!entry) {
      throw_error(MORVEX_E_UNKNOWN_METHOD, "Unknown method '" + name + "'.", "未知方法" + quoted_zh(name) + "。");
    }
    const Params parsed = Params::parse(params ? params : "");
    validate_inputs(tables, ntables);
    const Inputs inputs(tables, ntables);
    Result result = entry->runner(parsed, inputs, *ctx);
    validate_result(result, inputs);
    answer = make_result(MORVEX_OK, "", "", std::move(result), ctx->take_logs());
  } catch (const Error& e) {
    answer = make_error_result(e.code(), e.en(), e.zh(), logs());
  } catch (const std::bad_alloc&) {
    // This handler must precede the std::exception one, since bad_alloc derives from it and would
    // otherwise get the generic internal-error text. Passing no logs keeps allocations down while
    // memory is short.
    answer = make_error_result(MORVEX_E_INTERNAL, "Out of memory.", "内存不足。", {});
  } catch (const std::exception& e) {
    answer = make_error_result(MORVEX_E_INTERNAL, std::string("Internal error: ") + e.what(),
                               std::string("内部错误：") + e.what(), logs());
  } catch (...) {
    answer = make_error_result(MORVEX_E_INTERNAL, "Internal error.", "内部错误。", {});
  }
  // The context goes last: this joins the pool's threads.
  try {
    ctx.reset();
  } catch (...) {
  }
  return answer;
}

}  // namespace morvex

extern "C" {

int32_t morvex_run(const char* method, const char* params, const morvex_table* tables, int32_t ntables,
                   const morvex_options* options, morvex_progress_fn progress, void* user,
                   morvex_result** out) {
  morvex_result* r = morvex::run_method(method, params, tables, ntables, options, progress, user);
  // Read before the branch below, because with a null out the result is freed here and only the
  // status survives.
  const int32_t status = r->status;
  if (out) {
    *out = r;
  } else {
    morvex_free_result(r);
  }
  return status;
}

// Deletes through owner rather than the header's address, since the block is the allocated object.
// Null and the static out-of-memory result are ignored; a block result may be passed only once,
// and its tables, charts, logs and messages die with it.
void morvex_free_result(morvex_result* result) {
  if (!result || !result->owner) return;
  delete static_cast<morvex::ResultBlock*>(result->owner);
}

const char* const* morvex_methods(void) {
  // Built on the first call and kept for the life of the program, so the caller must not free it.
  // No count is returned; the trailing null marks the end.
  static const std::vector<const char*> names = [] {
    std::vector<const char*> v;
    for (const morvex::MethodEntry& e : morvex::method_table()) {
      if (!e.hidden) v.push_back(e.name);
    }
    v.push_back(nullptr);
    return v;
  }();
  return names.data();
}

const char* morvex_version(void) { return "0.1.0"; }
int32_t morvex_api_version(void) { return 1; }
const char* morvex_status_name(int32_t code) { return morvex::status_name(code); }

}  // extern "C"
