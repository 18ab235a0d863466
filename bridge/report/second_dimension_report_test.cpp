// The SDA and SDO reports on run folders written by the test (the
// cross-validation step and the outlier maps of these methods are stand-ins
// here): figures, radii, the extra columns of the selection, the data text
// with blanked grid cells and the accuracy bullet.

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include "report/testing_runs.h"
#include "report/testing_selection.h"

namespace kestrow::report {
namespace {

using namespace testing;

const std::string kDash = "\u2013";

std::vector<std::string> captions(const Report& r) {
  std::vector<std::string> out;
  for (const auto& b : r.results)
    if (const auto* f = std::get_if<Report::Figure>(&b)) out.push_back(f->caption);
  return out;
}

std::vector<std::string> bullets(const Report& r) {
  std::vector<std::string> out;
  for (const auto& b : r.results)
    if (const auto* x = std::get_if<Report::Bullet>(&b)) out.push_back(x->text);
  return out;
}

const Report::Table* table(const Report& r, std::size_t i) {
  std::size_t k = 0;
  for (const auto& b : r.results)
    if (const auto* t = std::get_if<Report::Table>(&b))
      if (k++ == i) return t;
  return nullptr;
}

SelectionRuns finished(const std::string& id) {
  SelectionRuns runs;
  runs.id = id;
  runs.field.params = R"({"buffers":[2000,500,1000],"covariates":["dist","elev"]})";
  runs.field.inputs = {inputOf("samples", "meuse"), inputOf("grid", "meuse_grid")};
  runs.select.params = R"({"y":"zinc","blockSize":400,"B":20})";
  runs.select.tables["selected_vars"] =
      "variable,tau,sign,imp,r\n"
      "dist_q30,1.26,+,x,-0.72\n"
      "elev_q50,Inf,-,,0.4\n"
      "dist_q70,x,,y,\n";
  runs.select.log = "150 samples from 155 records (3 without y, 2 without a location)\n";
  runs.last.params = R"({"partitions":["spatial","random"],"map_units":"metres"})";
  // The columns of the method's "cv" table, in their order.
  runs.last.tables["cv"] = "partition,R2_base,R2_base_sd,R2_" + id + ",R2_" + id + "_sd,RMSE_base,RMSE_base_sd,RMSE_" +
                           id + ",RMSE_" + id + "_sd,R2_imp,RMSE_imp,pooled_R2_base,pooled_R2_" + id +
                           ",pooled_RMSE_base,pooled_RMSE_" + id +
                           "\nspatial,0.5,0.1,0.6,0.05,300,20,250,25,0.1,-50,0.48,0.58,310,260\n";
  runs.last.log = "WARNING 7 of 3103 grid cells have a missing value\n";
  runs.facts["samples"] = InputFacts("meuse", 155);
  runs.facts["grid"] = InputFacts("meuse_grid", 3103);
  const std::string select = id + ".select", predict = id + ".predict";
  const ReportImage image(makePng("png"), 40, 30, {});
  for (const auto& [tool, output] : std::vector<std::pair<std::string, std::string>>{
           {select, "selectedplot"}, {predict, "outliermaps"}, {predict, "predictionplot"}, {predict, "cvplot"}})
    runs.figures.insert_or_assign({tool, output}, image);
  return runs;
}

TEST(SecondDimensionReportTest, SdoAndSda) {
  struct Case {
    std::string id;
    std::vector<std::string> captions;
    std::string fieldStep, selectionStep;
  };
  const std::vector<Case> cases = {
      {"sdo",
       {"Figure 1. Selected variables and their correlation with y.", "Figure 2. Outlier maps of the selected variables.",
        "Figure 3. Prediction maps with and without the SDO variables.",
        "Figure 4. Cross-validated R² with and without the SDO variables."},
       "SDO variables: generate outlier strength variables at the search radii 500 to 2000 m.",
       "Selection: stable variables with spatial blocks of 400 m and 20 resamples."},
      {"sda",
       {"Figure 1. Selected variables and their correlation with y.",
        "Figure 2. Prediction maps with and without the SDA variables.",
        "Figure 3. Cross-validated R² with and without the SDA variables."},
       "SDA variables: generate quantile threshold variables within 500\u20132000 km.",
       "Selection: stable variables by resampling."},
  };
  for (const auto& c : cases) {
    auto runs = finished(c.id);
    // The first characters are upper-cased in the root locale: "imp" gets a
    // dotted capital I even with Turkish as ICU's default.
    const icu::Locale before = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("tr"), status);
    const Report r = ReportBuilder::build(runs.sources());
    icu::Locale::setDefault(before, status);

    const std::string short_ = c.id == "sda" ? "SDA" : "SDO";
    EXPECT_EQ(r.title, short_ + " report");
    EXPECT_EQ(r.fileStem, "Kestrow-report-" + short_);
    EXPECT_EQ(r.subtitle, c.id == "sda" ? "Second dimension of spatial association" : "Second-dimension outliers");
    EXPECT_EQ(captions(r), c.captions) << c.id;
    ASSERT_EQ(r.steps.size(), 3u);
    EXPECT_EQ(r.steps[0], c.fieldStep);
    EXPECT_EQ(r.steps[1], c.selectionStep);
    EXPECT_EQ(r.steps[2], "Cross-validation and prediction: prediction maps with and without the " + short_ +
                              " variables, cross-validated with spatial block and random folds.");

    const auto* selected = table(r, 0);
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->header, (std::vector<std::string>{"Variable", "Tau", "Sign", "Imp", "r with y"}));
    EXPECT_EQ(selected->rows, (std::vector<std::vector<std::string>>{{"dist_q30", "1.26", "+", "x", "-0.720"},
                                                                     {"elev_q50", kDash, "-", kDash, "0.400"},
                                                                     {"dist_q70", kDash, kDash, "y", kDash}}));
    const auto* accuracy = table(r, 1);
    ASSERT_TRUE(accuracy);
    EXPECT_EQ(accuracy->caption, "Table 2. Cross-validated accuracy (mean ± standard deviation over the folds)");
    EXPECT_EQ(accuracy->header, (std::vector<std::string>{"Partition", "R² baseline", "R² with " + short_,
                                                          "RMSE baseline", "RMSE with " + short_, "R² change",
                                                          "RMSE change"}));
    EXPECT_EQ(accuracy->rows,
              (std::vector<std::vector<std::string>>{{"spatial", "0.500 ± 0.100", "0.600 ± 0.050", "300.000 ± 20.000",
                                                      "250.000 ± 25.000", "+20.0%", "-16.7%"}}));
    EXPECT_EQ(bullets(r), (std::vector<std::string>{
                              "3 " + short_ + " variables were selected; the strongest correlation with y is that of "
                              "dist_q30 (r = -0.720).",
                              "Under spatial block folds, R² changes from 0.500 to 0.600.",
                              "Compare the change with the spread over the folds in Table 2: a change within one "
                              "standard deviation is no clear gain."}));
    ASSERT_GE(r.info.size(), 5u);
    EXPECT_EQ(r.info[2], (std::pair<std::string, std::string>{
                             "Data", "meuse (155 rows; 150 used, 5 dropped because of missing values); meuse_grid "
                                     "(3103 rows; 3096 used, 7 dropped because of missing values)"}));
    EXPECT_EQ(r.info[3], (std::pair<std::string, std::string>{"Response (y)", "zinc"}));
    EXPECT_EQ(r.info[4], (std::pair<std::string, std::string>{"Covariates", "dist, elev"}));
  }
}

TEST(SecondDimensionReportTest, EdgeCases) {
  // Rows of neither partition kind: no accuracy table and no bullet on it;
  // no "selected_vars" table: variable and r only, and nothing selected.
  {
    auto runs = finished("sdo");
    runs.select.tables.erase("selected_vars");
    runs.last.tables["cv"] = "partition,R2_base,R2_sdo\npooled,0.5,0.6\n";
    const Report r = ReportBuilder::build(runs.sources());
    EXPECT_FALSE(table(r, 0));
    EXPECT_EQ(bullets(r), std::vector<std::string>{"No variable was selected, so there is nothing to add to the model."});
  }
  // Two radii are joined by "and"; the header of an empty selection still
  // gives no table.
  {
    auto runs = finished("sdo");
    runs.field.params = R"({"buffers":[300,100]})";
    runs.select.tables["selected_vars"] = "variable,tau,r\n";
    const Report r = ReportBuilder::build(runs.sources());
    EXPECT_EQ(r.steps[0], "SDO variables: generate outlier strength variables at the search radii 100 and 300 m.");
    EXPECT_EQ(table(r, 0)->caption, "Table 1. Cross-validated accuracy (mean ± standard deviation over the folds)");
    // With nothing selected the model is the baseline: no change of R² to
    // give, in the table or the text, and none to compare with the folds.
    EXPECT_EQ(bullets(r), std::vector<std::string>{"No variable was selected, so there is nothing to add to the model."});
    for (const auto& row : table(r, 0)->rows) EXPECT_EQ(row.back(), "\u2013");
  }
  // A column of numbers prints them as settings are printed, whatever digits
  // the file keeps; one text among them keeps the column as text.
  {
    auto runs = finished("sda");
    runs.select.tables["selected_vars"] =
        "variable,buffer,scale,tau,r\n"
        "a,0.14999999999999999,0.30000000000000004,0.5,-0.7\n"
        "b,200,fine,1.26,0.4\n"
        "c,,1e-05,,0.1\n"
        "d,1e-05,2,x,\n";
    const Report r = ReportBuilder::build(runs.sources());
    EXPECT_EQ(table(r, 0)->rows, (std::vector<std::vector<std::string>>{
                                     {"a", "0.15", "0.30000000000000004", "0.5", "-0.700"},
                                     {"b", "200", "fine", "1.26", "0.400"},
                                     {"c", kDash, "1e-05", kDash, "0.100"},
                                     {"d", "1e-05", "2", kDash, kDash}}));
  }
  for (const auto& cv : std::vector<std::string>{"", "partition,R2_base\n"}) {
    auto runs = finished("sda");
    runs.last.tables.erase("cv");
    if (!cv.empty()) runs.last.tables["cv"] = cv;
    const auto s = runs.sources();
    EXPECT_EQ(reportError([&] { ReportBuilder::build(s); }), "The prediction run wrote no cross-validation results.");
  }
}

TEST(SecondDimensionReportTest, WritersTakeTheReports) {
  for (const char* id : {"sdo", "sda"}) {
    auto runs = finished(id);
    for (auto& [key, image] : runs.figures) image = ReportImage(fixturePng("wide.png"), 160, 120, {});
    const Report r = ReportBuilder::build(runs.sources());
    const auto docx = docxText(r);
    EXPECT_NE(docx.find("dist_q30"), std::string::npos) << docx;
    const auto latex = latexText(r);
    EXPECT_NE(latex.find("dist_q30"), std::string::npos) << latex;
    EXPECT_NE(latex.find("±"), std::string::npos) << latex;
    // pdflatex sets "²" as a superscript 2, which pdftotext reads as "2".
    EXPECT_NE(latex.find("R2 with " + std::string(id == std::string("sda") ? "SDA" : "SDO")), std::string::npos) << latex;
  }
}

}  // namespace
}  // namespace kestrow::report
