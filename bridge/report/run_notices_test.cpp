// What a run said beside its results reaches the report of every method:
// every entry of each tool's log (in the two lines the run engine writes:
// warnings and information entries; not the notes on how the map drew an output) and a
// finished run's recorded note, in the report's language, in the DOCX body
// and in the compiled LaTeX. The texts are the worker's own; some cases
// provoke theirs in a real worker run.

#include <algorithm>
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

// pdftotext's lines joined again: breaks and hyphenations undone, and the
// typographic quotes the LaTeX sets for straight ones read as those.
std::string flowing(std::string text) {
  text = std::regex_replace(text, std::regex("-\n"), "");
  text = std::regex_replace(text, std::regex("\u2018|\u2019"), "'");
  text = std::regex_replace(text, std::regex("\u201C|\u201D"), "\"");
  return std::regex_replace(text, std::regex("\\s+"), " ");
}

// A note is shown in the DOCX as on the panel, its quotes and apostrophes
// curly; read with straight ones, as the worker wrote it.
std::string straightened(const std::string& text) {
  return std::regex_replace(std::regex_replace(text, std::regex("\u2018|\u2019"), "'"), std::regex("\u201C|\u201D"), "\"");
}

bool inDocx(const Written& w, const std::string& text) {
  for (const auto& p : w.paragraphs)
    if (straightened(p) == straightened(text)) return true;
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

// The method's tutorial report, the run of `tool` having written `log`, says
// every English text of `said` and none of the Chinese ones.
void expectTutorialCarries(const std::string& method, const std::string& tool, const std::string& log,
                           const std::vector<Said>& said) {
  RunFolders folders;
  const Report report = ReportBuilder::build(tutorialSources(method, folders, {}, {{tool, log}}));
  std::vector<std::string> english, chinese;
  for (const auto& s : said) {
    english.push_back(s.en);
    chinese.push_back(s.zh);
  }
  expectCarried(report, english, chinese);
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
         "因子 'soil'：其中 2 个层只有一行，不参与 q 的计算；q 仅基于 155 行中的 153 行。"}}},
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
    expectTutorialCarries(c.method, c.tool, logOf(c.said), c.said);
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
  // The information entry both steps' logs open with is written once too.
  EXPECT_EQ(notes, (std::vector<std::string>{"Read 155 rows", outside.en, ktop.en, dropped}));
}

// A run's notice that opens with a claim the report's own sections open with
// (sie's bias of E, said in its interpretation and again in the run's words)
// is said once, where the narrative says it; a notice opening with a label
// ("automap / gstat: …") or with another claim stays, as does every notice
// of a report whose sections say nothing like it.
TEST(RunNoticesTest, ANoticeTheNarrativeSaysAlreadyIsSaidOnceWhereItStands) {
  RunFolders plainFolders;
  const Report plain = ReportBuilder::build(tutorialSources("lisp", plainFolders));
  std::string claim;
  for (const auto& b : plain.results)
    if (const auto* x = std::get_if<Report::Bullet>(&b); x && claim.empty())
      if (const std::size_t colon = x->text.find(": ");
          colon != std::string::npos && std::count(x->text.begin(), x->text.begin() + static_cast<long>(colon), ' ') >= 3)
        claim = x->text.substr(0, colon);
  ASSERT_FALSE(claim.empty()) << "the lisp tutorial's report opens no bullet with a claim";
  struct Case {
    std::string notice;
    bool kept;
  };
  const Case cases[] = {
      {claim + ": the run's own grounds for it, in its own words.", false},
      {"automap / gstat: No convergence after 200 iterations: try different initial values?", true},
      {"automap / gstat: singular model in variogram fit", true},
      {"Another claim of the run: its grounds.", true},
      {claim, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.notice);
    RunFolders folders;
    const Report report =
        ReportBuilder::build(tutorialSources("lisp", folders, {}, {{"lisp", logOf({{c.notice, "运行的提示。"}})}}));
    bool after = false, noted = false;
    for (const auto& b : report.results) {
      if (const auto* h = std::get_if<Report::Heading>(&b)) after = h->text == "Warnings and notes of the run";
      if (const auto* n = std::get_if<Report::Note>(&b); n && after) noted = noted || n->text == c.notice;
    }
    EXPECT_EQ(noted, c.kept);
    EXPECT_EQ(saidTwice(report), "");
  }
}

// Whether a notice says a claim of the report again is read from its English
// wording in either language: Chinese separates no words by blanks, so a
// count of words on each language's own text found a claim in one wording
// and none in the other (a Latin name among Chinese words made three), and a
// report in each language would have left out different notices.
TEST(RunNoticesTest, ANoticesOpeningClaimIsOneInBothLanguages) {
  struct Case {
    const char* en;
    const char* zh;
    std::string claim;
  };
  const Case cases[] = {
      // Two blank-separated words before the Chinese colon: none in Chinese.
      {"E says little on these data: at the bins chosen its bias is as large as E.",
       "E 在这些数据上说明很少：在所选分箱下其偏差与 E 一样大。", "E says little on these data"},
      // A name among Chinese words: three in Chinese, one in English.
      {"zinc: 3 values are missing.", "字段 zinc 有 缺失值：3 个。", ""},
      {"automap / gstat: singular model in variogram fit", "automap / gstat：变异函数拟合中出现奇异模型", ""},
      {"No colon in this notice.", "此提示 没有 冒号 也没有 冒号。", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.en);
    const toolkit::LocalizedText notice = toolkit::LocalizedText::pair(c.en, c.zh);
    EXPECT_EQ(ReportBuilder::openingClaim(notice), c.claim);
  }
}

// The first step names the samples off the grid; the later steps refer to
// its naming. A report of the steps says the fact once, in the first step's
// sentence, in sda and sdo alike; a later step's own notes stay.
TEST(RunNoticesTest, SamplesTheFirstStepNamedAreSaidOnceInTheReport) {
  const Said named{"4 of 80 samples have no grid cell with a value within 4 km (records 77, 78, 79, 80): they have "
                   "no SDA values. They are left out of the models; 76 samples lie on the grid.",
                   "80 个样本中有 4 个在 4 km 内没有有值的格元（记录 77、78、79、80）。"};
  const Said again{"4 of 80 samples have no grid cell with a value within 4 km, as the first step named them: they "
                   "have no SDA values. They are left out of the models; 76 samples lie on the grid.",
                   "80 个样本中有 4 个在 4 km 内没有有值的格元，第 1 步已列出这些样本。"};
  const Said gap{"2 samples on the grid have no value of s2 within 4 km, as the first step named them: they are left "
                 "out of the models, and leave no variable out.",
                 "格网上有 2 个样本在 4 km 内没有 s2 的值，第 1 步已列出这些样本：模型不用这些样本，也不因它们去掉任何变量。"};
  const Said own{"Spatial blocks of 3 km.", "3 km 的空间块。"};
  for (const std::string method : {"sda", "sdo"}) {
    SCOPED_TRACE(method);
    RunFolders folders;
    const Report report = ReportBuilder::build(tutorialSources(
        method, folders, {},
        {{method + ".field", logOf({named})}, {method + ".select", logOf({again, gap, own})},
         {method + ".cv", logOf({again})}}));
    std::vector<std::string> notes;
    bool after = false;
    for (const auto& b : report.results) {
      if (const auto* h = std::get_if<Report::Heading>(&b)) after = h->text == "Warnings and notes of the run";
      if (const auto* n = std::get_if<Report::Note>(&b); n && after) notes.push_back(n->text);
    }
    EXPECT_EQ(notes, (std::vector<std::string>{"Read 155 rows", named.en, own.en}));
  }
}

// Every entry of a run's log reaches the report, not only its warnings: the
// worker's information entries (no prefix), each in the report's language.
// The notes the runner appends after the run ("NOTE ") say how the map drew
// an output, not what the run found: they are not among the run's notes.
TEST(RunNoticesTest, EveryInformationEntryReachesBothReportsAndNoMapStyleNote) {
  struct Case {
    std::string method;
    std::string tool;
    std::string log;
    std::vector<Said> said;
  };
  const Said above{"Local DSI of 'dist': above 1 in 3 of 155 windows, where its errors are negatively autocorrelated "
                   "(their Moran's I is below 0): the model overshoots the response's pattern there, it does not "
                   "explain more than all of it.",
                   "'dist' 的局部 DSI：在 155 个窗口中有 3 个大于 1。"};
  const Said local{"Local DSI: windows of 50 points or more; 0 of 310 local values are missing (nothing to explain in "
                   "the window).",
                   "局部 DSI:窗口至少 50 个点。"};
  const Said byHand{"The local extent kappa = 1.4 km is set by hand; the variogram's range is shown but not used.",
                    "局部范围 κ = 1.4 km 为手动指定;变异函数的变程仅作显示,未被使用。"};
  const Said style{"The style of output 'local' could not be applied; the layer is drawn in the default style.",
                   "输出 'local' 的样式无法应用，图层以默认样式绘制。"};
  const Said sie{"Local SIE of 'zinc': scale g = 3; 2 of 40 cells have no local value.",
                 "\u201Czinc\u201D的局部 SIE:尺度 g = 3;40 个格元中有 2 个没有局部值。"};
  const Said computed{"Computed: 153 points (0 dropped), k = 8, greatcircle_spdep distances, strata = kmeans-coords "
                      "(12 strata).",
                      "已计算:153 个点(删除 0 个)。"};
  const auto info = [](const Said& s) { return s.en + "\n" + s.zh + "\n"; };
  const auto note = [](const Said& s) { return "NOTE " + s.en + "\n" + s.zh + "\n"; };
  const std::vector<Case> cases = {
      {"dsi", "dsi", info(computed) + info(above) + info(local), {computed, above, local}},
      {"lisp", "lisp", info(byHand) + note(style), {byHand}},
      {"sie", "sie", info(sie), {sie}},
      {"gos", "gos", info(computed) + note(style), {computed}},
      {"opgd", "opgd", "WARNING " + byHand.en + "\n" + byHand.zh + "\n" + note(style), {byHand}},
      {"gcf", "gcf.predict", note(style) + info(computed), {computed}},
      {"sdo", "sdo.select", info(local), {local}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    expectTutorialCarries(c.method, c.tool, c.log, c.said);
    RunFolders folders;
    const Written w = written(ReportBuilder::build(tutorialSources(c.method, folders, {}, {{c.tool, c.log}})));
    for (const auto& p : w.paragraphs) EXPECT_EQ(p.find(style.en), std::string::npos) << p;
  }
}

// A lisp run that met no trouble still says what it rests on, as every
// method's log does: its points, its local extent and its window sizes reach
// its log and its report.
TEST(RunNoticesTest, ALispRunsLogSaysWhatItRestsOn) {
  WorkerRuns runs;
  const auto meuse = CSVTable(sourceDir() / "core/Sources/morvexworker/dsi/testdata/meuse_lonlat.csv");
  std::string csv = "lon,lat,zinc,dist,elev\n";
  for (std::size_t i = 0; i < meuse.rowCount(); ++i)
    csv += std::string(*meuse.cell(i, "lon")) + "," + std::string(*meuse.cell(i, "lat")) + "," +
           std::string(*meuse.cell(i, "zinc")) + "," + std::string(*meuse.cell(i, "dist")) + "," +
           std::string(*meuse.cell(i, "elev")) + "\n";
  const ReportSources s = workerRun(runs, "lisp", csv, {"lon", "lat", "EPSG:4326"},
                                    R"("lon":"lon","lat":"lat","y":"zinc","x":["dist","elev"],"kappa_km":1.4)");
  const ReportRun& r = s.runs.at("lisp");
  const auto log = readFile(r.folder / "log.txt");
  EXPECT_GT(log.size(), 1u) << log;
  std::vector<std::string> english;
  for (const auto& n : r.notices())
    if (n.en().rfind("LISP: ", 0) == 0) english.push_back(n.en());
  ASSERT_EQ(english.size(), 1u) << log;
  const auto local = r.fieldTable("local");
  ASSERT_TRUE(local);
  std::vector<double> sizes;
  for (std::size_t i = 0; i < local->rowCount(); ++i) sizes.push_back(*CSVTable::number(local->cell(i, "n_window")));
  const auto [lo, hi] = std::minmax_element(sizes.begin(), sizes.end());
  char expected[160];
  std::snprintf(expected, sizeof expected,
                "LISP: %zu of %zu points used; kappa = 1.4 km (set by hand); windows of %.0f to %.0f points.",
                meuse.rowCount(), meuse.rowCount(), *lo, *hi);
  EXPECT_EQ(english[0], expected);
  expectCarried(ReportBuilder::build(s), english, {});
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
  EXPECT_NE(std::find(english.begin(), english.end(), "3 rows with missing values dropped."), english.end());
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
    if (n.en().rfind("The variogram fit failed (it did not converge within 200 iterations", 0) == 0)
      english.push_back(n.en());
  ASSERT_EQ(english.size(), 1u);
  const auto kappa = s.runs.at("lisp").table("fit");
  ASSERT_TRUE(kappa);
  char k[32];
  std::snprintf(k, sizeof k, "kappa = %.2f km", *CSVTable::number(kappa->cell(0, "kappa")));
  EXPECT_NE(english[0].find(k), std::string::npos) << english[0];
  expectCarried(ReportBuilder::build(s), english, {});
}

}  // namespace
}  // namespace kestrow::report
