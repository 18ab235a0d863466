// The OPGD report of a real run: the worker's opgd on meuse, stored by the run
// engine and read back through the project store, written as DOCX and LaTeX.

#include <cstdlib>
#include <fstream>
#include <ctime>

#include <gtest/gtest.h>

#include "report/testing_runs.h"
#include "run/run_log.h"

namespace kestrow::report {
namespace {

using namespace testing;

TEST(OpgdRunTest, MeuseRunBecomesAReport) {
  ::setenv("TZ", "Asia/Shanghai", 1);
  ::tzset();
  WorkerRuns runs;
  const auto tool = toolkit::ToolManifest::load(sourceDir() / "tools/opgd/tool.json");
  const auto meuse = runs.points("meuse.csv", "x", "y", "EPSG:28992");
  const auto r = runs.run(tool,
                          R"({"layer":")" + meuse->idText() +
                              R"(","y":"zinc","cont":["dist","elev","om"],"cat":["ffreq","soil","lime"]})",
                          {meuse});
  ASSERT_EQ(r.record.status, RunRecord::Status::ok);

  ReportSources s;
  s.method = tool;
  s.runs.emplace("opgd", r);
  s.software = "1.0";
  s.date = std::chrono::system_clock::from_time_t(1797352200);  // 2026-12-15T16:30:00Z, the 16th in Shanghai
  s.facts = runs.facts();
  const auto image = WorkerRuns::chartImage(r, "feature");
  s.figure = [&image](const std::string& t, const std::string& o) -> std::optional<ReportImage> {
    if (t == "opgd" && o == "feature") return image;
    return std::nullopt;
  };
  ASSERT_EQ(ReportBuilder::plannedFigures(tool), (std::vector<PlannedFigure>{{"opgd", "feature"}}));
  const Report report = ReportBuilder::build(s);

  // Information rows: the day in the process's time zone, and the counts of the log's line.
  const auto rowsUsed = r.logNumbers(R"(^Rows used: (\d+) \((\d+) dropped for missing values\))");
  ASSERT_EQ(rowsUsed, (std::vector<std::int64_t>{153, 2}));
  ASSERT_EQ(report.info.size(), 7u);
  EXPECT_EQ(report.info[0], (std::pair<std::string, std::string>{"Date", "2026-12-16"}));
  EXPECT_EQ(report.info[1], (std::pair<std::string, std::string>{"Software", "Kestrow 1.0"}));
  EXPECT_EQ(report.info[2],
            (std::pair<std::string, std::string>{
                "Data", *r.record.inputs[0].name + " (155 rows; 153 used, 2 dropped because of missing values)"}));
  EXPECT_EQ(report.info[3], (std::pair<std::string, std::string>{"Response (y)", "zinc"}));
  EXPECT_EQ(report.info[4], (std::pair<std::string, std::string>{"Factors", "dist, elev, om, ffreq, soil, lime"}));
  EXPECT_EQ(report.info[5], (std::pair<std::string, std::string>{"Coordinates", "Amersfoort / RD New (EPSG:28992)"}));
  EXPECT_EQ(report.info[6], (std::pair<std::string, std::string>{
                                "Settings", "Discretisation methods = Equal intervals, Natural breaks and Quantiles; "
                                            "Numbers of intervals = 3\u20137; Mark significant factors = yes; "
                                            "Ecological detector test = F test of the variance ratio"}));

  // The factor table: factor.csv ranked by q, the choices from best.csv.
  const auto factor = *r.table("factor");
  const auto best = *r.table("best");
  const auto surface = *r.table("qsurface");
  std::vector<std::pair<double, std::size_t>> byQ;
  for (std::size_t i = 0; i < factor.rowCount(); ++i)
    byQ.emplace_back(*CSVTable::number(factor.cell(i, "qv")), i);
  std::stable_sort(byQ.begin(), byQ.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<std::vector<std::string>> expected;
  for (const auto& [q, i] : byQ) {
    const std::string name(*factor.cell(i, "variable"));
    const double p = *CSVTable::number(factor.cell(i, "sig"));
    // The p that "significant" is said by: times the classings with a q in
    // the q surface that the factor's best was chosen among, at most 1.
    std::size_t tried = 0;
    for (std::size_t k = 0; k < surface.rowCount(); ++k)
      tried += surface.cell(k, "variable") == std::optional<std::string_view>(name) &&
                       CSVTable::number(surface.cell(k, "qv"))
                   ? 1
                   : 0;
    const double counted = tried > 1 ? std::min(1.0, p * static_cast<double>(tried)) : p;
    char qText[32], pText[32], countedText[32];
    std::snprintf(qText, sizeof qText, "%.3f", q);
    std::snprintf(pText, sizeof pText, "%.3f", p);
    std::snprintf(countedText, sizeof countedText, "%.3f", counted);
    std::vector<std::string> row = {name, qText, p < 0.001 ? "< 0.001" : pText,
                                    counted < 0.001 ? "< 0.001" : countedText, "categorical", "\u2013"};
    for (std::size_t b = 0; b < best.rowCount(); ++b)
      if (best.cell(b, "variable") == std::optional<std::string_view>(name)) {
        row[4] = std::string(*best.cell(b, "method"));
        row[5] = std::string(*best.cell(b, "n_intervals"));
      }
    expected.push_back(row);
  }
  const Report::Table* factorTable = nullptr;
  const Report::Table* interactionTable = nullptr;
  std::vector<std::string> bullets;
  std::string caption;
  for (const auto& block : report.results) {
    if (const auto* t = std::get_if<Report::Table>(&block)) (factorTable ? interactionTable : factorTable) = t;
    if (const auto* b = std::get_if<Report::Bullet>(&block)) bullets.push_back(b->text);
    if (const auto* f = std::get_if<Report::Figure>(&block)) caption = f->caption;
  }
  ASSERT_TRUE(factorTable);
  EXPECT_EQ(factorTable->caption, "Table 1. Factor detector with the optimal discretization of each factor.");
  EXPECT_EQ(factorTable->rows, expected);
  EXPECT_EQ(expected.size(), 6u);
  EXPECT_EQ(factorTable->rows[0][4] == "categorical", false) << "the strongest factor of meuse is continuous";

  // Of the fifteen pairs, which rest on different rows and are listed in the
  // order of their factors as the run wrote them: the first five, and beyond
  // them every pair the text names as standing out, so that each pair the
  // text counts is a row of the table; the note says how many are shown.
  const auto interaction = *r.table("interaction");
  ASSERT_TRUE(interactionTable);
  EXPECT_EQ(interaction.rowCount(), 15u);
  std::string namedStanding;
  for (const std::string& bullet : bullets)
    if (const std::size_t at = bullet.find(" They are "); at != std::string::npos) namedStanding = bullet.substr(at);
  std::vector<std::pair<std::string, std::string>> expectedPairs;
  for (std::size_t i = 0; i < interaction.rowCount(); ++i) {
    const std::string var1(*interaction.cell(i, "var1")), var2(*interaction.cell(i, "var2"));
    const bool named = namedStanding.find(" " + var1 + " \u2229 " + var2 + " (q = ") != std::string::npos;
    if (i < 5 || named) expectedPairs.emplace_back(var1, var2);
  }
  ASSERT_GT(expectedPairs.size(), 5u) << namedStanding;
  ASSERT_EQ(interactionTable->rows.size(), expectedPairs.size());
  for (std::size_t i = 0; i < interactionTable->rows.size(); ++i) {
    EXPECT_EQ(interactionTable->rows[i][0], expectedPairs[i].first);
    EXPECT_EQ(interactionTable->rows[i][1], expectedPairs[i].second);
  }
  // Of the first 5, those not named as standing out are said to be shown for their place.
  std::size_t firstNotStanding = 0;
  for (std::size_t i = 0; i < 5; ++i)
    firstNotStanding += namedStanding.find(" " + expectedPairs[i].first + " \u2229 " + expectedPairs[i].second + " (q = ") ==
                                std::string::npos
                            ? 1
                            : 0;
  const std::string place =
      firstNotStanding == 5   ? " None of the first 5 stands out: they are shown for their place in that order, not as "
                                "findings, and their type reads within chance."
      : firstNotStanding == 1 ? " Of the first 5, one does not stand out: it is shown for its place in that order, not as a "
                                "finding, and its type reads within chance."
      : firstNotStanding > 1  ? " Of the first 5, " + std::to_string(firstNotStanding) +
                                   " do not stand out: they are shown for their place in that order, not as findings, and "
                                   "their type reads within chance."
                              : std::string();
  bool shownSaid = false;
  for (const auto& block : report.results)
    if (const auto* note = std::get_if<Report::Note>(&block))
      shownSaid = shownSaid || note->text == std::to_string(expectedPairs.size()) +
                                                 " of 15 pairs shown, in the order of their factors: their "
                                                 "q(X1\u2229X2) rest on different rows and cannot be ranked. Every "
                                                 "pair that stands out is among them." + place;
  EXPECT_TRUE(shownSaid);

  // The caption from the real panels, which pins the probe wording against the worker's titles.
  EXPECT_EQ(caption, "Figure 1. Representative figure: q curves, optimal breaks, factor detector, risk means and their "
                     "map, risk, interaction and ecological detectors.")
      << ::testing::PrintToString(image.panelTitles);

  ASSERT_EQ(bullets.size(), 3u);
  const std::string strongest = factorTable->rows[0][0];
  // Its p is Table 1's for the classings tried, as the figure gives it.
  EXPECT_EQ(bullets[0], strongest + " has the largest q (" + factorTable->rows[0][1] + ", p " +
                            (factorTable->rows[0][3] == "< 0.001" ? "< 0.001" : "= " + factorTable->rows[0][3]) +
                            "): it explains the most of the spatial variation of zinc.");
  EXPECT_EQ(bullets[1].rfind("Significant at the 0.05 level: ", 0), 0u) << bullets[1];
  // The pairs of meuse rest on different rows (their single-row cells left
  // out): their q12 are not ranked, and the count beyond chance is the
  // table's.
  double fewest = 1e9, most = 0;
  int beyond = 0;
  std::vector<std::string> standing;
  for (std::size_t i = 0; i < interaction.rowCount(); ++i) {
    const double n = *CSVTable::number(interaction.cell(i, "n12"));
    fewest = std::min(fewest, n);
    most = std::max(most, n);
    // Beyond chance in q12 and in its gain over the stronger factor, each
    // p taken times the 15 pairs tested.
    const double q12 = *CSVTable::number(interaction.cell(i, "qv12"));
    const auto gainP = CSVTable::number(interaction.cell(i, "gain_p12"));
    const double gain = *CSVTable::number(interaction.cell(i, "gain12"));
    if (15 * *CSVTable::number(interaction.cell(i, "p12")) < 0.05 &&
        q12 > *CSVTable::number(interaction.cell(i, "chance12")) && gainP && 15 * *gainP < 0.05 &&
        gain > *CSVTable::number(interaction.cell(i, "gain_chance12")))
    {
      ++beyond;
      standing.push_back(std::string(*interaction.cell(i, "var1")) + " \u2229 " + std::string(*interaction.cell(i, "var2")) +
                         " (q = ");
    }
  }
  ASSERT_LT(fewest, most);
  EXPECT_EQ(interactionTable->caption, "Table 2. Interactions, each on its own rows (q(X1) and q(X2) on the pair’s rows).");
  // Fewer than the rows the run used, not than the largest pair's.
  const int kUsed = static_cast<int>(rowsUsed->front());
  int fewer = 0;
  for (std::size_t i = 0; i < interaction.rowCount(); ++i)
    fewer += *CSVTable::number(interaction.cell(i, "n12")) < kUsed ? 1 : 0;
  EXPECT_EQ(bullets[2].substr(0, bullets[2].find(" They are ")), "The q(X1\u2229X2) values of the 15 pairs rest on " + std::to_string(static_cast<int>(fewest)) + " to " +
                            std::to_string(static_cast<int>(most)) +
                            " rows, since q leaves out the cells of a pair that hold a single row (" +
                            std::to_string(fewer) + " of the 15 pairs rest on fewer than the " +
                            std::to_string(kUsed) + " rows used), and cannot be ranked against each other; " + std::to_string(beyond) +
                            " of them stand out, significant and beyond chance both in q(X1\u2229X2) and in its gain "
                            "over the stronger factor, each p counted for the 15 pairs.")
      << bullets[2];
  // Those counted are named.
  const std::string named = bullets[2].substr(bullets[2].find(" They are "));
  for (const std::string& pair : standing) EXPECT_NE(named.find(pair), std::string::npos) << pair << "\n" << named;
  ASSERT_EQ(report.references.size(), 3u);
  EXPECT_EQ(report.references[0].substr(report.references[0].size() - 45),
            "https://doi.org/10.1080/15481603.2020.1760434");

  const auto docx = docxText(report);
  EXPECT_NE(docx.find("OPGD report"), std::string::npos) << docx;
  EXPECT_NE(docx.find(strongest + " has the largest q"), std::string::npos) << docx;
  const auto latex = latexText(report);
  EXPECT_NE(latex.find(strongest), std::string::npos) << latex;
  ::unsetenv("TZ");
  ::tzset();
}

// Strata of one row are left out of q, so an overlay of two factors whose
// cells hold single rows rests on fewer rows than either factor. Its type is
// decided against the factors' q on its own rows, and the log says so per pair.
// Two copies of 16 rows (the runner needs 30): A in two strata of 8; B's "p"
// and "r" cross A in cells of 2 rows on rows 1-8, and rows 9-16 each take a B
// value of their own. Copies leave every ratio of sums of squares as it is. On all rows
// q(A) = 0.380 and q(B) = 0.0591 (on rows 1-8, B's singletons left out); q12 on
// rows 1-8 is 0.234, which against q(A) on all rows read "Weaken, uni-". On rows
// 1-8, q(A) = 49/423 = 0.116 and q(B) = 0.0591, so 0.234 > their sum: "Enhance,
// nonlinear". (Sums of squares by hand; the ratios in double.)
TEST(OpgdRunTest, InteractionWithSingleRowCellsIsJudgedOnItsOwnRows) {
  WorkerRuns runs;
  const auto tool = toolkit::ToolManifest::load(sourceDir() / "tools/opgd/tool.json");
  const auto file = runs.root() / "data" / "cells.csv";
  fs::create_directories(file.parent_path());
  {
    const int y[16] = {8, 0, 4, 4, 5, 4, 5, 9, 3, 3, 0, 6, 8, 9, 8, 8};
    std::ofstream out(file);
    out << "x,y,v,A,B\n";
    for (int i = 0; i < 32; ++i) {
      const int j = i % 16;
      const bool a = j < 4 || (j >= 8 && j < 12);
      const std::string b = j < 8 ? ((j / 2) % 2 == 0 ? "p" : "r") : "u" + std::to_string(i + 1);
      out << i * 10 << "," << (i % 4) * 10 << "," << y[j] << "," << (a ? "a" : "b") << "," << b << "\n";
    }
  }
  const auto layer = run::DataLoading::load(file, std::nullopt, toolkit::CSVPoints{"x", "y", "EPSG:28992"}, std::nullopt);
  const auto r = runs.run(tool, R"({"layer":")" + layer->idText() + R"(","y":"v","cat":["A","B"]})", {layer});
  ASSERT_EQ(r.record.status, RunRecord::Status::ok);

  const auto interaction = *r.table("interaction");
  ASSERT_EQ(interaction.rowCount(), 1u);
  EXPECT_EQ(interaction.cell(0, "interaction"), std::optional<std::string_view>("Enhance, nonlinear"));
  EXPECT_NEAR(*CSVTable::number(interaction.cell(0, "qv1")), 0.37984496124031009, 1e-14);
  EXPECT_NEAR(*CSVTable::number(interaction.cell(0, "qv2")), 0.059101654846335672, 1e-14);
  EXPECT_NEAR(*CSVTable::number(interaction.cell(0, "qv12")), 0.23404255319148937, 1e-14);

  const auto lines = r.captures(R"(^Factors 'A' and 'B': (\d+) cells of their interaction hold a single row and are )"
                                R"(left out of q12, which rests on (\d+) of (\d+) rows, while q\('A'\) rests on (\d+) and )"
                                R"(q\('B'\) on (\d+)\. The interaction type compares q12 with the factors' q on the same )"
                                R"(\d+ rows \(([0-9.]+) and ([0-9.]+)\)\.$)");
  ASSERT_EQ(lines.size(), 1u);
  // The factors' q with the digits Table 2 prints them with.
  EXPECT_EQ(lines[0], (std::vector<std::string>{"16", "16", "32", "32", "16", "0.116", "0.059"}));
}

}  // namespace
}  // namespace kestrow::report
