// A host offering the shipped GOS tool: the meuse samples and an 80 m part of
// the meuse grid through the CSV-points tool, the gos form filled control by
// control, the real worker through "panel_run", then the run folder, the
// prediction layer and its style, every chart through "chart_svg", and the
// reports read back by LibreOffice and pdflatex. Each test is a process of
// its own with fresh XDG folders.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/host/testing_report_host.h"

namespace kestrow::host_testing {

void writeHostTools(const fs::path& tools) { copyProjectTool(tools, "gos"); }

namespace {

const fs::path kGosData = fs::path(KESTROW_SOURCE_DIR) / "core/Sources/morvexworker/gos/testdata";

// The meuse grid's cells on an 80 m lattice (every other row and column of
// the 40 m grid), with soil and flooding frequency as numbers like the
// samples'.
fs::path gridCSV() {
  const std::vector<std::string> rows = lines(readText(KESTROW_SOURCE_DIR "/bridge/data/testdata/meuse_grid.csv"));
  std::ostringstream out;
  out << "x,y,dist,soil,ffreq\n";
  std::size_t kept = 0;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    std::vector<std::string> cells;
    std::stringstream row(rows[i]);
    for (std::string c; std::getline(row, c, ',');) cells.push_back(c.size() > 1 && c[0] == '"' ? c.substr(1, c.size() - 2) : c);
    const long x = std::stol(cells[0]), y = std::stol(cells[1]);
    if (x % 80 != 60 || y % 80 != 60) continue;
    out << cells[0] << "," << cells[1] << "," << cells[4] << "," << cells[5] << "," << cells[6] << "\n";
    ++kept;
  }
  EXPECT_GT(kept, 700u);
  const fs::path file = testFolder("data") / "grid80.csv";
  writeFile(file, out.str());
  return file;
}

// The meuse samples with zinc given by `zinc` of each record's cells (x, y,
// zinc, dist, ffreq, soil), written into the test folder `folder`.
fs::path meuseWithZinc(const std::string& folder, const std::function<std::string(const std::vector<std::string>&)>& zinc) {
  const std::vector<std::string> rows = lines(readText(kGosData / "meuse_gos.csv"));
  std::string csv = rows[0] + "\n";
  for (std::size_t i = 1; i < rows.size(); ++i) {
    if (rows[i].empty()) continue;
    std::vector<std::string> cells;
    std::stringstream row(rows[i]);
    for (std::string c; std::getline(row, c, ',');) cells.push_back(c);
    cells[2] = zinc(cells);
    for (std::size_t c = 0; c < cells.size(); ++c) csv += (c ? "," : "") + cells[c];
    csv += "\n";
  }
  const fs::path file = testFolder(folder) / "meuse_gos.csv";
  writeFile(file, csv);
  return file;
}

// The gos form on the samples for log zinc with dist, ffreq and soil, the grid
// chosen and the typed settings; answers the state.
Reply gosFilled(const std::vector<std::string>& covariates = {"dist", "ffreq", "soil"},
                const std::string& kappas = "0.01, 0.03, 0.05, 0.08, 0.2, 1") {
  Reply s = send({{"op", "tool"}, {"tool", "gos"}});
  EXPECT_EQ(s["inspector"]["kind"], "tool");
  const Reply* samples = withID(nodes(s), "param:samples");
  s = act(action(samples), indexOf(samples, "meuse_gos_points"));
  const Reply* y = withID(nodes(s), "param:y");
  act(action(y), indexOf(y, "zinc"));
  tick(paramLabel("gos", "x"), covariates);
  s = send({{"op", "state"}});
  const Reply* grid = withID(nodes(s), "param:grid");
  s = act(action(grid), indexOf(grid, "grid80_points"));
  const Reply* log = field(nodes(s), paramLabel("gos", "dolog"));
  EXPECT_NE(log, nullptr);
  s = act(action(find((*log)["items"], [](const Reply& n) { return n.value("k", "") == "checkbox"; })), true);
  const Reply* zeta = withID(nodes(s), "param:zeta");
  s = act(action(zeta), indexOf(zeta, "0.9"));
  if (!withID(nodes(s), "param:kappas")) s = act(action(withID(nodes(s), "advanced")));
  s = act(action(withID(nodes(s), "param:kappas")), kappas);
  s = act(action(withID(nodes(s), "param:nrepeat")), "3");
  return act(action(withID(nodes(s), "param:nsplit")), "0.5");
}

// The form's step names its points by the word of their field, in Chinese as
// in English: one thing under two names reads as two things. The title
// stands in the step bar and in the head above the step's fields.
TEST(KestrowGosToolHostTest, TheStepTitleNamesTheSamplesByTheirFieldsWord) {
  send({{"op", "new_project"}});
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    const Reply s = send({{"op", "tool"}, {"tool", "gos"}});
    const Reply* bar = find(nodes(s), [](const Reply& n) { return n.value("k", "") == "stepbar"; });
    ASSERT_NE(bar, nullptr) << nodes(s).dump().substr(0, 1500);
    ASSERT_EQ((*bar)["items"].size(), 1u) << bar->dump();
    const std::string title = (*bar)["items"][0]["title"];
    const std::string samples = wording("tools.gos.samples.0fb594", {}, language);
    EXPECT_TRUE(title.starts_with(samples)) << title << " / " << samples;
    EXPECT_EQ(title, wording("tools.gos.flow_analysis.3f5b50", {}, language));
    const std::string head = wording("morvex.toolpanel.step_of.a984c8",
                                     {{"stepIndex", "1"}, {"count", "1"}, {"title", title}}, language);
    EXPECT_NE(find(nodes(s), [&](const Reply& n) { return n.value("text", "") == head; }), nullptr) << head;
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

TEST(KestrowGosToolHostTest, GosOnMeuseRunsFromItsFormToItsLayerChartsAndReports) {
  pointsOnMap(kGosData / "meuse_gos.csv", "EPSG:28992");
  pointsOnMap(gridCSV(), "EPSG:28992");
  Reply s = gosFilled();
  EXPECT_NE(containing(nodes(s), "label", "https://doi.org/10.1007/s11004-022-10036-8"), nullptr);

  const std::size_t before = s["layers"].size();
  const Reply done = runFrom(s);
  EXPECT_NE(withID(nodes(done), "status")->value("style", ""), "red") << nodes(done).dump().substr(0, 600);
  const nlohmann::json record = checkedRun("gos", done);
  EXPECT_EQ(record["params"]["x"], nlohmann::json::array({"dist", "ffreq", "soil"}));
  EXPECT_EQ(record["params"]["dolog"], true);
  EXPECT_EQ(record["params"]["kappas"], nlohmann::json::array({0.01, 0.03, 0.05, 0.08, 0.2, 1}));
  EXPECT_EQ(recordedOutputs(record, "predictionplot").size(), 1u);
  EXPECT_TRUE(recordedOutputs(record, "holdout").empty());
  {
    // The uncertainty scale ends at the 99th percentile: the cells above it
    // take its top colour, and its key says so with "\u2265" at the top.
    const fs::path plot = runFolders("gos").back() / recordedOutputs(record, "predictionplot")[0]["path"].get<std::string>();
    const nlohmann::json chart = readJSON(plot);
    const nlohmann::json& uncertainty = chart["panels"][1];
    double most = -1;
    for (const nlohmann::json& column : uncertainty["data"]["columns"]) {
      if (column["name"] != "value") continue;
      for (const nlohmann::json& v : column["numbers"]) most = v.is_number() ? std::max(most, v.get<double>()) : most;
    }
    ASSERT_TRUE(uncertainty["fillScale"].contains("max"));
    ASSERT_GT(most, uncertainty["fillScale"]["max"].get<double>());
    const std::string svg = send({{"op", "chart_svg"}, {"path", plot.string()}}).value("svg", "");
    EXPECT_NE(svg.find(">\u2265"), std::string::npos) << svg.size();
  }

  // The hold-out accuracy of GOS, of GOS at κ = 1 and of linear regression
  // is R's (make_gos_fixtures.R: the kernel in base R and lm on the same
  // three splits of sample.int).
  const fs::path folder = runFolders("gos").back();
  const auto accuracy = csvRows(folder / recordedOutputs(record, "accuracy")[0]["path"].get<std::string>());
  const auto expected = csvRows(kGosData / "run_meuse_accuracy.csv");
  ASSERT_EQ(expected.size(), 4u);
  ASSERT_EQ(accuracy.size(), 4u);
  const auto column = [&](const std::string& name) {
    const auto at = std::find(accuracy[0].begin(), accuracy[0].end(), name);
    EXPECT_NE(at, accuracy[0].end()) << name;
    return static_cast<std::size_t>(at - accuracy[0].begin());
  };
  for (std::size_t r = 1; r < 4; ++r) {
    EXPECT_EQ(accuracy[r][column("model")], expected[r][0]);
    EXPECT_NEAR(std::stod(accuracy[r][column("mae")]), std::stod(expected[r][1]), 1e-9) << expected[r][0];
    EXPECT_NEAR(std::stod(accuracy[r][column("rmse")]), std::stod(expected[r][2]), 1e-9) << expected[r][0];
  }

  for (const std::string& text : reportTexts("gos")) {
    EXPECT_NE(text.find("GOS report"), std::string::npos) << text.substr(0, 400);
    EXPECT_NE(text.find("zinc"), std::string::npos);
    EXPECT_NE(text.find("Geographically optimal similarity"), std::string::npos);
  }

  // The prediction on a copy of the grid, drawn by the manifest's style.
  EXPECT_EQ(done["layers"].size(), before + 1) << nlohmann::json(layerNames(done)).dump();
  expectStyled(record, "prediction", "morvex.styleeditor.colour_ramp.a93582", "gos_pred", "YlOrRd");
}

// Values the worker would refuse are stopped by the form's checks with their
// own wording: nothing is run and no run folder is made.
TEST(KestrowGosToolHostTest, ValuesTheWorkerRefusesAreCaughtByTheFormFirst) {
  pointsOnMap(kGosData / "meuse_gos.csv", "EPSG:28992");
  pointsOnMap(gridCSV(), "EPSG:28992");
  const auto above = [](const std::string& x, const std::string& hi) {
    return wording("toolkitcore.validation.is_above_the_maximum.465060", {{"x", x}, {"hi", hi}});
  };
  const std::string twoAtLeast = wording("toolkitcore.validation.choose_at_least.6e9df4", {{"lo", "2"}});
  struct Case {
    std::string name;
    std::vector<std::string> covariates;
    std::string kappas, param, value, message;
  };
  const std::string defaults = "0.01, 0.03, 0.05, 0.08, 0.2, 1";
  const std::vector<Case> cases = {
      {"one covariate", {"dist"}, defaults, "x", "", twoAtLeast},
      {"a κ of 0", {"dist", "soil"}, "0, 0.2", "kappas", "",
       wording("toolkitcore.validation.is_below_the_minimum.8eafa8", {{"x", "0"}, {"lo", "1e-06"}})},
      {"a κ above 1", {"dist", "soil"}, "0.2, 1.5", "kappas", "", above("1.5", "1")},
      {"one κ", {"dist", "soil"}, "0.2", "kappas", "", twoAtLeast},
      {"21 repeats", {"dist", "soil"}, defaults, "nrepeat", "21", above("21", "20")},
      {"a training share of 0.95", {"dist", "soil"}, defaults, "nsplit", "0.95", above("0.95", "0.9")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reply s = gosFilled(c.covariates, c.kappas);
    if (!c.value.empty()) s = act(action(withID(nodes(s), "param:" + c.param)), c.value);
    expectRefused(pressRun(s), valueMessage("gos", c.param, c.message));
  }
  // The outlier coefficient is asked for only with outliers removed, and then
  // must be above 0.
  Reply s = gosFilled();
  EXPECT_EQ(withID(nodes(s), "param:outcoef"), nullptr);
  const Reply* remove = field(nodes(s), paramLabel("gos", "dooutlier"));
  ASSERT_NE(remove, nullptr);
  s = act(action(find((*remove)["items"], [](const Reply& n) { return n.value("k", "") == "checkbox"; })), true);
  s = act(action(withID(nodes(s), "param:outcoef")), "0");
  expectRefused(pressRun(s), valueMessage("gos", "outcoef",
                                         wording("toolkitcore.validation.is_below_the_minimum.8eafa8",
                                                 {{"x", "0"}, {"lo", "0.001"}})));
  // A host that answers the box with a JSON number past a double's range is
  // refused as the same text typed is, quoted as it sent it, and the box
  // holds what it sent: the number ran as the default, the box emptied,
  // without a word. (The coefficient has no upper bound.)
  const std::string nines(400, '9');
  const std::vector<std::pair<std::string, std::string>> past = {
      {"1e400", wording("toolkitcore.validation.is_too_large_to_be_used.3b7e10", {{"x", "1e400"}})},
      {nines, wording("toolkitcore.validation.is_too_large_to_be_used.3b7e10", {{"x", nines.substr(0, 80) + "\u2026"}})},
      {"-1e400", wording("toolkitcore.validation.is_below_the_minimum.8eafa8", {{"x", "-1e400"}, {"lo", "0.001"}})},
  };
  for (const auto& [sent, message] : past) {
    SCOPED_TRACE(sent.substr(0, 10));
    s = send({{"op", "state"}});
    s = parsedReply(RunHost::shared().sendText(R"({"op":"act","action":")" + action(withID(nodes(s), "param:outcoef")) +
                                               R"(","value":)" + sent + "}"));
    ASSERT_NE(withID(nodes(s), "param:outcoef"), nullptr) << nodes(s).dump().substr(0, 800);
    EXPECT_EQ((*withID(nodes(s), "param:outcoef"))["text"], sent);
    expectRefused(pressRun(s), valueMessage("gos", "outcoef", message));
  }
  EXPECT_TRUE(runFolders("gos").empty());
  // A number within the range is the number sent, as its text typed is.
  s = send({{"op", "state"}});
  s = parsedReply(RunHost::shared().sendText(R"({"op":"act","action":")" + action(withID(nodes(s), "param:outcoef")) +
                                             R"(","value":2.50})"));
  EXPECT_EQ((*withID(nodes(s), "param:outcoef"))["text"], "2.5");
}

// With Repeats = 1 every κ's RMSE is that of one random split: the spread
// test passed with nothing to clear, and the report called the lowest mean
// the optimum and its difference from the baselines a change. One split gives
// no spread: no κ stands out and no change is claimed, with why.
TEST(KestrowGosToolHostTest, OneRandomSplitNamesNoOptimumAndNoChange) {
  pointsOnMap(kGosData / "meuse_gos.csv", "EPSG:28992");
  pointsOnMap(gridCSV(), "EPSG:28992");
  Reply s = gosFilled();
  s = act(action(withID(nodes(s), "param:nrepeat")), "1");
  const Reply done = runFrom(s);
  const nlohmann::json record = checkedRun("gos", done);
  EXPECT_EQ(record["params"]["nrepeat"], 1);
  for (std::string text : reportTexts("gos")) {
    // The texts are read as laid out: one space for every break of a line.
    text = std::regex_replace(text, std::regex("\\s+"), " ");
    EXPECT_NE(text.find("but on one random split, which gives no spread"), std::string::npos) << text;
    EXPECT_EQ(text.find("The cross-validation RMSE is lowest at"), std::string::npos) << text;
    for (const char* claim : {"reduces it by", "increases it by", "RMSE by", "within the spread of its own splits"})
      EXPECT_EQ(text.find(claim), std::string::npos) << claim << "\n" << text;
    // Each comparison on the one split is its own sentence, not two joined by "and".
    EXPECT_EQ(text.find("from chance and differs"), std::string::npos) << text;
  }
  // The κ–RMSE caption said "Mean and range of 1 random splits …, inside
  // another κ's range", of a range one split does not have.
  const fs::path folder = runFolders("gos").back();
  for (const char* output : {"kappa_rmse_chart", "predictionplot"}) {
    const std::string chart = readText(folder / recordedOutputs(record, output)[0]["path"].get<std::string>());
    for (const char* claim : {"range of 1", "1 random splits", "another κ's range", "1 次随机划分的平均与范围", "另一 κ 的范围"})
      EXPECT_EQ(chart.find(claim), std::string::npos) << output << ": " << claim;
    EXPECT_NE(chart.find("RMSE of one random split, 50% training, which gives no range of the splits"),
              std::string::npos) << output;
  }
}

// The meuse samples with zinc replaced by noise: GOS, BCS and the linear
// regression differ by less than GOS's own splits spread, which the report's
// text says; its table still printed the RMSE and MAE reductions bare, as
// findings. They carry the same word there. The run's note named the chosen
// κ "λ", a letter the report never uses; it says κ and what chose it.
TEST(KestrowGosToolHostTest, ReductionsWithinTheSplitsSpreadAreNotPrintedAsFindings) {
  std::mt19937_64 draw(16493);
  pointsOnMap(meuseWithZinc("noise", [&](const std::vector<std::string>&) {
                return std::to_string(500 + static_cast<int>(draw() % 1000));
              }),
              "EPSG:28992");
  pointsOnMap(gridCSV(), "EPSG:28992");
  // Without κ = 1, GOS is not BCS itself; without κ = 0.5, whose RMSE
  // prints as BCS's (no change), it differs from BCS within its splits.
  const Reply done = runFrom(gosFilled({"dist", "ffreq", "soil"}, "0.1, 0.2"));
  checkedRun("gos", done);
  const fs::path folder = runFolders("gos").back();
  const fs::path out = testFolder("noise-report") / "gos.docx";
  const ReportRead report = readReport(send({{"op", "state"}}), "Kestrow-report-GOS.docx", out);
  std::string text;
  for (const auto& p : report.paragraphs) text += p + "\n";
  const std::string within = "within the spread of its own splits";
  ASSERT_NE(text.find(within), std::string::npos) << text;
  std::size_t checked = 0;
  for (const auto& [id, shown] : {std::pair<std::string, std::string>{"BCS", "BCS"}, {"MLR", "linear regression"}}) {
    // Only a baseline the text puts within the splits' spread.
    if (!std::regex_search(text, std::regex("differs from " + shown + " by [0-9.]+% of RMSE, " + within))) continue;
    for (const auto& t : report.tables)
      for (const auto& row : t)
        if (!row.empty() && row[0] == id) {
          ASSERT_EQ(row.size(), 6u);
          ++checked;
          for (const std::size_t cell : {4u, 5u})
            EXPECT_TRUE(row[cell] == "\u2013" || row[cell].ends_with(", within the spread of the splits"))
                << id << ": " << row[cell];
        }
  }
  EXPECT_GT(checked, 0u) << text;
  const std::string log = readText(folder / readJSON(folder / "run.json")["log"].get<std::string>());
  EXPECT_EQ(log.find("\u03bb"), std::string::npos) << log;
  EXPECT_NE(log.find("GOS: \u03ba = "), std::string::npos) << log;
  EXPECT_EQ(text.find("\u03bb ="), std::string::npos) << text;
}

// At κ = 0.3 on meuse GOS's RMSE and the linear regression's both print
// 0.483 in the report's table, while the change between them (−0.055 %)
// prints as −0.1: the table printed it and the text said GOS "increases" the
// RMSE. Errors that print alike are no change, in the cell and the sentence.
TEST(KestrowGosToolHostTest, ErrorsThatPrintAlikeAreNoReductionInTheReport) {
  pointsOnMap(kGosData / "meuse_gos.csv", "EPSG:28992");
  pointsOnMap(gridCSV(), "EPSG:28992");
  const nlohmann::json record = checkedRun("gos", runFrom(gosFilled({"dist", "ffreq", "soil"}, "0.3, 0.4")));
  const fs::path folder = runFolders("gos").back();
  const auto accuracy = csvRows(folder / recordedOutputs(record, "accuracy")[0]["path"].get<std::string>());
  const auto at = [&](const std::string& name) {
    return static_cast<std::size_t>(std::find(accuracy[0].begin(), accuracy[0].end(), name) - accuracy[0].begin());
  };
  const auto printed = [](const std::string& v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, std::stod(v));
    return std::string(buf);
  };
  std::string gosRMSE, mlrRMSE, mlrReduction;
  for (std::size_t r = 1; r < accuracy.size(); ++r) {
    if (accuracy[r][at("model")] == "GOS") gosRMSE = printed(accuracy[r][at("rmse")], 3);
    if (accuracy[r][at("model")] != "MLR") continue;
    mlrRMSE = printed(accuracy[r][at("rmse")], 3);
    mlrReduction = printed(accuracy[r][at("rmse_reduction_pct")], 1);
  }
  // The case: the errors print alike, the reduction between them does not.
  ASSERT_EQ(gosRMSE, mlrRMSE);
  ASSERT_NE(mlrReduction.find_first_of("123456789"), std::string::npos) << mlrReduction;
  const ReportRead report = readReport(send({{"op", "state"}}), "Kestrow-report-GOS.docx",
                                       testFolder("alike-report") / "gos.docx");
  std::string text;
  for (const auto& p : report.paragraphs) text += p + "\n";
  EXPECT_NE(text.find("the same RMSE as linear regression"), std::string::npos) << text;
  for (const char* claim : {"% against linear regression", "differs from linear regression by"})
    EXPECT_EQ(text.find(claim), std::string::npos) << text;
  std::size_t rows = 0;
  for (const auto& t : report.tables)
    for (const auto& row : t)
      if (!row.empty() && row[0] == "MLR" && row.size() == 6u) {
        ++rows;
        EXPECT_EQ(row[3], gosRMSE);
        EXPECT_EQ(row[5], "no change");
      }
  EXPECT_EQ(rows, 1u);
}

// zinc set to exp(5 + 2 dist + 0.3 ffreq + 0.1 soil): on the log scale the
// linear regression fits the samples exactly, and its errors are what
// rounding leaves (some 1e-15). The report's table printed them with three
// significant digits, "0.00000000000000111", as if rounding were a measure.
// Beside GOS's errors they are an exact fit: "0.000", with no percentage and
// the sentence saying why.
TEST(KestrowGosToolHostTest, AnExactFitOfTheLinearRegressionPrintsAsNoErrorInTheReport) {
  pointsOnMap(meuseWithZinc("exact",
                            [](const std::vector<std::string>& cells) {
                              char zinc[40];
                              std::snprintf(zinc, sizeof zinc, "%.17g",
                                            std::exp(5 + 2 * std::stod(cells[3]) + 0.3 * std::stod(cells[4]) +
                                                     0.1 * std::stod(cells[5])));
                              return std::string(zinc);
                            }),
              "EPSG:28992");
  pointsOnMap(gridCSV(), "EPSG:28992");
  const nlohmann::json record = checkedRun("gos", runFrom(gosFilled({"dist", "ffreq", "soil"}, "0.1, 0.5")));
  const fs::path folder = runFolders("gos").back();
  const auto accuracy = csvRows(folder / recordedOutputs(record, "accuracy")[0]["path"].get<std::string>());
  const auto at = [&](const std::string& name) {
    return static_cast<std::size_t>(std::find(accuracy[0].begin(), accuracy[0].end(), name) - accuracy[0].begin());
  };
  // The case: the regression's errors are rounding beside GOS's.
  double gos = NAN, mlr = NAN;
  for (std::size_t r = 1; r < accuracy.size(); ++r) {
    if (accuracy[r][at("model")] == "GOS") gos = std::stod(accuracy[r][at("rmse")]);
    if (accuracy[r][at("model")] == "MLR") mlr = std::stod(accuracy[r][at("rmse")]);
  }
  ASSERT_LT(mlr, 1e-12);
  ASSERT_GT(gos, 1e-3);
  const ReportRead report = readReport(send({{"op", "state"}}), "Kestrow-report-GOS.docx",
                                       testFolder("exact-report") / "gos.docx");
  std::size_t found = 0;
  for (const auto& t : report.tables)
    for (const auto& row : t)
      if (!row.empty() && row[0] == "MLR" && row.size() == 6u) {
        ++found;
        EXPECT_EQ(row[2], "0.000");
        EXPECT_EQ(row[3], "0.000");
        EXPECT_EQ(row[4], "\u2013");
        EXPECT_EQ(row[5], "\u2013");
      }
  EXPECT_EQ(found, 1u);
  std::string text;
  for (const auto& p : report.paragraphs) text += p + "\n";
  EXPECT_NE(text.find("cannot be compared in percent with linear regression, whose RMSE is zero or at the level of "
                      "rounding (an exact fit)"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("0.0000000"), std::string::npos) << text;
}

// zinc five times dist: the linear regression fits the samples exactly. The
// table a user opens from the run gave its reduction as −3.5·10¹⁶ % (the
// report said "–" and why): no place gives a percentage of an exact fit.
TEST(KestrowGosToolHostTest, TheAccuracyTableGivesNoReductionOfAnExactFit) {
  pointsOnMap(meuseWithZinc("five-dist",
                            [](const std::vector<std::string>& cells) {
                              char zinc[40];
                              std::snprintf(zinc, sizeof zinc, "%.17g", 5 * std::stod(cells[3]));
                              return std::string(zinc);
                            }),
              "EPSG:28992");
  pointsOnMap(gridCSV(), "EPSG:28992");
  Reply s = gosFilled({"dist", "ffreq", "soil"}, "0.1, 0.5");
  const Reply* log = field(nodes(s), paramLabel("gos", "dolog"));
  ASSERT_NE(log, nullptr);
  act(action(find((*log)["items"], [](const Reply& n) { return n.value("k", "") == "checkbox"; })), false);
  const nlohmann::json record = checkedRun("gos", runFrom(send({{"op", "state"}})));
  const fs::path folder = runFolders("gos").back();
  const auto accuracy = csvRows(folder / recordedOutputs(record, "accuracy")[0]["path"].get<std::string>());
  const auto at = [&](const std::string& name) {
    return static_cast<std::size_t>(std::find(accuracy[0].begin(), accuracy[0].end(), name) - accuracy[0].begin());
  };
  // The case: the regression's errors are rounding beside the response's.
  for (std::size_t r = 1; r < accuracy.size(); ++r)
    if (accuracy[r][at("model")] == "MLR") {
      ASSERT_LT(std::stod(accuracy[r][at("rmse")]), 1e-9);
    }

  const Reply ran = send({{"op", "state"}});
  const Reply* link = containing(nodes(ran), "label", "Table: Accuracy of GOS and its baselines");
  ASSERT_NE(link, nullptr);
  act(action(link));
  const Reply table = send({{"op", "state"}})["table"];
  const Reply rows = send({{"op", "table_rows"}, {"from", 0}, {"count", 10}})["rows"];
  std::vector<std::string> titles;
  for (const Reply& c : table["columns"]) titles.push_back(c.value("title", ""));
  const auto column = [&](const std::string& title) {
    const auto it = std::find(titles.begin(), titles.end(), title);
    EXPECT_NE(it, titles.end()) << table["columns"].dump();
    return static_cast<std::size_t>(it - titles.begin());
  };
  std::size_t mlr = 0;
  for (const Reply& row : rows) {
    if (row.at(column("model")) != "MLR") continue;
    ++mlr;
    for (const char* reduction : {"mae_reduction_pct", "rmse_reduction_pct"}) {
      const Reply& shown = row.at(column(reduction));
      const std::string cell = shown.is_string() ? shown.get<std::string>() : shown.dump();
      EXPECT_EQ(cell.find_first_of("0123456789"), std::string::npos) << reduction << ": " << cell;
    }
  }
  EXPECT_EQ(mlr, 1u) << rows.dump();
  for (std::size_t r = 1; r < accuracy.size(); ++r)
    if (accuracy[r][at("model")] == "MLR") {
      EXPECT_EQ(accuracy[r][at("rmse_reduction_pct")], "NA");
    }

  const ReportRead report = readReport(send({{"op", "state"}}), "Kestrow-report-GOS.docx",
                                       testFolder("five-dist-report") / "gos.docx");
  std::size_t found = 0;
  for (const auto& t : report.tables)
    for (const auto& row : t)
      if (!row.empty() && row[0] == "MLR" && row.size() == 6u) {
        ++found;
        EXPECT_EQ(row[3], "0.000");
        EXPECT_EQ(row[5], "\u2013");
      }
  EXPECT_EQ(found, 1u);
}

}  // namespace
}  // namespace kestrow::host_testing
