// The SIE and LISP reports over tables written in the test.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidcheck.h>

#include "report/report_builder.h"
#include "report/testing_sources.h"
#include "property.h"

namespace kestrow::report {
namespace {

using namespace testing;

std::string tool(const std::string& id) {
  return R"({"schema":"kestrow.tool/1","id":")" + id + R"(","name":")" + id +
         R"(","title":{"en":"T"},"engine":{"kind":"morvexcore","entry":")" + id + R"("}})";
}

struct Found {
  std::vector<std::string> bullets, captions;
  std::vector<const Report::Table*> tables;
};

Found found(const Report& r) {
  Found f;
  for (const auto& block : r.results) {
    if (const auto* x = std::get_if<Report::Bullet>(&block)) f.bullets.push_back(x->text);
    if (const auto* x = std::get_if<Report::Table>(&block)) f.tables.push_back(x);
    if (const auto* x = std::get_if<Report::Figure>(&block)) f.captions.push_back(x->caption);
  }
  return f;
}

std::string errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const ReportError& e) {
    return e.message();
  }
  return "no error";
}

TEST(SieReportTest, ExtremesGridsAndSettings) {
  RunFolders folders;
  const std::string head = "model,E,E_se,R2,R2_se\n";
  const auto build = [&](const std::string& rows, const std::string& params = "{}") {
    return ReportBuilder::build(sources(manifest(tool("sie")), {folders.run("sie", {{"sie", head + rows}}, "", params)}));
  };
  const struct {
    std::string rows;
    std::vector<std::string> bullets;
  } cases[] = {
      {"rf,0.5,0.01,0.7,0.02\n", {"rf is the only prediction model (E = 0.500).", "Its mean fold R² is 0.700."}},
      // Without fold values nothing tests one model's E, or its R², against another's.
      {"a,0.5,,0.6,\nb,0.8,,0.6,\nc,0.8,,0.2,\n",
       {"No model stands out by its E: the largest values, 0.800 for both b and c, lie above that of a (0.500), but "
        "without folds the run has no test of E between its 3 models to tell whether that gap is beyond chance.",
        "No model stands out by its mean fold R²: the largest values, 0.600 for both a and b, lie above that of c "
        "(0.200), but without folds the run has no test of R² between its 3 models "
        "to tell whether that gap is beyond chance."}},
      {"a,0.5,,0.6,\nb,0.4,,,\n",
       {"No model stands out by its E: the largest, 0.500 for a, lies above that of b (0.400), but without "
        "folds the run has no test of E between its 2 models to tell whether that gap is beyond chance.",
        "The highest mean fold R² is that of a (0.600)."}},
      {"a,0.3,,,\nb,0.3,,NaN,\n", {"All the prediction models explain the same spatial information (E = 0.300)."}},
      {"a,,,0.5,\nb,Inf,,,\n", {"E could not be computed for any model.", "The highest mean fold R² is that of a (0.500)."}},
      // Values within rounding of each other are one value: no model explains
      // more than another by 1.5e-17, nor by an ulp.
      {"m_lm,0.0027888876103160497,,,\nm_rf,0.0027888876103160645,,,\n",
       {"All the prediction models explain the same spatial information (E = 0.003)."}},
      {"a,0.5,,,\nb,0.8,,,\nc,0.80000000000000004,,,\nd,0.80000000000000016,,,\n",
       {"No model stands out by its E: the largest values, 0.800 for each of b, c and d, lie above that of a (0.500), but "
        "without folds the run has no test of E between its 4 models to tell whether that gap is beyond chance."}},
  };
  for (const auto& c : cases) EXPECT_EQ(found(build(c.rows, R"({"fold":"fold"})")).bullets, c.bullets) << c.rows;
  // A model whose E lies at or below its chance level is named the least no
  // more than the most: E does not tell it from chance.
  {
    const std::string chanceHead = "model,E,E_se,E_chance,R2,R2_se\n";
    const auto withChance = [&](const std::string& rows) {
      return found(ReportBuilder::build(
          sources(manifest(tool("sie")), {folders.run("sie", {{"sie", chanceHead + rows}}, "", "{}")})));
    };
    const struct {
      std::string rows, bullet;
    } chanceCases[] = {
        {"good,0.447,,0.318,,\nbad_perm,0.276,,0.318,,\n",
         "good explains the most spatial information (E = 0.447); no model is named the least, since the E of 1 of "
         "the 2 models lies no higher than its chance level."},
        {"good,0.447,,0.318,,\nflat,0,,0,,\nbad_perm,0.276,,0.318,,\n",
         "good explains the most spatial information (E = 0.447); no model is named the least, since the E of 2 of "
         "the 3 models lies no higher than its chance level."},
        // Two models above chance, and no folds to test their gap: a copy of
        // good with a little noise is not told from it, nor is a model far below.
        {"good,0.447,,0.318,,\ncopy,0.445,,0.318,,\n",
         "No model stands out by its E: the largest, 0.447 for good, and that of copy (0.445) both lie above their "
         "chance level, and without folds no test tells them apart; models whose E lies above that level: 2 of 2."},
        {"good,0.447,,0.318,,\nflat,0,,0,,\nmid,0.4,,0.318,,\n",
         "No model stands out by its E: the largest, 0.447 for good, and that of mid (0.400) both lie above their "
         "chance level, and without folds no test tells them apart; models whose E lies above that level: 2 of 3."},
        // Leaders tied though Table 1 prints them apart are named highest
        // first, each E as it prints it.
        {"twinA,0.809429,,0.501,,\ntwinB,0.809546,,0.501,,\npoor,0.452,,0.501,,\n",
         "twinB and twinA explain the most spatial information (E = 0.810 and 0.809); no model is named the least, "
         "since the E of 1 of the 3 models lies no higher than its chance level."},
        {"twinA,0.809429,,0.501,,\ntwinB,0.809546,,0.501,,\nmid,0.6,,0.501,,\n",
         "No model stands out by its E: the largest values, 0.810 and 0.809 for twinB and twinA, and that of mid "
         "(0.600) all lie above their chance level, and without folds no test tells them apart; models whose E lies above "
         "that level: 3 of 3."},
    };
    for (const auto& c : chanceCases) {
      const auto bullets = withChance(c.rows).bullets;
      EXPECT_NE(std::find(bullets.begin(), bullets.end(), c.bullet), bullets.end())
          << c.rows << ::testing::PrintToString(bullets);
    }
  }
  // Over folds the paired test of E decides both ends: good, ahead of mid and
  // low in every fold, explains the most; mid and low swap places from fold
  // to fold, so neither is the least (p of the paired t test of low against
  // mid, t = -0.147 on 4 degrees of freedom, from its density integrated
  // by hand: 0.891).
  {
    std::string foldsTable = "model,fold,E,R2\n";
    const double good[] = {0.52, 0.50, 0.55, 0.51, 0.53}, mid[] = {0.30, 0.41, 0.28, 0.39, 0.33},
                 low[] = {0.38, 0.29, 0.36, 0.31, 0.34};
    for (int f = 0; f < 5; ++f)
      for (const auto& [name, values] : {std::pair{"good", good}, {"mid", mid}, {"low", low}})
        foldsTable += std::string(name) + "," + std::to_string(f + 1) + "," + std::to_string(values[f]) + ",\n";
    const auto bullets = found(ReportBuilder::build(sources(
                                   manifest(tool("sie")),
                                   {folders.run("sie",
                                                {{"sie", "model,E,E_se,E_chance,R2,R2_se\ngood,0.447,,0.1,,\nmid,0.40,,0.1,,"
                                                         "\nlow,0.398,,0.1,,\n"},
                                                 {"folds", foldsTable}},
                                                "", R"({"fold":"fold"})")})))
                             .bullets;
    ASSERT_FALSE(bullets.empty());
    EXPECT_EQ(bullets[0],
              "good explains the most spatial information (E = 0.447); no model is named the least, since a paired t "
              "test of E over the 5 folds does not tell low (0.398) from mid (p = 0.891).");
  }
  // The largest E on all observations, a's, lies below b's in every fold: the
  // folds' paired test is significant the other way, and bears out no claim
  // that a explains the most (it had counted as telling a apart).
  {
    std::string foldsTable = "model,fold,E,R2\n";
    const double a[] = {0.10, 0.11, 0.12, 0.10, 0.11}, b[] = {0.30, 0.31, 0.33, 0.32, 0.30};
    for (int f = 0; f < 5; ++f)
      for (const auto& [name, values] : {std::pair{"a", a}, {"b", b}})
        foldsTable += std::string(name) + "," + std::to_string(f + 1) + "," + std::to_string(values[f]) + ",\n";
    const auto bullets =
        found(ReportBuilder::build(sources(
                  manifest(tool("sie")),
                  {folders.run("sie", {{"sie", "model,E,E_se,E_chance,R2,R2_se\na,0.5,,0.1,,\nb,0.4,,0.1,,\n"}, {"folds", foldsTable}},
                               "", R"({"fold":"fold"})")})))
            .bullets;
    ASSERT_FALSE(bullets.empty());
    EXPECT_EQ(bullets[0],
              "No model stands out by its E: the largest, 0.500 for a, does not lie above that of b (0.400) over the "
              "5 folds, where a paired t test of E puts b above it (p < 0.001). That test compares E recomputed "
              "within each fold on that fold’s rows alone, whose means are 0.108 and 0.312: a fold’s E sits on "
              "another scale than E on all observations, so fold values are compared only with each other.");
    for (const std::string& bullet : bullets) EXPECT_EQ(bullet.find("explains the most"), std::string::npos) << bullet;
  }
  // The mean model's mean fold R² lies a little below 0, within its own fold
  // spread of it: it is at the mean's level, and only a model farther below
  // 0 than its spread is said to predict worse than the mean.
  {
    const auto said = found(build("good,0.5,0.01,0.6,0.02\nzero,0,0,-0.001,0.002\nbad,0.1,0.01,-0.5,0.05\n",
                                  R"({"fold":"fold"})"))
                          .bullets;
    EXPECT_NE(std::find(said.begin(), said.end(),
                        "bad predicts worse, within the folds, than each fold’s own mean of the observations (its "
                        "mean fold R²: -0.500, below 0)."),
              said.end())
        << ::testing::PrintToString(said);
    for (const std::string& b : said) EXPECT_EQ(b.find("zero predict"), std::string::npos) << b;
    EXPECT_NE(std::find(said.begin(), said.end(),
                        "zero lies within its fold spread of 0 (its mean fold R²: -0.001, spread 0.002): it predicts "
                        "as the mean of the observations does, no worse."),
              said.end())
        << ::testing::PrintToString(said);
    const auto top = found(build("a,0.2,0.01,-0.001,0.002\nb,0.1,0.01,-0.5,0.05\n", R"({"fold":"fold"})")).bullets;
    EXPECT_NE(std::find(top.begin(), top.end(),
                        "No model predicts better than the mean of the observations: the highest mean fold R², -0.001 "
                        "for a, lies within its fold spread (0.002) of 0, the mean’s own level."),
              top.end())
        << ::testing::PrintToString(top);
    for (const std::string& b : top) EXPECT_EQ(b.find("The highest mean fold R² is that of a"), std::string::npos) << b;
  }
  // Without a fold field R² is that of all observations: no mean over folds is spoken of.
  EXPECT_EQ(found(build(cases[0].rows)).bullets[1], "Its R² on all observations is 0.700.");
  EXPECT_EQ(found(build(cases[1].rows, R"({"fold":""})")).bullets[1],
            "No model stands out by its R² on all observations: the largest values, 0.600 for both a and b, lie above "
            "that of c (0.200), but without folds the run has no test of R² between its 3 models "
            "to tell whether that gap is beyond chance.");
  // Without a test a model no better than the mean is a rival too: nothing
  // measures the gap, and the wording is that of rivals above 0. Every rival
  // is named: the sentence named c alone and left b unsaid.
  EXPECT_EQ(found(build("a,0.5,,0.6,\nb,0.4,,-0.2,\nc,0.3,,0,\n", R"({"fold":""})")).bullets[1],
            "No model stands out by its R² on all observations: the largest, 0.600 for a, lies above those of c "
            "(0.000) and b (-0.200), but without folds the run has no test of R² between its 3 models "
            "to tell whether those gaps are beyond chance.");
  // Without folds an R² below 0 has no spread to test its gap to the mean's
  // by: it is below the mean's on these rows, and was said to predict worse.
  {
    const auto said = found(build("a,0.5,,0.6,\nb,0.4,,-0.003,\n", R"({"fold":""})")).bullets;
    for (const std::string& b : said) EXPECT_EQ(b.find("worse than the mean"), std::string::npos) << b;
    EXPECT_NE(std::find(said.begin(), said.end(),
                        "b predicts less well than the mean of the observations on these rows (its R² on all "
                        "observations: -0.003, below 0); without folds no test says whether that holds beyond them."),
              said.end())
        << ::testing::PrintToString(said);
    const auto only = found(build("b,0.4,,-0.003,\n", R"({"fold":""})")).bullets;
    ASSERT_GE(only.size(), 2u);
    EXPECT_EQ(only[1], "Its R² on all observations is -0.003, below 0: it predicts less well than the mean of the "
                       "observations on these rows; without folds no test says whether that holds beyond them.");
  }

  // The table keeps the models' order among values within rounding.
  const auto tiedReport = build("m_lm,0.0027888876103160497,,,\nm_rf,0.0027888876103160645,,,\n");
  const auto tied = found(tiedReport);
  ASSERT_EQ(tied.tables.size(), 1u);
  EXPECT_EQ(tied.tables[0]->rows[0][0], "m_lm");

  const auto r = build("a,0.2,0.01,0.5,0.05\nb,0.9,0.02,0.4,\n",
                       R"({"y":"zinc","pred":["pa","pb"],"scales":[8,2,4],"nbins":10})");
  const auto f = found(r);
  ASSERT_EQ(f.tables.size(), 1u);
  // Without fold values nothing tests the two models' E: they keep the order given.
  EXPECT_EQ(f.tables[0]->rows, (std::vector<std::vector<std::string>>{{"a", "0.200", "0.010", "0.500", "0.050"},
                                                                      {"b", "0.900", "0.020", "0.400", "\u2013"}}));
  EXPECT_EQ(r.steps[1], "Settings: 10 equal-frequency bins on grids of 2 × 2 to 8 × 8 cells.");
  EXPECT_EQ(r.info[2], (std::pair<std::string, std::string>{"Observed (y)", "zinc"}));
  EXPECT_EQ(r.info[3], (std::pair<std::string, std::string>{"Prediction models", "2"}));
  EXPECT_EQ(r.title, "SIE report");
  const auto single = build("a,0.2,,,\n", R"({"y":3,"scales":5,"nbins":"10"})");
  EXPECT_EQ(single.steps[1], "Settings: \u2013 equal-frequency bins on grids of 5 × 5 cells.");
  EXPECT_EQ(single.info[2], (std::pair<std::string, std::string>{"Prediction models", "0"}));  // "y" not a string: no row

  EXPECT_EQ(errorOf([&] { build(""); }), "The run wrote no SIE table, or one without rows.");
  EXPECT_EQ(errorOf([&] { ReportBuilder::build(sources(manifest(tool("sie")), {})); }),
            "“sie” has no finished run to report on. Run the tool first.");
}

// Where E says little, the sentence quotes the chance level of the first
// model that has one, as the sentence of a set of rows does, and where the
// run states none it speaks of none: it had quoted the last model's level,
// and left "{chance}" unfilled where no model had one.
TEST(SieReportTest, WhereESaysLittleTheChanceLevelQuotedIsTheFirstModelsOrNone) {
  RunFolders folders;
  const std::string profile = "model,n_grid,cells,bias,I_Y_S\na,4,16,0.3,0.4\nb,4,16,0.3,0.4\n";
  const auto bullets = [&](const std::string& rows) {
    return found(ReportBuilder::build(sources(
                     manifest(tool("sie")),
                     {folders.run("sie", {{"sie", "model,E,E_se,E_chance,R2,R2_se\n" + rows}, {"profile", profile}}, "",
                                  R"({"nbins":5})")})))
        .bullets;
  };
  const struct {
    std::string rows, bullet;
  } cases[] = {
      {"a,0.5,,0.1,,\nb,0.15,,0.2,,\n",
       "E says little on these data, as the note on its bias below says, so no model is said to explain the most. E "
       "lies above its chance level (0.100), which carries the same bias, for a (1 of 2)."},
      {"a,0.05,,0.1,,\nb,0.15,,0.2,,\n",
       "E says little on these data, as the note on its bias below says, so no model is said to explain the most, "
       "and none lies above its chance level (0.100), which carries the same bias: 0.050 and 0.150."},
      {"a,0.5,,,,\nb,0.15,,,,\n",
       "E says little on these data, as the note on its bias below says, so no model is said to explain the most: "
       "0.500 and 0.150."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rows);
    const std::vector<std::string> said = bullets(c.rows);
    EXPECT_NE(std::find(said.begin(), said.end(), c.bullet), said.end()) << ::testing::PrintToString(said);
    for (const std::string& b : said) EXPECT_EQ(b.find('{'), std::string::npos) << b;
  }
}

// The bullet of a sie run in folds, from its two tables, that begins with
// `start`; empty, and a failure, where none does.
std::string foldedSieBullet(const std::string& table, const std::string& folds, std::string_view start) {
  RunFolders folders;
  const auto bullets =
      found(ReportBuilder::build(sources(manifest(tool("sie")),
                                         {folders.run("sie", {{"sie", table}, {"folds", folds}}, "", R"({"fold":"fold"})")})))
          .bullets;
  const auto at = std::find_if(bullets.begin(), bullets.end(), [&](const std::string& b) { return b.starts_with(start); });
  EXPECT_NE(at, bullets.end()) << ::testing::PrintToString(bullets);
  return at == bullets.end() ? std::string() : *at;
}

// A new user's three models over 3,000 points in five folds: p1's E
// (0.820) leads p3's (0.816) and p2's (0.809), and a paired t test of the
// fold values tells p1 from neither (p = 0.325 against p3, 0.523 against
// p2: t = -1.1217 and 0.6987 on 4 degrees of freedom, by hand from the
// folds below). The report said "is not told from that of p2 (0.809)", the
// rival of the larger p, and left out p3, nearer and just as untold. The
// sentence names the nearest rival the test does not tell the leader from.
TEST(SieReportTest, ALeaderNotToldFromItsRivalsIsSetAgainstTheNearest) {
  const std::string table =
      "model,E,E_se,R2,R2_se\n"
      "p1,0.81990554771576951,0.0059760195661586165,0.92134478008120591,0.0028960711515927102\n"
      "p2,0.8086111554808173,0.0065660989498916977,0.92108805012943329,0.001441594160880367\n"
      "p3,0.81571022471907906,0.0028218314775725339,0.92137422017741277,0.0029005171503571903\n";
  const std::string folds =
      "model,fold,E,R2\n"
      "p1,f1,0.36022865940558929,0.9111408773042412\np1,f2,0.3846427241524199,0.92857624958876395\n"
      "p1,f3,0.382719099726753,0.92010614382324118\np1,f4,0.37834460242201662,0.92276840351651401\n"
      "p1,f5,0.35583440673609679,0.92413222617326896\n"
      "p2,f1,0.34245225835978432,0.91882043850012274\np2,f2,0.3787302555816936,0.92246842949488705\n"
      "p2,f3,0.37311377017826391,0.91666542545473972\np2,f4,0.36833873708802123,0.9243985186175433\n"
      "p2,f5,0.37627171549959298,0.92308743857987374\n"
      "p3,f1,0.36934394526264797,0.91108529281582384\np3,f2,0.37727052162793862,0.92851413345792166\n"
      "p3,f3,0.38291975452616284,0.92020196531928788\np3,f4,0.38270614705921407,0.92293956362145801\n"
      "p3,f5,0.371217406703577,0.92413014567257235\n";
  const std::string e = foldedSieBullet(table, folds, "No model stands out by its E");
  EXPECT_EQ(e.substr(0, e.find(" That test")),
            "No model stands out by its E: the largest, 0.820 for p1, is not told from that of p3 (0.816) by a paired t "
            "test of E over the 5 folds (p = 0.325).");
}

// A new user's Boston run in five folds, where p3 is a copy of p1: p4's
// mean fold R² (0.646) is not told from p1's or p3's (0.640 each) by a
// paired t test over the folds (t = 0.357 on 4 degrees of freedom, p =
// 0.739, by hand from the folds below). The report named p1 alone, as if p3
// lay farther off. Rivals that print alike as the nearest are named
// together, in the table's order.
TEST(SieReportTest, RivalsPrintedAlikeAsTheNearestAreNamedTogether) {
  const std::string table =
      "model,E,E_se,R2,R2_se,R2_pooled,E_chance\n"
      "p1,0.083194397459156105,0.0028207199853200111,0.63966448136061305,0.01747818539289505,0.64245360267518647,0.25214618992134213\n"
      "p2,0.2670171236848593,0.005827301077776138,0.24822364960134691,0.048682636924507951,0.25928862704154432,0.25214618992134213\n"
      "p3,0.083194397459156105,0.0028207199853200111,0.63966448136061305,0.01747818539289505,0.64245360267518647,0.25214618992134213\n"
      "p4,0.13011113797758711,0.0076274382184504715,0.64648677123342835,0.0056079500389260356,0.64902068938073265,0.25214618992134213\n";
  const std::string folds =
      "model,fold,n,E,R2\n"
      "p1,1,102,0,0.6856466196374541\n"
      "p1,2,101,0,0.59201784066701602\n"
      "p1,3,101,0.0055884457624541892,0.64063270938261052\n"
      "p1,4,101,0.0035544193068094143,0.66937245522438016\n"
      "p1,5,101,0.015331912910488044,0.61065278189160432\n"
      "p2,1,102,0.018551994204376299,0.26844008190025526\n"
      "p2,2,101,0.00026911424328403825,0.16489105696291273\n"
      "p2,3,101,0.034521076781721879,0.2656348661939647\n"
      "p2,4,101,0.0072299328728487903,0.4101792059536159\n"
      "p2,5,101,0.018338445562259213,0.13197303699598595\n"
      "p3,1,102,0,0.6856466196374541\n"
      "p3,2,101,0,0.59201784066701602\n"
      "p3,3,101,0.0055884457624541892,0.64063270938261052\n"
      "p3,4,101,0.0035544193068094143,0.66937245522438016\n"
      "p3,5,101,0.015331912910488044,0.61065278189160432\n"
      "p4,1,102,0.013872575942609228,0.63776576704601784\n"
      "p4,2,101,0.00026911424328420277,0.65152836110198264\n"
      "p4,3,101,0.0094993548659990587,0.66510026833406044\n"
      "p4,4,101,0.018136164066926658,0.64491603554020216\n"
      "p4,5,101,0.045590623215773333,0.63312342414487843\n";
  EXPECT_EQ(foldedSieBullet(table, folds, "No model stands out by its mean fold R"),
            "No model stands out by its mean fold R²: the highest, 0.646 for p4, is not told from those of p1 and p3 "
            "(0.640 each) by a paired t test over the 5 folds (p = 0.739).");
}

// A new user's Boston run in five folds: q3, q4 and q1 lead q2 by mean fold
// R² (0.640, 0.640 and 0.639 against 0.243), within a unit of the last
// decimal of each other. The report said they "have mean fold R² that three
// decimals do not tell apart" and never that they are the highest.
TEST(SieReportTest, TopR2ThatPrintsAlikeIsSaidToBeTheHighest) {
  const std::string table =
      "model,E,E_se,R2,R2_se,R2_pooled,E_chance\n"
      "q1,0.21739794370373661,0.022244121074264968,0.63924495539484083,0.017111083820097437,0.64183722729266024,0.5414670355828084\n"
      "q2,0.60352701513578022,0.032673234686082679,0.24320508297350746,0.05892314347609922,0.25334242147683206,0.5414670355828084\n"
      "q3,0.22226157034286159,0.028362724475921603,0.63964829034077575,0.017482002348269,0.64243408390728862,0.5414670355828084\n"
      "q4,0.21852733830308813,0.028362724475921603,0.63966448136061305,0.01747818539289505,0.64245360267518647,0.5414670355828084\n";
  const std::string folds =
      "model,fold,n,E,R2\n"
      "q1,1,102,0.074871723817451913,0.68563433070230828\n"
      "q1,2,101,0.018851664545557659,0.59091851028555364\n"
      "q1,3,101,0.076551659786153831,0.6381156113985591\n"
      "q1,4,101,0.12941687662177337,0.66687785086480622\n"
      "q1,5,101,0.1436596711449806,0.61467847372297713\n"
      "q2,1,102,0.1796771823371725,0.31594526278270185\n"
      "q2,2,101,0.10884802118746215,0.084542921919796066\n"
      "q2,3,101,0.076511570998838693,0.23980802680741109\n"
      "q2,4,101,0.26249288065930726,0.42010195725698807\n"
      "q2,5,101,0.12313967628248705,0.15562724610064016\n"
      "q3,1,102,0.11169369035852522,0.68567948342853957\n"
      "q3,2,101,0.018851664545557659,0.59197363576452755\n"
      "q3,3,101,0.056044585608802489,0.64057188888501315\n"
      "q3,4,101,0.12941687662177337,0.66933016377152388\n"
      "q3,5,101,0.18106400547877549,0.61068627985427448\n"
      "q4,1,102,0.11169369035852522,0.6856466196374541\n"
      "q4,2,101,0.018851664545557659,0.59201784066701602\n"
      "q4,3,101,0.056044585608802489,0.64063270938261052\n"
      "q4,4,101,0.12941687662177337,0.66937245522438016\n"
      "q4,5,101,0.18106400547877549,0.61065278189160432\n";
  EXPECT_EQ(foldedSieBullet(table, folds, "The highest mean fold R"),
            "The highest mean fold R² values, 0.640, 0.640 and 0.639 for q3, q4 and q1, are not told apart by three decimals: "
            "a printed value may be off by up to half a unit of its last decimal, so values printed alike or one unit "
            "apart may be the same.");
}

// Two models each on 135 of the 155 rows, but not the same rows: their counts
// alike had grouped them as one set ("m1 and m2 on 135 rows") and let E rank
// them. Each set is said with its own rows, and neither figure ranks them.
TEST(SieReportTest, TwoSetsOfAsManyRowsAreSaidApartAndRankNothing) {
  RunFolders folders;
  const std::string log = "WARNING Model 'm2': 20 row(s) with a missing prediction dropped; 135 used.\n"
                          "WARNING Model 'm1': 20 row(s) with a missing prediction dropped; 135 used.\n"
                          "WARNING Model 'm1': its 135 rows are not those of model 'm2', which rests on as many: the "
                          "two are not compared.\n";
  const auto bullets =
      found(ReportBuilder::build(sources(
                manifest(tool("sie")),
                {folders.run("sie", {{"sie", "model,E,E_se,E_chance,R2,R2_se\nm2,0.6,,0.1,0.5,\nm1,0.3,,0.1,0.2,\n"}},
                             log, "{}")})))
          .bullets;
  ASSERT_GE(bullets.size(), 2u);
  EXPECT_EQ(bullets[0].rfind("E cannot rank the models: they rest on different rows (m2 on 135 rows; m1 on 135 other "
                             "rows)",
                             0),
            0u)
      << bullets[0];
  // Why is said once, with E; R² is told to stand as E does.
  EXPECT_EQ(bullets[1], "R² cannot rank the models either, for the same reason: they rest on different rows (m2 on 135 "
                        "rows; m1 on 135 other rows).");
  // Over folds, E beside the folds' E is each model's E on its own rows, not
  // E on all observations.
  std::string foldsTable = "model,fold,E,R2\n";
  for (int f = 1; f <= 5; ++f)
    foldsTable += "m2," + std::to_string(f) + ",0.5" + std::to_string(f) + ",\nm1," + std::to_string(f) + ",0.2" +
                  std::to_string(f) + ",\n";
  const auto folded =
      found(ReportBuilder::build(sources(
                manifest(tool("sie")),
                {folders.run("sie",
                             {{"sie", "model,E,E_se,E_chance,R2,R2_se\nm2,0.6,0.01,0.1,0.5,0.01\nm1,0.3,0.01,0.1,0.2,0.01\n"},
                              {"folds", foldsTable}},
                             log, R"({"fold":"fold"})")})))
          .bullets;
  const auto spread = std::find_if(folded.begin(), folded.end(), [](const std::string& b) {
    return b.rfind("The table’s fold spread of E", 0) == 0;
  });
  ASSERT_NE(spread, folded.end()) << ::testing::PrintToString(folded);
  EXPECT_NE(spread->find("beside 0.300 to 0.600 for E on each model’s rows"), std::string::npos) << *spread;
  EXPECT_EQ(spread->find("all observations"), std::string::npos) << *spread;
}

// The local values of two variables a and b over windows of `points`
// points each: both in `shared` windows, where a takes `a` and b takes `b`
// in turn, and a alone, at 0.7, in `more` windows further.
std::string twoVariablesLocal(int points, int shared, std::pair<double, double> a, std::pair<double, double> b,
                              int more) {
  std::string csv = "n_window,q_a,q_b\n";
  for (int w = 0; w < shared + more; ++w) {
    char row[96];
    if (w < shared)
      std::snprintf(row, sizeof row, "%d,%.17g,%.17g\n", points, w % 2 ? a.second : a.first, w % 2 ? b.second : b.first);
    else
      std::snprintf(row, sizeof row, "%d,0.7,\n", points);
    csv += row;
  }
  return csv;
}

// The first bullet of a lisp report on two variables a and b with the given
// means of their local q, each significant globally, over those windows.
std::string firstLispBullet(RunFolders& folders, const std::string& local, double meanA, double meanB) {
  char comparison[256];
  std::snprintf(comparison, sizeof comparison,
                "group,variable,local_mean,local_min,local_max,sig_percent,global_q,global_sig\n"
                "variable,a,%.17g,0.4,0.7,50,0.3,0.0001\nvariable,b,%.17g,0.4,0.6,50,0.3,0.0001\n",
                meanA, meanB);
  const auto bullets = found(ReportBuilder::build(sources(
                                 manifest(tool("lisp")), {folders.run("lisp", {{"comparison", comparison}, {"local", local}},
                                                                      "", R"({"x":["a","b"]})")})))
                           .bullets;
  return bullets.empty() ? std::string() : bullets[0];
}

// a has a local q in 35 windows and b in 25 of them: the test pairs those 25,
// where a's mean is 0.446, not the 0.518 of all its windows. The sentence
// beside the test quotes the means it compares and each one's own count.
TEST(LispReportTest, AMeanQuotedBesideItsTestIsOnTheTestsWindows) {
  RunFolders folders;
  const std::string bullet =
      firstLispBullet(folders, twoVariablesLocal(10, 25, {0.46, 0.43}, {0.41, 0.43}, 10), 0.518, 0.4196);
  EXPECT_EQ(bullet.rfind("No single variable stands out: the highest mean local q, 0.518 of a over its 35 windows, "
                         "and the 0.420 of b over its 25 differ by no more than chance over the 25 windows where both "
                         "have a local q, whose means there are 0.446 and 0.420 (paired t test, p = ",
                         0),
            0u)
      << bullet;
}

// 50 windows of 49 of the 50 points: they hold 98 % of the points, 1.0
// windows' worth together. a's local q lies 0.1 above b's in every window,
// give or take a thousandth; the test, counting them as two windows, had
// called a the strongest, while at 100 % the same differences have no spread
// and no test is made. Neither is tested now, with the reason said.
TEST(LispReportTest, WindowsHoldingNearlyEveryPointAreNotTestedAsNoneAreThatHoldThemAll) {
  RunFolders folders;
  const std::string bullet =
      firstLispBullet(folders, twoVariablesLocal(49, 50, {0.601, 0.599}, {0.5, 0.501}, 0), 0.6, 0.5005);
  EXPECT_EQ(bullet.find("strongest"), std::string::npos) << bullet;
  EXPECT_EQ(bullet.rfind("No single variable stands out: the highest mean local q, 0.600 of a, and the 0.500 of b "
                         "cannot be told apart over the 50 windows where both have a local q, as no paired test can "
                         "be made: the windows rest on 1.0 windows’ worth of points, fewer than two",
                         0),
            0u)
      << bullet;
}

TEST(LispReportTest, GroupsBulletsAndFigures) {
  RunFolders folders;
  const std::string head =
      "group,variable,local_mean,local_min,local_max,sig_percent,global_q,global_sig,chance12,n12,gain12,gain_chance12,"
      "gain_p12\n";
  const auto build = [&](const std::string& rows, const std::string& params = "{}",
                         std::map<std::pair<std::string, std::string>, ReportImage> figures = {}) {
    return ReportBuilder::build(
        sources(manifest(tool("lisp")), {folders.run("lisp", {{"comparison", head + rows}}, "", params)}, figures));
  };
  const std::string share = "q is a share of the variance of y explained by the strata, from 0 (none) to 1 (all).";
  const struct {
    std::string rows;
    std::vector<std::string> bullets;
  } cases[] = {
      {"variable,dist,0.4,0.1,0.6,50,0.3,0.0001\nall,all,0.5,0.2,0.7,60,0.45,0.01\n",
       {"The only variable is dist; its local q ranges from 0.100 to 0.600 (mean 0.400; global q 0.300).",
        "With one variable there is no pair to compare.",
        "All variables together, in the zones a regression tree draws from them in each window, give a mean local q "
        "of 0.500. Their p values are optimistic, since the tree draws its zones to explain the y they test, and "
        "show nothing significant by themselves. " + share}},
      {"variable,a,0.4,0.1,0.6,50,0.3,0.01\nvariable,b,0.4,0.2,0.5,50,0.35,0.001\nvariable,c,0.1,0,0.2,,0.1,0.5\n"
       "pair,a ∩ b,0.6,0.3,0.8,,0.5,0.01,0.05,200,0.15,0.01,0.0001\n",
       {"The strongest single variables are a and b; the local q of the first of them ranges from 0.100 to 0.600 "
        "(mean 0.400; global q 0.300).",
        "The strongest pair is a ∩ b (mean local q 0.600, with no p value).", share}},
      {"variable,a,0.4,0.1,0.6,50,0.3,0.01\nvariable,b,0.3,0.2,0.5,50,0.35,0.2\n"
       "pair,a ∩ b,0.6,0.3,0.8,12.25,0.5,0.01,0.05,200,0.15,0.01,0.0001\npair,b ∩ a,0.6,0.3,0.8,,0.5,0.01,0.05,200,0.15,0.01,"
       "0.0001\n,x,1,1,1,1,1,1\n",
       {"The strongest single variable is a; its local q ranges from 0.100 to 0.600 (mean 0.400; global q 0.300).",
        "The strongest pairs are a ∩ b and b ∩ a (mean local q 0.600, significant at 12.2% of the locations with a "
        "local q).",
        share}},
      // A member that cannot be classed (local q 0) keeps its pair below the
      // other member: the pair is no strong one.
      {"variable,price,0.358,0.1,0.6,50,0.3,0.01\nvariable,binary,0,0,0,,,\n"
       "pair,price ∩ binary,0.005,0,0.01,2,0.004,0.5\n",
       {"The strongest single variable is price; its local q ranges from 0.100 to 0.600 (mean 0.358; global q "
        "0.300).",
        "No pair reaches the strongest single variable: the highest mean local q of a pair, 0.005 for price ∩ binary "
        "(significant at 2.0% of the locations with a local q), is below the 0.358 of price.",
        share}},
      {"pair,a ∩ b,0.6,0.3,0.8,10,0.5,0.01,0.05,200,0.15,0.01,0.0001\nall,all,,,,,,\n",
       {"The local q could not be computed for any single variable.",
        "The strongest pair is a ∩ b (mean local q 0.600, significant at 10.0% of the locations with a local q).",
        share}},
      // A pair beyond its cells' chance, on a significant global q, whose
      // cells add to its stronger variable no more than chance: no pair is
      // named, and the pairs adding beyond chance are counted.
      {"variable,a,0.4,0.1,0.6,50,0.3,0.01\nvariable,b,0.1,0,0.2,,0.1,0.5\n"
       "pair,a ∩ b,0.6,0.3,0.8,10,0.32,0.001,0.05,200,0.02,0.03,0.2\n",
       {"The strongest single variable is a; its local q ranges from 0.100 to 0.600 (mean 0.400; global q 0.300).",
        "No pair stands out: the highest mean local q of a pair is 0.600 for a ∩ b (significant at 10.0% of the "
        "locations with a local q), but what its cells add to the global q of the stronger of its variables on "
        "its 200 rows, "
        "0.020, is neither significant (p = 0.200) nor beyond the 0.030 that chance alone gives the added cells, its "
        "tests counted for the 1 pairs (pairs that add beyond chance: 0 of 1).",
        share}},
      // Each clause of the gain's verdict is true of its own figures: a gain
      // its test passes but below its chance level, and the other way round.
      {"variable,a,0.4,0.1,0.6,50,0.3,0.01\nvariable,b,0.1,0,0.2,,0.1,0.5\n"
       "pair,a ∩ b,0.6,0.3,0.8,10,0.38,0.001,0.05,96,0.08,0.105,0.04\n",
       {"The strongest single variable is a; its local q ranges from 0.100 to 0.600 (mean 0.400; global q 0.300).",
        "No pair stands out: the highest mean local q of a pair is 0.600 for a ∩ b (significant at 10.0% of the "
        "locations with a local q), but what its cells add to the global q of the stronger of its variables on "
        "its 96 rows, "
        "0.080, is significant (p = 0.040) but no larger than the 0.105 that chance alone gives the added cells, its "
        "tests counted for the 1 pairs (pairs that add beyond chance: 0 of 1).",
        share}},
      {"variable,a,0.4,0.1,0.6,50,0.3,0.01\nvariable,b,0.1,0,0.2,,0.1,0.5\n"
       "pair,a ∩ b,0.6,0.3,0.8,10,0.38,0.001,0.05,96,0.08,0.05,0.3\n",
       {"The strongest single variable is a; its local q ranges from 0.100 to 0.600 (mean 0.400; global q 0.300).",
        "No pair stands out: the highest mean local q of a pair is 0.600 for a ∩ b (significant at 10.0% of the "
        "locations with a local q), but what its cells add to the global q of the stronger of its variables on "
        "its 96 rows, "
        "0.080, lies beyond the 0.050 that chance alone gives the added cells but is not significant (p = 0.300), "
        "its tests counted for the 1 pairs (pairs that add beyond chance: 0 of 1).",
        share}},
      {"variable,a,NaN,0.1,0.6,50,0.3,0.2\nvariable,b,,0.2,0.5,50,0.35,0.2\n",
       {"The local q could not be computed for any single variable.", share}},
      // The trial's "ranges from 0.069 to 0.069": a range whose ends print
      // alike is said as the one value.
      {"variable,dist,0.069,0.0691,0.0692,50,0.069,0.0001\n",
       {"The only variable is dist; its local q is 0.069 in every window, to three decimals (mean 0.069; global q "
        "0.069).",
        "With one variable there is no pair to compare.", share}},
      {"variable,a,0.4,0.4,0.4,50,0.3,0.01\nvariable,b,0.4,0.2,0.5,50,0.35,0.001\n",
       {"The strongest single variables are a and b; the local q of the first of them is 0.400 in every window, to "
        "three decimals (mean 0.400; global q 0.300).",
        share}},
  };
  for (const auto& c : cases) EXPECT_EQ(found(build(c.rows)).bullets, c.bullets) << c.rows;

  // omega0's p is passed by construction (the tree's zones are drawn to
  // explain y): its whole-set sentence never rests on it, and weighs its
  // global q against the chance level of the global tree's zones alone, as
  // the run's note states them: (40 - 1) / (60 - 1) = 0.661, (3 - 1) / (200 - 1) = 0.010.
  const std::string whole = "variable,a,0.4,0.1,0.6,50,0.3,0.01\nall,omega0,0.5,0.2,0.7,100,0.45,0.0001\n";
  const auto note = [](int zones, int points) {
    return "omega0 is tested on the zones that a regression tree grows from y itself, so its p values, local and "
           "global, are optimistic and do not show it significant. Its global q rests on the tree's " +
           std::to_string(zones) + " zones of " + std::to_string(points) + " points, where chance alone gives x.\n";
  };
  const std::string lead = "All variables together, in the zones a regression tree draws from them in each window, "
                           "give a mean local q of 0.500";
  const std::string optimistic = "Their p values are optimistic, since the tree draws its zones to explain the y they test";
  for (const auto& [log, sentence] : std::vector<std::pair<std::string, std::string>>{
           {note(40, 60), lead + ", but their global q (0.450) is no larger than the 0.661 that chance alone gives the "
                                 "tree’s 40 zones: all variables together do not stand out. " + optimistic + ". " + share},
           {note(3, 200), lead + "; their global q (0.450) lies beyond the 0.010 that chance alone gives 3 zones "
                                 "drawn at random, but a tree draws its zones to explain the y they test, and on noise "
                                 "too its zones pass that level and their p values: this shows no effect by itself. " +
                                 share}}) {
    RunFolders logged;
    const Report report = ReportBuilder::build(
        sources(manifest(tool("lisp")), {logged.run("lisp", {{"comparison", head + whole}}, log, "{}")}, {}));
    EXPECT_EQ(found(report).bullets.back(), sentence);
  }

  // The largest mean local q of noise is no finding: not where its global
  // test is not significant, nor where chance alone gives as much in the
  // run's windows (3 / 9 for 4 classes in windows of 10 points).
  const std::string noise = "variable,a,0.355,0.1,0.6,50,0.3,0.2\nvariable,b,0.3,0.2,0.5,50,0.35,0.4\n";
  EXPECT_EQ(found(build(noise)).bullets[0],
            "No single variable stands out: the highest mean local q is that of a, whose global q is not significant "
            "at the 0.05 level; its local q ranges from 0.100 to 0.600 (mean 0.355; global q 0.300).");
  // Nor is the largest pair of noise, below variables that did not stand out:
  // not where its global test fails, nor where chance alone gives its cells as
  // much (9 / 9 for up to 16 cells in windows of 10 points).
  EXPECT_EQ(found(build(noise + "pair,a ∩ b,0.036,0,0.2,0,0.01,0.6\n")).bullets[1],
            "No pair stands out: the highest mean local q of a pair is 0.036 for a ∩ b (significant at 0.0% of the "
            "locations with a local q), whose global q is not significant at the 0.05 level.");
  // Windows of 10 points with 4 classes each.
  const auto inWindowsOf10 = [&](const std::string& comparison) {
    return found(ReportBuilder::build(sources(
        manifest(tool("lisp")), {folders.run("lisp", {{"comparison", head + comparison}, {"local", "n_window\n10\n10\n10\n"}},
                                             "", R"({"discnum":4})")})));
  };
  EXPECT_EQ(inWindowsOf10(noise + "pair,a ∩ b,0.6,0.3,0.8,5,0.5,0.01\n").bullets[1],
            "No pair stands out: the highest mean local q of a pair is 0.600 for a ∩ b (significant at 5.0% of the "
            "locations with a local q), no larger than the 1.000 that chance alone gives its cells in windows "
            "of 10.0 points on "
            "average.");
  EXPECT_EQ(inWindowsOf10("variable,a,0.33,0.1,0.6,50,0.3,0.01\nvariable,b,0.3,0.2,0.5,50,0.35,0.04\n").bullets[0],
            "No single variable stands out: the highest mean local q is that of a, no larger than the 0.333 that "
            "chance alone gives 4 classes in windows of 10.0 points on average; its local q ranges from 0.100 to "
            "0.600 (mean 0.330; global q 0.300).");

  const std::string rows = "variable,dist,0.4,0.1,0.6,50,0.3,0.0001\npair,dist ∩ om,0.5,0.2,0.7,,0.4,0.002\n";
  {
    // A κ set by hand is said to be so, with the digits it was given.
    const auto byHand = build(rows, R"({"kappa_km":1.4208})");
    ASSERT_EQ(byHand.method.size(), 1u);
    EXPECT_NE(byHand.method[0].find("within the local extent κ set by hand"), std::string::npos) << byHand.method[0];
    EXPECT_EQ(byHand.method[0].find("semivariogram"), std::string::npos) << byHand.method[0];
    bool stated = false;
    for (const auto& step : byHand.steps) stated = stated || step.find("κ = 1.4208 km") != std::string::npos;
    EXPECT_TRUE(stated);
  }
  const auto r = build(rows, R"({"discnum":5,"n_pairs":1,"y":"zinc","x":["dist","om"]})");
  const auto f = found(r);
  ASSERT_EQ(f.tables.size(), 1u);
  EXPECT_EQ(f.tables[0]->rows,
            (std::vector<std::vector<std::string>>{{"variable", "dist", "0.400", "0.100", "0.600", "50.0", "0.300", "< 0.001"},
                                                   {"pair", "dist ∩ om", "0.500", "0.200", "0.700", "\u2013", "0.400", "0.002"}}));
  EXPECT_EQ(r.steps[2], "Strata and interactions: each variable cut into 5 classes within every local window for the local q, and "
                        "into \u2013 classes over all points for the global q; pairs of variables compared: 1.");
  EXPECT_EQ(r.info[2], (std::pair<std::string, std::string>{"Response (y)", "zinc"}));
  EXPECT_EQ(r.info[3], (std::pair<std::string, std::string>{"Variables", "dist, om"}));
  EXPECT_NE(build(rows, R"({"discnum":"5"})").steps[2].find("into \u2013 classes"), std::string::npos);

  // The local q maps only when the sources hold no pair-map image at all.
  const auto image = ReportImage(makePng("png"), 10, 10, {});
  const auto noPairs = found(build(rows, "{}", {{{"lisp", "qmaps"}, image}, {{"lisp", "variogram_plot"}, image}}));
  EXPECT_EQ(noPairs.captions, (std::vector<std::string>{"Figure 1. Maps of the local q.",
                                                         "Figure 2. Semivariogram on projected coordinates, with the "
                                                         "fitted model and its range."}));
  const auto withPairs = found(build(rows, "{}", {{{"lisp", "pairmaps"}, image}, {{"lisp", "qmaps"}, image}}));
  EXPECT_EQ(withPairs.captions, std::vector<std::string>{"Figure 1. Maps of the variable pairs."});
  const auto unavailable =
      found(build(rows, "{}", {{{"lisp", "pairmaps"}, ReportImage::missing("x")}, {{"lisp", "qmaps"}, image}}));
  EXPECT_TRUE(unavailable.captions.empty());

  // "Data" with the dropped count of the log, the used count from the layer's rows.
  auto withLog = folders.run("lisp", {{"comparison", head + rows}}, "Start\n2 rows with missing values dropped.\n");
  InputRecord input;
  input.param = "layer";
  input.name = "meuse";
  withLog.record.inputs.push_back(input);
  const auto data = ReportBuilder::build(sources(manifest(tool("lisp")), {withLog}, {},
                                                 [](const InputRecord&) { return InputFacts(std::nullopt, 155); }));
  EXPECT_EQ(data.info[2], (std::pair<std::string, std::string>{
                              "Data", "meuse (155 rows; 153 used, 2 dropped because of missing values)"}));

  EXPECT_EQ(errorOf([&] {
              ReportBuilder::build(sources(manifest(tool("lisp")), {folders.run("lisp", {{"other", "a\n1\n"}})}));
            }),
            "The run wrote no comparison table, or one without rows.");
  EXPECT_EQ(errorOf([&] { ReportBuilder::build(sources(manifest(tool("lisp")), {})); }),
            "“lisp” has no finished run to report on. Run the tool first.");
}

// Models tied at the top (one to four, printed alike or one unit of the last
// decimal apart) beside a rival no test tells them from, in any order given,
// with folds or without: every sentence that names the highest or the
// largest gives one figure for leaders that print alike ("for both" or "for
// each of" them), else each leader's, the highest first, those that print
// alike as Table 1 lists them, each name in its value's place, and speaks of
// several models in the plural and of one in the singular. Rivals that
// print alike (one to three, copies a hidden digit apart) are named together
// wherever the folds' test does not tell the leaders from them.
KESTROW_PROPERTY(SieReportProperty, TiedHighestFiguresAreNamedHighestFirstAndAgreeInNumber, 30, ()) {
  const int leaders = *rc::gen::inRange(1, 5);
  const int base = *rc::gen::inRange(300, 990);
  const auto units = *rc::gen::container<std::vector<int>>(static_cast<std::size_t>(leaders), rc::gen::inRange(0, 2));
  const auto unseen = *rc::gen::container<std::vector<int>>(static_cast<std::size_t>(leaders), rc::gen::inRange(-4, 5));
  const int rivalGap = *rc::gen::inRange(2, 12);
  const bool rivalFirst = *rc::gen::arbitrary<bool>();
  const bool folded = *rc::gen::arbitrary<bool>();
  const int rivalCount = *rc::gen::inRange(1, 4);
  struct Model {
    std::string name;
    double value;
  };
  std::vector<Model> models;
  for (int i = 0; i < leaders; ++i)
    models.push_back({"m" + std::to_string(i + 1), (base + units[i]) / 1000.0 + unseen[i] / 10000.0});
  std::vector<Model> rivals;
  for (int i = 0; i < rivalCount; ++i)
    rivals.push_back({i == 0 ? "rival" : "rival" + std::to_string(i + 1), (base - rivalGap) / 1000.0 + i / 100000.0});
  models.insert(rivalFirst ? models.begin() : models.end(), rivals.begin(), rivals.end());
  // E and R² alike: each sentence of either names the same leaders.
  std::string table = "model,E,E_se,R2,R2_se\n", folds = "model,fold,E,R2\n";
  char line[160];
  for (const Model& m : models) {
    std::snprintf(line, sizeof line, "%s,%.17g,,%.17g,\n", m.name.c_str(), m.value, m.value);
    table += line;
    // The leaders keep their order fold by fold; the rival swings round its
    // mean far more than the gap, so no test tells them from it.
    for (int f = 0; f < 5; ++f) {
      const double swing = m.name.starts_with("rival") ? 0.2 * (f % 2 ? 1 : -1) * (f == 4 ? 0 : 1) : 0.0;
      std::snprintf(line, sizeof line, "%s,%d,%.17g,%.17g\n", m.name.c_str(), f + 1, m.value + swing, m.value + swing);
      folds += line;
    }
  }
  RunFolders folders;
  std::map<std::string, std::string> tables = {{"sie", table}};
  if (folded) tables.emplace("folds", folds);
  const Report built = ReportBuilder::build(
      sources(manifest(tool("sie")), {folders.run("sie", tables, "", folded ? R"({"fold":"fold"})" : "{}")}));
  const auto report = found(built);
  const auto& bullets = report.bullets;
  RC_ASSERT(!report.tables.empty());
  std::vector<std::string> listed;
  for (const auto& row : report.tables.front()->rows) listed.push_back(row.front());
  const auto split = [](std::string text) {
    std::vector<std::string> out;
    for (std::size_t at; (at = text.find(", ")) != std::string::npos || (at = text.find(" and ")) != std::string::npos;) {
      const bool comma = text.compare(at, 2, ", ") == 0;
      out.push_back(text.substr(0, at));
      text = text.substr(at + (comma ? 2 : 5));
    }
    out.push_back(text);
    return out;
  };
  std::size_t checked = 0;
  for (const std::string& b : bullets) {
    // The rival lies below the leaders: figures the digits do not tell apart
    // are those of the highest, and said to be.
    RC_ASSERT(b.find("three decimals do not tell apart") == std::string::npos);
    std::size_t from = std::string::npos;
    bool plural = false;
    if (b.rfind("The highest ", 0) == 0 && b.find(", are not told apart by three decimals") != std::string::npos) {
      const std::size_t comma = b.find(", ");
      from = comma + 2;
      plural = true;
    }
    for (const char* lead : {": the highest", ": the largest"})
      if (const std::size_t at = b.find(lead); at != std::string::npos && from == std::string::npos) {
        from = at + std::strlen(lead);
        plural = b.compare(from, 9, " values, ") == 0;
        RC_ASSERT(plural || b.compare(from, 2, ", ") == 0);
        from += plural ? 9 : 2;
      }
    if (from == std::string::npos) continue;
    RC_LOG() << b << "\n";
    ++checked;
    const std::size_t forAt = b.find(" for ", from);
    std::size_t end = std::string::npos;
    for (const char* next : {", is not", ", are not", ", does not", ", do not", ", lies above", ", lie above", ", and th"})
      end = std::min(end, b.find(next, forAt));
    RC_ASSERT(forAt != std::string::npos && end != std::string::npos);
    std::string leading = b.substr(forAt + 5, end - forAt - 5);
    const std::string together = leaders == 2 ? "both " : "each of ";
    const bool alike = leading.rfind(together, 0) == 0;
    if (alike) leading = leading.substr(together.size());
    const std::vector<std::string> printed = split(b.substr(from, forAt - from)), named = split(leading);
    // One figure where every leader prints alike, else each leader's figure
    // as Table 1 prints it, in the names' order, the highest first; the verb
    // agrees with their number.
    const std::string rest = b.substr(end + 2);
    // The folds' test names every rival as near as the nearest, in Table
    // 1's order, with their one figure.
    const std::size_t from2 = rest.find("not told from "), by = rest.find(" by a paired t test");
    if (from2 != std::string::npos && by != std::string::npos) {
      std::vector<std::string> inTable;
      for (const std::string& n : listed)
        if (n.starts_with("rival")) inTable.push_back(n);
      std::string names;
      for (std::size_t i = 0; i < inTable.size(); ++i)
        names += (i == 0 ? "" : i + 1 == inTable.size() ? " and " : ", ") + inTable[i];
      std::snprintf(line, sizeof line, "%.3f", rivals.front().value);
      RC_ASSERT(rest.substr(from2 + 14, by - from2 - 14) ==
                (inTable.size() == 1 ? "that of " + names + " (" + line + ")" : "those of " + names + " (" + line + " each)"));
    }
    if (rest.rfind("and th", 0) != 0) {
      bool agrees = false;
      for (const auto& [one, several] : {std::pair{"is not told from", "are not told from"},
                                         {"does not lie above", "do not lie above"}, {"lies above", "lie above"},
                                         {"is not told apart", "are not told apart"}})
        agrees = agrees || rest.rfind(plural ? several : one, 0) == 0;
      RC_ASSERT(agrees);
    }
    RC_ASSERT(named.size() == static_cast<std::size_t>(leaders));
    std::set<std::string> distinct;
    std::vector<std::string> tablePrints;
    for (const std::string& n : named) {
      const auto m = std::find_if(models.begin(), models.end(), [&](const Model& x) { return x.name == n; });
      RC_ASSERT(m != models.end() && !n.starts_with("rival"));
      std::snprintf(line, sizeof line, "%.3f", m->value);
      distinct.insert(line);
      tablePrints.push_back(line);
    }
    RC_TAG(leaders == 1 ? "one model" : distinct.size() > 1 ? "several figures" : "several alike");
    RC_ASSERT(plural == (leaders > 1));
    RC_ASSERT(alike == (leaders > 1 && distinct.size() == 1));
    RC_ASSERT(printed == (distinct.size() > 1 ? tablePrints : std::vector<std::string>{tablePrints.front()}));
    const auto row = [&](const std::string& n) { return std::find(listed.begin(), listed.end(), n) - listed.begin(); };
    for (std::size_t i = 1; i < tablePrints.size(); ++i) {
      RC_ASSERT(std::stod(tablePrints[i - 1]) >= std::stod(tablePrints[i]));
      if (tablePrints[i - 1] == tablePrints[i]) RC_ASSERT(row(named[i - 1]) < row(named[i]));
    }
  }
  // With one model ahead and one behind, some sentence says which is ahead.
  RC_ASSERT(checked > 0u);
}

}  // namespace
}  // namespace kestrow::report
