#pragma once
// Test support for the steps after "field": the field step run in process with
// its catalogue stored and its variables appended as the host does, and the
// table edits the refusals need.
#include <algorithm>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/column.h"
#include "core/loaded_table.h"
#include "core/number_text.h"
#include "core/run_method.h"
#include "core/worker_process_testing.h"
#include "sd/sd_test_fixture.h"

namespace morvex::sd::testing {

inline std::string stored_csv(const morvex_table& t) {
  auto quote = [](const char* s) { return std::string("\"") + s + "\""; };
  std::string text;
  for (int32_t c = 0; c < t.ncol; ++c) text += (c ? "," : "") + quote(t.cols[c].name);
  text += "\n";
  for (int64_t r = 0; r < t.nrow; ++r) {
    for (int32_t c = 0; c < t.ncol; ++c) {
      const morvex_column& col = t.cols[c];
      if (c) text += ",";
      if (col.type == 4) {
        if (col.strings[r]) text += quote(col.strings[r]);
      } else if (col.values[r] == col.values[r]) {
        text += morvex::format_number(col.values[r]);
      }
    }
    text += "\n";
  }
  return text;
}

inline std::vector<std::string> names(const morvex_table& t) {
  std::vector<std::string> out;
  for (int32_t c = 0; c < t.ncol; ++c) out.emplace_back(t.cols[c].name);
  return out;
}

// The field step run in process: its catalogue stored as a file and its
// variables appended to a copy of the samples table, as the host does.
struct AfterField {
  std::unique_ptr<morvex::sd::testing::TempFile> catalog;
  std::unique_ptr<morvex::io::LoadedTable> samples;
  std::vector<std::string> generated;  // catalogue order
  std::vector<morvex_table> views;

  AfterField(const char* method, const std::string& field_params, const morvex::io::LoadedTable& base,
             const morvex::io::LoadedTable& grid) {
    const std::vector<morvex_table> tables = {base.view(), grid.view()};
    const morvex_options options{4, 0};
    morvex_result* r = morvex::run_method(method, field_params.c_str(), tables.data(), 2, &options, nullptr, nullptr);
    EXPECT_EQ(r->status, 0) << r->message_en;
    const morvex_table& vars = r->outputs[0].table;
    const morvex_table& cat = r->outputs[1].table;
    catalog = std::make_unique<morvex::sd::testing::TempFile>(stored_csv(cat));
    for (int64_t row = 0; row < cat.nrow; ++row) {
      if (std::string(cat.cols[2].strings[row]) != "X") generated.emplace_back(cat.cols[0].strings[row]);
    }
    std::vector<morvex::Column> cols(base.columns().begin(), base.columns().end());
    for (int32_t c = 0; c < vars.ncol; ++c) {
      bool present = false;
      for (const auto& have : cols) present = present || have.name == vars.cols[c].name;
      if (present) continue;
      cols.push_back(morvex::make_numeric_column(vars.cols[c].name,
                                                 std::vector<double>(vars.cols[c].values, vars.cols[c].values + vars.cols[c].n)));
    }
    morvex_free_result(r);
    samples = std::make_unique<morvex::io::LoadedTable>("samples", std::move(cols));
    views = {samples->view(), grid.view()};
  }

  std::string list() const {
    std::string s = "[";
    for (size_t i = 0; i < generated.size(); ++i) s += (i ? ",\"" : "\"") + generated[i] + "\"";
    return s + "]";
  }
};

inline std::string run_bytes(const std::string& method, const std::string& params, const std::vector<morvex_table>& tables,
                      morvex_options options) {
  const morvex::testing::WorkerRun r = morvex::testing::run_request(method, params, tables, options);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return r.result;
}

// The meuse tables with RD metres as x and y.
inline std::unique_ptr<morvex::io::LoadedTable> metres(const morvex::io::LoadedTable& t) {
  std::vector<morvex::Column> cols;
  for (const auto& c : t.columns()) {
    morvex::Column copy = c;
    if (c.name == "x" || c.name == "y") continue;
    if (c.name == "rd_x") copy.name = "x";
    if (c.name == "rd_y") copy.name = "y";
    cols.push_back(std::move(copy));
  }
  return std::make_unique<morvex::io::LoadedTable>(t.name(), std::move(cols));
}

// A copy of the samples with the named columns blanked (NaN) at the rows blank picks.
inline std::unique_ptr<morvex::io::LoadedTable> blanked(const morvex::io::LoadedTable& t, const std::vector<std::string>& which,
                                                 bool (*blank)(int64_t)) {
  std::vector<morvex::Column> cols;
  for (const auto& c : t.columns()) {
    bool hit = false;
    for (const auto& w : which) hit = hit || w == c.name;
    if (!hit) {
      cols.push_back(c);
      continue;
    }
    std::vector<double> v;
    for (size_t r = 0; r < c.size(); ++r) v.push_back(c.type == 0 ? c.values[r] : c.codes[r]);
    for (size_t r = 0; r < v.size(); ++r) {
      if (blank(static_cast<int64_t>(r))) v[r] = std::nan("");
    }
    cols.push_back(morvex::make_numeric_column(c.name, std::move(v)));
  }
  return std::make_unique<morvex::io::LoadedTable>("samples", std::move(cols));
}

// A copy of the samples with named column k blanked at row k alone: every
// column misses a value, yet no sample misses them all.
inline std::unique_ptr<morvex::io::LoadedTable> staggered(const morvex::io::LoadedTable& t,
                                                           const std::vector<std::string>& which) {
  std::vector<morvex::Column> cols;
  for (const auto& c : t.columns()) {
    const auto at = std::find(which.begin(), which.end(), c.name);
    if (at == which.end()) {
      cols.push_back(c);
      continue;
    }
    std::vector<double> v;
    for (size_t r = 0; r < c.size(); ++r) v.push_back(c.type == 0 ? c.values[r] : c.codes[r]);
    v[static_cast<size_t>(at - which.begin())] = std::nan("");
    cols.push_back(morvex::make_numeric_column(c.name, std::move(v)));
  }
  return std::make_unique<morvex::io::LoadedTable>(t.name(), std::move(cols));
}

}  // namespace morvex::sd::testing
