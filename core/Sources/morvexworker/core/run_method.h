#pragma once
// The single entry of a computation and the method table behind it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/morvex.h"

namespace morvex {

class Params;
class Inputs;
class Result;

using Runner = Result (*)(const Params&, const Inputs&, Context&);

struct MethodEntry {
  const char* name;
  Runner runner;
  uint64_t hidden;
};

// The fourteen rows, public methods first, the hidden test methods last.
const std::vector<MethodEntry>& method_table();
const MethodEntry* find_method(const char* name, size_t length);

// Never throws and never returns null.
morvex_result* run_method(const char* method, const char* params, const morvex_table* tables,
                          int32_t ntables, const morvex_options* options, morvex_progress_fn progress,
                          void* user);

morvex_result* make_result(int32_t status, std::string en, std::string zh, Result result,
                           std::vector<LogEntry> logs);
// Falls back to the static out-of-memory result when even this cannot be built.
morvex_result* make_error_result(int32_t status, std::string en, std::string zh,
                                 std::vector<LogEntry> logs) noexcept;

[[noreturn]] void not_implemented(const std::string& method);

}  // namespace morvex
