// "opgd" through the real worker program, started on three descriptors as the
// bridge starts it, on the meuse data and on a seeded synthetic point set.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/column.h"
#include "core/context.h"
#include "core/loaded_table.h"
#include "core/morvex.h"
#include "core/wire.h"
#include "core/worker_process_testing.h"
#include "gd/optidisc.h"
#include "gd/opgd_test_tables.h"

namespace morvex::opgd {
namespace {

// The result file's bytes; empty when the worker did not end normally.
std::string run_worker(const std::string& params, const morvex_table& table, morvex_options options) {
  const morvex::testing::WorkerRun run = morvex::testing::run_request("opgd", params, {table}, options);
  return run.exit_code == 0 ? run.result : std::string();
}

using Decoded = morvex::testing::DecodedResult;

const morvex_column* find(const morvex_result* r, const char* id, const char* name) {
  for (int32_t o = 0; o < r->n_outputs; ++o) {
    if (std::strcmp(r->outputs[o].id, id) != 0) continue;
    const morvex_table& t = r->outputs[o].table;
    for (int32_t c = 0; c < t.ncol; ++c) {
      if (std::strcmp(t.cols[c].name, name) == 0) return &t.cols[c];
    }
  }
  return nullptr;
}

// Output ids, column names and types in order, one text per output.
std::vector<std::string> layout(const morvex_result* r) {
  std::vector<std::string> out;
  for (int32_t o = 0; o < r->n_outputs; ++o) {
    std::string s = std::string(r->outputs[o].id) + (r->outputs[o].kind == 1 ? "@" + std::string(r->outputs[o].target) : "") + ":";
    const morvex_table& t = r->outputs[o].table;
    for (int32_t c = 0; c < t.ncol; ++c) s += " " + std::string(t.cols[c].name) + "/" + std::to_string(t.cols[c].type);
    out.push_back(s);
  }
  return out;
}

const std::vector<std::string> kTables = {
    "best: variable/4 method/4 n_intervals/1 qv/0",
    "qsurface: variable/4 n_intervals/1 method/4 qv/0",
    "intervals: variable/4 interval/4 lower/0 upper/0 n/1",
    "factor: variable/4 qv/0 sig/0",
    "interaction: var1/4 var2/4 qv1/0 qv2/0 qv12/0 interaction/4",
    "ecological: var1/4 var2/4 gd_eco/4 gdverse_F/0 gdverse_p/0 gdverse_eco/4",
    "riskmean: variable/4 itv/4 meanrisk/0 n/1 sd/0 se/0 ci_lower/0 ci_upper/0",
    "risk: variable/4 itv1/4 itv2/4 t/0 df/0 sig/0 risk/4",
};

TEST(OpgdWorker, MeuseZinc) {
  const auto meuse = testing::meuse_table();
  const std::string params =
      R"({"y":"zinc","cont":["dist","elev","om"],"cat":["ffreq","soil","landuse"]})";
  const std::string bytes = run_worker(params, meuse->view(), {2, 0});
  ASSERT_FALSE(bytes.empty());
  Decoded d(bytes);
  ASSERT_EQ(d->status, 0) << d->message_en;
  std::vector<std::string> expected = kTables;
  expected.push_back("strata@meuse: dist_strata/3 elev_strata/3 om_strata/3");
  EXPECT_EQ(layout(d.r), expected);
  ASSERT_GE(d->n_logs, 1);
  EXPECT_STREQ(d->logs[0].text_en, "Rows used: 152 (3 dropped for missing values).");
  EXPECT_STREQ(d->logs[0].text_zh, "使用 152 行(因缺失值删除 3 行)。");
  ASSERT_GE(d->n_charts, 1);
  EXPECT_STREQ(d->charts[d->n_charts - 1].id, "feature");

  // The chosen q of each continuous factor is the search's own, run here directly.
  const morvex_table& t = meuse->view();
  const auto field = [&](const char* name) {
    for (int32_t c = 0; c < t.ncol; ++c) {
      if (std::strcmp(t.cols[c].name, name) == 0) return &t.cols[c];
    }
    return static_cast<const morvex_column*>(nullptr);
  };
  std::vector<const morvex_column*> used_cols;
  for (const char* n : {"zinc", "dist", "elev", "om", "ffreq", "soil", "landuse"}) used_cols.push_back(field(n));
  std::vector<double> y, x[3];
  for (int64_t r = 0; r < t.nrow; ++r) {
    bool missing = false;
    for (const morvex_column* c : used_cols) {
      missing |= c->type == 0 ? std::isnan(c->values[r]) : c->ints[r] == MORVEX_NA_INTEGER;
    }
    if (missing) continue;
    y.push_back(used_cols[0]->values[r]);
    for (int k = 0; k < 3; ++k) x[k].push_back(used_cols[1 + k]->values[r]);
  }
  ASSERT_EQ(y.size(), 152u);
  const std::vector<gd::DiscMethod> methods = {gd::DiscMethod::equal, gd::DiscMethod::natural, gd::DiscMethod::quantile};
  const std::vector<int32_t> counts = {3, 4, 5, 6, 7};
  Context ctx(1, 0, nullptr);
  const morvex_column* qv = find(d.r, "best", "qv");
  const morvex_column* n = find(d.r, "best", "n_intervals");
  ASSERT_NE(qv, nullptr);
  for (int k = 0; k < 3; ++k) {
    gd::OptidiscOptions options;
    options.tolerate_candidate_errors = true;
    const gd::OptidiscResult direct = gd::optidisc(y, x[k], methods, counts, ctx, options);
    EXPECT_EQ(qv->values[k], direct.q[direct.best]) << k;
    EXPECT_EQ(n->ints[k], direct.intervals) << k;
  }
  // Every layer row gets a code; the three dropped rows none.
  const morvex_column* dist = find(d.r, "strata", "dist_strata");
  ASSERT_EQ(dist->n, 155);
  int64_t missing = 0;
  for (int64_t r = 0; r < dist->n; ++r) missing += dist->ints[r] == MORVEX_NA_INTEGER;
  EXPECT_EQ(missing, 3);
}

TEST(OpgdWorker, SameResultFileForThreadsAndRunModes) {
  const auto points = testing::synthetic_table();
  const std::string params = R"({"y":"y","cont":["x1","x2","x3"],"cat":["zone","kind"]})";
  const std::string one = run_worker(params, points->view(), {1, 0});
  ASSERT_FALSE(one.empty());
  Decoded d(one);
  ASSERT_EQ(d->status, 0) << d->message_en;
  std::vector<std::string> expected = kTables;
  expected.push_back("strata@points: x1_strata/3 x2_strata/3 x3_strata/3");
  EXPECT_EQ(layout(d.r), expected);
  EXPECT_EQ(run_worker(params, points->view(), {8, 0}), one);
  EXPECT_EQ(run_worker(params, points->view(), {1, 1}), one);
  EXPECT_EQ(run_worker(params, points->view(), {8, 1}), one);
}

int64_t rows_of(const morvex_result* r, const char* id) {
  for (int32_t o = 0; o < r->n_outputs; ++o) {
    if (std::strcmp(r->outputs[o].id, id) == 0) return r->outputs[o].table.nrow;
  }
  return -1;
}

TEST(OpgdWorker, RunsWhoseTablesAreEmpty) {
  // One factor has no pairs (interaction, ecological); categorical factors only have
  // no search (best, qsurface, intervals). Those tables come back with no rows.
  const auto points = testing::synthetic_table();
  struct Case {
    const char* params;
    std::vector<const char*> empty;
    std::vector<const char*> filled;
  } cases[] = {
      {R"({"y":"y","cont":["x1"]})", {"interaction", "ecological"}, {"best", "qsurface", "factor", "risk"}},
      {R"({"y":"y","cat":["zone"]})", {"best", "qsurface", "intervals", "interaction", "ecological"}, {"factor", "risk"}},
      {R"({"y":"y","cat":["zone","kind"]})", {"best", "qsurface", "intervals"}, {"factor", "interaction", "risk"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    const std::string bytes = run_worker(c.params, points->view(), {2, 0});
    ASSERT_FALSE(bytes.empty());
    Decoded d(bytes);
    ASSERT_EQ(d->status, 0) << d->message_en;
    for (const char* id : c.empty) EXPECT_EQ(rows_of(d.r, id), 0) << id;
    for (const char* id : c.filled) EXPECT_GT(rows_of(d.r, id), 0) << id;
  }
}

TEST(OpgdWorker, IdentifierLikeFactorStopsWithAClearError) {
  // A category per row: the risk detector would keep 1.25e9 pairs of strata.
  testing::SyntheticOptions o;
  o.rows = 50000;
  o.geometry = false;
  auto cols = testing::synthetic_columns(o);
  std::vector<std::optional<std::string>> ids(o.rows);
  for (size_t i = 0; i < o.rows; ++i) ids[i] = "id" + std::to_string(i);
  cols.push_back(make_string_column("id", ids));
  io::LoadedTable table("points", std::move(cols));
  const morvex::testing::WorkerRun run =
      morvex::testing::run_request("opgd", R"({"y":"y","cat":["id"]})", {table.view()}, {2, 0});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  Decoded d(run.result);
  EXPECT_EQ(d->status, 7);
  EXPECT_EQ(d->n_outputs, 0);
  const std::string en = d->message_en, zh = d->message_zh;
  EXPECT_EQ(en.rfind("Factor 'id' has 49999 categories: its risk detector would compare 1249925001 pairs of strata", 0),
            0u)
      << en;
  EXPECT_EQ(zh.rfind("因子 'id' 有 49999 个类别:其风险探测器需要比较 1249925001 对分层", 0), 0u) << zh;
}

}  // namespace
}  // namespace morvex::opgd
