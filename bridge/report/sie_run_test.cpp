// The SIE report of a real run of the worker on meuse with two prediction
// columns, one of them missing where om is missing, and a fold field.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "report/testing_runs.h"

namespace kestrow::report {
namespace {

using namespace testing;

// Uniform draws in [0, 1) of a linear congruential generator: the same
// points on every platform.
class UnitDraws {
 public:
  explicit UnitDraws(std::uint32_t seed) : state_(seed) {}
  double operator()() {
    state_ = state_ * 1664525u + 1013904223u;
    return static_cast<double>(state_ >> 8) / 16777216.0;
  }

 private:
  std::uint32_t state_;
};

// The report of a finished sie run, its figure on a fixture image.
Report sieReport(WorkerRuns& runs, const toolkit::ToolManifest& tool, const ReportRun& r) {
  ReportSources s;
  s.method = tool;
  s.runs.emplace("sie", r);
  s.software = "1.0";
  s.date = std::chrono::system_clock::from_time_t(1797352200);
  s.facts = runs.facts();
  s.figure = [](const std::string& t, const std::string& o) -> std::optional<ReportImage> {
    if (t == "sie" && o == "sier2") return ReportImage(fixturePng("wide.png"), 160, 120, {});
    return std::nullopt;
  };
  return ReportBuilder::build(s);
}

TEST(SieRunTest, MeuseExplainedInformationReport) {
  WorkerRuns runs;
  const auto tool = toolkit::ToolManifest::decode(
      R"({"schema":"kestrow.tool/1","id":"sie","name":"sie","title":{"en":"SIE"},"version":"1.0",)"
      R"("citation":[{"text":"A method paper (2023).","doi":"10.1016/j.example.2023.100001"}],)"
      R"("engine":{"kind":"morvexcore","entry":"sie"},"params":[)"
      R"({"id":"layer","type":"layer","label":{"en":"Layer"}},)"
      R"({"id":"y","type":"field","label":{"en":"Observed"},"of":"layer"},)"
      R"({"id":"pred","type":"fields","label":{"en":"Predictions"},"of":"layer"},)"
      R"({"id":"coord_x","type":"field","label":{"en":"x"},"of":"layer"},)"
      R"({"id":"coord_y","type":"field","label":{"en":"y"},"of":"layer"},)"
      R"({"id":"fold","type":"field","label":{"en":"Fold"},"of":"layer","optional":true},)"
      R"({"id":"nbins","type":"int","label":{"en":"Bins"},"default":20},)"
      R"({"id":"scales","type":"numberList","label":{"en":"Scales"}}]})");
  const auto file = runs.copied("core/Sources/morvexworker/sie/testdata/meuse_sie.csv");
  const auto layer = run::DataLoading::load(file, std::nullopt, toolkit::CSVPoints{"x", "y", "EPSG:28992"}, std::nullopt);
  const auto r = runs.run(tool,
                          R"({"layer":")" + layer->idText() +
                              R"(","y":"zinc","pred":["m1","m3"],"coord_x":"x","coord_y":"y","fold":"fold",)"
                              R"("nbins":5,"scales":[5,3,4]})",
                          {layer});
  ASSERT_EQ(r.record.status, RunRecord::Status::ok);

  const Report report = sieReport(runs, tool, r);

  // The model table in E order, three decimals of sie.csv, E's chance level
  // beside E.
  const auto sie = *r.table("sie");
  ASSERT_EQ(sie.rowCount(), 2u);
  const auto num = [&](std::size_t i, const char* c) { return *CSVTable::number(sie.cell(i, c)); };
  const auto fixed = [](double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", v);
    return std::string(buf);
  };
  const std::size_t first = num(1, "E") > num(0, "E") ? 1 : 0, second = 1 - first;
  std::vector<std::vector<std::string>> expected;
  for (const std::size_t i : {first, second})
    expected.push_back({std::string(*sie.cell(i, "model")), fixed(num(i, "E")), fixed(num(i, "E_chance")),
                        fixed(num(i, "E_se")), fixed(num(i, "R2")), fixed(num(i, "R2_se"))});
  const Report::Table* table = nullptr;
  std::vector<std::string> bullets;
  for (const auto& block : report.results) {
    if (const auto* t = std::get_if<Report::Table>(&block)) table = t;
    if (const auto* b = std::get_if<Report::Bullet>(&block)) bullets.push_back(b->text);
  }
  ASSERT_TRUE(table);
  EXPECT_EQ(table->rows, expected);
  // Its wording says what the level is.
  EXPECT_EQ(table->header[2], "Chance level of E");
  // m1 and m3 rest on other rows, each set with its own level.
  EXPECT_NE(table->caption.find("The chance level of E is taken for each set of rows the models rest on: the 95th "
                                "smallest of the 99 values the largest E of the models on those rows takes over 99 "
                                "shuffles of the rows"),
            std::string::npos)
      << table->caption;

  // m3 rests on the 153 rows where it has a prediction, m1 on all 155: E and
  // R² measure other data, and neither ranks the two.
  const std::string why = " cannot rank the models: they rest on different rows (m1 on all 155 rows; m3 on 153 rows), "
                          "as the rows where a model’s prediction is missing were dropped for it, and a figure on other "
                          "rows measures other data.";
  ASSERT_EQ(bullets.size(), 3u);
  EXPECT_EQ(bullets[0], "E" + why);
  // Why is said once: R² is told to stand as E does, not given the reason again.
  EXPECT_EQ(bullets[1], "R² cannot rank the models either, for the same reason: they rest on different rows (m1 on all "
                        "155 rows; m3 on 153 rows).");
  // The fold spread beside E is of E within the folds, on another scale:
  // said with the folds' mean E and each model's E on its own rows, as
  // folds.csv and sie.csv hold them.
  const auto folds = *r.table("folds");
  std::vector<double> foldMeans, whole;
  for (std::size_t i = 0; i < sie.rowCount(); ++i) {
    double sum = 0;
    int n = 0;
    for (std::size_t k = 0; k < folds.rowCount(); ++k)
      if (folds.cell(k, "model") == sie.cell(i, "model")) sum += *CSVTable::number(folds.cell(k, "E")), ++n;
    foldMeans.push_back(sum / n);
    whole.push_back(num(i, "E"));
  }
  const auto span = [&](const std::vector<double>& v) {
    const std::string a = fixed(*std::min_element(v.begin(), v.end())), b = fixed(*std::max_element(v.begin(), v.end()));
    return a == b ? a : a + " to " + b;
  };
  EXPECT_EQ(bullets[2], "The table’s fold spread of E is that of E recomputed within each fold on that fold’s rows "
                        "alone, whose mean over the folds is " + span(foldMeans) + ", beside " + span(whole) +
                        " for E on each model’s rows: a fold’s E rests on fewer rows and sits on another scale, so "
                        "the spread measures the folds’ E and is no margin of E on the model’s rows.");

  // "Data" holds the per-model counts of the log's warnings, in log order.
  const auto lines = r.captures(R"(^Model '(.*)': (\d+) rows? with a missing prediction dropped; (\d+) used\.)");
  ASSERT_FALSE(lines.empty());
  std::string perModel;
  for (const auto& g : lines)
    perModel += (perModel.empty() ? "" : "; ") + g[0] + ": " + g[2] + " used, " + g[1] +
                " dropped because of missing predictions";
  EXPECT_NE(perModel.find("m3: 153 used, 2 dropped"), std::string::npos) << perModel;
  ASSERT_EQ(report.info.size(), 7u);
  EXPECT_EQ(report.info[2], (std::pair<std::string, std::string>{
                                "Data", *r.record.inputs[0].name + " (155 rows; " + perModel + ")"}));
  EXPECT_EQ(report.info[3], (std::pair<std::string, std::string>{"Observed (y)", "zinc"}));
  EXPECT_EQ(report.info[4], (std::pair<std::string, std::string>{"Prediction models", "2"}));
  EXPECT_EQ(report.info[5], (std::pair<std::string, std::string>{"Coordinates", "Amersfoort / RD New (EPSG:28992)"}));
  EXPECT_EQ(report.info[6],
            (std::pair<std::string, std::string>{"Settings", "Predictions = m1, m3; x = x; y = y; Fold = fold; Bins = 5; "
                                                             "Scales = 5, 3, 4"}));
  EXPECT_EQ(report.steps[1], "Settings: 5 equal-frequency bins on grids of 3 × 3 to 5 × 5 cells.");

  const auto docx = docxText(report);
  EXPECT_NE(docx.find("E cannot rank the models"), std::string::npos) << docx;
  const auto latex = latexText(report);
  EXPECT_NE(latex.find(expected[0][0]), std::string::npos) << latex;
  // The grid sizes' "×" and the "R²" come through both writers (LaTeX sets
  // the "²" as a raised 2, which the PDF's text gives back as a plain 2).
  EXPECT_NE(docx.find("3 × 3 to 5 × 5"), std::string::npos) << docx;
  EXPECT_NE(docx.find("R² cannot rank"), std::string::npos) << docx;
  EXPECT_NE(latex.find("3 × 3 to 5 × 5"), std::string::npos) << latex;
  EXPECT_NE(latex.find("R2 cannot rank"), std::string::npos) << latex;
}

// 26 rows, as many as the Irish counties, on the default grids 4 to 10, with 7
// bins (25 k / 7 is no whole number, so no break falls on a value and the bins
// of -y are those of y in reverse). A model whose residuals are the
// observations turned over (prediction 2y, residual -y) keeps exactly the
// spatial information of y, as
// does one that predicts 0 (residual y): both E are 0, the first through
// informations summed in another order. Neither is ranked above the other, no
// bar is drawn for either, and the axis keeps E's own range.
TEST(SieRunTest, ModelsWithinRoundingOfZeroAreNotRanked) {
  WorkerRuns runs;
  const auto tool = toolkit::ToolManifest::load(sourceDir() / "tools/sie/tool.json");
  const auto file = runs.root() / "data" / "counties.csv";
  fs::create_directories(file.parent_path());
  {
    std::ofstream out(file);
    out << "x,y,z,turned,zero\n";
    UnitDraws next(2026);
    for (int i = 0; i < 26; ++i) {
      const double x = 500000 + 40000 * next(), y = 600000 + 60000 * next();
      const double z = 10 + (x - 500000) / 4000 + 5 * next();
      char line[160];
      std::snprintf(line, sizeof line, "%.3f,%.3f,%.17g,%.17g,0\n", x, y, z, 2 * z);
      out << line;
    }
  }
  const auto layer = run::DataLoading::load(file, std::nullopt, toolkit::CSVPoints{"x", "y", "EPSG:2157"}, std::nullopt);
  const auto r = runs.run(tool,
                          R"({"layer":")" + layer->idText() +
                              R"(","y":"z","pred":["turned","zero"],"coord_x":"x","coord_y":"y","nbins":7})",
                          {layer});
  ASSERT_EQ(r.record.status, RunRecord::Status::ok);

  const auto sie = *r.table("sie");
  ASSERT_EQ(sie.rowCount(), 2u);
  EXPECT_EQ(sie.cell(0, "E"), std::optional<std::string_view>("0"));
  EXPECT_EQ(sie.cell(1, "E"), std::optional<std::string_view>("0"));
  const auto profile = *r.table("profile");
  for (std::size_t i = 0; i < profile.rowCount(); ++i)
    EXPECT_EQ(profile.cell(i, "E_r"), std::optional<std::string_view>("0")) << i;

  const std::vector<std::string> bullets = bulletsOf(sieReport(runs, tool, r));
  ASSERT_FALSE(bullets.empty());
  EXPECT_EQ(bullets[0], "All the prediction models explain the same spatial information (E = 0.000).");

  // Panel a: bars of length 0 on an axis from 0 to 1, not one scaled to a residue.
  std::string chart;
  for (const auto& out : r.record.outputs)
    if (out.id == "sier2" && out.path) {
      std::ifstream in(r.folder / *out.path, std::ios::binary);
      chart.assign(std::istreambuf_iterator<char>(in), {});
    }
  ASSERT_FALSE(chart.empty());
  EXPECT_NE(chart.find(R"~("x":{"title":{"en":"SIE (E)","zh":"SIE(E)"},"zero":true,"min":0,"max":1})~"),
            std::string::npos);
  EXPECT_NE(chart.find(R"~("y":{"title":{"en":"Scale SIE (Eᵣ)","zh":"单尺度 SIE(Eᵣ)"},"zero":true,"min":0,"max":1})~"),
            std::string::npos);
}

// A field of two smooth waves observed with noise, the predictions of a good
// model, of that model again moved by 1e-9 (its R² equal to twelve decimals),
// of a half model and of a poor one, and five folds: best and bestcopy share
// the highest mean fold R², which no test between them changes, and without
// the fold field no test tells any R² from another's, as for E.
TEST(SieRunTest, RSquaredAlikeOrUntestedNamesNoHighest) {
  WorkerRuns runs;
  const auto tool = toolkit::ToolManifest::load(sourceDir() / "tools/sie/tool.json");
  const auto file = runs.root() / "data" / "waves.csv";
  fs::create_directories(file.parent_path());
  {
    std::ofstream out(file);
    out << "x,y,obs,best,part,poor,bestcopy,fold\n";
    std::uint32_t state = 9;
    const auto unit = [&state] {
      state = state * 1664525u + 1013904223u;
      return (static_cast<double>(state >> 8) + 0.5) / 16777216.0;
    };
    const auto gauss = [&] { return std::sqrt(-2 * std::log(unit())) * std::cos(2 * M_PI * unit()); };
    for (int i = 0; i < 600; ++i) {
      const double x = 1000 * unit(), y = 1000 * unit();
      const double a = 10 * std::sin(x / 200), b = 8 * std::cos(y / 150);
      const double best = a + b + 0.3 * gauss();
      char line[320];
      std::snprintf(line, sizeof line, "%.6f,%.6f,%.17g,%.17g,%.17g,%.17g,%.17g,%c\n", x, y, a + b + gauss(), best,
                    a + 0.5 * b + 0.3 * gauss(), a + 0.3 * gauss(), best + 1e-9 * gauss(), "ABCDE"[i % 5]);
      out << line;
    }
  }
  const auto layer = run::DataLoading::load(file, std::nullopt, toolkit::CSVPoints{"x", "y", "EPSG:3857"}, std::nullopt);
  const auto bulletsOf = [&](const std::string& models, const std::string& fold) {
    const auto r = runs.run(tool,
                            R"({"layer":")" + layer->idText() +
                                R"(","y":"obs","pred":)" + models + R"(,"coord_x":"x","coord_y":"y","nbins":8)" + fold + "}",
                            {layer});
    EXPECT_EQ(r.record.status, RunRecord::Status::ok);
    std::vector<std::string> bullets;
    // Table 1's R² column is labelled by what it holds: with folds their mean,
    // which the run's R2 column holds (R2_pooled is R² on all observations).
    bool tableChecked = false;
    for (const auto& block : sieReport(runs, tool, r).results) {
      if (const auto* b = std::get_if<Report::Bullet>(&block)) bullets.push_back(b->text);
      if (const auto* t = std::get_if<Report::Table>(&block); t && !tableChecked) {
        tableChecked = true;
        const auto at = std::find(t->header.begin(), t->header.end(), fold.empty() ? "R²" : "Mean fold R²");
        if (at == t->header.end()) {
          ADD_FAILURE() << ::testing::PrintToString(t->header);
          continue;
        }
        const auto column = static_cast<std::size_t>(at - t->header.begin());
        const auto sie = *r.table("sie");
        for (std::size_t i = 0; i < sie.rowCount(); ++i)
          for (const auto& row : t->rows)
            if (row.at(0) == *sie.cell(i, "model")) {
              char buf[32];
              std::snprintf(buf, sizeof buf, "%.3f", *CSVTable::number(sie.cell(i, "R2")));
              EXPECT_EQ(row.at(column), buf);
            }
      }
    }
    EXPECT_TRUE(tableChecked);
    return bullets;
  };
  const auto r2Bullet = [](const std::vector<std::string>& bullets) {
    for (const auto& b : bullets)
      if (b.find("R²") != std::string::npos && b.find("worse than the mean") == std::string::npos) return b;
    return std::string();
  };
  const std::string folded = r2Bullet(bulletsOf(R"(["best","part","poor","bestcopy"])", R"(,"fold":"fold")"));
  EXPECT_EQ(folded.find("the highest, 0.987 for"), std::string::npos) << folded;
  EXPECT_EQ(folded.find("The highest mean fold R² is"), std::string::npos) << folded;
  // They lead part and poor, and are said to be the highest together.
  EXPECT_EQ(folded.rfind("The highest mean fold R² values, 0.987 for both best and bestcopy, are not told apart by three decimals", 0),
            0u)
      << folded;
  const std::string unfolded = r2Bullet(bulletsOf(R"(["best","part","poor"])", ""));
  EXPECT_EQ(unfolded.find("The highest R² values on all observations"), std::string::npos) << unfolded;
  EXPECT_EQ(unfolded.rfind("No model stands out by its R² on all observations", 0), 0u) << unfolded;
}

// 200 points without folds: m_bad (noise) given on 120 rows, m_neg (noise)
// on all 200, m_ok (the field) on all. Both noise models have an R² below 0,
// each on its own rows, and were said to predict less well than the mean
// "on these rows", as if of one set. Each is said below the mean of its own
// rows, with the rows it rests on.
TEST(SieRunTest, ModelsBelowTheMeanOnRowsOfTheirOwnAreEachSaidOfTheirOwnRows) {
  WorkerRuns runs;
  std::string csv = "x,y,z,m_bad,m_neg,m_ok\n";
  UnitDraws next(165);
  for (int i = 0; i < 200; ++i) {
    const double x = 500000 + 40000 * next(), y = 600000 + 60000 * next();
    const double z = 10 + (x - 500000) / 4000 + 2 * next();
    const double bad = 10 + 40 * next(), neg = 10 + 40 * next(), ok = z + (next() - 0.5);
    char line[256];
    char badText[40] = "";
    if (i % 5 < 3) std::snprintf(badText, sizeof badText, "%.17g", bad);
    std::snprintf(line, sizeof line, "%.3f,%.3f,%.17g,%s,%.17g,%.17g\n", x, y, z, badText, neg, ok);
    csv += line;
  }
  const ReportSources s = workerRun(runs, "sie", csv, {"x", "y", "EPSG:2157"},
                                    R"("y":"z","pred":["m_bad","m_neg","m_ok"],"coord_x":"x","coord_y":"y","nbins":5,)"
                                    R"("scales":[3,4])");
  ASSERT_EQ(s.runs.at("sie").record.status, RunRecord::Status::ok);
  const std::vector<std::string> bullets = testing::bulletsOf(ReportBuilder::build(s));
  const auto said = std::find_if(bullets.begin(), bullets.end(), [](const std::string& b) {
    return b.find("less well than the mean") != std::string::npos;
  });
  ASSERT_NE(said, bullets.end()) << ::testing::PrintToString(bullets);
  EXPECT_EQ(said->rfind("m_bad and m_neg each predict less well than the mean of the observations on their own rows "
                        "(their R\u00b2 on all observations: -",
                        0),
            0u)
      << *said;
  EXPECT_NE(said->find(" (120 rows) and -"), std::string::npos) << *said;
  EXPECT_NE(said->find(" (200 rows), each below 0)"), std::string::npos) << *said;
  EXPECT_EQ(said->find("on these rows"), std::string::npos) << *said;
}

// 3,000 sales of a field with a trend and a wave, the model "full" on every
// row, and "good" (the field with a little noise) and "poor" (noise alone)
// given on 1,200 rows each, the held-out rows of a fit: on the same 1,200
// rows, or on as many but other rows. Models on the same rows had been put
// with "full" as resting on different rows, and good's E, which its chance
// level bears out against poor's on those rows, was named nowhere. The same
// rows are compared, by E and by R², as many but other rows are not.
TEST(SieRunTest, ModelsOnTheSameRowsAreComparedBesideAModelOnOtherRows) {
  const struct {
    const char* what;
    int poorFrom;  // poor is given where i % 5 is poorFrom or the next, good where it is 0 or 1
    const char* counts;
    const char* within;
    const char* r2Within;
  } cases[] = {
      {"the same rows", 0, "(full on all 3000 rows; good and poor on 1200 rows)",
       "On the same rows E compares good and poor (1200 rows): of them good explains the most spatial information (E = ",
       // Without folds no test tells good's R² from poor's, below 0 as it is: one rule for R² on all the
       // models and on a set of them.
       "On the same rows R² compares good and poor (1200 rows): none of them stands out by its R² on all "
       "observations: the largest, "},
      {"as many but other rows", 1, "(full on all 3000 rows; good on 1200 rows; poor on 1200 other rows)", nullptr,
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WorkerRuns runs;
    std::string csv = "x,y,z,good,poor,full\n";
    UnitDraws next(164);
    for (int i = 0; i < 3000; ++i) {
      const double x = 500000 + 40000 * next(), y = 600000 + 60000 * next();
      const double z = 10 + (x - 500000) / 4000 + 20 * std::sin((y - 600000) / 8000) + 2 * next();
      const double good = z + (next() - 0.5), poor = 10 + 20 * next(), full = z + 5 * (next() - 0.5);
      char line[256];
      const auto given = [](double v, bool present) {
        char b[40];
        std::snprintf(b, sizeof b, "%.17g", v);
        return present ? std::string(b) : std::string();
      };
      std::snprintf(line, sizeof line, "%.3f,%.3f,%.17g,%s,%s,%.17g\n", x, y, z, given(good, i % 5 < 2).c_str(),
                    given(poor, i % 5 == c.poorFrom || i % 5 == c.poorFrom + 1).c_str(), full);
      csv += line;
    }
    const ReportSources s = workerRun(runs, "sie", csv, {"x", "y", "EPSG:2157"},
                                      R"("y":"z","pred":["good","poor","full"],"coord_x":"x","coord_y":"y","nbins":5,)"
                                      R"("scales":[3,4])");
    ASSERT_EQ(s.runs.at("sie").record.status, RunRecord::Status::ok);
    const std::vector<std::string> bullets = testing::bulletsOf(ReportBuilder::build(s));
    ASSERT_GE(bullets.size(), 2u);
    EXPECT_EQ(bullets[0].rfind(std::string("E cannot rank the models: they rest on different rows ") + c.counts, 0), 0u)
        << bullets[0];
    for (const auto& [figure, expected] : {std::pair<std::string, const char*>{"E", c.within}, {"R²", c.r2Within}}) {
      const auto within = std::find_if(bullets.begin(), bullets.end(), [&](const std::string& b) {
        return b.rfind("On the same rows " + figure + " compares", 0) == 0;
      });
      if (expected == nullptr) {
        EXPECT_EQ(within, bullets.end()) << *within;
        continue;
      }
      ASSERT_NE(within, bullets.end()) << ::testing::PrintToString(bullets);
      EXPECT_EQ(within->rfind(expected, 0), 0u) << *within;
      // Right after the sentence that the rows keep the models apart.
      EXPECT_EQ(within[-1].rfind(figure + (figure == "E" ? " cannot rank the models: they rest on different rows"
                                                         : " cannot rank the models either, for the same reason: they "
                                                           "rest on different rows"),
                                 0),
                0u)
          << within[-1];
      if (figure == "R²") {
        EXPECT_NE(within->find(" for good, lies above that of poor (-"), std::string::npos) << *within;
        // And poor's R² below 0 is said for what it is.
        EXPECT_NE(std::find_if(bullets.begin(), bullets.end(),
                               [](const std::string& b) {
                                 return b.rfind("poor predicts less well than the mean of the observations on these "
                                                "rows (its R² on all observations: -",
                                                0) == 0;
                               }),
                  bullets.end())
            << ::testing::PrintToString(bullets);
      }
    }
  }
}

// 2,000 rows where good and its two near-copies share the largest E, beside
// poor (noise) on the same rows: alone the three are named together as
// explaining the most. With two more models on 1,200 of the rows, the three
// had been said to stand out no more than poor: within a row group tied
// leaders are named together as they are among all the models.
TEST(SieRunTest, TiedLeadersOfARowGroupAreNamedTogetherBesideAnotherGroup) {
  WorkerRuns runs;
  std::string csv = "x,y,z,good,near1,near2,poor,sub_good,sub_poor\n";
  UnitDraws next(2000);
  for (int i = 0; i < 2000; ++i) {
    const double x = 500000 + 40000 * next(), y = 600000 + 60000 * next();
    const double z = 10 + (x - 500000) / 4000 + 20 * std::sin((y - 600000) / 8000) + 2 * next();
    const double good = z + (next() - 0.5), poor = 10 + 20 * next(), subGood = z + 3 * (next() - 0.5);
    const double subPoor = 10 + 20 * next();
    const bool sub = i % 5 < 3;
    char line[400];
    std::snprintf(line, sizeof line, "%.3f,%.3f,%.17g,%.17g,%.17g,%.17g,%.17g,%s,%s\n", x, y, z, good, good + 1e-9,
                  good - 1e-9, poor, sub ? std::to_string(subGood).c_str() : "", sub ? std::to_string(subPoor).c_str() : "");
    csv += line;
  }
  const auto bulletsOf = [&](const std::string& models) {
    const ReportSources s = workerRun(runs, "sie", csv, {"x", "y", "EPSG:2157"},
                                      R"("y":"z","pred":)" + models + R"(,"coord_x":"x","coord_y":"y","nbins":5,)"
                                      R"("scales":[3,4])");
    EXPECT_EQ(s.runs.at("sie").record.status, RunRecord::Status::ok);
    return testing::bulletsOf(ReportBuilder::build(s));
  };
  const auto alone = bulletsOf(R"(["good","near1","near2","poor"])");
  ASSERT_FALSE(alone.empty());
  EXPECT_EQ(alone[0].rfind("good, near1 and near2 explain the most spatial information (E = ", 0), 0u) << alone[0];
  const auto beside = bulletsOf(R"(["good","near1","near2","poor","sub_good","sub_poor"])");
  for (const std::string figure : {"E", "R²"}) {
    const auto within = std::find_if(beside.begin(), beside.end(), [&](const std::string& b) {
      return b.rfind("On the same rows " + figure + " compares good, near1, near2 and poor", 0) == 0;
    });
    ASSERT_NE(within, beside.end()) << ::testing::PrintToString(beside);
    if (figure == "E") {
      EXPECT_NE(within->find("of them good, near1 and near2 explain the most spatial information (E = "), std::string::npos)
          << *within;
      EXPECT_EQ(within->find("none of them stands out"), std::string::npos) << *within;
    } else {
      // Without folds no test tells the leaders' R² from poor's, below 0 as
      // it is, on a set of rows as among all the models: they are named
      // together as the largest, beside it.
      EXPECT_NE(within->find("none of them stands out by its R² on all observations: the largest values, 1.000 for "
                             "each of good, near1 and near2, lie above that of poor (-"),
                std::string::npos)
          << *within;
    }
  }
}

// 3,000 sales where a and its copy b share an R² of 0.993 on all rows, above
// c's 0.940 on the same rows, without folds. Among all the models R² names
// a and b together and says why they do not stand out: c lies beyond the mean
// too, and without folds no test tells the two apart. Beside d on 1,200 of
// the rows, the row group's sentence had said "none of them stands out"
// with no leader and no reason.
TEST(SieRunTest, TiedLeadersByR2WithoutFoldsAreNamedTogetherWithWhyNoneStandsOut) {
  std::string csv = "x,y,z,a,b,c,d\n";
  UnitDraws next(3000);
  for (int i = 0; i < 3000; ++i) {
    const double x = 500000 + 40000 * next(), y = 600000 + 60000 * next();
    const double z = 10 + (x - 500000) / 4000 + 20 * std::sin((y - 600000) / 8000) + 2 * next();
    const double a = z + 4 * (next() - 0.5), c = z + 12 * (next() - 0.5), d = z + 2 * (next() - 0.5);
    char line[400];
    std::snprintf(line, sizeof line, "%.3f,%.3f,%.17g,%.17g,%.17g,%.17g,%s\n", x, y, z, a, a, c,
                  i % 5 < 2 ? std::to_string(d).c_str() : "");
    csv += line;
  }
  const struct {
    const char* models;
    const char* r2;  // the sentence's start, up to the values
    const char* e;
    const char* chance;  // how Table 1's caption says its chance level is taken
  } cases[] = {
      {R"(["a","b","c","d"])",
       "On the same rows R² compares a, b and c (all 3000 rows): none of them stands out by its R² on all "
       "observations: the largest values, ",
       "On the same rows E compares a, b and c (all 3000 rows): none of them stands out by its E: the largest, ",
       "The chance level of E is taken for each set of rows the models rest on: the 95th smallest of the 99 values "
       "the largest E of the models on those rows takes"},
      {R"(["a","b","c"])", "No model stands out by its R² on all observations: the largest values, ", nullptr,
       "The chance level of E is the 95th smallest of the 99 values the largest E of the models takes"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.models);
    WorkerRuns runs;
    const ReportSources s = workerRun(runs, "sie", csv, {"x", "y", "EPSG:2157"},
                                      R"("y":"z","pred":)" + std::string(k.models) +
                                          R"(,"coord_x":"x","coord_y":"y","nbins":5,"scales":[3,4])");
    ASSERT_EQ(s.runs.at("sie").record.status, RunRecord::Status::ok);
    const auto sie = *s.runs.at("sie").table("sie");
    const auto printed = [&](std::size_t i, const char* column) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.3f", *CSVTable::number(sie.cell(i, column)));
      return std::string(buf);
    };
    ASSERT_EQ(*CSVTable::number(sie.cell(0, "R2")), *CSVTable::number(sie.cell(1, "R2")));
    ASSERT_GT(*CSVTable::number(sie.cell(1, "R2")) - *CSVTable::number(sie.cell(2, "R2")), 0.03);
    const Report report = ReportBuilder::build(s);
    const std::vector<std::string> bullets = testing::bulletsOf(report);
    const auto table = std::find_if(report.results.begin(), report.results.end(),
                                    [](const Report::Block& b) { return std::holds_alternative<Report::Table>(b); });
    ASSERT_NE(table, report.results.end());
    EXPECT_NE(std::get<Report::Table>(*table).caption.find(k.chance), std::string::npos)
        << std::get<Report::Table>(*table).caption;
    const auto starting = [&](const std::string& start) {
      return std::find_if(bullets.begin(), bullets.end(), [&](const std::string& b) { return b.rfind(start, 0) == 0; });
    };
    // a and b are named together with their R², and c with its own.
    const auto r2 = starting(k.r2);
    ASSERT_NE(r2, bullets.end()) << ::testing::PrintToString(bullets);
    EXPECT_NE(r2->find(printed(0, "R2") + " for both a and b, lie above that of c (" + printed(2, "R2") +
                       "), but without folds the run has no test of R² between"),
              std::string::npos)
        << *r2;
    // E of the same rows is judged by the same rule: c's E leads, a and b
    // lie above their chance level too.
    if (k.e == nullptr) continue;
    const auto e = starting(k.e);
    ASSERT_NE(e, bullets.end()) << ::testing::PrintToString(bullets);
    ASSERT_GT(*CSVTable::number(sie.cell(2, "E")), *CSVTable::number(sie.cell(0, "E")) + 0.002);
    // Every rival is named: a alone was, and b left unsaid.
    EXPECT_NE(e->find(printed(2, "E") + " for c, lies above those of a (" + printed(0, "E") + ") and b (" +
                      printed(1, "E") + "), but without folds the run has no test of E between them to tell whether "
                      "those gaps are beyond chance."),
              std::string::npos)
        << *e;
  }
}

// 3,000 rows where good and fair are given everywhere, and few and fewB on
// 60 rows only: on those 60, 5 bins and the 4 × 4 grid's cells make more
// combinations than rows, and E says little there; on the 3,000 it does
// not. The note had said "E says little on these data" of every model.
TEST(SieRunTest, ENamedAsSayingLittleOnTheRowsOfTheModelsWhoseRowsAreTooFew) {
  WorkerRuns runs;
  std::string csv = "x,y,z,good,fair,few,fewB\n";
  UnitDraws next(60);
  for (int i = 0; i < 3000; ++i) {
    const double x = 500000 + 40000 * next(), y = 600000 + 60000 * next();
    const double z = 10 + (x - 500000) / 4000 + 20 * std::sin((y - 600000) / 8000) + 2 * next();
    const double good = z + (next() - 0.5), fair = z + 8 * (next() - 0.5), few = z + 4 * (next() - 0.5);
    const bool given = i % 50 == 0;
    char line[400];
    std::snprintf(line, sizeof line, "%.3f,%.3f,%.17g,%.17g,%.17g,%s,%s\n", x, y, z, good, fair,
                  given ? std::to_string(few).c_str() : "", given ? std::to_string(few + 1).c_str() : "");
    csv += line;
  }
  const ReportSources s = workerRun(runs, "sie", csv, {"x", "y", "EPSG:2157"},
                                    R"("y":"z","pred":["good","fair","few","fewB"],"coord_x":"x","coord_y":"y",)"
                                    R"("nbins":5,"scales":[3,4])");
  ASSERT_EQ(s.runs.at("sie").record.status, RunRecord::Status::ok);
  const std::vector<std::string> bullets = testing::bulletsOf(ReportBuilder::build(s));
  const auto little = std::find_if(bullets.begin(), bullets.end(),
                                   [](const std::string& b) { return b.rfind("E says little", 0) == 0; });
  ASSERT_NE(little, bullets.end()) << ::testing::PrintToString(bullets);
  EXPECT_EQ(little->rfind("E says little on the rows of few and fewB: ", 0), 0u) << *little;
  EXPECT_NE(little->find("on those rows E measures the"), std::string::npos) << *little;
  // The worker's warning names the same rows.
  bool warned = false;
  for (const auto& notice : s.runs.at("sie").notices())
    warned = warned || notice.en().rfind("E says little on the rows of few and fewB: ", 0) == 0;
  EXPECT_TRUE(warned);
  // The group of all rows is compared as E on meaningful counts: good leads fair there.
  const auto within = std::find_if(bullets.begin(), bullets.end(), [](const std::string& b) {
    return b.rfind("On the same rows E compares good and fair", 0) == 0;
  });
  ASSERT_NE(within, bullets.end()) << ::testing::PrintToString(bullets);
}


// 3,000 rows where good and poor are given everywhere, sa1, its copy sa2 and
// the noise sa3 on 60 rows, and sb1, sb2 and sb3 likewise on 60 other rows:
// on each 60, 5 bins and the 4 × 4 grid's cells make more combinations than
// rows, and E says little there. The sa rows' leaders had been said to
// "explain the most spatial information" beside the note that on those rows
// E measures the bias more than the models, and that note gave the sa rows'
// figures for the sb rows too. Where E says little, the models above its
// chance level are named as such and none as explaining the most, and each
// set of rows has its own note with its own figures.
TEST(SieRunTest, WhereESaysLittleOnARowGroupNoneIsSaidToExplainTheMostAndEachGroupHasItsFigures) {
  WorkerRuns runs;
  std::string csv = "x,y,z,good,poor,sa1,sa2,sa3,sb1,sb2,sb3\n";
  UnitDraws next(1200);
  for (int i = 0; i < 3000; ++i) {
    const double x = 500000 + 40000 * next(), y = 600000 + 60000 * next();
    const double z = 10 + (x - 500000) / 4000 + 20 * std::sin((y - 600000) / 8000) + 2 * next();
    const double good = z + (next() - 0.5), poor = 10 + 20 * next(), sub = z + 2 * (next() - 0.5);
    const double noise = 10 + 20 * next();
    const auto on = [&](bool given, double v) { return given ? std::to_string(v) : std::string(); };
    const bool a = i % 50 == 0, b = i % 50 == 1;
    char line[512];
    std::snprintf(line, sizeof line, "%.3f,%.3f,%.17g,%.17g,%.17g,%s,%s,%s,%s,%s,%s\n", x, y, z, good, poor,
                  on(a, sub).c_str(), on(a, sub + 1).c_str(), on(a, noise).c_str(), on(b, sub).c_str(),
                  on(b, sub + 1).c_str(), on(b, noise).c_str());
    csv += line;
  }
  const ReportSources s =
      workerRun(runs, "sie", csv, {"x", "y", "EPSG:2157"},
                R"("y":"z","pred":["good","poor","sa1","sa2","sa3","sb1","sb2","sb3"],"coord_x":"x","coord_y":"y",)"
                R"("nbins":5,"scales":[3,4])");
  ASSERT_EQ(s.runs.at("sie").record.status, RunRecord::Status::ok);
  const std::vector<std::string> bullets = testing::bulletsOf(ReportBuilder::build(s));
  const auto starting = [&](const std::string& start) {
    return std::find_if(bullets.begin(), bullets.end(), [&](const std::string& b) { return b.rfind(start, 0) == 0; });
  };
  for (const std::string set : {"sa1, sa2 and sa3", "sb1, sb2 and sb3"}) {
    SCOPED_TRACE(set);
    const auto within = starting("On the same rows E compares " + set + " (60 rows): ");
    ASSERT_NE(within, bullets.end()) << ::testing::PrintToString(bullets);
    EXPECT_EQ(within->find("explain the most spatial information"), std::string::npos) << *within;
    EXPECT_NE(within->find("E says little on those rows"), std::string::npos) << *within;
    // The copies lie above the chance level of those rows, the noise not.
    const std::string copies = set.substr(0, 3) + " and " + set.substr(5, 3);
    // A sentence of its own, not a fragment after a semicolon.
    EXPECT_NE(within->find("explain the most. E lies above its chance level there ("), std::string::npos) << *within;
    EXPECT_NE(within->find("which carries the same bias, for " + copies + "."), std::string::npos) << *within;
    // The note on the set's bias names its rows and gives their figures: the
    // grid of its models' profile where the bias weighs most.
    double share = 0, bias = 0, information = 0, grid = 0;
    const CSVTable profile = *s.runs.at("sie").table("profile");
    for (const CSVRow& row : records(profile)) {
      if (ReportBuilder::cellOrDash(row, "model") != set.substr(0, 3)) continue;
      if (const double sh = *row.x("bias") / *row.x("I_Y_S"); sh > share)
        share = sh, bias = *row.x("bias"), information = *row.x("I_Y_S"), grid = *row.x("n_grid");
    }
    ASSERT_GT(share, 0);
    const auto note = starting("E says little on the rows of " + set + ": ");
    ASSERT_NE(note, bullets.end()) << ::testing::PrintToString(bullets);
    const std::string g = Fmt::setting(grid);
    if (share >= 0.5)
      EXPECT_NE(note->find("at the " + g + " \u00D7 " + g + " grid the estimate’s bias (" + Fmt::f3(bias) + ") is " +
                           std::to_string(std::lround(share * 100)) +
                           " % of the spatial information of the observations (I(Y; S) = " + Fmt::f3(information) + ")"),
                std::string::npos)
          << *note;
    else
      EXPECT_NE(note->find(" occupied cells make "), std::string::npos) << *note;
  }
  // Every note on the bias names a set of rows, and no figure of one set is given for another.
  for (const std::string& b : bullets) EXPECT_EQ(b.rfind("E says little on these data", 0), std::string::npos) << b;
  EXPECT_EQ(starting("E says little on the rows of sa1, sa2, sa3"), bullets.end()) << ::testing::PrintToString(bullets);
  // The run's warnings say the same of the same rows, each set with its own
  // figures, in both languages; "these data" would be every model’s rows.
  for (const std::string set : {"sa1, sa2 and sa3", "sb1, sb2 and sb3"}) {
    const std::string zh = set.substr(0, 3) + "、" + set.substr(5, 3) + "、" + set.substr(13, 3);
    const auto note = starting("E says little on the rows of " + set + ": ");
    ASSERT_NE(note, bullets.end());
    // The figures the report gives, as the warning gives them.
    const std::size_t from = note->find("at the "), to = note->find("), ", note->find("I(Y; S) = "));
    const std::string figures = from == std::string::npos || to == std::string::npos ? std::string()
                                                                                       : note->substr(from, to + 1 - from);
    bool warned = false;
    for (const auto& notice : s.runs.at("sie").notices()) {
      EXPECT_EQ(notice.en().rfind("E says little on these data", 0), std::string::npos) << notice.en();
      if (notice.en().rfind("E says little on the rows of " + set + ": ", 0) != 0) continue;
      warned = true;
      EXPECT_NE(notice.en().find("60 observations"), std::string::npos) << notice.en();
      EXPECT_EQ(notice.zh().rfind("在 " + zh + " 所用的行上 E 的意义有限：", 0), 0u) << notice.zh();
      if (note->find("the estimate’s bias") != std::string::npos) {
        EXPECT_NE(notice.en().find(figures), std::string::npos) << figures << "\n" << notice.en();
      }
    }
    EXPECT_TRUE(warned) << set;
  }
  // On all the rows E does not say little: good is compared with poor there as anywhere.
  const auto all = starting("On the same rows E compares good and poor (all 3000 rows): of them good explains the most");
  EXPECT_NE(all, bullets.end()) << ::testing::PrintToString(bullets);
}


// 2,400 rows where good follows the field and zr is the mean of the
// observations moved by 0.0002 of each one's distance from it: zr's R² of
// 0.0004 prints as 0.000, the R² of the mean itself. Without folds nothing
// tests good's R² against zr's, whether zr's lies a little above the mean's,
// at it or below it: good is not told from zr, one wording for every case,
// and zr's R² is the one printed.
TEST(SieRunTest, AnR2ThatPrintsAsTheMeansIsNotToldApartWithoutATest) {
  WorkerRuns runs;
  std::vector<double> z, good, xs, ys;
  UnitDraws next(2400);
  for (int i = 0; i < 2400; ++i) {
    xs.push_back(500000 + 40000 * next());
    ys.push_back(600000 + 60000 * next());
    z.push_back(10 + (xs.back() - 500000) / 4000 + 20 * std::sin((ys.back() - 600000) / 8000) + 2 * next());
    good.push_back(z.back() + (next() - 0.5));
  }
  double mean = 0;
  for (const double v : z) mean += v / static_cast<double>(z.size());
  std::string csv = "x,y,z,good,zr\n";
  for (std::size_t i = 0; i < z.size(); ++i) {
    char line[256];
    std::snprintf(line, sizeof line, "%.3f,%.3f,%.17g,%.17g,%.17g\n", xs[i], ys[i], z[i], good[i],
                  mean + 0.0002 * (z[i] - mean));
    csv += line;
  }
  const ReportSources s = workerRun(runs, "sie", csv, {"x", "y", "EPSG:2157"},
                                    R"("y":"z","pred":["good","zr"],"coord_x":"x","coord_y":"y","nbins":5,)"
                                    R"("scales":[3,4])");
  ASSERT_EQ(s.runs.at("sie").record.status, RunRecord::Status::ok);
  const auto sie = *s.runs.at("sie").table("sie");
  ASSERT_EQ(sie.cell(1, "model"), std::optional<std::string_view>("zr"));
  // 1 − (1 − 0.0002)² = 0.00039996, whatever the field.
  EXPECT_NEAR(*CSVTable::number(sie.cell(1, "R2")), 0.00039996, 1e-9);
  const std::vector<std::string> bullets = testing::bulletsOf(ReportBuilder::build(s));
  for (const std::string& b : bullets) EXPECT_EQ(b.find("The highest R² values on all observations"), std::string::npos) << b;
  EXPECT_NE(std::find_if(bullets.begin(), bullets.end(),
                         [](const std::string& b) {
                           return b.rfind("No model stands out by its R² on all observations: the largest, 1.000 for "
                                          "good, lies above that of zr (0.000)",
                                          0) == 0;
                         }),
            bullets.end())
      << ::testing::PrintToString(bullets);
}


// The same 600 rows with and without a fold field: the method and the steps
// had spoken of fold R² and of the spread of fold values in a run without
// folds, which has neither; each run's say what it computed.
TEST(SieRunTest, MethodAndStepsSayWhatTheRunComputedWithOrWithoutFolds) {
  WorkerRuns runs;
  std::string csv = "x,y,z,good,poor,fold\n";
  UnitDraws next(600);
  for (int i = 0; i < 600; ++i) {
    const double x = 500000 + 40000 * next(), y = 600000 + 60000 * next();
    const double z = 10 + (x - 500000) / 4000 + 20 * std::sin((y - 600000) / 8000) + 2 * next();
    char line[256];
    std::snprintf(line, sizeof line, "%.3f,%.3f,%.17g,%.17g,%.17g,%d\n", x, y, z, z + (next() - 0.5), 10 + 20 * next(),
                  i % 3 + 1);
    csv += line;
  }
  for (const bool folds : {false, true}) {
    SCOPED_TRACE(folds ? "folds" : "no folds");
    const ReportSources s =
        workerRun(runs, "sie", csv, {"x", "y", "EPSG:2157"},
                  std::string(R"("y":"z","pred":["good","poor"],"coord_x":"x","coord_y":"y","nbins":5,"scales":[3,4])") +
                      (folds ? R"(,"fold":"fold")" : ""));
    ASSERT_EQ(s.runs.at("sie").record.status, RunRecord::Status::ok);
    const Report report = ReportBuilder::build(s);
    std::string said;
    for (const auto& t : report.method) said += t + "\n";
    for (const auto& t : report.steps) said += t + "\n";
    EXPECT_EQ(said.find("fold R²") != std::string::npos, folds) << said;
    EXPECT_EQ(said.find("SD/√k") != std::string::npos, folds) << said;
    if (!folds) {
      EXPECT_NE(said.find("R² on all observations"), std::string::npos) << said;
    }
  }
}


// 3,000 rows where good is given everywhere and two noise models n1 and n2
// on 1,500 of them, where E does not say little: both lie below the chance
// level of those rows, and the row group's sentence had said only that none
// stands out, not that both are within chance.
TEST(SieRunTest, ARowGroupWhollyWithinChanceSaysSo) {
  WorkerRuns runs;
  std::string csv = "x,y,z,good,n1,n2\n";
  UnitDraws next(1500);
  for (int i = 0; i < 3000; ++i) {
    const double x = 500000 + 40000 * next(), y = 600000 + 60000 * next();
    const double z = 10 + (x - 500000) / 4000 + 20 * std::sin((y - 600000) / 8000) + 2 * next();
    const double good = z + (next() - 0.5), n1 = 10 + 20 * next(), n2 = 10 + 20 * next();
    const bool given = i % 2 == 0;
    char line[400];
    std::snprintf(line, sizeof line, "%.3f,%.3f,%.17g,%.17g,%s,%s\n", x, y, z, good,
                  given ? std::to_string(n1).c_str() : "", given ? std::to_string(n2).c_str() : "");
    csv += line;
  }
  const ReportSources s = workerRun(runs, "sie", csv, {"x", "y", "EPSG:2157"},
                                    R"("y":"z","pred":["good","n1","n2"],"coord_x":"x","coord_y":"y","nbins":5,)"
                                    R"("scales":[3,4])");
  ASSERT_EQ(s.runs.at("sie").record.status, RunRecord::Status::ok);
  const auto sie = *s.runs.at("sie").table("sie");
  ASSERT_EQ(sie.rowCount(), 3u);
  for (std::size_t i = 1; i < 3; ++i)
    ASSERT_LT(*CSVTable::number(sie.cell(i, "E")), *CSVTable::number(sie.cell(i, "E_chance"))) << i;
  const std::vector<std::string> bullets = testing::bulletsOf(ReportBuilder::build(s));
  const auto within = std::find_if(bullets.begin(), bullets.end(), [](const std::string& b) {
    return b.rfind("On the same rows E compares n1 and n2 (1500 rows): ", 0) == 0;
  });
  ASSERT_NE(within, bullets.end()) << ::testing::PrintToString(bullets);
  EXPECT_NE(within->find("none lies above its chance level there (" + Fmt::f3(*CSVTable::number(sie.cell(1, "E_chance"))) +
                         ")"),
            std::string::npos)
      << *within;
}

// 3,000 rows in five folds where good and rival are the field with as much
// noise each, copy is good exactly and bad is noise: over the folds the
// paired test does not tell good from rival. Without copy no model was said
// to stand out; with it, good and copy, tied, skipped the test and were said
// to "explain the most" and to have the highest mean fold R². A copy of the
// leader is no evidence against its rival: tied leaders are each tested
// against the other models, as a single leader is.
TEST(SieRunTest, TiedLeadersAreToldFromTheirRivalByTheFoldsTestAsOneLeaderIs) {
  std::string csv = "x,y,z,good,copy,rival,bad,fold\n";
  UnitDraws next(5000);
  for (int i = 0; i < 3000; ++i) {
    const double x = 500000 + 40000 * next(), y = 600000 + 60000 * next();
    const double z = 10 + (x - 500000) / 4000 + 20 * std::sin((y - 600000) / 8000) + 2 * next();
    const double rival = z + 2 * (next() - 0.5), good = z + 2 * (next() - 0.5), bad = 10 + 20 * next();
    char line[400];
    std::snprintf(line, sizeof line, "%.3f,%.3f,%.17g,%.17g,%.17g,%.17g,%.17g,%d\n", x, y, z, good, good, rival, bad,
                  1 + i % 5);
    csv += line;
  }
  for (const char* models : {R"(["good","rival","bad"])", R"(["good","copy","rival","bad"])"}) {
    SCOPED_TRACE(models);
    WorkerRuns runs;
    const ReportSources s = workerRun(runs, "sie", csv, {"x", "y", "EPSG:2157"},
                                      R"("y":"z","pred":)" + std::string(models) +
                                          R"(,"coord_x":"x","coord_y":"y","nbins":5,"scales":[3,4],"fold":"fold")");
    ASSERT_EQ(s.runs.at("sie").record.status, RunRecord::Status::ok);
    const std::vector<std::string> bullets = testing::bulletsOf(ReportBuilder::build(s));
    for (const std::string& b : bullets) {
      EXPECT_EQ(b.find("explain the most spatial information"), std::string::npos) << b;
      EXPECT_EQ(b.find("explains the most spatial information"), std::string::npos) << b;
      EXPECT_EQ(b.rfind("The highest mean fold R² is", 0), std::string::npos) << b;
    }
    const auto starting = [&](const std::string& start) {
      return std::find_if(bullets.begin(), bullets.end(), [&](const std::string& b) { return b.rfind(start, 0) == 0; });
    };
    // good and its copy are two models: named together, in the plural.
    const bool copied = std::string_view(models).find("copy") != std::string_view::npos;
    const auto said = starting(copied ? "No model stands out by its E: the largest values, 0.988 for both good and copy, "
                                      : "No model stands out by its E: the largest, ");
    ASSERT_NE(said, bullets.end()) << ::testing::PrintToString(bullets);
    EXPECT_NE(said->find(copied ? "are not told from that of rival (" : "is not told from that of rival ("), std::string::npos)
        << *said;
    EXPECT_NE(said->find("by a paired t test of E over the 5 folds"), std::string::npos) << *said;
  }
}

// 300 rows of one set, where at the default 20 bins E says little: good and
// mid lie above E's chance level, bad not. The E sentence had named good's E
// as the largest, not told from mid's (without folds) or from bad's (over
// the folds, while mid's fold E lies above good's), beside the note that E
// measures the bias there; as on a set of rows among several, it says E
// says little, names no model as explaining the most, and names those above
// the chance level.
TEST(SieRunTest, WhereESaysLittleOnTheOnlySetOfRowsTheESentenceSaysSo) {
  std::string csv = "x,y,z,good,mid,bad,fold\n";
  UnitDraws next(300);
  for (int i = 0; i < 300; ++i) {
    const double x = 500000 + 40000 * next(), y = 600000 + 60000 * next();
    const double z = 10 + (x - 500000) / 4000 + 20 * std::sin((y - 600000) / 8000) + 2 * next();
    const double good = z + (next() - 0.5), mid = z + 3 * (next() - 0.5), bad = 10 + 20 * next();
    char line[400];
    std::snprintf(line, sizeof line, "%.3f,%.3f,%.17g,%.17g,%.17g,%.17g,%d\n", x, y, z, good, mid, bad, 1 + i % 5);
    csv += line;
  }
  for (const char* fold : {"", R"(,"fold":"fold")"}) {
    SCOPED_TRACE(fold);
    WorkerRuns runs;
    const ReportSources s = workerRun(runs, "sie", csv, {"x", "y", "EPSG:2157"},
                                      R"("y":"z","pred":["good","mid","bad"],"coord_x":"x","coord_y":"y")" +
                                          std::string(fold));
    ASSERT_EQ(s.runs.at("sie").record.status, RunRecord::Status::ok);
    const auto sie = *s.runs.at("sie").table("sie");
    std::vector<std::string> above;
    for (std::size_t i = 0; i < sie.rowCount(); ++i)
      if (*CSVTable::number(sie.cell(i, "E")) > *CSVTable::number(sie.cell(i, "E_chance"))) above.emplace_back(*sie.cell(i, "model"));
    ASSERT_FALSE(above.empty());
    const std::vector<std::string> bullets = testing::bulletsOf(ReportBuilder::build(s));
    const auto says = std::find_if(bullets.begin(), bullets.end(), [](const std::string& b) {
      return b.rfind("E says little on these data, as the note on its bias below says, so no model is said to explain "
                     "the most", 0) == 0;
    });
    ASSERT_NE(says, bullets.end()) << ::testing::PrintToString(bullets);
    EXPECT_NE(says->find(above.size() == 1 ? above[0] : above[0] + " and " + above[1]), std::string::npos) << *says;
    for (const std::string& b : bullets) {
      EXPECT_EQ(b.rfind("No model stands out by its E", 0), std::string::npos) << b;
      EXPECT_EQ(b.find("explains the most spatial"), std::string::npos) << b;
    }
  }
}

// 1,600 rows and two models of noise: at the default 20 bins the finest
// grid's occupied cells make more combinations than rows, while the bias is
// under half the spatial information. The report's note had said only that
// "at its finest grid" the combinations outnumber the observations, while
// the run's warning gave the grid, the counts, the bias, its share and
// I(Y; S): the note gives them as the warning does.
TEST(SieRunTest, ANoteOnSparseCountsGivesTheirFigures) {
  std::string csv = "x,y,z,n1,n2\n";
  UnitDraws next(1600);
  for (int i = 0; i < 1600; ++i) {
    const double x = 500000 + 40000 * next(), y = 600000 + 60000 * next();
    const double z = 10 + (x - 500000) / 4000 + 20 * std::sin((y - 600000) / 8000) + 2 * next();
    char line[400];
    std::snprintf(line, sizeof line, "%.3f,%.3f,%.17g,%.17g,%.17g\n", x, y, z, 10 + 20 * next(), 10 + 20 * next());
    csv += line;
  }
  WorkerRuns runs;
  const ReportSources s =
      workerRun(runs, "sie", csv, {"x", "y", "EPSG:2157"}, R"("y":"z","pred":["n1","n2"],"coord_x":"x","coord_y":"y")");
  ASSERT_EQ(s.runs.at("sie").record.status, RunRecord::Status::ok);
  std::string warning;
  for (const auto& notice : s.runs.at("sie").notices())
    if (notice.en().rfind("E says little on these data: ", 0) == 0) warning = notice.en();
  // Fired by crowding, with the bias share given.
  const std::size_t counts = warning.find(" occupied cells make "), bias = warning.find(" Its bias there (");
  ASSERT_NE(counts, std::string::npos) << warning;
  ASSERT_NE(bias, std::string::npos) << warning;
  const std::string where = warning.substr(warning.find("at the "), warning.find(" observations") - warning.find("at the "));
  const std::string biasThere = warning.substr(bias, warning.find("), ", bias) + 2 - bias);
  const std::vector<std::string> bullets = testing::bulletsOf(ReportBuilder::build(s));
  const auto note = std::find_if(bullets.begin(), bullets.end(), [](const std::string& b) {
    return b.rfind("E says little on these data: at the ", 0) == 0;
  });
  ASSERT_NE(note, bullets.end()) << ::testing::PrintToString(bullets);
  EXPECT_NE(note->find(where + " observations, so most combinations hold one observation or none"), std::string::npos)
      << where << "\n" << *note;
  EXPECT_NE(note->find(biasThere), std::string::npos) << biasThere << "\n" << *note;
}


// A new user's 160 points where p1, p2 and p3 predict y alike: over the
// folds p1 and p3 lead with mean fold R² 0.935 and 0.936, and the paired test
// does not tell them from p2's 0.934. The report read "the highest, 0.935 and
// 0.936 for p1 and p3, is not told from …": two values as one, the lower
// first. Several values are spoken of in the plural, the highest first, each
// name in its value's place.
TEST(SieRunTest, TiedHighestValuesAreNamedHighestFirstAndInThePlural) {
  WorkerRuns runs;
  const ReportSources s = workerRun(runs, "sie", readFile(sourceDir() / "bridge/report/testdata/sie_tied_top.csv"),
                                    {"lon", "lat", "EPSG:4326"},
                                    R"("y":"y","pred":["p1","p2","p3"],"coord_x":"lon","coord_y":"lat","fold":"fold")");
  ASSERT_EQ(s.runs.at("sie").record.status, RunRecord::Status::ok);
  const std::vector<std::string> bullets = testing::bulletsOf(ReportBuilder::build(s));
  const auto said = std::find_if(bullets.begin(), bullets.end(), [](const std::string& b) {
    return b.rfind("No model stands out by its mean fold R\u00B2: the highest", 0) == 0;
  });
  ASSERT_NE(said, bullets.end()) << ::testing::PrintToString(bullets);
  EXPECT_EQ(said->rfind("No model stands out by its mean fold R\u00B2: the highest values, 0.936 and 0.935 for p3 and p1, "
                        "are not told from that of p2 (0.934)",
                        0),
            0u)
      << *said;
}

}  // namespace
}  // namespace kestrow::report
