#pragma once
// Test helpers of the "sie" runner: the meuse fixture as an input table, tables
// built in the test, and an in-process run that records logs and progress.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/column.h"
#include "core/context.h"
#include "core/csv.h"
#include "core/inputs.h"
#include "core/loaded_table.h"
#include "core/params.h"
#include "core/result.h"
#include "sie/sie_runner.h"
#include "sie/test_fixture.h"

namespace morvex::methods::sie::testing {

// x, y, zinc, ffreq, m1, m2, m3 (NA on two rows) and fold (integer 1..5).
inline std::vector<Column> meuse_columns() {
  const io::LoadedTable t(io::read_csv_table(fixture_path("meuse_sie.csv"), "meuse",
                                             io::CsvColumnKinds{{"fold"}, {}, {}}));
  return t.columns();
}

inline std::unique_ptr<io::LoadedTable> table_of(std::vector<Column> columns,
                                                 std::string name = "meuse") {
  return std::make_unique<io::LoadedTable>(std::move(name), std::move(columns));
}

inline Column& column_named(std::vector<Column>& cols, const std::string& name) {
  for (Column& c : cols) {
    if (c.name == name) return c;
  }
  ADD_FAILURE() << "no column " << name;
  return cols.front();
}

struct Ran {
  Result result;
  std::vector<LogEntry> logs;
  std::vector<std::pair<double, std::string>> progress;
};

// Throws what the runner throws; logs and progress of a failed run are lost.
inline Ran run(const std::string& params, const io::LoadedTable& table, int32_t threads = 1,
               int32_t mode = 0) {
  Ran r;
  Context ctx(threads, mode, [&r](double f, const char* m) {
    r.progress.emplace_back(f, m != nullptr ? m : "");
    return false;
  });
  const morvex_table view = table.view();
  const Inputs inputs(&view, 1);
  r.result = run_sie_analysis(Params::parse(params), inputs, ctx);
  r.logs = ctx.take_logs();
  return r;
}

inline const Column& output_column(const Result& r, const std::string& id, const std::string& name) {
  for (const Output& o : r.outputs) {
    if (o.id != id) continue;
    for (const Column& c : o.columns) {
      if (c.name == name) return c;
    }
  }
  ADD_FAILURE() << id << "." << name << " missing";
  static const Column none;
  return none;
}

}  // namespace morvex::methods::sie::testing
