// What a run said beside its results reaches the report of every method: the
// warnings of each tool's log (in the two lines the run engine writes), the
// dropped-rows entries and a finished run's recorded note, in the report's
// language, in the DOCX body and in the compiled LaTeX. The warnings are the
// worker's own texts; one case provokes its warning in a real worker run.

#include <cmath>
#include <cstdio>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/csv_import.h"
#include "report/testing_runs.h"
#include "report/testing_tutorial.h"

namespace kestrow::report {
namespace {

using namespace testing;

struct Said {
  std::string en;
  std::string zh;
};

std::string logOf(const std::vector<Said>& said) {
  std::string log = "Read 155 rows\n读取 155 行\n";
  for (const auto& s : said) log += "WARNING " + s.en + "\n" + s.zh + "\n";
  return log;
}

// pdftotext's lines joined again: breaks and hyphenations undone, and TeX's
// closing quote for a straight apostrophe read as the apostrophe.
std::string flowing(std::string text) {
  text = std::regex_replace(text, std::regex("-\n"), "");
  text = std::regex_replace(text, std::regex("\u2019"), "'");
  return std::regex_replace(text, std::regex("\\s+"), " ");
}

bool inDocx(const Written& w, const std::string& text) {
  for (const auto& p : w.paragraphs)
    if (p == text) return true;
  return false;
}

// The report written both ways holds every English text once as a paragraph
// of its own after the heading, and none of the Chinese ones.
void expectCarried(const Report& report, const std::vector<std::string>& english, const std::vector<std::string>& chinese) {
  const Written w = written(report);
  const std::string heading = "Warnings and notes of the run";
  ASSERT_TRUE(inDocx(w, heading));
  const std::string pdf = flowing(latexText(report));
  EXPECT_NE(pdf.find(heading), std::string::npos);
  for (const auto& en : english) {
    EXPECT_TRUE(inDocx(w, en)) << en;
    EXPECT_NE(pdf.find(flowing(en)), std::string::npos) << en;
  }
  for (const auto& zh : chinese) {
    for (const auto& p : w.paragraphs) EXPECT_EQ(p.find(zh), std::string::npos) << zh;
    EXPECT_EQ(w.tex.find(zh), std::string::npos) << zh;
  }
}

// The sources of one real run of `tool` on the CSV text, its parameters
// following the layer's.
ReportSources workerRun(WorkerRuns& runs, const std::string& tool, const std::string& csv,
                        const toolkit::CSVPoints& points, const std::string& params) {
  const auto file = runs.root() / "data" / (tool + ".csv");
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << csv;
  const auto layer = run::DataLoading::load(file, std::nullopt, points, std::nullopt);
  const auto manifest = toolkit::ToolManifest::load(sourceDir() / "tools" / tool / "tool.json");
  ReportSources s;
  s.method = manifest;
  s.runs.emplace(tool, runs.run(manifest, R"({"layer":")" + layer->idText() + "\"," + params + "}", {layer}));
  s.software = "1.0";
  s.facts = runs.facts();
  return s;
}

TEST(RunNoticesTest, EveryWarningOfEveryMethodsRunsReachesBothReports) {
  struct Case {
    std::string method;
    std::string tool;  // the run whose log says it
    std::vector<Said> said;
  };
  // gc writes its results into a layer the tutorial does not keep: its case
  // is the worker run below.
  const std::vector<Case> cases = {
      {"lisp", "lisp",
       {{"No convergence after 200 iterations: try different initial values?",
         "迭代 200 次后仍未收敛:可尝试其他初值?"}}},
      {"dsi", "dsi",
       {{"Negative eta for: dist. These models leave residuals with more spatial structure than the response "
         "itself \u2014 a substantive finding, not an error.",
         "η 为负的模型:dist。这些模型的残差比因变量本身保留了更多空间结构——这是实质性的结论,不是错误。"}}},
      {"gos", "gos",
       {{"4 grid cells with missing covariates were left out (their results are NA).",
         "4 个格元的协变量有缺失,未参与计算(结果为 NA)。"}}},
      {"opgd", "opgd",
       {{"Factor 'soil': 2 of its strata hold a single row and are left out of q, which rests on 153 of 155 rows.",
         "因子 'soil':其中 2 个层只有一行,不参与 q 的计算;q 仅基于 155 行中的 153 行。"}}},
      {"sie", "sie",
       {{"Infinite values in zinc: the bins then carry little information and E is not meaningful.",
         "字段 zinc 中有无穷大值:分箱几乎不含信息,E 没有意义。"}}},
      {"gcf", "gcf.select",
       {{"ktop = 30 is not below the number of candidates (28): every candidate of positive importance is marked "
         "in every subsample, so the selection cannot tell them apart. Choose a ktop below 28.",
         "ktop = 30 不小于候选变量数(28):每个子样本都会标记所有重要性为正的候选变量,选择无法区分它们。请选择小于 28 的 ktop。"}}},
      {"sda", "sda.cv",
       {{"2 samples lie outside the grid and were left out (no buffer variable has a value there).",
         "2 个样本位于格网之外,已去掉(那里没有任何 buffer 变量的值)。"}}},
      {"sdo", "sdo.select",
       {{"ktop = 9 is not below the number of candidates (8): every candidate of positive importance is marked "
         "in every subsample, so the selection cannot tell them apart. Choose a ktop below 8.",
         "ktop = 9 不小于候选变量数(8):每个子样本都会标记所有重要性为正的候选变量,选择无法区分它们。请选择小于 8 的 ktop。"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    RunFolders folders;
    const Report report = ReportBuilder::build(tutorialSources(c.method, folders, {}, {{c.tool, logOf(c.said)}}));
    std::vector<std::string> english, chinese;
    for (const auto& s : c.said) {
      english.push_back(s.en);
      chinese.push_back(s.zh);
    }
    expectCarried(report, english, chinese);
  }
}

// Without a warning, a note or a dropped row the report has no such section.
TEST(RunNoticesTest, ARunThatSaidNothingAddsNoSection) {
  for (const std::string method : {"lisp", "gcf"}) {
    SCOPED_TRACE(method);
    RunFolders folders;
    const Report report = ReportBuilder::build(tutorialSources(method, folders));
    for (const auto& b : report.results)
      if (const auto* h = std::get_if<Report::Heading>(&b)) {
        EXPECT_NE(h->text, "Warnings and notes of the run");
      }
  }
}

// Each run of a toolset speaks for itself in its order; the same note from two
// of its steps is written once; a dropped-rows entry counts as a note.
TEST(RunNoticesTest, AToolsetsStepsInOrderAndARepeatedNoteOnce) {
  RunFolders folders;
  const Said outside{"1 sample lies outside the grid and was left out (no fine variable has a value there).",
                     "1 个样本位于格网之外,已去掉(那里没有任何 fine 变量的值)。"};
  const Said ktop{"ktop = 30 is not below the number of candidates (28): every candidate of positive importance is "
                  "marked in every subsample, so the selection cannot tell them apart. Choose a ktop below 28.",
                  "ktop = 30 不小于候选变量数(28)。"};
  const std::string dropped = "Samples: 150 used (5 dropped)";
  const Report report = ReportBuilder::build(tutorialSources(
      "gcf", folders, {},
      {{"gcf.predict", logOf({outside})}, {"gcf.select", logOf({outside, ktop}) + dropped + "\n样本:使用 150 个(剔除 5 个)\n"}}));
  std::vector<std::string> notes;
  bool after = false;
  for (const auto& b : report.results) {
    if (const auto* h = std::get_if<Report::Heading>(&b)) after = h->text == "Warnings and notes of the run";
    if (const auto* n = std::get_if<Report::Note>(&b); n && after) notes.push_back(n->text);
  }
  EXPECT_EQ(notes, (std::vector<std::string>{outside.en, ktop.en, dropped}));
}

// A real worker run whose data provoke its warning: gc on fewer than 30
// complete rows of the meuse samples, three of them without zinc.
TEST(RunNoticesTest, AWorkerRunsWarningReachesTheReport) {
  WorkerRuns runs;
  std::string csv = "x,y,zinc,dist\n";
  const CSVTable meuse(runs.dataFile("meuse.csv"));
  for (std::size_t i = 0; i < 15; ++i)
    csv += std::string(*meuse.cell(i, "x")) + "," + std::string(*meuse.cell(i, "y")) + "," +
           (i % 5 == 0 ? std::string() : std::string(*meuse.cell(i, "zinc"))) + "," +
           std::string(*meuse.cell(i, "dist")) + "\n";
  const ReportSources s = workerRun(runs, "gc", csv, {"x", "y", "EPSG:28992"}, R"("vars":["zinc","dist"],"k":4)");
  const auto notices = s.runs.at("gc").notices();
  ASSERT_FALSE(notices.empty());
  std::vector<std::string> english;
  for (const auto& n : notices) english.push_back(n.en());
  EXPECT_NE(std::find(english.begin(), english.end(), "3 row(s) with missing values dropped."), english.end());
  EXPECT_NE(std::find(english.begin(), english.end(),
                      "Only 12 complete rows; a meaningful geocomplexity needs at least 30."),
            english.end());
  expectCarried(ReportBuilder::build(s), english, {});
}

// lisp on a response that rises ever faster across the meuse samples: the
// automatic variogram fit stops at its iteration limit, and the report says
// that the local extent comes from that fit's range.
TEST(RunNoticesTest, AVariogramFitThatFailedIsSaidWhereItsRangeBecomesKappa) {
  WorkerRuns runs;
  const CSVTable meuse(sourceDir() / "core/Sources/morvexworker/dsi/testdata/meuse_lonlat.csv");
  std::string csv = "lon,lat,trend,dist,elev\n";
  for (std::size_t i = 0; i < meuse.rowCount(); ++i) {
    const double lon = *CSVTable::number(meuse.cell(i, "lon")), lat = *CSVTable::number(meuse.cell(i, "lat"));
    char row[160];
    std::snprintf(row, sizeof row, "%.17g,%.17g,%.17g,%s,%s\n", lon, lat,
                  std::exp(60.0 * (lon - 5.72) + 40.0 * (lat - 50.95)), std::string(*meuse.cell(i, "dist")).c_str(),
                  std::string(*meuse.cell(i, "elev")).c_str());
    csv += row;
  }
  const ReportSources s = workerRun(runs, "lisp", csv, {"lon", "lat", "EPSG:4326"},
                                    R"("lon":"lon","lat":"lat","y":"trend","x":["dist","elev"])");
  std::vector<std::string> english;
  for (const auto& n : s.runs.at("lisp").notices())
    if (n.en().rfind("The variogram fit failed (No convergence after 200 iterations", 0) == 0) english.push_back(n.en());
  ASSERT_EQ(english.size(), 1u);
  const auto kappa = s.runs.at("lisp").table("fit");
  ASSERT_TRUE(kappa);
  char k[32];
  std::snprintf(k, sizeof k, "kappa = %.1f km", *CSVTable::number(kappa->cell(0, "kappa")));
  EXPECT_NE(english[0].find(k), std::string::npos) << english[0];
  expectCarried(ReportBuilder::build(s), english, {});
}

}  // namespace
}  // namespace kestrow::report
