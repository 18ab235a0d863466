#pragma once
// Test helpers of the "gos" runner: the meuse samples and grid as input tables,
// tables built in the test, and an in-process run that records logs and progress.
#include <gtest/gtest.h>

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
#include "gos/runner.h"
#include "gos/test_fixture.h"

namespace morvex::methods::gos::testing {

inline std::unique_ptr<io::LoadedTable> table_of(std::vector<Column> columns, std::string name) {
  return std::make_unique<io::LoadedTable>(std::move(name), std::move(columns));
}

inline std::unique_ptr<io::LoadedTable> csv_table(const std::string& file, std::string name) {
  const io::LoadedTable t(io::read_csv_table(fixture_path(file), name, {}));
  return table_of(t.columns(), std::move(name));
}

// meuse_gos.csv as "meuse": x, y, zinc, dist, ffreq, soil.
inline std::unique_ptr<io::LoadedTable> meuse() { return csv_table("meuse_gos.csv", "meuse"); }
// meuse_grid_gos.csv as "grid": .x, .y, dist, ffreq, soil.
inline std::unique_ptr<io::LoadedTable> meuse_grid() { return csv_table("meuse_grid_gos.csv", "grid"); }

struct Ran {
  Result result;
  std::vector<LogEntry> logs;
  std::vector<std::pair<double, std::string>> progress;  // consecutive repeats dropped
};

// Throws what the runner throws.
inline Ran run(const std::string& params, const std::vector<const io::LoadedTable*>& tables,
               int32_t threads = 1, int32_t mode = 0) {
  Ran r;
  Context ctx(threads, mode, [&r](double f, const char* m) {
    std::pair<double, std::string> entry(f, m != nullptr ? m : "");
    // The context resends the last progress while a long step runs.
    if (r.progress.empty() || r.progress.back() != entry) r.progress.push_back(std::move(entry));
    return false;
  });
  std::vector<morvex_table> views;
  for (const io::LoadedTable* t : tables) views.push_back(t->view());
  const Inputs inputs(views.data(), static_cast<int32_t>(views.size()));
  r.result = run_gos_analysis(Params::parse(params), inputs, ctx);
  r.logs = ctx.take_logs();
  return r;
}

inline const Output& output_named(const Result& r, const std::string& id) {
  for (const Output& o : r.outputs) {
    if (o.id == id) return o;
  }
  ADD_FAILURE() << "no output " << id;
  return r.outputs.front();
}

inline const Column& column_named(const Output& o, const std::string& name) {
  for (const Column& c : o.columns) {
    if (c.name == name) return c;
  }
  ADD_FAILURE() << "no column " << name << " in " << o.id;
  return o.columns.front();
}

}  // namespace morvex::methods::gos::testing
