// "opgd" through the real worker program, started on three descriptors as the
// bridge starts it, on the meuse data and on a seeded synthetic point set.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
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
    "interaction: var1/4 var2/4 qv1/0 qv2/0 qv12/0 interaction/4 chance12/0 p12/0 n12/1 qv1_n12/0 qv2_n12/0 gain12/0 gain_chance12/0 gain_p12/0",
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
  EXPECT_STREQ(d->logs[0].text_zh, "使用 152 行（因缺失值删除 3 行）。");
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
  // more than four decades got a log axis, when the geometric breaks' ends
  // became the extremes themselves: x2 and x3 had their largest values outside
  // every interval, which raised geometric's q above natural's, and now take
  // natural breaks (their strata, interactions and charts follow), when the
  // interaction table gained the q chance gives each pair's cells and its
  // chart labelled no pair within it, and when the
  // warnings' Chinese took full-width punctuation and their English counts a
  // singular noun for one (its tables and strata unchanged), and when each
  // unit of the risk-mean maps gained its stratum's mean for its tip, and
  // when the interaction table and chart gained q12's test and the rows it
  // and its type rest on, pairs that do not stand out drawn pale, and when
  // the interaction table gained each pair's gain over its stronger factor,
  // the q its extra cells add by chance and the gain's test, and the
  // chart's note and caption that rule, and when the chart's tips gained the
  // gain's chance level and p and a pair that adds nothing to its stronger
  // factor was typed none beyond its factors, and when the chart's caption
  // and the feature figure's note named the largest pair standing out in
  // place of promising its label, when the factor chart's caption said
  // which p it keeps factors by, and when the chance level of a pair's
  // added cells became the share they explain of what the stronger factor
  // leaves, the level the gain's F test expects, and when a pair whose gain
  // prints as zero became a pair that adds nothing (its type, key and tips),
  // and when the feature figure's caption printed its p as Table 1 does, and
  // when a pair came to add nothing where its q12 prints as its stronger
  // factor's q, not where its gain's three decimals read zero (x2 ∩ kind,
  // "0.00038" over "0.00021", and x3 ∩ kind are typed again), and the chart
  // drew such a pair within chance, as the report's table reads it, and
  // when the q of the captions and chart labels came to print as Table 1
  // prints a q ("Q = 0.081", not "Q = 0.0806"), and when the ecological
  // chart's caption came to name, past six pairs marked Y by the F ratio
  // alone, the factors of no finding those pairs hold, and when that chart
  // came to draw grey, not by their F ratio, the pairs holding such a factor,
  // when the Chinese notes came to quote the factors' names with “…”
  // (the English, the tables and the strata unchanged), and when the factor
  // chart came to keep the factors significant after allowing for the
  // factors compared, as the report counts them, and when the Chinese
  // titles and notes came to take full-width marks where they join Chinese
  // text.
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
  EXPECT_EQ(sha256_hex(bytes), "e2248fa2ee1e7d6503f15d30c9fd856523a51ccb30a675ee6e94a82836bff3c9") << bytes.size() << " bytes";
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

// North Carolina's 100 counties (nc.gpkg, read with ogr2ogr): births 1979 and
// sudden infant deaths 1974.
const std::vector<double> kNcBir79 = {
    1364, 542,  3616, 830,  1606, 1838, 350,  594,  1190, 2038,  1253, 5386,  2074, 1790, 2753, 4463,  2275,
    3725, 1775, 676,  899,  977,  1568, 1863, 15704, 20543, 5767, 1616, 4478,  10432, 5189, 919, 4359,  4249,
    869,  1849, 20857, 926, 5400, 1438, 1683, 7143, 4314, 1141, 319,  2215,  5711, 2398, 4706, 6427,  6635,
    6883, 9956, 4780, 2463, 1059, 2909, 883,  1178, 2949, 3543, 8227, 4789,  5526, 2817, 1504, 3534,  30757,
    5669, 1598, 3039, 3679, 488,  4225, 1401, 11455, 673, 1157, 3447, 631,   1173, 26370, 650, 5273,  1875,
    1706, 427,  2777, 3108, 419,  7595, 2617, 14655, 9087, 3339, 2052, 1602,  4144, 6917, 2655};
const std::vector<double> kNcSid74 = {1,  0, 5, 1, 9, 7, 0,  0,  4,  1, 2, 16, 4,  4, 4, 18, 3, 4, 1, 1,
                                      1,  0, 1, 2, 10, 23, 13, 6, 4, 16, 8, 0, 10, 6, 0, 2, 16, 2, 4, 1,
                                      0,  8, 5, 5, 0,  5, 7,  2, 11, 3, 14, 5, 9,  6, 2, 0, 7,  3, 4, 5,
                                      12, 18, 6, 10, 8, 2, 5, 44, 3, 3, 5, 5, 0, 10, 3, 11, 1, 0, 4, 1,
                                      2,  38, 1, 4, 15, 7, 0, 4, 4,  0, 13, 8, 29, 31, 5, 8, 4, 15, 12, 5};

double column_at(const morvex_column* c, int64_t i) {
  return c->type == 0 ? c->values[i] : static_cast<double>(c->ints[i]);
}

// q of the strata the intervals table describes, taken again here with plain
// two-pass sums: every value sits in the right-closed interval (the first also
// closed below) whose bounds the table gives.
double q_of_intervals(const std::vector<double>& y, const std::vector<double>& x, const morvex_column* lower,
                      const morvex_column* upper, int64_t k) {
  auto ss = [](const std::vector<double>& v) {
    double m = 0;
    for (double e : v) m += e;
    m /= static_cast<double>(v.size());
    double s = 0;
    for (double e : v) s += (e - m) * (e - m);
    return s;
  };
  double within = 0;
  for (int64_t j = 0; j < k; ++j) {
    std::vector<double> g;
    for (size_t i = 0; i < x.size(); ++i) {
      const bool in = x[i] <= upper->values[j] && (j == 0 ? x[i] >= lower->values[j] : x[i] > lower->values[j]);
      if (in) g.push_back(y[i]);
    }
    if (!g.empty()) within += ss(g);
  }
  return 1.0 - within / ss(y);
}

TEST(OpgdWorker, EveryValueFallsInAnIntervalAndTheCountsAgree) {
  // Geometric breaks come out of powers: on the births the top one was
  // 30756.999999999982 against a largest value of 30757, which then fell in no
  // interval. The best table keeps the count searched; the intervals table lists
  // the intervals the breaks make, which q rests on.
  struct Shape {
    const char* name;
    std::vector<double> x;
    std::vector<double> y;
  };
  std::vector<Shape> shapes;
  shapes.push_back({"NC BIR79", kNcBir79, kNcSid74});
  {
    // SID74 as the factor, SID79 as the response: counts with many ties.
    const std::vector<double> sid79 = {
        0,  3,  6,  2, 3,  5,  2,  2,  2, 5, 2, 5,  4, 4,  6, 17, 4, 7, 1, 0,  1,  0, 1,  0, 18, 38, 11, 5,  6,
        22, 7,  2,  9, 9,  1,  1,  31, 2, 5, 3, 2,  8, 15, 0, 0,  5, 12, 3, 13, 8, 11, 21, 18, 13, 8, 1,  4, 2,
        4,  6,  8,  23, 10, 21, 7,  5, 5, 35, 20, 8, 7, 8,  1, 14, 4, 26, 0, 3, 4, 1,  1,  57, 2, 9,  4,  6,  0,
        7,  7,  0,  18, 16, 23, 26, 4, 5, 3, 17, 9, 6};
    shapes.push_back({"NC SID74", kNcSid74, sid79});
  }
  Shape large{"large values", {}, {}}, negative{"negatives", {}, {}}, ties{"ties at breaks", {}, {}},
      near_constant{"nearly constant", {}, {}};
  for (int i = 0; i < 60; ++i) {
    const double u = std::fmod(i * 0.6180339887498949, 1.0);
    large.x.push_back(1e15 * (1.0 + 7.0 * u));
    large.y.push_back(3.0 * u + std::fmod(i * 0.37, 1.0));
    negative.x.push_back(-73.3 + 97.1 * u);
    negative.y.push_back(u * u + std::fmod(i * 0.37, 1.0));
    ties.x.push_back(static_cast<double>(i % 10));  // equal breaks for 3 intervals fall on 0, 3, 6, 9
    ties.y.push_back(static_cast<double>(i % 10 / 3) + std::fmod(i * 0.37, 1.0));
    // Most values one number, a few spread on either side of it.
    near_constant.x.push_back(i < 18 ? 4.0 + 0.05 * i : i < 42 ? 5.0 : 5.2 + 0.05 * (i - 42));
    near_constant.y.push_back(std::fmod(i * 0.37, 1.0) + (i < 18 ? 0.0 : i < 42 ? 1.0 : 2.5));
  }
  for (Shape* s : {&large, &negative, &ties, &near_constant}) shapes.push_back(*s);

  for (const char* method : {"equal", "natural", "quantile", "geometric", "sd"}) {
    for (const Shape& shape : shapes) {
      SCOPED_TRACE(std::string(method) + " on " + shape.name);
      std::vector<Column> cols;
      cols.push_back(make_numeric_column("y", shape.y));
      cols.push_back(make_numeric_column("x", shape.x));
      io::LoadedTable table("points", std::move(cols));
      const std::string params = std::string(R"({"y":"y","cont":["x"],"itv":[3,5],"discmethod":[")") + method + "\"]}";
      const std::string bytes = run_worker(params, table.view(), {1, 0});
      ASSERT_FALSE(bytes.empty());
      Decoded d(bytes);
      EXPECT_EQ(d->status, 0) << d->message_en;
      if (d->status != 0) continue;
      const morvex_column* n = find(d.r, "intervals", "n");
      const morvex_column* lower = find(d.r, "intervals", "lower");
      const morvex_column* upper = find(d.r, "intervals", "upper");
      const morvex_column* shown = find(d.r, "best", "n_intervals");
      const morvex_column* best_q = find(d.r, "best", "qv");
      const morvex_column* factor_q = find(d.r, "factor", "qv");
      ASSERT_TRUE(n && lower && upper && shown && best_q && factor_q);
      const int64_t k = n->n;
      int64_t counted = 0;
      for (int64_t j = 0; j < k; ++j) counted += n->ints[j];
      EXPECT_EQ(counted, static_cast<int64_t>(shape.x.size())) << "every value is in an interval";
      EXPECT_TRUE(column_at(shown, 0) >= 3 && column_at(shown, 0) <= 5) << "the best table gives a count searched";
      const auto [lo, hi] = std::minmax_element(shape.x.begin(), shape.x.end());
      EXPECT_LE(lower->values[0], *lo);
      EXPECT_GE(upper->values[k - 1], *hi);
      // q rests on exactly these intervals, no stratum more.
      const double q = q_of_intervals(shape.y, shape.x, lower, upper, k);
      EXPECT_NEAR(best_q->values[0], q, 1e-12);
      EXPECT_NEAR(factor_q->values[0], q, 1e-12);
    }
  }
}

std::optional<std::string> text_at(const morvex_column* c, int64_t i) {
  if (c->type == 4) return c->strings[i] ? std::optional<std::string>(c->strings[i]) : std::nullopt;
  return std::nullopt;
}

TEST(OpgdWorker, FactorWhoseLevelsShareOneMeanHasFZeroAndPOne) {
  // Every level holds the same values in another order, or other values with
  // the same mean: no variance between strata, so F = 0 and the upper tail
  // from 0 is all of the F distribution. p was NaN, and the report then left
  // the factor out "for want of a p value".
  // A run needs 30 rows: each list is repeated, which keeps every level's mean.
  struct Case {
    const char* what;
    std::vector<double> y;
    std::vector<int32_t> level;  // 1-based, labels "a", "b", ...
    int copies;
    std::vector<double> extra_y = {};  // appended once, after the copies
    std::vector<int32_t> extra_level = {};
  };
  std::vector<Case> cases;
  {
    // Four levels of 8, each a rotation of one list.
    const std::vector<double> base = {73.6163, 108.8005, 64.1131, 91.7002, 55.3087, 80.2213, 71.9313, 88.5727};
    Case c{"four equal levels, one list rotated", {}, {}, 1};
    for (int32_t l = 0; l < 4; ++l) {
      for (size_t i = 0; i < base.size(); ++i) {
        c.y.push_back(base[(i + 3 * static_cast<size_t>(l)) % base.size()]);
        c.level.push_back(l + 1);
      }
    }
    cases.push_back(c);
  }
  // Mean 3 on levels of 5, 2 and 3 rows; then with a one-row level as well,
  // which q leaves out.
  const std::vector<double> one_mean = {1, 2, 3, 4, 5, 2, 4, 0, 6, 3};
  const std::vector<int32_t> one_mean_levels = {1, 1, 1, 1, 1, 2, 2, 3, 3, 3};
  cases.push_back({"unequal levels, one mean", one_mean, one_mean_levels, 3});
  cases.push_back({"with a one-row level", one_mean, one_mean_levels, 3, {9.7}, {4}});
  cases.push_back({"decimal values, one mean",
                   {0.1, 0.7, 0.3, 0.3, 0.1, 0.7, 0.7, 0.3, 0.1, 0.2, 0.5, 0.4, 0.4, 0.2, 0.5},
                   {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5},
                   2});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<double> y;
    std::vector<int32_t> level;
    for (int k = 0; k < c.copies; ++k) {
      y.insert(y.end(), c.y.begin(), c.y.end());
      level.insert(level.end(), c.level.begin(), c.level.end());
    }
    y.insert(y.end(), c.extra_y.begin(), c.extra_y.end());
    level.insert(level.end(), c.extra_level.begin(), c.extra_level.end());
    std::vector<Column> cols;
    cols.push_back(make_numeric_column("y", y));
    cols.push_back(make_categorical_column("level", level, {"a", "b", "c", "d", "e"}));
    io::LoadedTable table("points", std::move(cols));
    const std::string bytes = run_worker(R"({"y":"y","cat":["level"]})", table.view(), {1, 0});
    ASSERT_FALSE(bytes.empty());
    Decoded d(bytes);
    ASSERT_EQ(d->status, 0) << d->message_en;
    const morvex_column* q = find(d.r, "factor", "qv");
    const morvex_column* p = find(d.r, "factor", "sig");
    ASSERT_TRUE(q && p);
    EXPECT_EQ(q->values[0], 0.0);
    EXPECT_EQ(p->values[0], 1.0);
  }
}

TEST(OpgdWorker, InteractionOfAFactorWithItsOwnStrataIsJudgedEqualToIt) {
  // Where the overlay's cells are one factor's strata (the same strata under
  // other labels, or a coarser factor crossed with a finer one), q12 is that
  // factor's q in exact arithmetic; summed over the cells in their own order it
  // can land an ulp away, which made the type turn on the last bit. Pairs that
  // differ keep their exact types: those below were worked out with exact
  // fractions of the same sums (python3, fractions.Fraction).
  const size_t n = 48;
  std::vector<double> y(n);
  std::vector<int32_t> fine(n), renamed(n), coarse(n), cross(n);
  const double a = std::fmod(20 * 0.7548776662466927, 1.0), b = std::fmod(20 * 0.5698402909980532, 1.0);
  for (size_t i = 0; i < n; ++i) {
    const double u = std::fmod(static_cast<double>(i) * a, 1.0);
    const double v = std::fmod(static_cast<double>(i) * b, 1.0);
    fine[i] = 1 + static_cast<int32_t>(i % 6);
    renamed[i] = 6 - static_cast<int32_t>(i % 6);  // the same strata, labels in reverse order
    // Pairs of fine's strata, f1 with f4, f2 with f5, f3 with f6: the overlay
    // of coarse and fine lists fine's strata as f1, f4, f2, f5, f3, f6.
    coarse[i] = 1 + static_cast<int32_t>(i % 6) % 3;
    cross[i] = 1 + static_cast<int32_t>((i / 6) % 2);
    y[i] = 0.1 * (i % 6) + 0.3 * u + 0.7 * v * v;
  }
  std::vector<Column> cols;
  cols.push_back(make_numeric_column("y", y));
  cols.push_back(make_categorical_column("coarse", coarse, {"c1", "c2", "c3"}));
  cols.push_back(make_categorical_column("fine", fine, {"f1", "f2", "f3", "f4", "f5", "f6"}));
  cols.push_back(make_categorical_column("renamed", renamed, {"r1", "r2", "r3", "r4", "r5", "r6"}));
  cols.push_back(make_categorical_column("cross", cross, {"x1", "x2"}));
  io::LoadedTable table("points", std::move(cols));
  const std::string bytes =
      run_worker(R"({"y":"y","cat":["coarse","fine","renamed","cross"]})", table.view(), {1, 0});
  ASSERT_FALSE(bytes.empty());
  Decoded d(bytes);
  ASSERT_EQ(d->status, 0) << d->message_en;
  const morvex_column* v1 = find(d.r, "interaction", "var1");
  const morvex_column* v2 = find(d.r, "interaction", "var2");
  const morvex_column* type = find(d.r, "interaction", "interaction");
  ASSERT_TRUE(v1 && v2 && type);
  struct Expect {
    const char* a;
    const char* b;
    const char* type;
  };
  const std::vector<Expect> expected = {
      // Identical strata (q12 = q1 = q2) and nested ones (q12 = q(fine), the
      // larger) add nothing to the stronger factor: no weakening.
      {"fine", "renamed", "Adds nothing"},
      {"fine", "coarse", "Adds nothing"},
      {"renamed", "coarse", "Adds nothing"},
      // q 0.43030 and 0.00021, q12 0.47776 > their sum.
      {"fine", "cross", "Enhance, nonlinear"},
      {"renamed", "cross", "Enhance, nonlinear"},
      // q 0.09907 and 0.00021, q12 0.10114 > their sum.
      {"coarse", "cross", "Enhance, nonlinear"},
  };
  ASSERT_EQ(v1->n, static_cast<int64_t>(expected.size()));
  for (const Expect& e : expected) {
    SCOPED_TRACE(std::string(e.a) + " x " + e.b);
    bool seen = false;
    for (int64_t r = 0; r < v1->n; ++r) {
      const bool same = (text_at(v1, r) == e.a && text_at(v2, r) == e.b) || (text_at(v1, r) == e.b && text_at(v2, r) == e.a);
      if (!same) continue;
      seen = true;
      EXPECT_EQ(text_at(type, r), std::optional<std::string>(e.type));
    }
    EXPECT_TRUE(seen);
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
  EXPECT_EQ(zh.rfind("因子“id”有 49999 个类别：其风险探测器需要比较 1249925001 对分层", 0), 0u) << zh;
}

}  // namespace
}  // namespace morvex::opgd

namespace morvex::opgd {
namespace {

TEST(OpgdWorker, AFactorOfOneStratumTakesPartInEveryPairByTheRules) {
  // Geometric breaks asked for 2 intervals are 2 breaks, one interval: x1 and
  // x2 end with every row in one stratum, q 0 and p NaN (F is 0/0). They stay
  // factors of every pair; their interaction is the first condition that
  // holds, "Weaken, uni-" at q12 = max(q1, q2) = q1 + q2, and GD's ratio rule
  // calls a q of 0 against a positive q different (Y), against another 0
  // undecided (a missing cell). A categorical factor left with one category is refused
  // before any detector runs.
  testing::SyntheticOptions o;
  o.rows = 60;
  o.geometry = false;
  std::vector<Column> cols = testing::synthetic_columns(o);
  std::vector<int32_t> lone(o.rows, 1);
  lone[3] = 2;  // the row without a response
  cols.push_back(make_categorical_column("lone", lone, {"a", "b"}));
  io::LoadedTable table("points", std::move(cols));
  const std::string geometric = R"("discmethod":["geometric"],"itv":[2,2])";
  const std::string bytes =
      run_worker(R"({"y":"y","cont":["x1","x2"],"cat":["zone"],)" + geometric + "}", table.view(), {1, 0});
  ASSERT_FALSE(bytes.empty());
  Decoded d(bytes);
  ASSERT_EQ(d->status, 0) << d->message_en;
  const morvex_column* n = find(d.r, "intervals", "n");
  ASSERT_TRUE(n);
  ASSERT_EQ(n->n, 2);  // one interval per continuous factor
  EXPECT_EQ(column_at(n, 0), 58);
  EXPECT_EQ(column_at(n, 1), 58);
  const morvex_column* q = find(d.r, "factor", "qv");
  const morvex_column* p = find(d.r, "factor", "sig");
  ASSERT_TRUE(q && p && q->n == 3);
  for (int64_t i = 0; i < 2; ++i) {
    EXPECT_EQ(q->values[i], 0.0) << i;
    EXPECT_TRUE(std::isnan(p->values[i])) << i;
  }
  const double q_zone = q->values[2];
  ASSERT_GT(q_zone, 0.0);
  struct Pair {
    const char* a;
    const char* b;
    double q12;
    const char* type;
    std::optional<std::string> gd_eco;  // none: undecided, a missing cell
  };
  const std::vector<Pair> pairs = {
      // q12 = min = max = sum = 0, and q12 = max = q1 + q2: each pair's q12 is
      // its stronger factor's, which it adds nothing to.
      {"x1", "x2", 0.0, "Adds nothing", std::nullopt},
      {"x1", "zone", q_zone, "Adds nothing", "Y"},
      {"x2", "zone", q_zone, "Adds nothing", "Y"},
  };
  const morvex_column* v1 = find(d.r, "interaction", "var1");
  const morvex_column* v2 = find(d.r, "interaction", "var2");
  const morvex_column* q12 = find(d.r, "interaction", "qv12");
  const morvex_column* type = find(d.r, "interaction", "interaction");
  const morvex_column* e1 = find(d.r, "ecological", "var1");
  const morvex_column* eco = find(d.r, "ecological", "gd_eco");
  ASSERT_TRUE(v1 && v2 && q12 && type && e1 && eco);
  ASSERT_EQ(v1->n, static_cast<int64_t>(pairs.size()));
  ASSERT_EQ(e1->n, static_cast<int64_t>(pairs.size()));
  for (size_t k = 0; k < pairs.size(); ++k) {
    const Pair& e = pairs[k];
    SCOPED_TRACE(std::string(e.a) + " x " + e.b);
    const auto r = static_cast<int64_t>(k);
    EXPECT_EQ(text_at(v1, r), std::optional<std::string>(e.a));
    EXPECT_EQ(text_at(v2, r), std::optional<std::string>(e.b));
    EXPECT_NEAR(q12->values[r], e.q12, 1e-15);
    EXPECT_EQ(text_at(type, r), std::optional<std::string>(e.type));
    EXPECT_EQ(text_at(eco, r), e.gd_eco);
  }

  const std::string refused =
      run_worker(R"({"y":"y","cont":["x1"],"cat":["zone","lone"],)" + geometric + "}", table.view(), {1, 0});
  ASSERT_FALSE(refused.empty());
  Decoded r(refused);
  EXPECT_EQ(r->status, 2);
  EXPECT_STREQ(r->message_en,
               "The categorical factor 'lone' has a single category in the rows used; the risk detector needs at "
               "least two.");
  EXPECT_EQ(r->n_outputs, 0);
}

}  // namespace
}  // namespace morvex::opgd
