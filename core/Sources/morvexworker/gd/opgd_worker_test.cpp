// "opgd" through the real worker program, started on three descriptors as the
// bridge starts it, on the meuse data and on a seeded synthetic point set.
#include <gtest/gtest.h>
#include <openssl/evp.h>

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
    "ecological: var1/4 var2/4 gd_F/0 gd_eco/4 gdverse_F/0 gdverse_p/0 gdverse_eco/4",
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

  // Figures from base R: Rscript core/Sources/morvexworker/gd/testdata/opgd_meuse_fixtures.R
  // (R sums in long double: q values to 1e-13 relative; the p values are 1 - pf(...),
  // whose absolute error is a few ulps of 1).
  const auto rel = [](double got, double want) { return std::fabs(got - want) <= 1e-13 * std::fabs(want); };
  const double qsurface[45] = {
      // dist: equal 3..7, natural 3..7, quantile 3..7
      0.26274621169004031, 0.40131316132441663, 0.41118799083210378, 0.44259898319893143, 0.46446409063366856,
      0.38745827453357096, 0.43684124290370474, 0.454189351032944, 0.55050558384102688, 0.5843651771358469,
      0.49640622694054937, 0.55968778428092525, 0.57693353334374364, 0.57267394702603847, 0.59153790872893774,
      // elev
      0.29346646486479266, 0.27730543744160308, 0.35314474383179628, 0.32208391398247227, 0.42122740960141214,
      0.30517520084188887, 0.34852886322122301, 0.38890562221735658, 0.41762530522815122, 0.42363300029412065,
      0.33420160656213571, 0.39060265069304712, 0.37065898429985011, 0.36808681054130621, 0.36649186542584478,
      // om
      0.41073411151118855, 0.42497900953292167, 0.48434767893127828, 0.45947467682081278, 0.51027069359989075,
      0.41211417584231269, 0.50329602455749767, 0.46234205542153783, 0.51478111943185856, 0.50261410411787433,
      0.43693315534085253, 0.43784595821126415, 0.50691621168379863, 0.49512325057551476, 0.48173613625157874};
  const morvex_column* surface = find(d.r, "qsurface", "qv");
  const morvex_column* surface_method = find(d.r, "qsurface", "method");
  const morvex_column* surface_k = find(d.r, "qsurface", "n_intervals");
  ASSERT_NE(surface, nullptr);
  ASSERT_EQ(surface->n, 45);
  const char* methods[3] = {"equal", "natural", "quantile"};
  for (int i = 0; i < 45; ++i) {
    EXPECT_STREQ(surface_method->strings[i], methods[i / 5 % 3]) << i;
    EXPECT_EQ(surface_k->ints[i], 3 + i % 5) << i;
    EXPECT_PRED2(rel, surface->values[i], qsurface[i]) << i;
  }
  // best: dist quantile 7, elev natural 7, om natural 6
  const morvex_column* best_method = find(d.r, "best", "method");
  const morvex_column* best_k = find(d.r, "best", "n_intervals");
  const std::pair<const char*, int32_t> best[3] = {{"quantile", 7}, {"natural", 7}, {"natural", 6}};
  for (int k = 0; k < 3; ++k) {
    EXPECT_STREQ(best_method->strings[k], best[k].first) << k;
    EXPECT_EQ(best_k->ints[k], best[k].second) << k;
  }
  // factor: dist, elev, om, ffreq, soil, landuse
  const double factor_q[6] = {0.59153790872893774, 0.42363300029412065, 0.51478111943185856,
                              0.22566570215750426, 0.21917586462601546, 0.15773413952548998};
  const double factor_p[6] = {6.1819449559408213e-10, 1.0126983696068237e-09, 4.2813375067396464e-10,
                              1.9864564104743465e-08, 1.9270370188451125e-08, 0.078976612793306811};
  const morvex_column* fq = find(d.r, "factor", "qv");
  const morvex_column* fp = find(d.r, "factor", "sig");
  ASSERT_EQ(fq->n, 6);
  for (int k = 0; k < 6; ++k) {
    EXPECT_PRED2(rel, fq->values[k], factor_q[k]) << k;
    EXPECT_NEAR(fp->values[k], factor_p[k], 1e-15) << k;
  }
  // interaction of dist and elev (the first pair)
  EXPECT_STREQ(find(d.r, "interaction", "var2")->strings[0], "elev");
  EXPECT_PRED2(rel, find(d.r, "interaction", "qv12")->values[0], 0.8336840364511664);
  EXPECT_STREQ(find(d.r, "interaction", "interaction")->strings[0], "Enhance, bi-");
  // risk: t.test of the first two dist strata
  EXPECT_STREQ(find(d.r, "risk", "itv1")->strings[0], "[0,0.0349]");
  EXPECT_STREQ(find(d.r, "risk", "itv2")->strings[0], "(0.0349,0.0921]");
  EXPECT_PRED2(rel, find(d.r, "risk", "t")->values[0], 2.3109059598780184);
  EXPECT_PRED2(rel, find(d.r, "risk", "df")->values[0], 41.98237966865662);
  EXPECT_PRED2(rel, find(d.r, "risk", "sig")->values[0], 0.025820007468699977);
  EXPECT_STREQ(find(d.r, "risk", "risk")->strings[0], "Y");
  // riskmean: the first dist stratum, its mean, sd and t interval
  EXPECT_STREQ(find(d.r, "riskmean", "itv")->strings[0], "[0,0.0349]");
  EXPECT_EQ(find(d.r, "riskmean", "n")->ints[0], 22);
  EXPECT_PRED2(rel, find(d.r, "riskmean", "meanrisk")->values[0], 1002.4090909090909);
  EXPECT_PRED2(rel, find(d.r, "riskmean", "sd")->values[0], 364.46891030660845);
  EXPECT_PRED2(rel, find(d.r, "riskmean", "se")->values[0], 77.70503276671765);
  EXPECT_PRED2(rel, find(d.r, "riskmean", "ci_lower")->values[0], 840.81262896240685);
  EXPECT_PRED2(rel, find(d.r, "riskmean", "ci_upper")->values[0], 1164.005552855775);
  // ecological: dist against elev
  EXPECT_STREQ(find(d.r, "ecological", "gd_eco")->strings[0], "Y");
  EXPECT_PRED2(rel, find(d.r, "ecological", "gdverse_F")->values[0], 0.70868403548346948);
  EXPECT_PRED2(rel, find(d.r, "ecological", "gdverse_p")->values[0], 0.98244206332771378);
  EXPECT_STREQ(find(d.r, "ecological", "gdverse_eco")->strings[0], "No");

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

std::string sha256_hex(const std::string& bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EXPECT_EQ(EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr), 1);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    out += hex[md[i] >> 4];
    out += hex[md[i] & 15];
  }
  return out;
}

TEST(OpgdWorker, ResultFileOfALargerRunIsUnchanged) {
  // Guards speed work on the search, the strata and the report: the whole result
  // file (tables, strata layer, charts, logs) must keep its bytes. The digest was
  // taken from this very run (20,000 synthetic rows, all five methods, two
  // categorical factors) before any of that work, on 4 threads:
  //   morvex_gd_test --gtest_filter=OpgdWorker.ResultFileOfALargerRunIsUnchanged (at e3d334d),
  // and again when the ecological table gained its gd_F column, when the one
  // pair whose interaction rests on fewer rows than its factors gained its
  // warning (its tables unchanged), when the feature figure's caption gained
  // the p of the factor with the largest q, when a positive factor over
  // more than four decades got a log axis, and when the warnings' Chinese took
  // full-width punctuation and their English counts a singular noun for one
  // (its tables and strata unchanged).
  testing::SyntheticOptions o;
  o.rows = 20000;
  const auto points = testing::synthetic_table(o);
  const std::string params =
      R"({"y":"y","cont":["x1","x2","x3"],"cat":["zone","kind"],)"
      R"("discmethod":["equal","natural","quantile","geometric","sd"]})";
  const std::string bytes = run_worker(params, points->view(), {4, 0});
  ASSERT_FALSE(bytes.empty());
  Decoded d(bytes);
  ASSERT_EQ(d->status, 0) << d->message_en;
  EXPECT_EQ(sha256_hex(bytes), "3db95d160c4c26b8997b503fcf79fa95b795b757ca964c05ce47115785932b1c") << bytes.size() << " bytes";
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
  EXPECT_EQ(zh.rfind("因子 'id' 有 49999 个类别：其风险探测器需要比较 1249925001 对分层", 0), 0u) << zh;
}

}  // namespace
}  // namespace morvex::opgd
