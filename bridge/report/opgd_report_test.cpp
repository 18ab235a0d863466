// The OPGD report over tables written in the test: the factor and interaction
// tables, the caption built from the figure's panels and the bullets.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "property.h"
#include "report/report_builder.h"
#include "report/testing_sources.h"

namespace kestrow::report {
namespace {

using namespace testing;

const std::string kOpgd =
    R"({"schema":"kestrow.tool/1","id":"opgd","name":"opgd","title":{"en":"OPGD"},)"
    R"("engine":{"kind":"morvexcore","entry":"opgd"},"citation":[{"text":"Song (2020).","doi":"10.1080/15481603.2020.1760434"}]})";

struct Built {
  Report report;
  std::vector<std::string> bullets;
  std::vector<const Report::Table*> tables;
  std::vector<std::string> captions;
};

Built build(RunFolders& folders, const std::map<std::string, std::string>& tables, const std::string& params = "{}",
            std::map<std::pair<std::string, std::string>, ReportImage> figures = {}, const std::string& log = "") {
  Built b{ReportBuilder::build(sources(manifest(kOpgd), {folders.run("opgd", tables, log, params)}, figures)), {}, {}, {}};
  for (const auto& block : b.report.results) {
    if (const auto* bullet = std::get_if<Report::Bullet>(&block)) b.bullets.push_back(bullet->text);
    if (const auto* table = std::get_if<Report::Table>(&block)) b.tables.push_back(table);
    if (const auto* figure = std::get_if<Report::Figure>(&block)) b.captions.push_back(figure->caption);
  }
  return b;
}

ReportImage panels(std::vector<std::string> titles) {
  return ReportImage(makePng("png"), 10, 10, std::move(titles));
}

TEST(OpgdReportTest, OneFactorWithoutInteractions) {
  RunFolders folders;
  const auto b = build(folders, {{"factor", "variable,qv,sig\ndist,0.5,0.0009\n"}}, R"({"y":3,"cont":[],"cat":["soil"]})");
  EXPECT_EQ(b.report.title, "OPGD report");
  EXPECT_EQ(b.report.fileStem, "Kestrow-report-OPGD");
  ASSERT_EQ(b.tables.size(), 1u);
  EXPECT_EQ(b.tables[0]->caption, "Table 1. Factor detector.");
  EXPECT_EQ(b.tables[0]->rows, (std::vector<std::vector<std::string>>{{"dist", "0.500", "< 0.001", "< 0.001", "categorical", "\u2013"}}));
  EXPECT_EQ(b.bullets, (std::vector<std::string>{
                           "dist is the only factor (q = 0.500, p < 0.001) of the spatial variation of y.",
                           "1 of 1 factor is significant at the 0.05 level.",
                           "With one factor there is no interaction to detect.",
                       }));
  EXPECT_EQ(b.report.steps[2], "Discretization: not needed, as all factors are categorical.");
  EXPECT_EQ(b.report.references.front(), "Song (2020). https://doi.org/10.1080/15481603.2020.1760434");
}

// Small q printed at three decimals read alike though 30 % apart (0.00349
// and 0.00270 both "0.003"), so Table 1 kept them in the order given and
// the sentence named both as the largest; 0.0035 beside 0.0025 tied as one
// printed unit apart. Below 0.0095 a q keeps two significant digits, and
// the order and the ties follow them.
TEST(OpgdReportTest, SmallQPrintTheDigitsThatTellThemApartAndAreRankedByThem) {
  struct Case {
    const char* factors;
    std::vector<std::vector<std::string>> table;
    const char* lead;
  } cases[] = {
      {"variable,qv,sig\nb,0.00270,0.5\na,0.00349,0.5\n",
       {{"a", "0.0035"}, {"b", "0.0027"}},
       "The largest q is that of a (0.0035, p = 0.500)"},
      {"variable,qv,sig\nb,0.0025,0.5\na,0.0035,0.5\n",
       {{"a", "0.0035"}, {"b", "0.0025"}},
       "The largest q is that of a (0.0035, p = 0.500)"},
      {"variable,qv,sig\nb,0.00348,0.5\na,0.00352,0.5\n",
       {{"b", "0.0035"}, {"a", "0.0035"}},
       "The largest q is that of b and a (0.0035, p = 0.500)"},
      {"variable,qv,sig\nb,0.0094,0.5\na,0.0102,0.5\n",
       {{"a", "0.010"}, {"b", "0.0094"}},
       "The largest q is that of a and b (0.010 and 0.0094, p = 0.500)"},
      // Either side of the printing's boundary: "0.0095" reads "0.010" at
      // the coarser printing, so the two lead together, "0.010" listed
      // first as the table is sorted by q, never the smaller above.
      {"variable,qv,sig\nb,0.0094999,0.5\na,0.0095001,0.5\n",
       {{"a", "0.010"}, {"b", "0.0095"}},
       "The largest q is that of a and b (0.010 and 0.0095, p = 0.500)"},
      {"variable,qv,sig\nb,0.0100,0.5\na,0.0101,0.5\n",
       {{"b", "0.010"}, {"a", "0.010"}},
       "The largest q is that of b and a (0.010, p = 0.500)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.factors);
    RunFolders folders;
    const auto b = build(folders, {{"factor", c.factors}}, R"({"cat":["a","b"]})");
    ASSERT_FALSE(b.tables.empty());
    std::vector<std::vector<std::string>> shown;
    for (const auto& row : b.tables[0]->rows) shown.push_back({row[0], row[1]});
    EXPECT_EQ(shown, c.table);
    ASSERT_FALSE(b.bullets.empty());
    EXPECT_EQ(b.bullets[0].rfind(c.lead, 0), 0u) << b.bullets[0];
  }
}

TEST(OpgdReportTest, TiesPValuesAndMissingSig) {
  RunFolders folders;
  const auto b = build(folders,
                       {{"factor", "variable,qv,sig\nc,0.2,0.05\na,0.4,0.001\nb,0.4,0.0001\nd,0.1,\n"},
                        {"best", "variable,method,n_intervals\na,quantile,5\nb,,\n"},
                        {"interaction",
                         "var1,var2,qv1,qv2,qv12,interaction\n"
                         "a,b,0.4,0.4,0.6,\"Enhance, bi-\"\n"
                         "a,c,0.4,0.2,0.7,\"Enhance, nonlinear\"\n"
                         "b,c,0.4,0.2,0.7,\"Enhance, nonlinear\"\n"
                         "a,d,0.4,0.1,0.5,x\nb,d,0.4,0.1,0.45,x\nc,d,0.2,0.1,0.3,x\n"
                         ",d,0.2,0.1,0.31,x\nx,y,,,,\n"}},
                       R"({"y":"zinc","cont":["a","b"],"cat":["c","d"],"discmethod":["quantile","sd"],"itv":[2,10]})");
  ASSERT_EQ(b.tables.size(), 2u);
  EXPECT_EQ(b.tables[0]->caption, "Table 1. Factor detector with the optimal discretization of each factor.");
  EXPECT_EQ(b.tables[0]->rows, (std::vector<std::vector<std::string>>{
                                   {"a", "0.400", "0.001", "0.001", "quantile", "5"},
                                   {"b", "0.400", "< 0.001", "< 0.001", "categorical", "\u2013"},
                                   {"c", "0.200", "0.050", "0.050", "categorical", "\u2013"},
                                   {"d", "0.100", "\u2013", "\u2013", "categorical", "\u2013"},
                               }));
  ASSERT_EQ(b.tables[1]->rows.size(), 5u);
  EXPECT_EQ(b.tables[1]->header.back(), "Type");
  EXPECT_EQ(b.tables[1]->rows[0], (std::vector<std::string>{"a", "c", "0.400", "0.200", "0.700", "Enhance, nonlinear"}));
  EXPECT_EQ(b.tables[1]->rows[4][4], "0.450");
  EXPECT_EQ(b.bullets, (std::vector<std::string>{
                           // Each leader's own p: b's is below a's.
                           "a and b have the largest q (0.400, p = 0.001 and p < 0.001 in that order): they explain "
                           "the most of the spatial variation of zinc.",
                           "Significant at the 0.05 level: 2 of 4 factors. Not counted for want of a p value: 1.",
                           "The strongest interactions are a ∩ c and b ∩ c (q = 0.700).",
                           "\"Enhance, nonlinear\" (q of the overlay above q1 + q2) is no evidence by itself that "
                           "the factors act together: the overlay cuts the samples into more strata, which raise its q "
                           "by chance alone, so factors that act independently and additively often reach it.",
                       }));
  EXPECT_EQ(b.report.steps[2],
            "Discretization: try quantile and sd breaks with 2\u201310 intervals and keep, for each continuous factor, "
            "the one with the largest q.");
  ASSERT_EQ(b.report.info.size(), 4u);  // no input: the Data row is left out
  EXPECT_EQ(b.report.info[2], (std::pair<std::string, std::string>{"Response (y)", "zinc"}));
  EXPECT_EQ(b.report.info[3], (std::pair<std::string, std::string>{"Factors", "a, b, c, d"}));
}

// One factor leads and the pairs are more than the table shows: its note
// says which are shown and why, not only how many.
// Two factors lead together, so every pair of either is shown beside the 5
// largest: 14 rows, none standing out, were said to be "None of the first 5".
TEST(OpgdReportTest, TheNoteOnPairsNoneStandingCountsEveryRowShown) {
  RunFolders folders;
  std::string pairs =
      "var1,var2,qv1,qv2,qv12,interaction,chance12,p12,n12,qv1_n12,qv2_n12,gain12,gain_chance12,gain_p12\n";
  const std::vector<std::pair<std::string, std::string>> order = {
      {"c", "d"}, {"c", "e"}, {"c", "f"}, {"d", "e"}, {"d", "f"}, {"a", "b"}, {"a", "c"}, {"a", "d"},
      {"a", "e"}, {"a", "f"}, {"b", "c"}, {"b", "d"}, {"b", "e"}, {"b", "f"}, {"e", "f"}};
  double q12 = 0.90;
  for (const auto& [x, y] : order) {
    const std::string q1 = x == "a" || x == "b" ? "0.5" : "0.1", q2 = y == "b" ? "0.5" : "0.1";
    pairs += x + "," + y + "," + q1 + "," + q2 + "," + std::to_string(q12) + ",\"Enhance, bi-\",0.95,0.5,100," + q1 +
             "," + q2 + ",0.01,0.5,0.5\n";
    q12 -= 0.01;
  }
  const auto b = build(folders,
                       {{"factor", "variable,qv,sig\na,0.5,0.001\nb,0.5,0.001\nc,0.1,0.2\nd,0.1,0.2\ne,0.1,0.2\nf,0.1,0.2\n"},
                        {"interaction", pairs}},
                       R"({"cat":["a","b","c","d","e","f"]})");
  std::string notes;
  for (const auto& block : b.report.results)
    if (const auto* note = std::get_if<Report::Note>(&block)) notes += note->text + "\n";
  EXPECT_NE(notes.find("14 of 15 pairs shown"), std::string::npos) << notes;
  EXPECT_EQ(notes.find("None of the first 5"), std::string::npos) << notes;
  EXPECT_NE(notes.find("None of the 14 pairs shown stands out"), std::string::npos) << notes;
}

TEST(OpgdReportTest, TheInteractionTablesNoteSaysWhichPairsItShows) {
  RunFolders folders;
  std::string pairs = "var1,var2,qv1,qv2,qv12,interaction\n";
  const char* names[] = {"a", "b", "c", "d"};
  double q12 = 0.70;
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j) {
      pairs += std::string(names[i]) + "," + names[j] + ",0.5,0.1," + std::to_string(q12) + ",\"Enhance, bi-\"\n";
      q12 -= 0.05;
    }
  const auto b = build(folders, {{"factor", "variable,qv,sig\na,0.5,0.001\nb,0.1,0.2\nc,0.1,0.2\nd,0.1,0.2\n"},
                                 {"interaction", pairs}},
                       R"({"cat":["a","b","c","d"]})");
  std::vector<std::string> notes;
  for (const auto& block : b.report.results)
    if (const auto* note = std::get_if<Report::Note>(&block)) notes.push_back(note->text);
  EXPECT_NE(std::find(notes.begin(), notes.end(),
                      "5 of 6 pairs shown: the 5 with the largest q(X1\u2229X2), largest first, as they stand in the "
                      "table."),
            notes.end())
      << ::testing::PrintToString(notes);
}

// Pure-noise factors of many classes reach "Enhance, nonlinear" by chance
// alone (19 cells on 43 rows give q of 18 / 42 by chance): the q chance gives a pair's cells stands beside its type, and a pair
// within it is not called the strongest interaction.
TEST(OpgdReportTest, InteractionsWithinChanceAreNoFinding) {
  RunFolders folders;
  const auto within = build(folders,
                            {{"factor", "variable,qv,sig\na,0.2,0.3\nb,0.1,0.6\n"},
                             {"interaction", "var1,var2,qv1,qv2,qv12,interaction,chance12\n"
                                             "a,b,0.2,0.1,0.41,\"Enhance, nonlinear\",0.42857142857142855\n"}},
                            R"({"cat":["a","b"]})");
  ASSERT_EQ(within.tables.size(), 2u);
  EXPECT_EQ(within.tables[1]->header.back(), "q by chance alone");
  EXPECT_EQ(within.tables[1]->rows[0],
            (std::vector<std::string>{"a", "b", "0.200", "0.100", "0.410", "Enhance, nonlinear, within chance",
                                      "0.429"}));
  // The first bullet is the factors', the second their significance.
  ASSERT_GE(within.bullets.size(), 3u);
  // The sentence gives the pair's type in Table 2's words.
  EXPECT_EQ(within.bullets[2],
            "No interaction stands out: the largest q of a pair, 0.410 for a ∩ b (Enhance, nonlinear, within chance), "
            "is no larger "
            "than the 0.429 that chance alone gives its cells.");
  for (const auto& bullet : within.bullets) EXPECT_EQ(bullet.find("strongest"), std::string::npos) << bullet;

  const auto beyond = build(folders,
                            {{"factor", "variable,qv,sig\na,0.2,0.01\nb,0.1,0.02\n"},
                             {"interaction", "var1,var2,qv1,qv2,qv12,interaction,chance12\n"
                                             "a,b,0.2,0.1,0.542,\"Enhance, nonlinear\",0.05\n"}},
                            R"({"cat":["a","b"]})");
  ASSERT_GE(beyond.bullets.size(), 3u);
  EXPECT_EQ(beyond.bullets[2], "The strongest interaction is a ∩ b (q = 0.542, Enhance, nonlinear).");
}

// Two pairs whose q12 both print 0.028 in Table 2 (0.027622 and 0.027586,
// apart beyond rounding): the sentence on the largest named a ∩ z22 alone.
// Every pair printed alike with the largest is named with it, as factors are.
TEST(OpgdReportTest, PairsPrintedAlikeWithTheLargestAreNamedWithIt) {
  RunFolders folders;
  const std::string pairs =
      "var1,var2,qv1,qv2,qv12,interaction,chance12,p12,n12,qv1_n12,qv2_n12,gain12,gain_chance12,gain_p12\n"
      "a,z22,0.012715,3.66e-06,0.027622,\"Enhance, nonlinear\",0.01002,0.020033,500,0.012715,3.66e-06,0.014908,0.005959,0.056954\n"
      "a,z00,0.012715,0.008680,0.027586,\"Enhance, nonlinear\",0.01002,0.021511,500,0.012715,0.008680,0.014871,0.005959,0.057429\n"
      "z00,z22,0.008680,3.66e-06,0.0102,\"Enhance, nonlinear\",0.01002,0.6,500,0.008680,3.66e-06,0.0015,0.005959,0.6\n";
  const auto b = build(folders, {{"factor", "variable,qv,sig\na,0.012715,0.01\nz00,0.008680,0.2\nz22,3.66e-06,0.99\n"},
                                 {"interaction", pairs}},
                       R"({"cat":["a","z00","z22"]})");
  ASSERT_EQ(b.tables.size(), 2u);
  ASSERT_GE(b.tables[1]->rows.size(), 2u);
  EXPECT_EQ(b.tables[1]->rows[0][4], "0.028");
  EXPECT_EQ(b.tables[1]->rows[1][4], "0.028");
  const auto sentence = std::find_if(b.bullets.begin(), b.bullets.end(), [](const std::string& s) {
    return s.starts_with("No interaction stands out");
  });
  ASSERT_NE(sentence, b.bullets.end()) << ::testing::PrintToString(b.bullets);
  EXPECT_NE(sentence->find("a \u2229 z22 ("), std::string::npos) << *sentence;
  EXPECT_NE(sentence->find("a \u2229 z00 ("), std::string::npos) << *sentence;
  EXPECT_EQ(sentence->find("0.028 for a \u2229 z22 ("), std::string::npos) << *sentence;
}

// A gain beside its chance level prints as q prints, so that the order of
// the two reads right: the trial's B ∩ N3 gained 0.003873 against 0.004679
// and A ∩ N3 0.0049973 against 0.0037406, which at three decimals read
// "0.004, by chance alone 0.005" and "0.005, by chance alone 0.004".
TEST(OpgdReportTest, AGainAndItsChanceLevelPrintInTheirOrder) {
  RunFolders folders;
  const auto b = build(
      folders,
      {{"factor", "variable,qv,sig\nA,0.30050499999994751,1.1186640502813816e-10\n"
                  "B,0.30049500000001916,9.1983687333652142e-10\nN3,0.0014232177481997565,0.34493101850039409\n"},
       {"interaction",
        "var1,var2,qv1,qv2,qv12,interaction,chance12,p12,n12,qv1_n12,qv2_n12,gain12,gain_chance12,gain_p12\n"
        "A,B,0.300505,0.300495,0.597639,\"Enhance, bi-\",0.01,1e-12,1500,0.300505,0.300495,0.297134,0.005,1e-12\n"
        "A,N3,0.30050499999994751,0.0014232177481997565,0.30550234038180335,\"Enhance, nonlinear\","
        "0.0073382254836557703,6.50349996078603e-10,1500,0.30050499999994751,0.0014232177481997565,"
        "0.0049973403818558415,0.0037406149732623129,0.21987653604063609\n"
        "B,N3,0.30049500000001916,0.0014232177481997565,0.30436790136516223,\"Enhance, nonlinear\","
        "0.0093395597064709814,2.0414714363425901e-10,1500,0.30049500000001916,0.0014232177481997565,"
        "0.0038729013651430666,0.004678963210702213,0.60278174516273697\n"}},
      R"({"cat":["A","B","N3"]})");
  std::string notes;
  for (const auto& block : b.report.results)
    if (const auto* note = std::get_if<Report::Note>(&block)) notes += note->text + "\n";
  EXPECT_NE(notes.find("A \u2229 N3 (gain 0.0050, by chance alone 0.0037, p of the gain 0.220)"), std::string::npos)
      << notes;
  EXPECT_NE(notes.find("B \u2229 N3 (gain 0.0039, by chance alone 0.0047, p of the gain 0.603)"), std::string::npos)
      << notes;
}

// The note on pairs labelled within chance for the count of pairs speaks of
// the pairs the table shows, never of one left out of it (the trial listed
// pairs beyond the 18 of 28 shown).
TEST(OpgdReportTest, TheNoteOnPairsWithinChanceNamesOnlyPairsTheTableShows) {
  RunFolders folders;
  // Each pair's gain is significant alone (0.02) and not for the 6 pairs.
  std::string pairs =
      "var1,var2,qv1,qv2,qv12,interaction,chance12,p12,n12,qv1_n12,qv2_n12,gain12,gain_chance12,gain_p12\n";
  const char* names[] = {"a", "b", "c", "d"};
  double q12 = 0.70;
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j) {
      const std::string q1 = i == 0 ? "0.5" : "0.1";
      pairs += std::string(names[i]) + "," + names[j] + "," + q1 + ",0.1," + std::to_string(q12) +
               ",\"Enhance, bi-\",0.05,0.001,100," + q1 + ",0.1,0.1,0.01,0.02\n";
      q12 -= 0.05;
    }
  const auto b = build(folders, {{"factor", "variable,qv,sig\na,0.5,0.001\nb,0.1,0.2\nc,0.1,0.2\nd,0.1,0.2\n"},
                                 {"interaction", pairs}},
                       R"({"cat":["a","b","c","d"]})");
  std::string notes;
  for (const auto& block : b.report.results)
    if (const auto* note = std::get_if<Report::Note>(&block)) notes += note->text + "\n";
  EXPECT_EQ(notes.find("c \u2229 d ("), std::string::npos) << notes;
  EXPECT_NE(notes.find("5 of 6 pairs shown"), std::string::npos) << notes;
  EXPECT_NE(notes.find("a \u2229 b (gain 0.100, by chance alone 0.010, p of the gain 0.020)"), std::string::npos)
      << notes;
  EXPECT_NE(notes.find("b \u2229 d (gain"), std::string::npos) << notes;
  // The table shows pairs that do not stand out, and says why they are there.
  EXPECT_NE(notes.find("5 of 6 pairs shown: the 5 with the largest q(X1\u2229X2), largest first, as they stand in the "
                       "table. None of the first 5 stands out: they are shown for their place in that order, not as "
                       "findings, and their type reads within chance."),
            std::string::npos)
      << notes;
}

// Pairs on other rows, none of them standing out: the sentence counted
// "0 of them stand out" where every other sentence of the kind says none.
TEST(OpgdReportTest, PairsOnOtherRowsOfWhichNoneStandsOutAreSaidNone) {
  RunFolders folders;
  const auto b = build(folders,
                       {{"factor", "variable,qv,sig\na,0.2,0.3\nb,0.1,0.6\nc,0.1,0.6\n"},
                        {"interaction", "var1,var2,qv1,qv2,qv12,interaction,chance12,p12,n12,qv1_n12,qv2_n12,gain12,"
                                        "gain_chance12,gain_p12\n"
                                        "a,b,0.2,0.1,0.3,\"Enhance, bi-\",0.4,0.6,50,0.2,0.1,0.1,0.3,0.7\n"
                                        "a,c,0.2,0.1,0.3,\"Enhance, bi-\",0.4,0.6,49,0.2,0.1,0.1,0.3,0.7\n"
                                        "b,c,0.1,0.1,0.2,\"Enhance, bi-\",0.4,0.6,48,0.1,0.1,0.1,0.3,0.7\n"}},
                       R"({"cat":["a","b","c"]})");
  ASSERT_GE(b.bullets.size(), 3u);
  EXPECT_NE(b.bullets[2].find("cannot be ranked against each other; none of them stands out, significant and beyond "
                              "chance both in q(X1\u2229X2) and in its gain over the stronger factor, each p counted "
                              "for the 3 pairs."),
            std::string::npos)
      << b.bullets[2];
  EXPECT_EQ(b.bullets[2].find("0 of them"), std::string::npos) << b.bullets[2];
}

TEST(OpgdReportTest, SingleInteractionNoQAndIntervals) {
  RunFolders folders;
  const auto one = build(folders,
                         {{"factor", "variable,qv,sig\na,0.3,0.2\nb,0.1,0.01\n"},
                          {"interaction", "var1,var2,qv1,qv2,qv12,interaction\na,,0.3,0.1,0.35,\n"}},
                         R"({"cont":["a"],"discmethod":["sd"],"itv":[5,5]})");
  // a's q is the largest but its test is not significant: it is not named as
  // explaining the most; b, which stands out with its p taken times the two
  // factors, is named, alone and in the singular, that p labelled as taken
  // times them: "p = 0.020" read as a second printing of Table 1's 0.010.
  EXPECT_EQ(one.bullets[0],
            "The largest q is that of a (0.300, p = 0.200), which does not stand out (p \u00d7 2 = 0.400). Of the 2 factors, b (q = 0.100, p \u00d7 2 = 0.020) alone stands out, significant and beyond the q "
            "that chance alone gives its strata, its p taken times the 2 factors.");
  EXPECT_EQ(one.bullets[1], "Significant at the 0.05 level: 1 of 2 factors.");
  EXPECT_EQ(one.bullets[2], "The strongest interaction is a ∩ \u2013 (q = 0.350, \u2013).");
  EXPECT_NE(one.report.steps[2].find("with 5 intervals"), std::string::npos) << one.report.steps[2];

  const auto none = build(folders, {{"factor", "variable,qv,sig\na,NaN,\nb,,\n"}}, R"({"cont":["a"]})");
  EXPECT_EQ(none.bullets, (std::vector<std::string>{
                              "q could not be computed for any factor.",
                              "Significant at the 0.05 level: 0 of 2 factors. Not counted for want of a p value: 2.",
                          }));
  EXPECT_NE(none.report.steps[2].find("with \u2013 intervals"), std::string::npos) << none.report.steps[2];
}

// A p taken times the factors reaches 1 and is capped there: 0.6 × 2 is
// no "1.000", and the sentence says the product reached 1.
TEST(OpgdReportTest, APTakenTimesTheFactorsThatReachesOneReadsAsCapped) {
  RunFolders folders;
  const auto b = build(folders, {{"factor", "variable,qv,sig\na,0.3,0.6\nb,0.1,0.01\n"}}, R"({"cat":["a","b"]})");
  ASSERT_FALSE(b.bullets.empty());
  EXPECT_EQ(b.bullets[0],
            "The largest q is that of a (0.300, p = 0.600), which does not stand out (p \u00d7 2 \u2265 1). Of the 2 factors, b (q = 0.100, p \u00d7 2 = 0.020) alone stands out, significant "
            "and beyond the q that chance alone gives its strata, its p taken times the 2 factors.");
  EXPECT_EQ(b.bullets[0].find("1.000"), std::string::npos) << b.bullets[0];
}

// A p taken times the factors compared read "taken times the 26 compared,
// its p is ≥ 1" in one sentence and "p × 13 ≥ 1" in another: every sentence
// gives it as the one clause, capped or not.
TEST(OpgdReportTest, ACountedPReadsAsOneClauseInEverySentence) {
  std::string factors = "variable,qv,sig\na,0.3,0.045\n";
  for (int i = 0; i < 25; ++i) factors += "z" + std::to_string(i) + ",0.001,0.9\n";
  std::string cat = R"({"cat":["a")";
  for (int i = 0; i < 25; ++i) cat += ",\"z" + std::to_string(i) + "\"";
  cat += "]}";
  const struct {
    std::string factors, params, said;
  } cases[] = {
      {factors, cat, "chosen among the 26 factors: p \u00d7 26 \u2265 1, not significant at the 0.05 level"},
      {"variable,qv,sig\na,0.3,0.03\nb,0.1,0.5\n", R"({"cat":["a","b"]})",
       "chosen among the 2 factors: p \u00d7 2 = 0.060, not significant at the 0.05 level"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    RunFolders folders;
    const auto b = build(folders, {{"factor", c.factors}}, c.params);
    ASSERT_FALSE(b.bullets.empty());
    EXPECT_NE(b.bullets[0].find(c.said), std::string::npos) << b.bullets[0];
    EXPECT_EQ(b.bullets[0].find("taken times the"), std::string::npos) << b.bullets[0];
  }
}

// Pure noise: the largest q's p for the 15 classings tried is 0.382 × 15,
// capped at 1, which reads as capped, never "p = 1.000" beside Table 1's
// own 0.382.
TEST(OpgdReportTest, APTakenTimesTheClassingsThatReachesOneReadsAsCapped) {
  RunFolders folders;
  std::string surface = "variable,method,k,qv\n";
  for (const char* method : {"equal", "natural", "quantile"})
    for (int k = 3; k <= 7; ++k) surface += std::string("c2,") + method + "," + std::to_string(k) + ",0.01\n";
  const auto b = build(folders, {{"factor", "variable,qv,sig\nc2,0.016,0.382\nk2,0.001,0.5\n"}, {"qsurface", surface}},
                       R"({"cont":["c2"],"cat":["k2"]})");
  ASSERT_FALSE(b.bullets.empty());
  EXPECT_EQ(b.bullets[0].find("p = 1.000"), std::string::npos) << b.bullets[0];
  EXPECT_NE(b.bullets[0].find("c2 (0.016, p \u00d7 15 \u2265 1)"), std::string::npos) << b.bullets[0];
  // Table 1's column for the classings tried says the same.
  ASSERT_FALSE(b.tables.empty());
  ASSERT_FALSE(b.tables[0]->rows.empty());
  EXPECT_EQ(b.tables[0]->rows[0][0], "c2");
  EXPECT_EQ(b.tables[0]->rows[0][2], "0.382");
  EXPECT_EQ(b.tables[0]->rows[0][3], "\u2265 1");
}

// A p a hair below 0.05 printed "0.050" in Table 1 while the count beside
// it called the factor significant at the 0.05 level. The table prints the
// digits that tell it from the level, however many, and is counted by its
// value.
TEST(OpgdReportTest, ATablesPAndTheCountOfSignificantFactorsReadAlike) {
  struct Case {
    const char* p;
    const char* printed;
    const char* count;
  } cases[] = {
      {"0.0499", "0.0499", "1 of 1 factor is significant at the 0.05 level."},
      {"0.049957", "0.04996", "1 of 1 factor is significant at the 0.05 level."},
      {"0.04999999", "0.04999999", "1 of 1 factor is significant at the 0.05 level."},
      {"0.0499996", "0.0499996", "1 of 1 factor is significant at the 0.05 level."},
      {"0.05", "0.050", "0 of 1 factor is significant at the 0.05 level."},
      {"0.0500001", "0.050", "0 of 1 factor is significant at the 0.05 level."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.p);
    RunFolders folders;
    const auto b = build(folders, {{"factor", std::string("variable,qv,sig\ndist,0.5,") + c.p + "\n"}},
                         R"({"y":3,"cont":[],"cat":["dist"]})");
    ASSERT_EQ(b.tables.size(), 1u);
    ASSERT_FALSE(b.tables[0]->rows.empty());
    EXPECT_EQ(b.tables[0]->rows[0][2], c.printed);
    EXPECT_EQ(b.tables[0]->rows[0][3], c.printed);
    ASSERT_GE(b.bullets.size(), 2u);
    EXPECT_NE(b.bullets[0].find(std::string("p = ") + c.printed), std::string::npos) << b.bullets[0];
    EXPECT_EQ(b.bullets[1], c.count);
  }
}

// A leader whose q prints as the q chance alone gives its strata on its rows
// ((L − 1)/(n − 1) = 10/109 = 0.0917 for 11 strata of 10 rows) was named as
// explaining the most while the figure's caption called its lead no finding.
TEST(OpgdReportTest, ALeaderAtItsChanceLevelIsNamedAsNoFindingInTheTextAsInTheFigure) {
  for (const char* q : {"0.0917431", "0.0918", "0.0920"}) {
    SCOPED_TRACE(q);
    std::string risk = "variable,stratum,mean,n\n";
    for (int k = 1; k <= 11; ++k) risk += "a," + std::to_string(k) + ",1,10\n";
    risk += "b,1,1,55\nb,2,1,55\n";
    RunFolders folders;
    const auto b = build(folders,
                         {{"factor", std::string("variable,qv,sig\na,") + q + ",0.0001\nb,0.001,0.5\n"},
                          {"riskmean", risk}},
                         R"({"y":"z","cat":["a","b"]})", {{{"opgd", "feature"}, panels({"Factor detector"})}});
    ASSERT_FALSE(b.bullets.empty());
    EXPECT_EQ(b.bullets[0].find("explains the most"), std::string::npos) << b.bullets[0];
    ASSERT_EQ(b.captions.size(), 1u);
    EXPECT_NE(b.captions[0].find("no finding"), std::string::npos) << b.captions[0];
  }
}

// Two leaders told apart by no one, below their chance level (3 strata on 60
// rows: 2/59), whose q print differently (0.013 and 0.012): the note and the
// figure's caption gave the second the first's q. Each is named with its own.
TEST(OpgdReportTest, LeadersNamedTogetherAreEachGivenTheirOwnQ) {
  std::string risk = "variable,stratum,mean,n\n";
  for (const char* f : {"kc", "kb"})
    for (int k = 1; k <= 3; ++k) risk += std::string(f) + "," + std::to_string(k) + ",1,20\n";
  RunFolders folders;
  const auto b = build(folders, {{"factor", "variable,qv,sig\nkc,0.01251,0.748\nkb,0.01164,0.597\n"}, {"riskmean", risk}},
                       R"({"y":"z","cat":["kc","kb"]})", {{{"opgd", "feature"}, panels({"Factor detector"})}});
  ASSERT_EQ(b.captions.size(), 1u);
  std::string notes;
  for (const auto& block : b.report.results)
    if (const auto* note = std::get_if<Report::Note>(&block)) notes += note->text + "\n";
  for (const std::string& said : {b.captions[0], notes}) {
    EXPECT_NE(said.find("kc (q = 0.013) and kb (q = 0.012) lead"), std::string::npos) << said;
    EXPECT_EQ(said.find("with q = 0.013"), std::string::npos) << said;
  }
}

// How many units of the coarser of their last decimals two printed q lie
// apart, read off the digits shown ("0.010" and "0.0095": half a unit).
double printedUnitsApart(const std::string& a, const std::string& b) {
  const auto decimals = [](const std::string& s) {
    const auto dot = s.find('.');
    return dot == std::string::npos ? 0 : static_cast<int>(s.size() - dot - 1);
  };
  return std::fabs(std::stod(a) - std::stod(b)) / std::pow(10.0, -std::min(decimals(a), decimals(b)));
}

// A q either side of a boundary of the q printing (two significant digits
// below 0.0095, three decimals above) or of a rounding of its last decimal,
// from a hair to 30 % away, now and then zero or another's copy.
double qNearAPrintingBoundary(const std::vector<double>& before) {
  const int kind = *rc::gen::inRange(0, 12);
  if (kind == 0) return 0;
  if (kind == 1 && !before.empty()) return *rc::gen::elementOf(before);
  const double boundary = *rc::gen::element(0.0095, 0.000995, 0.0105, 0.0005, 0.0015, 0.2925, 0.0995);
  const double offset = *rc::gen::inRange(-30, 31) * std::pow(10.0, *rc::gen::inRange(-9, -1));
  return boundary * (1.0 + offset);
}

// Three factors whose q lie around printing boundaries, each significant:
// the factors the first sentence names as leading are the rows Table 1 lists
// first, in its order, and they are exactly the rows up to the first whose
// printed q a reader tells from the first row's (more than one unit of the
// coarser printing apart).
// Now and then the three form a chain of near-equal steps, each within about
// one printed unit of the one before (0.1016, 0.1008, 0.1000): the leaders are
// still told from the first alone, and a row past them that a reader cannot
// tell from the last leader is said not to lead, and only such a row.
KESTROW_PROPERTY(OpgdReportProperty, TheLeadersNamedAreTheRowsTable1ListsFirst, 300, ()) {
  std::vector<double> q;
  if (*rc::gen::inRange(0, 3) == 0) {
    const double first = *rc::gen::element(0.1016, 0.2928, 0.0105, 0.0500, 0.9995, 0.0031);
    // A step of a third to one and a half units of the first's last printed decimal.
    const double unit = std::pow(10.0, -morvex::cmp::printed_decimals(first, morvex::cmp::kQPrinting));
    for (int i = 0; i < 3; ++i)
      q.push_back(i == 0 ? first : q.back() - unit * *rc::gen::inRange(33, 151) / 100.0 * (1 + 1e-7 * *rc::gen::inRange(-9, 10)));
  } else {
    for (int i = 0; i < 3; ++i) q.push_back(qNearAPrintingBoundary(q));
  }
  std::string factors = "variable,qv,sig\n";
  for (int i = 0; i < 3; ++i) factors += "f" + std::to_string(i + 1) + "," + morvex::cmp::printed_fixed(q[i], 17) + ",0.0001\n";
  RunFolders folders;
  const auto b = build(folders, {{"factor", factors}}, R"({"y":"z","cat":["f1","f2","f3"]})");
  RC_ASSERT(!b.tables.empty());
  RC_ASSERT(!b.bullets.empty());
  const auto& rows = b.tables[0]->rows;
  RC_ASSERT(rows.size() == 3u);
  std::size_t run = 1;
  while (run < rows.size() && printedUnitsApart(rows[run][1], rows[0][1]) <= 1.0 + 1e-9) ++run;
  // The names a sentence gives its leaders stand before its first figure.
  const std::string& lead = b.bullets[0];
  const std::string named = lead.substr(0, lead.find('('));
  std::vector<std::size_t> at;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const std::size_t where = named.find(rows[k][0]);
    if (k < run) {
      RC_ASSERT(where != std::string::npos);
      if (!at.empty()) RC_ASSERT(where > at.back());
      at.push_back(where);
    } else {
      RC_ASSERT(where == std::string::npos);
    }
  }
  RC_LOG() << factors << lead << "\n";
  const bool linked = run > 1 && run < rows.size() && printedUnitsApart(rows[run][1], rows[run - 1][1]) <= 1.0 + 1e-9;
  const std::string past = rows.size() > run ? rows[run][0] + " (q = " + rows[run][1] + ") is not among them" : "";
  RC_ASSERT((lead.find(" is not among them") != std::string::npos) == linked);
  if (linked) RC_ASSERT(lead.find(past) != std::string::npos);
}

// The trial's chain: c, b and a at 0.1016, 0.1008 and 0.1000 print 0.102,
// 0.101 and 0.100. The leaders are c and b, each told from the first alone,
// and the sentence says why a, as far from b as b from c, is not among them;
// where a prints apart from b too, or a third leader joins, it says nothing.
TEST(OpgdReportTest, ARowBesideTheLastLeaderIsSaidNotToLeadAndWhy) {
  struct Case {
    const char* a;
    const char* b;
    const char* c;
    const char* said;
  } cases[] = {
      {"0.1000", "0.1008", "0.1016",
       "c and b stand out together with the largest q (0.102 and 0.101, p < 0.001), each beyond the q that chance "
       "alone gives its strata on its rows (\u2013): together they explain the most of the spatial variation of z. "
       "a (q = 0.100) is not among them: a reader cannot tell it from b (values within one unit of their last printed digit count as "
       "alike), but it prints apart from the first, c "
       "(q = 0.102), and each is compared with the first alone, so that no chain of small steps reaches a value "
       "apart from it."},
      {"0.0990", "0.1008", "0.1016", nullptr},
      {"0.1008", "0.1012", "0.1016", nullptr},
      // Across the printing's boundary: "0.0095" reads as "0.010" beside b,
      // two units of "0.011" below c.
      {"0.0094900009090000", "0.0100600003960000", "0.0105",
       "c and b stand out together with the largest q (0.011 and 0.010, p < 0.001), each beyond the q that chance "
       "alone gives its strata on its rows (\u2013): together they explain the most of the spatial variation of z. "
       "a (q = 0.0095) is not among them: a reader cannot tell it from b (values within one unit of their last printed digit count as "
       "alike), but it prints apart from the first, c "
       "(q = 0.011), and each is compared with the first alone, so that no chain of small steps reaches a value "
       "apart from it."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a);
    RunFolders folders;
    const auto b = build(folders,
                         {{"factor", std::string("variable,qv,sig\na,") + c.a + ",0.0001\nb," + c.b +
                                         ",0.0001\nc," + c.c + ",0.0001\n"}},
                         R"({"y":"z","cat":["a","b","c"]})");
    ASSERT_FALSE(b.bullets.empty());
    if (c.said)
      EXPECT_EQ(b.bullets[0], c.said);
    else
      EXPECT_EQ(b.bullets[0].find("is not among them"), std::string::npos) << b.bullets[0];
  }
}

// The property's shrunk case: "0.000" lies one unit of three decimals below
// "0.0010" but was named with it past "0.00050", which leads no more.
TEST(OpgdReportTest, ALeaderIsNeverNamedPastARowThatLeadsNoMore) {
  RunFolders folders;
  const auto b = build(folders, {{"factor", "variable,qv,sig\nf1,0.00050000125,0.0001\nf2,0,0.0001\nf3,0.0009950024875,0.0001\n"}},
                       R"({"y":"z","cat":["f1","f2","f3"]})");
  ASSERT_FALSE(b.tables.empty());
  std::vector<std::string> listed;
  for (const auto& row : b.tables[0]->rows) listed.push_back(row[0] + " " + row[1]);
  EXPECT_EQ(listed, (std::vector<std::string>{"f3 0.0010", "f1 0.00050", "f2 0.000"}));
  ASSERT_FALSE(b.bullets.empty());
  EXPECT_EQ(b.bullets[0].rfind("f3 has the largest q", 0), 0u) << b.bullets[0];
}

TEST(OpgdReportTest, CaptionFromThePanelTitles) {
  RunFolders folders;
  const std::map<std::string, std::string> tables = {{"factor", "variable,qv,sig\na,0.3,0.2\n"}};
  const struct {
    std::vector<std::string> titles;
    const char* caption;
  } cases[] = {
      {{}, "Figure 1. Representative figure."},
      {{"Risk mean: a", "Risk-mean map: a", "Risk detector: a"},
       "Figure 1. Representative figure: risk means and their map, risk detector."},
      {{"Risk mean: a", "Interaction detector", "Ecological detector (GD)"},
       "Figure 1. Representative figure: risk means, interaction and ecological detectors."},
      {{"Q by number of intervals", "Optimal breaks: a", "Factor detector", "Something else"},
       "Figure 1. Representative figure: q curves, optimal breaks, factor detector."},
  };
  for (const auto& c : cases) {
    const auto b = build(folders, tables, "{}", {{{"opgd", "feature"}, panels(c.titles)}});
    ASSERT_EQ(b.captions.size(), 1u);
    EXPECT_EQ(b.captions[0], c.caption);
  }
  const auto missing = build(folders, tables, "{}", {{{"opgd", "feature"}, ReportImage::missing("no chart")}});
  EXPECT_TRUE(missing.captions.empty());
  EXPECT_EQ(std::get<Report::NoFigure>(missing.report.results.at(0)).text, "Figure not available: no chart");
}

TEST(OpgdReportTest, Failures) {
  RunFolders folders;
  const auto message = [&](std::vector<ReportRun> runs, const std::string& id = "opgd") {
    try {
      auto m = manifest(kOpgd);
      m.id = id;
      ReportBuilder::build(sources(m, std::move(runs)));
    } catch (const ReportError& e) {
      return e.message();
    }
    return std::string("no error");
  };
  const std::string noRun = "“opgd” has no finished run to report on. Run the tool first.";
  const std::string noTable = "The run wrote no factor detector table, or one without rows.";
  const struct {
    std::vector<ReportRun> runs;
    std::string id;
    std::string message;
  } cases[] = {
      {{folders.run("opgd", {}, "", "{}", RunRecord::Status::failed)}, "opgd", noRun},
      {{folders.run("opgd", {{"factor", "variable,qv,sig\na,1,0\n"}}, "", "{}", RunRecord::Status::cancelled)},
       "opgd",
       noRun},
      {{}, "opgd", noRun},
      {{folders.run("opgd", {{"best", "variable\n"}})}, "opgd", noTable},
      {{folders.run("opgd", {{"factor", "variable,qv,sig\n"}})}, "opgd", noTable},
      {{}, "SIE", "There is no report for “SIE”."},
      {{}, "opgd ", "There is no report for “opgd ”."},
      {{}, "xyz", "There is no report for “xyz”."},
  };
  for (const auto& c : cases) EXPECT_EQ(message(c.runs, c.id), c.message) << c.id;

  // A factor table that was written and then removed.
  auto gone = folders.run("opgd", {{"factor", "variable,qv,sig\na,1,0\n"}});
  fs::remove(gone.folder / "outputs/factor.csv");
  EXPECT_EQ(message({gone}), noTable);
}

}  // namespace
}  // namespace kestrow::report
