// The reports of the selection toolsets (gcf, sda, sdo) on the example each
// tutorial ships: the three runs with the tutorial's parameters and, as their
// outputs, the reference tables the example's runs wrote. The written DOCX and
// LaTeX zip are read back with Python's zipfile (document.xml and the .tex
// source), and the accuracy table, the selected variables and the sentence on
// the candidates are held against the run's tables and the tutorial's guide.
// The gcf example's spatial folds have a negative baseline R².

#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>

#include <gtest/gtest.h>

#include "report/testing_tutorial.h"
#include "run/csv_table.h"
#include "toolkit/json_coding.h"

namespace kestrow::report {
namespace {

using namespace testing;

// The DOCX table whose header row starts with that cell.
const std::vector<std::vector<std::string>>* tableStarting(const Written& w, const std::string& first) {
  for (const auto& t : w.tables)
    if (!t.empty() && !t[0].empty() && t[0][0] == first) return &t;
  return nullptr;
}

// The LaTeX row of those cells, as the writer sets a row of short pieces.
std::string texRow(const std::vector<std::string>& cells) {
  std::string out;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i) out += " & ";
    const std::string& t = cells[i];
    for (std::size_t k = 0; k < t.size(); ++k) {
      const char c = t[k];
      // A number's sign is the minus sign, as the DOCX prints it.
      const bool sign = c == '-' && !(k > 0 && std::isalnum(static_cast<unsigned char>(t[k - 1]))) && k + 1 < t.size() &&
                        (std::isdigit(static_cast<unsigned char>(t[k + 1])) || t[k + 1] == '.');
      out += sign ? "\u2212" : c == '%' ? "\\%" : c == '_' ? "\\_\\allowbreak{}" : std::string(1, c);
    }
  }
  return out + " \\\\\n";
}

bool holds(const std::vector<std::string>& paragraphs, const std::string& text) {
  for (const auto& p : paragraphs)
    if (p.find(text) != std::string::npos) return true;
  return false;
}

// The change of R² of one cv.csv row under the R² charts' rule: the run's
// relative change R2_imp in percent when the baseline is positive, else the
// difference of the two means.
std::string changeOf(const CSVTable& cv, std::size_t row, const std::string& model) {
  const double base = *CSVTable::number(cv.cell(row, "R2_base"));
  char buf[32];
  if (base > 0)
    std::snprintf(buf, sizeof buf, "%+.1f%%", *CSVTable::number(cv.cell(row, "R2_imp")));
  else
    std::snprintf(buf, sizeof buf, "%+.3f", *CSVTable::number(cv.cell(row, model)) - base);
  return buf;
}

struct Case {
  std::string id;
  std::string model;  // the cv.csv column of the method's R²
  // The change per partition as the tutorial's guide reads it (or, where it
  // gives none, the R² chart's label), spatial first.
  std::vector<std::string> changes;
  std::string candidates;  // "<selected> of the <candidates>", as the guide counts
  std::vector<std::vector<std::string>> selected;  // the selected-variables table, header first
  std::string figureWithChanges;  // the figure that labels the changes
  bool absolute;                  // whether a baseline is not positive
};

TEST(TutorialReportTest, TablesFiguresAndGuidesAgreeOnTheExamples) {
  const PngBytes png = fixturePng("wide.png");
  const std::vector<Case> cases = {
      // Spatial folds: R² rose from -0.028 to 0.034, the summary panel labels +0.062;
      // the guide: "dist yields 28 candidates", of which dist_D_fine_med is kept.
      {"gcf", "R2_gcf", {"+0.062", "+26.4%"}, "1 of the 28",
       {{"Variable", "Covariate", "Category", "Operator", "Scale", "r with y"},
        {"dist_D_fine_med", "dist", "D", "\u2013", "fine", "-0.617"}},
       "Representative figure", true},
      // The guide: "20 in all", "R² +7.8 %" in the spatial folds.
      {"sda", "R2_sda", {"+7.8%", "+2.1%"}, "1 of the 20",
       {{"Variable", "Covariate", "Buffer", "Tau", "r with y"}, {"dist_b0.15t0.5", "dist", "0.15", "0.5", "-0.727"}},
       "Cross-validated R²", false},
      // The guide: "R² +3.2 % with spatial folds and +3.3 % with random ones";
      // the tutorial's selection offers 8 candidates.
      {"sdo", "R2_sdo", {"+3.2%", "+3.3%"}, "2 of the 8",
       {{"Variable", "Covariate", "Sign", "Buffer", "r with y"},
        {"dist_n_b200", "dist", "n", "200", "0.618"},
        {"dist_p_b200", "dist", "p", "200", "-0.150"}},
       "Cross-validated R²", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const std::string last = c.id == "gcf" ? "gcf.predict" : c.id + ".cv";
    std::map<std::pair<std::string, std::string>, ReportImage> figures;
    figures.insert_or_assign({last, "feature"}, ReportImage(png, 160, 120, {"a", "b", "c", "d"}));
    for (const auto& [tool, output] : std::vector<std::pair<std::string, std::string>>{
             {c.id + ".select", "selectedplot"}, {last, "outliermaps"}, {last, "predictionplot"}, {last, "cvplot"}})
      figures.insert_or_assign({tool, output}, ReportImage(png, 160, 120, {}));
    RunFolders folders;
    const Report report = ReportBuilder::build(tutorialSources(c.id, folders, figures));
    const Written w = written(report);

    // The accuracy rows: the change under one rule, equal to the run's cv.csv and to the guide.
    const CSVTable cv(tutorialFolder(c.id) / "cv.csv");
    const auto* accuracy = tableStarting(w, "Partition");
    ASSERT_NE(accuracy, nullptr);
    ASSERT_EQ(accuracy->size(), 3u);
    ASSERT_EQ((*accuracy)[0].size(), 7u);
    EXPECT_EQ((*accuracy)[0][5], "R² change");
    EXPECT_EQ((*accuracy)[0][6], "RMSE change");
    for (std::size_t i = 0; i < 2; ++i) {
      const auto& row = (*accuracy)[i + 1];
      ASSERT_EQ(row.size(), 7u);
      // Each RMSE with its spread over the folds, as the caption promises.
      EXPECT_NE(row[3].find(" \u00b1 "), std::string::npos) << row[3];
      EXPECT_NE(row[4].find(" \u00b1 "), std::string::npos) << row[4];
      EXPECT_EQ(row[0], i == 0 ? "spatial" : "random");
      EXPECT_EQ(cv.cell(i, "partition"), row[0]);
      EXPECT_EQ(row[5], changeOf(cv, i, c.model)) << row[0];
      EXPECT_EQ(row[5], c.changes[i]) << row[0];
      EXPECT_NE(w.tex.find(texRow(row)), std::string::npos) << texRow(row);
    }
    // A relative change of a negative baseline would say R² fell.
    EXPECT_EQ(w.tex.find("-219.5"), std::string::npos);
    EXPECT_EQ(w.tex.find("\u2212219.5"), std::string::npos);

    // The units of the changes are named under the table and in the caption of the figure that labels them.
    const std::string names = c.absolute ? "(spatial block folds)" : "";
    EXPECT_EQ(holds(w.paragraphs, "An R² change without a percent sign " + names + " is the difference"), c.absolute);
    bool captioned = false;
    for (const auto& p : w.paragraphs)
      if (p.find(c.figureWithChanges) != std::string::npos && p.rfind("Figure ", 0) == 0)
        captioned = captioned || p.find("R² change labels without a percent sign " + names) != std::string::npos;
    EXPECT_EQ(captioned, c.absolute);
    EXPECT_EQ(w.tex.find("change labels without a percent sign (spatial block folds)") != std::string::npos,
              c.absolute);

    // The selected variables, numbers in the report's formats, not as the file keeps them.
    const auto* selected = tableStarting(w, "Variable");
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(*selected, c.selected);
    for (std::size_t i = 1; i < c.selected.size(); ++i)
      EXPECT_NE(w.tex.find(texRow(c.selected[i])), std::string::npos) << texRow(c.selected[i]);
    EXPECT_EQ(w.tex.find("0.14999999999999999"), std::string::npos);

    // The candidates count the generated variables only, named by their family.
    const std::string family = c.id == "gcf" ? "candidate" : c.id == "sda" ? "SDA" : "SDO";
    const std::string were = " " + family + (c.selected.size() > 2 ? " variables were selected" : " variables was selected");
    EXPECT_TRUE(holds(w.paragraphs, c.candidates + were)) << c.candidates;
    EXPECT_NE(w.tex.find(c.candidates + were), std::string::npos);

    // The second-dimension paper is the source of sda alone; sdo says it has none of its own.
    const std::string paper = "Song, Y. (2022). The second dimension of spatial association.";
    EXPECT_EQ(holds(report.references, paper), c.id == "sda");
    EXPECT_EQ(holds(report.method, "The outlier variant has no separate publication of its own"), c.id == "sdo");
    EXPECT_TRUE(holds(report.references, "Breiman, L. (2001). Random forests."));
  }
}

// The method's title in the tool panel is the name the report gives it, in
// both languages.
// Every method's report of its tutorial says each thing once: no sentence in
// two sections, and no notice of a run that the narrative says already. gc
// writes its results into a layer the tutorial does not keep: its reports
// are those of generated runs.
TEST(TutorialReportTest, EveryMethodsReportSaysEachThingOnce) {
  for (const std::string id : {"dsi", "gcf", "gos", "lisp", "opgd", "sda", "sdo", "sie"}) {
    SCOPED_TRACE(id);
    RunFolders folders;
    EXPECT_EQ(saidTwice(ReportBuilder::build(tutorialSources(id, folders))), "");
  }
}

TEST(TutorialReportTest, TheGcfTitleIsTheReportsName) {
  const auto gcf = toolkit::ToolManifest::load(sourceDir() / "tools/gcf/tool.json");
  const auto name = toolkit::LocalizedText::key("report.reportbuilder.generalized_covariate_field.046422");
  EXPECT_EQ(gcf.title.en(), "Generalized covariate field");
  EXPECT_EQ(gcf.title.en(), name.en());
  EXPECT_EQ(gcf.title.zh(), name.zh());
  EXPECT_EQ(gcf.title.zh(), "广义协变量场");
}

}  // namespace
}  // namespace kestrow::report
