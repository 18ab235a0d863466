// A host offering the shipped "lisp" tool: the Meuse samples in longitude and
// latitude through the CSV-points tool, the lisp form filled control by
// control, the real worker through "panel_run", then the run folder and its
// tables against R's numbers, the derived layer and its style, every chart
// through "chart_svg", and the reports read back by LibreOffice and pdflatex.
// Each test is a process of its own with fresh XDG folders.
#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include <geodesic.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include "app/host/testing_chart_reader_host.h"
#include "app/host/testing_flow_host.h"
#include "app/host/testing_map_shape_host.h"
#include "app/host/testing_pale_marks.h"
#include "app/host/testing_polar_host.h"
#include "charts/svg_ink_testing.h"
#include "property.h"
#include "app/host/testing_tool_host.h"
#include "lisp/lisp_run_fixture.h"

namespace kestrow::host_testing {

void writeHostTools(const fs::path& tools) { copyProjectTool(tools, "lisp"); }

namespace {

namespace rf = morvex::methods::lisp::lisp_run_fixture;

const std::string kOm = "om" + wording("morvex.toolpanel.missing.41b7a7", {{"naCount", "2"}});

// A standard normal draw (Box–Muller) from two uniforms taken one after the
// other: in one expression C++ leaves the order of the two draws open, and
// another compiler could make other data of the same seed.
template <typename Unit>
double normalDraw(Unit& unit) {
  const double radius = std::sqrt(-2 * std::log(unit()));
  const double turn = 2 * M_PI * unit();
  return radius * std::cos(turn);
}

// The 155 Meuse samples with WGS84 longitude and latitude (two miss om), the
// file R's fixture was computed from.
Reply lonlatOnMap() {
  return pointsOnMap(KESTROW_SOURCE_DIR "/core/Sources/morvexworker/dsi/testdata/meuse_lonlat.csv", "EPSG:4326");
}

// The lisp form on the samples for zinc against dist, elev and om, the local
// extent of R's fixture typed by hand and the grid-search fit chosen among the
// folded settings; answers the state.
Reply lispFilled() {
  Reply s = send({{"op", "tool"}, {"tool", "lisp"}});
  EXPECT_EQ(s["inspector"]["kind"], "tool");
  // The locations come from the layer itself: no control asks for them.
  EXPECT_EQ(withID(nodes(s), "param:lon"), nullptr);
  EXPECT_EQ(withID(nodes(s), "param:lat"), nullptr);
  const Reply* layer = withID(nodes(s), "param:layer");
  s = act(action(layer), indexOf(layer, "meuse_lonlat_points"));
  const Reply* y = withID(nodes(s), "param:y");
  s = act(action(y), indexOf(y, "zinc"));
  tick(paramLabel("lisp", "x"), {"dist", "elev", kOm});
  s = send({{"op", "state"}});
  EXPECT_NE(withID(nodes(s), "param:multiplier"), nullptr);
  char kappa[64];
  std::snprintf(kappa, sizeof kappa, "%.17g", rf::kKappa);
  s = act(action(withID(nodes(s), "param:kappa_km")), std::string(kappa));
  // A local extent given by hand leaves no use for the multiple of the range.
  EXPECT_EQ(withID(nodes(s), "param:multiplier"), nullptr);
  s = act(action(withID(nodes(s), "advanced")));
  EXPECT_EQ(withID(nodes(s), "param:vario_bins"), nullptr);
  const Reply* fit = withID(nodes(s), "param:variogram_fit");
  s = act(action(fit), indexOf(fit, toolText("lisp", "calculator")));
  EXPECT_NE(withID(nodes(s), "param:vario_bins"), nullptr);
  return s;
}

// The report's text with its lines and indents as single spaces.
std::string flattened(const std::string& text) {
  std::string flat;
  for (char ch : text)
    if (!std::isspace(static_cast<unsigned char>(ch)) || (!flat.empty() && flat.back() != ' '))
      flat += std::isspace(static_cast<unsigned char>(ch)) ? ' ' : ch;
  return flat;
}

TEST(KestrowLispToolHostTest, MeuseRunsFromTheFormToItsTablesLayerChartsAndReports) {
  const Reply tools = send({{"op", "tools"}});
  EXPECT_NE(tools.dump().find("\"lisp\""), std::string::npos);
  lonlatOnMap();
  const Reply s = lispFilled();
  // The citations with their DOIs head the form.
  EXPECT_NE(containing(nodes(s), "label", "https://doi.org/10.1016/j.ecolind.2016.02.052"), nullptr);
  const Reply done = runFrom(s);
  EXPECT_NE(withID(nodes(done), "status")->value("style", ""), "red") << nodes(done).dump().substr(0, 600);

  // The values the worker got: the locations as the layer's own coordinates
  // and the ticked variables in the layer's order; three variables give two
  // pairs, so every output is there.
  const nlohmann::json record = checkedRun("lisp", done);
  const nlohmann::json& params = record["params"];
  EXPECT_EQ(params["lon"], ".x");
  EXPECT_EQ(params["lat"], ".y");
  EXPECT_EQ(params["y"], "zinc");
  EXPECT_EQ(params["x"], nlohmann::json({"elev", "dist", "om"}));
  EXPECT_EQ(params["variogram_fit"], "calculator");
  EXPECT_EQ(params["kappa_km"], rf::kKappa);
  for (const char* id : {"pairs", "pairmaps"}) EXPECT_EQ(recordedOutputs(record, id).size(), 1u) << id;

  // The comparison of local and global q is R's (lisp_run_fixture.R, from
  // the same file with the same local extent).
  const fs::path folder = runFolders("lisp").back();
  const auto comparison = csvRows(folder / recordedOutputs(record, "comparison")[0]["path"].get<std::string>());
  ASSERT_EQ(comparison.size(), rf::kGroups.size() + 1);
  const std::vector<std::string>& header = comparison[0];
  ASSERT_EQ(header, (std::vector<std::string>{"group", "variable", "local_mean", "local_min", "local_max",
                                               "sig_percent", "global_q", "global_sig", "chance12", "n12", "gain12",
                                               "gain_chance12", "gain_p12", "rank", "windows"}));
  // R orders the rows by their means; the run ranks none of these, as the
  // paired test over the windows tells none apart, and lists them as given.
  for (std::size_t k = 1; k < comparison.size(); ++k) {
    const auto& row = comparison[k];
    const auto at = std::find(rf::kVariables.begin(), rf::kVariables.end(), row[1]);
    ASSERT_NE(at, rf::kVariables.end()) << row[1];
    const auto i = static_cast<std::size_t>(at - rf::kVariables.begin());
    EXPECT_EQ(row[0], rf::kGroups[i]);
    EXPECT_EQ(row[13], "NA") << row[1];
    for (std::size_t c = 0; c < 6; ++c) {
      const double want = rf::kComparison[i][c];
      EXPECT_NEAR(std::stod(row[c + 2]), want, std::max(1e-12 * std::fabs(want), 4.5e-16)) << header[c + 2] << " " << i;
    }
  }
  const auto fit = csvRows(folder / recordedOutputs(record, "fit")[0]["path"].get<std::string>());
  ASSERT_EQ(fit.size(), 2u);
  EXPECT_EQ(fit[1][0], "153");
  EXPECT_EQ(fit[1][1], "2");

  // The reports of the run: a DOCX that LibreOffice opens and a LaTeX source
  // that pdflatex compiles.
  for (const std::string& text : reportTexts("lisp")) {
    EXPECT_NE(text.find("LISP report"), std::string::npos) << text.substr(0, 400);
    // Windows of 32 to 105 of the 153 samples rest on about two windows' worth
    // of points: dist's higher mean local q is no ranking over om's.
    EXPECT_EQ(text.find("strongest single variable"), std::string::npos) << text.substr(0, 2000);
    EXPECT_NE(flattened(text).find("No single variable stands out: the highest mean local q, 0.575 of dist, and the "
                                   "0.466 of om differ by no more than chance over the 153 windows where both have a "
                                   "local q (paired t test, p = "),
              std::string::npos)
        << flattened(text);
    EXPECT_NE(text.find("A measure of spatial stratified"), std::string::npos);
  }

  // The local values on a layer of their own, drawn in classes of the local q
  // of the first variable: a share from 0 to 1, so the manifest's diverging
  // RdYlBu gives way to a sequential palette.
  expectStyled(record, "local", "morvex.styleeditor.graduated.bf2e18", "q_elev", "YlGnBu");
  // The local maps name their variables.
  const Reply qmaps = send({{"op", "chart_svg"},
                            {"path", (folder / recordedOutputs(record, "qmaps")[0]["path"].get<std::string>()).string()}});
  EXPECT_NE(qmaps.value("svg", "").find("Local q: dist"), std::string::npos);
  // The palest class of the p-value maps, "\u22650.05" in the palest green,
  // shows on the white page: its points and its key swatch have an outline.
  const PaleCircles pale = paleCircles(qmaps.value("svg", ""));
  EXPECT_GT(pale.pale, 0);
  EXPECT_EQ(pale.unoutlined, 0) << pale.pale;
}

// Every bound the worker checks is one of the form's: a value outside it is
// stopped by the form's checks with their own wording, before any run.
TEST(KestrowLispToolHostTest, ValuesTheWorkerRefusesAreCaughtByTheFormFirst) {
  lonlatOnMap();
  lispFilled();
  const std::string below = "toolkitcore.validation.is_below_the_minimum.8eafa8";
  const std::string above = "toolkitcore.validation.is_above_the_maximum.465060";
  expectTypedRefused("lisp", "kappa_km", "0", below, {{"x", "0"}, {"lo", "0.001"}});
  expectTypedRefused("lisp", "vario_bins", "5", below, {{"x", "5"}, {"lo", "6"}});
  expectTypedRefused("lisp", "vario_cutoff", "6", above, {{"x", "6"}, {"hi", "5"}});
  expectTypedRefused("lisp", "discnum", "4.5", "toolkitcore.validation.expected_a_whole_number.9c895b");
  expectTypedRefused("lisp", "n_pairs", "7", above, {{"x", "7"}, {"hi", "6"}});
  expectTypedRefused("lisp", "n_strata", "1", below, {{"x", "1"}, {"lo", "2"}});
  // No explanatory variable ticked: the form asks for one.
  tick(paramLabel("lisp", "x"), {"dist", "elev", kOm}, false);
  expectRefused(pressRun(send({{"op", "state"}})),
                wording("toolkitcore.validation.is_required.05fc07", {{"label", paramLabel("lisp", "x")}}));
  EXPECT_TRUE(runFolders("lisp").empty());
  // The response among the explanatory variables: refused in the form, with
  // no run folder made.
  tick(paramLabel("lisp", "x"), {"dist", "zinc"});
  expectRefused(pressRun(send({{"op", "state"}})),
                wording("toolkitcore.validation.is_chosen_as_both_and.7d2c44",
                        {{"f", "zinc"}, {"a", paramLabel("lisp", "y")}, {"b", paramLabel("lisp", "x")}}));
  EXPECT_TRUE(runFolders("lisp").empty());
}

// The window radius is read in kilometres, written beside its box as every
// other length of the forms writes its unit ("m", "°"): by its symbol, in
// Chinese as in English.
TEST(KestrowLispToolHostTest, TheWindowRadiusShowsItsUnitByItsSymbolInEitherLanguage) {
  lonlatOnMap();
  lispFilled();
  expectUnitBeside("kappa_km", "km", "km");
}

// A response with one value at every point leaves every window nothing to
// explain: the run is refused before any work, in both interface languages,
// with the reason every other tool gives.
TEST(KestrowLispToolHostTest, AResponseWithOneValueEverywhereIsRefused) {
  const std::vector<std::string> rows =
      lines(readText(KESTROW_SOURCE_DIR "/core/Sources/morvexworker/dsi/testdata/meuse_lonlat.csv"));
  std::string csv = rows[0] + ",\"flat\"\n";
  for (std::size_t i = 1; i < rows.size(); ++i) csv += rows[i] + ",7.5\n";
  const fs::path file = testFolder("data") / "meuse_flat.csv";
  writeFile(file, csv);
  pointsOnMap(file, "EPSG:4326");
  const struct {
    const char* lang;
    std::string message;
  } cases[] = {
      {"en",
       "The response \u2018flat\u2019 has the same value, 7.5, at every sample the analysis would use: no window has anything "
       "for the explanatory variables to explain, and every local q would be 0 with p 1. Choose a response that "
       "varies between the samples."},
      {"zh-Hans",
       "响应变量“flat”在分析要使用的每个样本上取值都相同（7.5）：任何窗口都没有可供解释变量解释的变化，每个局部 q "
       "都会是 0、p 都会是 1。请选择在样本之间有变化的响应变量。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lang);
    send({{"op", "set_language"}, {"lang", "en"}});
    toolFormOn("lisp", "meuse_flat_points", "flat");
    tick(paramLabel("lisp", "x"), {"dist", "elev"});
    send({{"op", "set_language"}, {"lang", c.lang}});
    expectRefused(runShownTool(), c.message);
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// 300 points of pure noise over about 7 by 11 km, with a local extent of
// 3 km set by hand, so that the windows hold enough points for the
// regression tree to split them. The tree draws omega0's zones to explain y,
// so y passes a test on them at nearly every location: the report says that
// those p values are optimistic and weighs omega0 only against the chance
// level of the global tree's zones, never calling it significant.
TEST(KestrowLispToolHostTest, Omega0OfPureNoiseIsNotCalledSignificantOnItsFittedZones) {
  std::string csv = "lon,lat,noise_y,noise_a,noise_b\n";
  for (int i = 0; i < 300; ++i) {
    const double t = i;
    const auto u = [&](double a) { return std::fmod(std::fabs(std::sin(a * (t + 1)) * 43758.5453), 1.0); };
    char row[200];
    std::snprintf(row, sizeof row, "%.9f,%.9f,%.17g,%.17g,%.17g\n", 5.70 + 0.1 * std::fmod(t * 0.6180339887498949, 1.0),
                  50.90 + 0.1 * std::fmod(t * 0.7548776662466927, 1.0), u(12.9898), u(78.233), u(37.719));
    csv += row;
  }
  const fs::path file = testFolder("data") / "noise_lisp.csv";
  writeFile(file, csv);
  pointsOnMap(file, "EPSG:4326");
  toolFormOn("lisp", "noise_lisp_points", "noise_y");
  tick(paramLabel("lisp", "x"), {"noise_a", "noise_b"});
  Reply s = send({{"op", "state"}});
  act(action(withID(nodes(s), "param:kappa_km")), 3.0);
  const Reply done = runShownTool();
  ASSERT_NE(withID(nodes(done), "status")->value("style", ""), "red") << nodes(done).dump().substr(0, 600);
  for (const std::string& text : reportTexts("lisp")) {
    // The sentence as read.
    const std::string flat = flattened(text);
    const std::size_t all = flat.find("All variables together");
    ASSERT_NE(all, std::string::npos) << text;
    const std::string sentence = flat.substr(all, flat.find("q is a share", all) - all);
    EXPECT_TRUE(sentence.find("Their p values are optimistic") != std::string::npos ||
                sentence.find("this shows no effect by itself") != std::string::npos)
        << sentence;
    EXPECT_EQ(sentence.find("significant at"), std::string::npos) << sentence;
  }
  const std::string log = readText(runFolders("lisp").back() / "log.txt");
  EXPECT_NE(log.find("omega0 is tested on the zones that a regression tree grows from y itself"), std::string::npos)
      << log;
}

// The points of the CSV (x, y in UTM zone 33N) on the map as `stem`, and the
// lisp form on them for v against x1, x2 and x3.
void lispFormOn(const std::string& csv, const std::string& stem) {
  const fs::path file = testFolder("data") / (stem + ".csv");
  writeFile(file, csv);
  pointsOnMap(file, "EPSG:32633");
  toolFormOn("lisp", stem + "_points", "v");
  tick(paramLabel("lisp", "x"), {"x1", "x2", "x3"});
}

// The shown form run with the local extent typed as `kappa` (km) among its
// folded settings; answers the finished state.
Reply runWithKappa(const std::string& kappa) {
  Reply s = send({{"op", "state"}});
  if (const Reply* fold = withID(nodes(s), "advanced"); fold && fold->value("text", "").rfind("\u25BE", 0) != 0)
    s = act(action(fold));
  act(action(withID(nodes(s), "param:kappa_km")), kappa);
  return runShownTool();
}

// 400 points where y follows x1 by steps and x2 and x3 are noise. A pair's
// cells explain at least what x1 explains, and on their own they lie beyond
// the chance level of their cells, so x1 beside noise was "the strongest
// pair". What the cells add to x1 on the pair's rows, tested as any
// interaction's gain and counted for the pairs, is within chance: no pair is
// named, and the sentence gives the counts.
TEST(KestrowLispToolHostTest, AVariableBesideNoiseIsNoStrongestPair) {
  std::string csv = "x,y,v,x1,x2,x3\n";
  std::mt19937_64 draw(164);
  const auto unit = [&] { return (static_cast<double>(draw() >> 11) + 0.5) * 0x1p-53; };
  for (int i = 0; i < 400; ++i) {
    const double x = 20000 * unit(), y = 20000 * unit(), x1 = unit(), x2 = unit(), x3 = unit();
    const double v = std::floor(5 * x1) + normalDraw(unit);
    char row[240];
    std::snprintf(row, sizeof row, "%.17g,%.17g,%.17g,%.17g,%.17g,%.17g\n", x, y, v, x1, x2, x3);
    csv += row;
  }
  lispFormOn(csv, "lisp_planted400");
  // The local extent is the one the semivariogram fit gives (the windows
  // below are the fitted ones).
  const Reply done = runShownTool();
  ASSERT_NE(withID(nodes(done), "status")->value("style", ""), "red") << nodes(done).dump().substr(0, 600);
  const nlohmann::json record = checkedRun("lisp", done);
  const fs::path folder = runFolders("lisp").back();
  const auto comparison = csvRows(folder / recordedOutputs(record, "comparison")[0]["path"].get<std::string>());
  ASSERT_GE(comparison.size(), 2u);
  const std::vector<std::string>& header = comparison[0];
  const auto column = [&](const std::string& name) {
    const auto at = std::find(header.begin(), header.end(), name);
    EXPECT_NE(at, header.end()) << name;
    return static_cast<std::size_t>(at - header.begin());
  };
  // Both pairs pair x1 with noise, and each pair's global q passes its own
  // test: the old rule named one of them.
  std::size_t pairs = 0;
  for (std::size_t i = 1; i < comparison.size(); ++i) {
    const auto& row = comparison[i];
    if (row[column("group")] != "pair") continue;
    ++pairs;
    EXPECT_EQ(row[column("variable")].rfind("x1 \u2229 ", 0), 0u) << row[column("variable")];
    EXPECT_LT(std::stod(row[column("global_sig")]), 0.05) << row[column("variable")];
    EXPECT_GT(std::stod(row[column("gain_p12")]), 0.05 / 2) << row[column("variable")];
    EXPECT_EQ(std::stod(row[column("n12")]), 400);
  }
  EXPECT_EQ(pairs, 2u);
  for (const std::string& text : reportTexts("lisp")) {
    const std::string flat = flattened(text);
    EXPECT_EQ(flat.find("The strongest pair"), std::string::npos) << flat;
    EXPECT_NE(flat.find("No pair stands out: the highest mean local q of a pair is"), std::string::npos) << flat;
    EXPECT_NE(flat.find("its tests counted for the 2 pairs (pairs that add beyond chance: 0 of 2)"),
              std::string::npos)
        << flat;
    // Only x1's pairs are compared: the sentence says so, not of every pair.
    EXPECT_NE(flat.find("These are the 2 pairs with x1, the only pairs compared: pairs without x1 are not tested."),
              std::string::npos)
        << flat;
    // y is spatially random, so the fitted windows each hold most of the 400
    // points, 1.1 windows' worth together: local q there is nearly global q,
    // and nothing local compares x1 with the noise over them, which the
    // report says with what the windows hold (the run's log: "windows of 233
    // to 400 points").
    EXPECT_EQ(flat.find("strongest single variable"), std::string::npos) << flat;
    EXPECT_NE(flat.find("No single variable stands out on its windows: each window holds from 233 to 400 of the 400 "
                        "points, "),
              std::string::npos)
        << flat;
    EXPECT_NE(flat.find("they rest on 1.1 windows’ worth of points, fewer than two, and give nothing local to compare"),
              std::string::npos)
        << flat;
  }
}

// 600 points in three parts: in the north x1 takes one value, in the west x3
// does, and only in the rest does v follow x1 and x2 (in the west and north it
// is noise). x1 ∩ x3 has a local q in the rest alone, x1 ∩ x2 in the west
// too, where its q is what chance gives its cells: over the windows both have,
// x1 ∩ x2 is far above x1 ∩ x3, but x1 ∩ x3's mean over its own windows is
// the higher. The two means rest on different windows and rank nothing.
TEST(KestrowLispToolHostTest, PairsWhoseMeansRestOnOtherWindowsAreRankedOnlyWhereBothHaveAValue) {
  std::string csv = "x,y,v,x1,x2,x3\n";
  std::mt19937_64 draw(1643);
  const auto unit = [&] { return (static_cast<double>(draw() >> 11) + 0.5) * 0x1p-53; };
  for (int i = 0; i < 600; ++i) {
    const double x = 20000 * unit(), y = 20000 * unit();
    const bool north = y > 16000, west = !north && x < 8000;
    const double x1 = north ? 0.5 : unit(), x2 = unit(), x3 = west ? 0 : unit();
    const double noise = normalDraw(unit);
    const double v = north || west ? noise : 4 * std::floor(4 * x1) + 3 * (x2 > 0.5) + noise;
    char row[240];
    std::snprintf(row, sizeof row, "%.17g,%.17g,%.17g,%.17g,%.17g,%.17g\n", x, y, v, x1, x2, x3);
    csv += row;
  }
  lispFormOn(csv, "lisp_three_parts600");
  const Reply done = runWithKappa("3");
  ASSERT_NE(withID(nodes(done), "status")->value("style", ""), "red") << nodes(done).dump().substr(0, 600);
  const std::string log = readText(runFolders("lisp").back() / "log.txt");
  // The windows where each pair has a local q: all but those its log line counts NA.
  const auto windowsOf = [&](const std::string& pair) {
    std::smatch m;
    const std::regex line("‘" + pair + "’: local q could not be computed in (\\d+) of (\\d+) windows");
    EXPECT_TRUE(std::regex_search(log, m, line)) << pair << "\n" << log;
    return m.size() == 3 ? std::to_string(std::stoi(m[2]) - std::stoi(m[1])) : std::string("?");
  };
  const std::string with3 = windowsOf("x1 \u2229 x3"), with2 = windowsOf("x1 \u2229 x2");
  ASSERT_NE(with3, with2);
  for (const std::string& text : reportTexts("lisp")) {
    const std::string flat = flattened(text);
    // x1 is the strongest single variable on the windows it shares with each
    // other variable too, and the sentence says on how many it rests.
    const std::size_t lead = flat.find("The strongest single variable is x1;");
    ASSERT_NE(lead, std::string::npos) << flat;
    EXPECT_NE(flat.substr(lead, flat.find(" \u2022 ", lead) - lead).find(" windows where both x1 and "), std::string::npos)
        << flat.substr(lead, 400);
    // x1 ∩ x3 is not the highest pair by a mean over windows x1 ∩ x2 has too.
    EXPECT_EQ(flat.find("The strongest pair"), std::string::npos) << flat;
    EXPECT_EQ(flat.find("the highest mean local q of a pair is"), std::string::npos) << flat;
    const std::size_t at = flat.find("No pair stands out: the highest mean local q of a pair, ");
    ASSERT_NE(at, std::string::npos) << flat;
    const std::string sentence = flat.substr(at, flat.find("cannot be ranked.", at) - at);
    EXPECT_NE(sentence.find("for x1 \u2229 x3 (significant at"), std::string::npos) << sentence;
    EXPECT_NE(sentence.find("rests on " + with3 + " windows and the "), std::string::npos) << sentence;
    EXPECT_NE(sentence.find(" of x1 \u2229 x2 on " + with2 + "; over the " + with3 + " windows where both have a local q"),
              std::string::npos)
        << sentence;
  }
}

// 500 points where v follows x1 everywhere, x2 takes one value in the west
// and is noise elsewhere, and x3 is noise. x2 has no local q in the western
// windows, so its mean over all windows was missing, and missing means sorted
// first made the weakest variable the top one whose pairs are compared. The
// top variable is the one with the highest mean over the windows where it has
// a local q; one with none goes last, as R's
//   order(colMeans(q, na.rm = TRUE), decreasing = TRUE)
// puts NA last.
TEST(KestrowLispToolHostTest, AVariableWithUndefinedWindowsIsNotTheTopVariableOfThePairs) {
  std::string csv = "x,y,v,x1,x2,x3\n";
  std::mt19937_64 draw(16401);
  const auto unit = [&] { return (static_cast<double>(draw() >> 11) + 0.5) * 0x1p-53; };
  for (int i = 0; i < 500; ++i) {
    const double x = 20000 * unit(), y = 20000 * unit();
    const double x1 = unit(), x2 = x < 8000 ? 0.5 : unit(), x3 = unit();
    const double v = 3 * std::floor(4 * x1) + normalDraw(unit);
    char row[240];
    std::snprintf(row, sizeof row, "%.17g,%.17g,%.17g,%.17g,%.17g,%.17g\n", x, y, v, x1, x2, x3);
    csv += row;
  }
  lispFormOn(csv, "lisp_x2_west500");
  const Reply done = runWithKappa("4");
  ASSERT_NE(withID(nodes(done), "status")->value("style", ""), "red") << nodes(done).dump().substr(0, 600);
  for (const std::string& text : reportTexts("lisp")) {
    const std::string flat = flattened(text);
    EXPECT_NE(flat.find("These are the 2 pairs with x1, the only pairs compared: pairs without x1 are not tested."),
              std::string::npos)
        << flat;
    EXPECT_EQ(flat.find("pairs with x2"), std::string::npos) << flat;
  }
  const std::string log = readText(runFolders("lisp").back() / "log.txt");
  EXPECT_NE(log.find("‘x2’: local q could not be computed in "), std::string::npos) << log;
  const nlohmann::json record = checkedRun("lisp", done);
  const auto comparison =
      csvRows(runFolders("lisp").back() / recordedOutputs(record, "comparison")[0]["path"].get<std::string>());
  std::vector<std::string> pairs;
  for (const auto& row : comparison)
    if (!row.empty() && row[0] == "pair") pairs.push_back(row[1]);
  std::sort(pairs.begin(), pairs.end());
  EXPECT_EQ(pairs, (std::vector<std::string>{"x1 \u2229 x2", "x1 \u2229 x3"})) << ::testing::PrintToString(pairs);
}

// The variables of comparison.csv in its order and their mean local q, of
// the shown form run with the local extent `kappa` (km).
struct VariableMeans {
  bool ran = false;
  std::vector<std::string> variables;
  std::map<std::string, double> means;
};
VariableMeans variableMeansOfRun(const std::string& kappa) {
  VariableMeans out;
  const Reply done = runWithKappa(kappa);
  EXPECT_NE(withID(nodes(done), "status")->value("style", ""), "red") << nodes(done).dump().substr(0, 600);
  const nlohmann::json record = checkedRun("lisp", done);
  const auto comparison =
      csvRows(runFolders("lisp").back() / recordedOutputs(record, "comparison")[0]["path"].get<std::string>());
  for (const auto& row : comparison)
    if (row.size() > 2 && row[0] == "variable") {
      out.variables.push_back(row[1]);
      out.means[row[1]] = std::stod(row[2]);
    }
  out.ran = !out.variables.empty();
  return out;
}

// 500 points: in the west x1 takes one value and v follows x2; in the east v
// follows x1 and x2 is noise. x2's mean over all its windows is above x1's
// over the eastern windows x1 has, but over those windows x1 is far above x2:
// the two means rank nothing, as the text says, and the table and
// comparison.csv keep the variables in the order given, not x2 first.
TEST(KestrowLispToolHostTest, VariablesThatCannotBeRankedOnTheirSharedWindowsKeepTheirOrderInTheTable) {
  std::string csv = "x,y,v,x1,x2,x3\n";
  std::mt19937_64 draw(16405);
  const auto unit = [&] { return (static_cast<double>(draw() >> 11) + 0.5) * 0x1p-53; };
  for (int i = 0; i < 500; ++i) {
    const double x = 20000 * unit(), y = 20000 * unit();
    const bool west = x < 12000;
    const double x1 = west ? 0.5 : unit(), x2 = unit(), x3 = unit();
    const double noise = normalDraw(unit);
    const double v = west ? 4 * std::floor(4 * x2) + noise : 1.5 * std::floor(4 * x1) + noise;
    char row[240];
    std::snprintf(row, sizeof row, "%.17g,%.17g,%.17g,%.17g,%.17g,%.17g\n", x, y, v, x1, x2, x3);
    csv += row;
  }
  lispFormOn(csv, "lisp_east_west500");
  const VariableMeans run = variableMeansOfRun("3");
  ASSERT_TRUE(run.ran);
  const std::vector<std::string>& variables = run.variables;
  std::map<std::string, double> means = run.means;
  ASSERT_EQ(variables.size(), 3u);
  // The shape the rule is about: x2's own mean is the higher.
  ASSERT_GT(means["x2"], means["x1"]);
  EXPECT_LT(std::find(variables.begin(), variables.end(), "x1"), std::find(variables.begin(), variables.end(), "x2"))
      << ::testing::PrintToString(variables);
  for (const std::string& text : reportTexts("lisp")) {
    const std::string flat = flattened(text);
    EXPECT_LT(flat.find("variable x1 "), flat.find("variable x2 ")) << flat.substr(0, 2500);
    EXPECT_NE(flat.find("cannot be ranked"), std::string::npos) << flat;
  }
}

// 500 points where v follows x1 in the east half only, and x2 is x1 with
// three eastern rows moved towards v: x2's mean local q is a little above
// x1's, by what those three rows give the windows that hold them. The text
// said the two differ by no more than chance while Table 1 put x2 first;
// the test that leaves them unranked now leaves them in the order given, in
// the table too. (comparison.csv keeps R's order of the means.)
TEST(KestrowLispToolHostTest, VariablesThePairedTestCannotTellApartKeepTheirOrderInTheTable) {
  std::string csv = "x,y,v,x1,x2,x3\n";
  std::mt19937_64 draw(164007);
  const auto unit = [&] { return (static_cast<double>(draw() >> 11) + 0.5) * 0x1p-53; };
  int moved = 0;
  for (int i = 0; i < 500; ++i) {
    const double x = 20000 * unit(), y = 20000 * unit(), x1 = unit(), x3 = unit();
    const bool east = x >= 10000;
    const double noise = normalDraw(unit);
    const double v = (east ? 3 * x1 : 0.0) + noise;
    const bool move = east && moved < 3 && std::fabs(v / 3 - x1) > 0.3;
    moved += move ? 1 : 0;
    const double x2 = move ? std::clamp(v / 3, 0.0, 1.0) : x1;
    char row[240];
    std::snprintf(row, sizeof row, "%.17g,%.17g,%.17g,%.17g,%.17g,%.17g\n", x, y, v, x1, x2, x3);
    csv += row;
  }
  lispFormOn(csv, "lisp_east_copy500");
  const VariableMeans run = variableMeansOfRun("5");
  ASSERT_TRUE(run.ran);
  const std::vector<std::string>& variables = run.variables;
  std::map<std::string, double> means = run.means;
  ASSERT_EQ(variables.size(), 3u);
  for (const std::string& text : reportTexts("lisp")) {
    const std::string flat = flattened(text);
    EXPECT_LT(flat.find("variable x1 "), flat.find("variable x2 ")) << flat.substr(0, 2500);
    EXPECT_NE(flat.find("No single variable stands out: the highest mean local q, "), std::string::npos) << flat;
    EXPECT_NE(flat.find("differ by no more than chance"), std::string::npos) << flat;
  }
  // The shape the rule is about: x2's own mean is the higher, beyond rounding.
  EXPECT_GT(means["x2"], means["x1"] + 1e-4);
}

// The Columbus neighbourhoods have no coordinate system. The form's map
// units offered "Degrees (longitude and latitude)" first all the same: the
// automatic choice takes its unit from the layer's system, and for a layer
// without one there is none to take, so it says where the unit comes from and
// claims no unit, in both languages.
TEST(KestrowLispToolHostTest, TheMapUnitsOfALayerWithoutACoordinateSystemClaimNoUnit) {
  const fs::path columbus = fs::path(KESTROW_SOURCE_DIR) / "bridge/data/testdata/columbus.gpkg";
  send({{"op", "add_data"}, {"paths", {columbus.string()}}});
  const Reply added = send({{"op", "add_done"}});
  std::string name;
  for (const Reply& layer : added["layers"])
    if (layer.value("selected", false)) name = layer.value("name", "");
  ASSERT_FALSE(name.empty()) << added["layers"].dump();
  for (const auto& [lang, automatic] : std::vector<std::pair<std::string, std::string>>{{"en", "From the layer"},
                                                                                         {"zh", "\u53d6\u81ea\u56fe\u5c42"}}) {
    SCOPED_TRACE(lang);
    send({{"op", "set_language"}, {"lang", lang}});
    toolFormOn("lisp", name, "CRIME");
    Reply s = send({{"op", "state"}});
    if (const Reply* fold = withID(nodes(s), "advanced"); fold && fold->value("text", "").rfind("\u25BE", 0) != 0)
      s = act(action(fold));
    const Reply* units = withID(nodes(s), "param:map_units");
    ASSERT_NE(units, nullptr) << nodes(s).dump().substr(0, 2000);
    const std::vector<std::string> items = units->value("items", std::vector<std::string>());
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(std::find(items.begin(), items.end(), "Degrees (longitude and latitude)"), items.end())
        << ::testing::PrintToString(items);
    EXPECT_EQ(items.front(), automatic) << ::testing::PrintToString(items);
    EXPECT_EQ(units->value("selected", -1), 0) << units->dump();
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

}  // namespace
}  // namespace kestrow::host_testing

namespace kestrow::host_testing {
namespace {

// The texts of every legend group of an SVG whose first text is the title.
std::vector<std::vector<std::string>> legendsTitled(const std::string& svg, const std::string& title) {
  std::vector<std::vector<std::string>> out;
  static const std::regex group("<g id=\"legend[^\"]*\">([\\s\\S]*?)</g>"), text("<text[^>]*>([^<]*)</text>");
  for (auto g = std::sregex_iterator(svg.begin(), svg.end(), group); g != std::sregex_iterator(); ++g) {
    const std::string body = (*g)[1];
    std::vector<std::string> texts;
    for (auto t = std::sregex_iterator(body.begin(), body.end(), text); t != std::sregex_iterator(); ++t) texts.push_back((*t)[1]);
    if (!texts.empty() && texts.front() == title) out.push_back(texts);
  }
  return out;
}

// The p value maps of one run list the same classes wherever they stand: on
// the counties of North Carolina some variable's p value fills only two of
// its three classes, and its key listed just those two beside a key of all
// three in the same figure.
TEST(KestrowLispToolHostTest, EveryPValueKeyOfARunListsTheSameClasses) {
  send({{"op", "add_data"}, {"paths", {KESTROW_SOURCE_DIR "/bridge/data/testdata/nc.gpkg"}}});
  ASSERT_EQ(layerNames(send({{"op", "add_done"}})), (std::vector<std::string>{"nc"}));
  toolFormOn("lisp", "nc", "SID74");
  tick(paramLabel("lisp", "x"), {"BIR74", "NWBIR74"});
  const Reply done = runShownTool();
  ASSERT_NE(withID(nodes(done), "status")->value("style", ""), "red") << nodes(done).dump().substr(0, 600);
  const std::vector<std::string> figures = mapFigures();
  ASSERT_EQ(figures.size(), 3u);
  const std::vector<std::string> classes = {"p value", "&lt;0.01", "&lt;0.05", "\u22650.05"};
  for (std::size_t f = 0; f < figures.size(); ++f) {
    const auto keys = legendsTitled(figures[f], "p value");
    ASSERT_EQ(keys.size(), 1u) << f;
    // A map whose windows could not all be computed adds its own NA class last.
    std::vector<std::string> key = keys[0];
    if (!key.empty() && key.back() == "NA") key.pop_back();
    // A class no window of the figure falls in is listed with a note saying so.
    for (std::string& entry : key) {
      if (entry.ends_with(" (none here)")) entry.resize(entry.size() - std::string_view(" (none here)").size());
    }
    EXPECT_EQ(key, classes) << f;
  }
}

// A mark of a local map answers with what it stands for: its place and the
// value its colour classes, named as the map's legend is.
TEST(KestrowLispToolHostTest, AMarkOfALocalMapGivesItsValue) {
  lonlatOnMap();
  runFrom(lispFilled());
  const std::vector<std::string> figures = mapFigures();
  ASSERT_EQ(figures.size(), 3u);
  // A tip writes its minus signs, of the number and of its exponent, as "−".
  const std::regex number("(\u2212)?[0-9]+(\\.[0-9]+)?(e(\u2212|\\+)?[0-9]+)?");
  std::map<std::string, int> named;
  for (std::size_t f = 0; f < figures.size(); ++f) {
    SCOPED_TRACE(f);
    const Reply page = send({{"op", "page"}, {"page", 3}});
    const std::vector<std::string> items = withID(page["chart"]["bar"], "chart-list")->value("items", std::vector<std::string>());
    std::size_t at = 0, seen = 0;
    for (; at < items.size(); ++at) {
      if (items[at].find("Maps of") != std::string::npos && seen++ == f) break;
    }
    act(action(withID(page["chart"]["bar"], "chart-list")), static_cast<std::int64_t>(at));
    static const std::regex circle("<circle cx=\"([0-9.]+)\" cy=\"([0-9.]+)\" r=\"[0-9.]+\" fill");
    int k = 0;
    for (auto c = std::sregex_iterator(figures[f].begin(), figures[f].end(), circle); c != std::sregex_iterator(); ++c) {
      if (k++ % 40) continue;
      const double x = std::stod((*c)[1]), y = std::stod((*c)[2]);
      const std::string tip = send({{"op", "chart_hover"}, {"at", {x, y}}})["tip"];
      if (tip.empty()) continue;  // a swatch of the key
      const std::vector<std::string> lines = [&] {
        std::vector<std::string> out;
        for (std::size_t from = 0;;) {
          const std::size_t to = tip.find('\n', from);
          out.push_back(tip.substr(from, to - from));
          if (to == std::string::npos) return out;
          from = to + 1;
        }
      }();
      ASSERT_EQ(lines.size(), 3u) << tip;
      EXPECT_EQ(lines[0].rfind("Longitude: ", 0), 0u) << tip;
      EXPECT_EQ(lines[1].rfind("Latitude: ", 0), 0u) << tip;
      const std::size_t colon = lines[2].find(": ");
      ASSERT_NE(colon, std::string::npos) << tip;
      const std::string name = lines[2].substr(0, colon);
      EXPECT_TRUE(name == "q" || name == "\u03c9" || name == "p value") << tip;
      EXPECT_TRUE(std::regex_match(lines[2].substr(colon + 2), number)) << tip;
      ++named[name];
    }
  }
  // Marks of value maps and of p value maps were both met.
  EXPECT_GT(named["p value"], 0);
  EXPECT_GT(named["q"] + named["\u03c9"], 0);
}

// 60 points of noise over 20 by 20 km: the variogram fit stops at its
// iteration limit, and a refit with the nugget at 0 settles on a range the
// data never chose. The run said "No convergence" as a plain note and took
// kappa from that range without a word; every fit that did not converge says
// that its range is no fitted scale.
TEST(KestrowLispToolHostTest, AFitThatDidNotConvergeSaysItsRangeIsNoFittedScale) {
  std::string csv = "x,y,v,x1,x2,x3\n";
  std::mt19937_64 draw(12);
  const auto unit = [&] { return (static_cast<double>(draw() >> 11) + 0.5) * 0x1p-53; };
  for (int i = 0; i < 60; ++i) {
    const double x = 20000 * unit(), y = 20000 * unit();
    const double v = normalDraw(unit);
    char row[240];
    std::snprintf(row, sizeof row, "%.17g,%.17g,%.17g,%.17g,%.17g,%.17g\n", x, y, v, unit(), unit(), unit());
    csv += row;
  }
  lispFormOn(csv, "lisp_noise60");
  const Reply done = runShownTool();
  ASSERT_NE(withID(nodes(done), "status")->value("style", ""), "red") << nodes(done).dump().substr(0, 600);
  const std::string log = readText(runFolders("lisp").back() / "log.txt");
  ASSERT_NE(log.find("did not converge within 200 iterations"), std::string::npos) << log;
  EXPECT_NE(log.find("is no fitted scale; the local extent kappa"), std::string::npos) << log;
  // The log and the report say what the fit met in our words, with no
  // library's name or words: the table of each warning the fit can come back
  // with, in both languages (the log said "automap / gstat: No convergence
  // after 200 iterations: try different initial values?", and the report's
  // warnings carried it).
  const char* libraryWords[] = {"automap", "gstat", "No convergence after", "try different initial values",
                                "singular model in variogram fit", "infinite weight during fit", "可尝试其他初值",
                                "变异函数拟合中出现奇异模型", "拟合中出现无穷大的权重"};
  std::vector<std::string> said = reportTexts("lisp");
  said.push_back(log);
  for (const std::string& text : said)
    for (const char* words : libraryWords) EXPECT_EQ(flattened(text).find(words), std::string::npos) << words << "\n" << text;

  // κ typed by hand within the bins' axis is the user's scale, not the
  // fit's: the chart draws it, and its caption calls only a no fitted scale
  // (it said "κ = 5 km are no fitted scale and are not drawn").
  toolFormOn("lisp", "lisp_noise60_points", "v");
  tick(paramLabel("lisp", "x"), {"x1", "x2", "x3"});
  const Reply byHand = runWithKappa("5");
  ASSERT_NE(withID(nodes(byHand), "status")->value("style", ""), "red") << nodes(byHand).dump().substr(0, 600);
  const nlohmann::json record = checkedRun("lisp", byHand);
  const nlohmann::json chart = readJSON(runFolders("lisp").back() /
                                        recordedOutputs(record, "variogram_plot")[0]["path"].get<std::string>());
  const std::string caption = chart["caption"]["en"];
  EXPECT_EQ(caption.find("are no fitted scale"), std::string::npos) << caption;
  EXPECT_NE(caption.find("is no fitted scale and is not drawn; κ = 5 km, set by hand, is."), std::string::npos)
      << caption;
  bool drawn = false;
  for (const auto& note : chart["annotations"])
    drawn = drawn || (note.value("type", "") == "vline" && note.value("value", 0.0) == 5.0);
  EXPECT_TRUE(drawn) << chart["annotations"].dump();

  // With κ by hand the fit that did not converge is one warning, with no
  // advice on initial values the user never set (it also said gstat's
  // "try different initial values?", with ASCII marks in Chinese).
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    const Reply again = runWithKappa("5");
    ASSERT_NE(withID(nodes(again), "status")->value("style", ""), "red");
    const std::string said = readText(runFolders("lisp").back() / "log.txt");
    const bool en = language == "en";
    const std::string warning = en ? "The local extent kappa = 5 km is set by hand; the variogram fit did not converge "
                                     "within 200 iterations, so its range is no fitted scale, and it is not used."
                                   : "变异函数拟合迭代 200 次仍未收敛，其变程并非拟合所得的尺度，未被使用。";
    EXPECT_NE(said.find(warning), std::string::npos) << said;
    for (const char* advice : {"initial values", "初值", "automap / gstat", "No convergence", "仍未收敛："}) {
      EXPECT_EQ(said.find(advice), std::string::npos) << advice << "\n" << said;
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  // The report's step says the fit did not succeed (it said the
  // semivariogram "is fitted and shown").
  for (const std::string& text : reportTexts("lisp")) {
    const std::string flat = flattened(text);
    EXPECT_NE(flat.find(wording("report.reportbuilder.local_extent_set_by_hand_fit_failed.eb0716", {{"kappa", "5"}})),
              std::string::npos)
        << flat;
    EXPECT_EQ(flat.find("is fitted and shown"), std::string::npos) << flat;
  }
}

// 600 points over 50 km where x2 is constant in the west, so that x2 and
// its pairs have no local q in the western windows.
std::string westConstantCsv() {
  std::string csv = "x,y,v,x1,x2,x3\n";
  std::mt19937_64 draw(1647);
  const auto unit = [&] { return (static_cast<double>(draw() >> 11) + 0.5) * 0x1p-53; };
  for (int i = 0; i < 600; ++i) {
    const double x = 400000 + 50000 * unit(), y = 5000000 + 50000 * unit(), x1 = unit(), x3 = unit();
    const bool east = x >= 420000;
    const double x2 = east ? unit() : 0.5;
    const double gauss = 0.7 * normalDraw(unit);
    const double v = 3 * x1 + (east ? ((x1 > 0.5) != (x2 > 0.5) ? 1.5 : -1.5) : 0.0) + gauss;
    char row[240];
    std::snprintf(row, sizeof row, "%.1f,%.1f,%.6f,%.6f,%.6f,%.6f\n", x, y, v, x1, x2, x3);
    csv += row;
  }
  return csv;
}

// 600 points over 50 km: x2 takes one value in the west 40 %, and in the east
// v follows x1 and its XOR with x2. Windows on the edge hold one or a few
// other values of x2: x2 has no q there, yet its cells with x1 still made
// strata, so x2 ∩ x1 had a q in windows where x2 has none. Every pair is NA
// wherever a member is, in the layer and in the log's count.
TEST(KestrowLispToolHostTest, APairIsNAInEveryWindowWhereAMemberHasNoLocalQ) {
  const std::string csv = westConstantCsv();
  lispFormOn(csv, "lisp_x2_west600");
  const Reply done = runWithKappa("10");
  ASSERT_NE(withID(nodes(done), "status")->value("style", ""), "red") << nodes(done).dump().substr(0, 600);
  const nlohmann::json record = checkedRun("lisp", done);
  const fs::path folder = runFolders("lisp").back();
  const fs::path local = folder / recordedOutputs(record, "local")[0]["path"].get<std::string>();
  const auto pairs = csvRows(folder / recordedOutputs(record, "pairs")[0]["path"].get<std::string>());
  ASSERT_GE(pairs.size(), 2u);
  const std::string log = readText(folder / "log.txt");
  const auto countNA = [](const std::vector<double>& v) {
    return static_cast<std::size_t>(std::count_if(v.begin(), v.end(), [](double q) { return std::isnan(q); }));
  };
  std::size_t memberNA = 0;
  for (std::size_t t = 1; t < pairs.size(); ++t) {
    SCOPED_TRACE(pairs[t][3]);
    const std::vector<double> a = gpkgNumbers(local, "q_" + pairs[t][1]), b = gpkgNumbers(local, "q_" + pairs[t][2]);
    const std::vector<double> omega = gpkgNumbers(local, "omega" + pairs[t][0]);
    const std::vector<double> p = gpkgNumbers(local, "sig_omega" + pairs[t][0]);
    ASSERT_EQ(omega.size(), 600u);
    std::size_t defined = 0;
    for (std::size_t i = 0; i < omega.size(); ++i) {
      if (!std::isnan(a[i]) && !std::isnan(b[i])) continue;
      ++memberNA;
      EXPECT_TRUE(std::isnan(omega[i])) << "window " << i << ": a pair's q " << omega[i] << " where "
                                        << (std::isnan(a[i]) ? pairs[t][1] : pairs[t][2]) << " has none";
      EXPECT_TRUE(std::isnan(p[i])) << i;
      if (!std::isnan(omega[i])) ++defined;
    }
    // The log counts the pair's NA windows as the layer holds them.
    const std::string head = "‘" + pairs[t][3] + "’: local q could not be computed in " +
                             std::to_string(countNA(omega)) + " of 600 windows";
    if (countNA(omega) > 0) {
      EXPECT_NE(log.find(head), std::string::npos) << head << "\n" << log;
    }
    EXPECT_EQ(defined, 0u);
  }
  // x2 is NA on the west's edge, so some pair has a member without a q.
  EXPECT_GT(memberNA, 0u);
}

// The swatch colours of every legend group of an SVG whose first text is the
// title, in the order of its entries.
std::vector<std::vector<std::string>> legendFillsTitled(const std::string& svg, const std::string& title) {
  std::vector<std::vector<std::string>> out;
  static const std::regex group("<g id=\"legend[^\"]*\">([\\s\\S]*?)</g>"), text("<text[^>]*>([^<]*)</text>"),
      fill("fill=\"(#[0-9A-Fa-f]{6})\"");
  for (auto g = std::sregex_iterator(svg.begin(), svg.end(), group); g != std::sregex_iterator(); ++g) {
    const std::string body = (*g)[1];
    const std::smatch first = [&] {
      std::smatch m;
      std::regex_search(body, m, text);
      return m;
    }();
    if (first.empty() || first[1] != title) continue;
    std::vector<std::string> fills;
    for (auto f = std::sregex_iterator(body.begin(), body.end(), fill); f != std::sregex_iterator(); ++f) {
      std::string colour = (*f)[1];
      std::transform(colour.begin(), colour.end(), colour.begin(), [](unsigned char c) { return std::toupper(c); });
      if (colour != "#000000") fills.push_back(colour);
    }
    out.push_back(fills);
  }
  return out;
}

// Pair maps share their quintile classes, but a panel with NA windows drew
// them from a palette of one more colour than the classes: its strongest
// class read weaker than the same class of a panel whose windows all have
// a value, and its p value greens differed alike. Each shared class has one
// colour in every panel, NA or not.
TEST(KestrowLispToolHostTest, SharedClassesHaveOneColourInPanelsWithAndWithoutNA) {
  const std::string csv = westConstantCsv();
  lispFormOn(csv, "lisp_x2_west600_colours");
  const Reply done = runWithKappa("10");
  ASSERT_NE(withID(nodes(done), "status")->value("style", ""), "red") << nodes(done).dump().substr(0, 600);
  const std::vector<std::string> figures = mapFigures();
  ASSERT_EQ(figures.size(), 3u);
  bool sawNA = false;
  for (std::size_t f = 0; f < figures.size(); ++f) {
    SCOPED_TRACE(f);
    for (const std::string title : {"q", "\u03c9", "p value"}) {
      SCOPED_TRACE(title);
      const auto fills = legendFillsTitled(figures[f], title);
      const auto labels = legendsTitled(figures[f], title);
      ASSERT_EQ(fills.size(), labels.size());
      // Each class's colour, by its label, in the first key that lists it.
      std::map<std::string, std::string> colourOf;
      for (std::size_t k = 0; k < fills.size(); ++k) {
        ASSERT_EQ(fills[k].size() + 1, labels[k].size()) << ::testing::PrintToString(labels[k]);
        for (std::size_t c = 0; c < fills[k].size(); ++c) {
          std::string label = labels[k][c + 1];
          if (label.ends_with(" (none here)")) label.resize(label.size() - std::string_view(" (none here)").size());
          sawNA = sawNA || label == "NA";
          const auto at = colourOf.emplace(label, fills[k][c]).first;
          EXPECT_EQ(fills[k][c], at->second) << label << " in " << ::testing::PrintToString(labels[k]);
        }
      }
    }
  }
  // x2 is constant in the west, so some panel has NA windows.
  EXPECT_TRUE(sawNA);
}

// 600 points over 50 km, x3 a copy of x1 but for 3 rows. The mean local q of
// the two, or of their pairs with x2, differ in the third decimal over the
// same windows: the few windows that hold the 3 rows, not hundreds of
// findings, and the report named x1 "the strongest single variable" (v
// follows x1, and its XOR with x2 in the east) and x2 ∩ x1 "the strongest
// pair" beside x2 ∩ x3 (v follows steps of x2 and its XOR with x1).
// 600 points over 50 km where x3 is x1 with three rows redrawn: where `pairs`,
// y follows x2 by steps and x1 against x2 by a crossing, so the pairs of x2
// with x1 and with x3 are the near copies; otherwise y follows x1.
std::string nearCopiesCsv(bool pairs) {
  std::string csv = "x,y,v,x1,x2,x3\n";
  std::mt19937_64 draw(pairs ? 16476 : 16475);
  const auto unit = [&] { return (static_cast<double>(draw() >> 11) + 0.5) * 0x1p-53; };
  for (int i = 0; i < 600; ++i) {
    const double x = 400000 + 50000 * unit(), y = 5000000 + 50000 * unit(), x1 = unit();
    const bool east = x >= 420000;
    const double x2 = pairs || east ? unit() : 0.5;
    const double x3 = i == 17 || i == 230 || i == 461 ? unit() : x1;
    const double gauss = 0.7 * normalDraw(unit);
    const double xor12 = (x1 > 0.5) != (x2 > 0.5) ? 1.5 : -1.5;
    const double v = pairs ? 2 * std::floor(4 * x2) + xor12 + gauss : 3 * x1 + (east ? xor12 : 0.0) + gauss;
    char row[240];
    std::snprintf(row, sizeof row, "%.1f,%.1f,%.6f,%.6f,%.6f,%.6f\n", x, y, v, x1, x2, x3);
    csv += row;
  }
  return csv;
}

TEST(KestrowLispToolHostTest, NearCopiesAreNoStrongestVariableOrPair) {
  for (const bool pairs : {false, true}) {
    SCOPED_TRACE(pairs ? "pairs" : "single variables");
    const std::string csv = nearCopiesCsv(pairs);
    const std::string stem = pairs ? "lisp_near_copy_pairs600" : "lisp_near_copies600";
    lispFormOn(csv, stem);
    const Reply done = runWithKappa("10");
    ASSERT_NE(withID(nodes(done), "status")->value("style", ""), "red") << nodes(done).dump().substr(0, 600);
    for (const std::string& text : reportTexts("lisp")) {
      const std::string flat = flattened(text);
      const std::string lead = pairs ? "No pair stands out: the highest mean local q of a pair, "
                                     : "No single variable stands out: the highest mean local q, ";
      EXPECT_EQ(flat.find(pairs ? "The strongest pair" : "The strongest single variable"), std::string::npos) << flat;
      const std::size_t at = flat.find(lead);
      ASSERT_NE(at, std::string::npos) << flat;
      EXPECT_NE(flat.find("differ by no more than chance over the ", at), std::string::npos) << flat.substr(at, 600);
      EXPECT_NE(flat.find("(paired t test, p = ", at), std::string::npos) << flat.substr(at, 600);
      // x2 is far the strongest variable where the pairs are the near copies.
      if (pairs) {
        EXPECT_NE(flat.find("The strongest single variable is x2"), std::string::npos) << flat;
      }
    }
  }
}

// The same near copies where every window holds all 600 points: each window
// is the whole layer seen again, its local q one q of the whole layer. A
// higher mean was named "the strongest" on a test that cannot be made, and
// then two values set apart by one amount in every window were said to be
// ones that "cannot be told apart": the report says what the windows are.
TEST(KestrowLispToolHostTest, WindowsHoldingEveryPointSayTheyGiveNothingLocal) {
  for (const bool pairs : {false, true}) {
    SCOPED_TRACE(pairs ? "pairs" : "single variables");
    lispFormOn(nearCopiesCsv(pairs), pairs ? "lisp_whole_pairs600" : "lisp_whole_copies600");
    const Reply done = runWithKappa("1000");
    ASSERT_NE(withID(nodes(done), "status")->value("style", ""), "red") << nodes(done).dump().substr(0, 600);
    for (const std::string& text : reportTexts("lisp")) {
      const std::string flat = flattened(text);
      EXPECT_NE(flat.find(pairs ? "No pair stands out on its windows: every window holds all 600 points, so each "
                                  "pair’s local q is one q of the whole layer, the same in every window ("
                                : "No single variable stands out on its windows: every window holds all 600 points, "
                                  "so each variable’s local q is one q of the whole layer, the same in every window ("),
                std::string::npos)
          << flat;
      EXPECT_EQ(flat.find("cannot be told apart"), std::string::npos) << flat;
      EXPECT_EQ(flat.find(pairs ? "The strongest pair" : "The strongest single variable"), std::string::npos) << flat;
      EXPECT_EQ(flat.find("(paired t test, p = "), std::string::npos) << flat;
    }
  }
}

// The scale bars' labels of an SVG, in metres ("10 km", "500 m").
std::vector<double> scaleBarMetres(const std::string& svg) {
  std::vector<double> out;
  static const std::regex text("<text[^>]*>([0-9.]+) (km|m)</text>");
  for (auto t = std::sregex_iterator(svg.begin(), svg.end(), text); t != std::sregex_iterator(); ++t)
    out.push_back(std::stod((*t)[1]) * ((*t)[2] == "km" ? 1000 : 1));
  return out;
}

// 300 points over 50 km of UTM zone 33N. Maps in metres or kilometres were
// drawn from longitude and latitude, so a degree counted as a metre and the
// bar read "0.1 m" or "100 m" for the 50 km area; in either unit the bar is
// now a part of that area, as it is on degree maps.
TEST(KestrowLispToolHostTest, TheScaleBarOfMapsInMetresOrKilometresMeasuresTheGround) {
  std::string csv = "x,y,v,x1,x2,x3\n";
  std::mt19937_64 draw(16417);
  const auto unit = [&] { return (static_cast<double>(draw() >> 11) + 0.5) * 0x1p-53; };
  for (int i = 0; i < 300; ++i) {
    const double x = 450000 + 50000 * unit(), y = 5500000 + 50000 * unit(), x1 = unit(), x2 = unit(), x3 = unit();
    const double v = std::floor(4 * x1) + 0.5 * normalDraw(unit);
    char row[240];
    std::snprintf(row, sizeof row, "%.17g,%.17g,%.17g,%.17g,%.17g,%.17g\n", x, y, v, x1, x2, x3);
    csv += row;
  }
  lispFormOn(csv, "lisp_utm50km");
  bool first = true;
  for (const std::string choice : {"Metres", "Kilometres", "From the layer"}) {
    SCOPED_TRACE(choice);
    if (!first) {
      toolFormOn("lisp", "lisp_utm50km_points", "v");
      tick(paramLabel("lisp", "x"), {"x1", "x2", "x3"});
    }
    first = false;
    Reply s = send({{"op", "state"}});
    if (const Reply* fold = withID(nodes(s), "advanced"); fold && fold->value("text", "").rfind("\u25BE", 0) != 0)
      s = act(action(fold));
    act(action(withID(nodes(s), "param:kappa_km")), "10");
    s = send({{"op", "state"}});
    const Reply* units = withID(nodes(s), "param:map_units");
    ASSERT_NE(units, nullptr);
    const std::vector<std::string> items = units->value("items", std::vector<std::string>());
    const auto item = std::find_if(items.begin(), items.end(), [&](const std::string& t) { return t.rfind(choice, 0) == 0; });
    ASSERT_NE(item, items.end()) << ::testing::PrintToString(items);
    act(action(units), static_cast<std::int64_t>(item - items.begin()));
    const Reply done = runShownTool();
    ASSERT_NE(withID(nodes(done), "status")->value("style", ""), "red") << nodes(done).dump().substr(0, 600);
    const std::vector<std::string> figures = mapFigures();
    ASSERT_FALSE(figures.empty());
    for (const std::string& svg : figures) {
      const std::vector<double> bars = scaleBarMetres(svg);
      ASSERT_FALSE(bars.empty()) << svg.substr(0, 400);
      for (double metres : bars) {
        EXPECT_GE(metres, 1000) << choice;
        EXPECT_LE(metres, 50000) << choice;
      }
    }
  }
}
// A table of the last lisp run, by its recorded output id.
std::vector<std::vector<std::string>> lastRunTable(const nlohmann::json& record, const std::string& id) {
  const auto outputs = recordedOutputs(record, id);
  EXPECT_EQ(outputs.size(), 1u) << id;
  if (outputs.empty()) return {};
  std::vector<std::vector<std::string>> rows = csvRows(runFolders("lisp").back() / outputs[0]["path"].get<std::string>());
  // A cell past a row's end, or of a column the header lacks, reads as empty.
  const std::size_t width = rows.empty() ? 0 : rows[0].size() + 1;
  for (auto& row : rows) row.resize(std::max(row.size(), width));
  return rows;
}

// The column of that name in a table's header.
std::size_t columnOf(const std::vector<std::vector<std::string>>& table, const std::string& name) {
  const auto at = std::find(table.at(0).begin(), table.at(0).end(), name);
  EXPECT_NE(at, table.at(0).end()) << name;
  return static_cast<std::size_t>(at - table.at(0).begin());
}

// The same near copies where the windows hold almost every point (a local
// extent of 60 km over 50 km of points): they rest on less than two windows'
// worth of points, so no paired test can be made, and the report said the
// two "cannot be told apart … as no paired test can be made", as if the
// windows had something local to tell. It says what the windows hold, as
// the run's layer of windows has it, and why that leaves nothing local to
// compare, in the English report a session of either language writes.
TEST(KestrowLispToolHostTest, WindowsHoldingAlmostEveryPointSayWhatTheyHoldAndWhyNothingLocalCompares) {
  for (const bool pairs : {false, true}) {
    SCOPED_TRACE(pairs ? "pairs" : "single variables");
    lispFormOn(nearCopiesCsv(pairs), pairs ? "lisp_most_pairs600" : "lisp_most_copies600");
    const Reply done = runWithKappa("60");
    ASSERT_NE(withID(nodes(done), "status")->value("style", ""), "red") << nodes(done).dump().substr(0, 600);
    const nlohmann::json record = checkedRun("lisp", done);
    // What the windows hold, as the run's layer of windows has it (GDAL's reading).
    const std::vector<double> sizes =
        gpkgNumbers(runFolders("lisp").back() / recordedOutputs(record, "local")[0]["path"].get<std::string>(), "n_window");
    ASSERT_EQ(sizes.size(), 600u);
    double least = INFINITY, most = 0, sum = 0;
    for (const double n : sizes) least = std::min(least, n), most = std::max(most, n), sum += n;
    const double share = 100 * sum / 600 / 600;
    ASSERT_LT(least, 600);
    ASSERT_GT(share, 90);
    char held[200];
    std::snprintf(held, sizeof held, "%.0f to %.0f of the 600 points, %.1f %% on average", least, most, share);
    const std::vector<std::vector<std::string>> comparison = lastRunTable(record, "comparison");
    const std::size_t group = columnOf(comparison, "group"), variable = columnOf(comparison, "variable"),
                      meanAt = columnOf(comparison, "local_mean");
    for (const std::string language : {"en", "zh-Hans"}) {
      SCOPED_TRACE(language);
      send({{"op", "set_language"}, {"lang", language}});
      const std::string holds = std::string("each window holds from ") + held;
      for (const std::string& text : reportTexts("lisp")) {
        const std::string flat = flattened(text);
        EXPECT_NE(flat.find(holds), std::string::npos) << holds << "\n" << flat;
        EXPECT_NE(flat.find(pairs ? "No pair stands out on its windows: each window holds "
                                  : "No single variable stands out on its windows: each window holds "),
                  std::string::npos)
            << flat;
        EXPECT_NE(flat.find("windows’ worth of points, fewer than two, and give nothing local to compare"),
                  std::string::npos)
            << flat;
        EXPECT_EQ(flat.find("cannot be told apart"), std::string::npos) << flat;
        EXPECT_EQ(flat.find(pairs ? "The strongest pair" : "The strongest single variable"), std::string::npos) << flat;
        // "Each variable's local q" gives every one of them with its mean,
        // as the comparison table has it, and the range after it is said to
        // be the highest one's by its name.
        const std::size_t from = flat.find(pairs ? "No pair stands out on its windows" : "No single variable stands out on its windows");
        const std::size_t to = flat.find("give nothing local to compare", from);
        ASSERT_NE(to, std::string::npos) << flat;
        const std::string sentence = flat.substr(from, to - from);
        std::string highest;
        double top = -1;
        for (const auto& row : comparison) {
          if (row[group] != (pairs ? "pair" : "variable")) continue;
          char said[40];
          std::snprintf(said, sizeof said, "%.3f", std::stod(row[meanAt]));
          EXPECT_NE(sentence.find(std::string(said) + (pairs ? " for " : " of ") + row[variable]), std::string::npos)
              << row[variable] << "\n" << sentence;
          if (std::stod(row[meanAt]) > top) top = std::stod(row[meanAt]), highest = row[variable];
        }
        if (!pairs) {
          EXPECT_NE(flat.find("give nothing local to compare; the local q of " + highest + " ranges from "),
                    std::string::npos)
              << flat;
        }
      }
    }
    send({{"op", "set_language"}, {"lang", "en"}});
  }
}


// One row of a generated table of points, every value written whole.
std::string pointRow(double x, double y, double v, double x1, double x2, double x3) {
  char row[240];
  std::snprintf(row, sizeof row, "%.17g,%.17g,%.17g,%.17g,%.17g,%.17g\n", x, y, v, x1, x2, x3);
  return row;
}

// The record of the lisp form run on that table with the local extent
// `kappa` (km); null where the run did not finish.
nlohmann::json recordOfRunOn(const std::string& csv, const std::string& stem, const std::string& kappa) {
  lispFormOn(csv, stem);
  const Reply done = runWithKappa(kappa);
  const bool finished = withID(nodes(done), "status")->value("style", "") != "red";
  EXPECT_TRUE(finished) << nodes(done).dump().substr(0, 600);
  return finished ? checkedRun("lisp", done) : nlohmann::json();
}

// 500 points where y follows x1 by steps, x2 by a little and x1 against x3
// by a crossing, which x3 alone does not show: x2 has the higher mean local q
// alone, so x1 ∩ x2 is the first pair built, but x1 ∩ x3 has far the higher
// mean. Table 1 put x1 ∩ x3 first, the pair maps and pairs.csv x1 ∩ x2, and
// the local power chart ran from the last pair to the first: one order of
// the pairs now holds in every table, map, csv and chart, each pair under
// its own number.
TEST(KestrowLispToolHostTest, EveryTableMapCsvAndChartListsThePairsInOneOrder) {
  std::string csv = "x,y,v,x1,x2,x3\n";
  std::mt19937_64 draw(164081);
  const auto unit = [&] { return (static_cast<double>(draw() >> 11) + 0.5) * 0x1p-53; };
  for (int i = 0; i < 500; ++i) {
    const double x = 20000 * unit(), y = 20000 * unit(), x1 = unit(), x2 = unit(), x3 = unit();
    const double crossing = (x1 < 0.5) != (x3 < 0.5) ? 3.0 : 0.0;
    const double v = 2 * std::floor(4 * x1) + 1.2 * (x2 > 0.5) + crossing + 0.7 * normalDraw(unit);
    csv += pointRow(x, y, v, x1, x2, x3);
  }
  const nlohmann::json record = recordOfRunOn(csv, "lisp_crossing500", "6");
  ASSERT_FALSE(record.is_null());
  const auto comparison = lastRunTable(record, "comparison");
  const auto pairs = lastRunTable(record, "pairs");
  ASSERT_EQ(pairs.size(), 3u);
  const std::size_t group = columnOf(comparison, "group"), variable = columnOf(comparison, "variable"),
                    rank = columnOf(comparison, "rank");
  std::vector<std::string> ranked, listed, numbers;
  for (std::size_t k = 1; k < comparison.size(); ++k)
    if (comparison[k][group] == "pair") ranked.push_back(comparison[k][variable]);
  for (std::size_t k = 1; k < pairs.size(); ++k) {
    listed.push_back(pairs[k][columnOf(pairs, "label")]);
    numbers.push_back("\u03C9" + pairs[k][columnOf(pairs, "pair")]);
  }
  // The shape: the pair built second leads, ranked by the windows' test.
  ASSERT_EQ(ranked, (std::vector<std::string>{"x1 \u2229 x3", "x1 \u2229 x2"}));
  for (std::size_t k = 1; k < comparison.size(); ++k) {
    if (comparison[k][variable] == "x1 \u2229 x3") {
      EXPECT_EQ(comparison[k][rank], "1");
    }
  }
  EXPECT_EQ(listed, ranked);
  EXPECT_EQ(numbers, (std::vector<std::string>{"\u03C92", "\u03C91"}));
  // The pair maps, each pair's value map and p map, in that order.
  const fs::path folder = runFolders("lisp").back();
  const nlohmann::json maps = readJSON(folder / recordedOutputs(record, "pairmaps")[0]["path"].get<std::string>());
  std::vector<std::string> titles;
  for (const auto& panel : maps["panels"]) titles.push_back(panel["title"]["en"]);
  EXPECT_EQ(titles, (std::vector<std::string>{"\u03C92: x1 \u2229 x3", "p value of \u03C92", "\u03C91: x1 \u2229 x2",
                                              "p value of \u03C91"}));
  // The local power chart's interactions, the whole set last as in the table.
  const nlohmann::json power = readJSON(folder / recordedOutputs(record, "localpower")[0]["path"].get<std::string>());
  EXPECT_EQ(power["panels"][1]["x"]["order"], nlohmann::json({"\u03C92", "\u03C91", "\u03C90"}));
  EXPECT_EQ(power["caption"]["en"],
            "\u03C90: all variables (regression-tree zones); \u03C92: x1 \u2229 x3; \u03C91: x1 \u2229 x2.");
  // Table 1 of both reports.
  for (const std::string& text : reportTexts("lisp")) {
    const std::string flat = flattened(text);
    const std::size_t first = flat.find("pair x1 \u2229 x3 "), second = flat.find("pair x1 \u2229 x2 ");
    ASSERT_NE(first, std::string::npos) << flat.substr(0, 2500);
    EXPECT_LT(first, second) << flat.substr(0, 2500);
  }
}

// 500 points where v follows x1 in the east and is noise in the west, where
// x2 takes one value; elsewhere x2 is x1 with three eastern rows moved
// towards v. x2's mean rests on the eastern windows alone, where the local
// q is high, and is above x1's over all windows; over the windows both
// have they differ by what three rows give, which the paired test over them
// does not bear out. The report left them unranked while comparison.csv put
// x2 first: the table now ranks only what the test bears out, in the order
// given otherwise, gives a rank only to a row so ranked, and counts the
// windows each mean rests on.
TEST(KestrowLispToolHostTest, TheComparisonTableRanksNoMeansOnOtherWindowsThatTheTestCannotTellApart) {
  std::string csv = "x,y,v,x1,x2,x3\n";
  std::mt19937_64 draw(164082);
  const auto unit = [&] { return (static_cast<double>(draw() >> 11) + 0.5) * 0x1p-53; };
  int moved = 0;
  for (int i = 0; i < 500; ++i) {
    const double x = 20000 * unit(), y = 20000 * unit(), x1 = unit(), x3 = unit();
    const bool west = x < 6000, east = x >= 10000;
    const double noise = normalDraw(unit);
    const double v = (west ? 0.0 : 3 * x1) + noise;
    const bool move = east && moved < 3 && std::fabs(v / 3 - x1) > 0.3;
    moved += move ? 1 : 0;
    const double x2 = west ? 0.5 : move ? std::clamp(v / 3, 0.0, 1.0) : x1;
    csv += pointRow(x, y, v, x1, x2, x3);
  }
  const nlohmann::json record = recordOfRunOn(csv, "lisp_west_strip500", "4");
  ASSERT_FALSE(record.is_null());
  const auto comparison = lastRunTable(record, "comparison");
  ASSERT_FALSE(comparison.empty());
  const std::size_t group = columnOf(comparison, "group"), variable = columnOf(comparison, "variable"),
                    mean = columnOf(comparison, "local_mean");
  std::vector<std::string> order;
  std::map<std::string, std::vector<std::string>> rows;
  for (std::size_t k = 1; k < comparison.size(); ++k)
    if (comparison[k][group] == "variable") {
      order.push_back(comparison[k][variable]);
      rows[order.back()] = comparison[k];
    }
  ASSERT_EQ(order.size(), 3u);
  // The shape: x2's own mean is the higher.
  ASSERT_GT(std::stod(rows["x2"][mean]), std::stod(rows["x1"][mean]) + 1e-3);
  EXPECT_LT(std::find(order.begin(), order.end(), "x1"), std::find(order.begin(), order.end(), "x2"))
      << ::testing::PrintToString(order);
  // Neither has a rank, and each mean is counted with the windows it rests
  // on: x2's are those its warning does not count.
  const std::size_t rank = columnOf(comparison, "rank"), windows = columnOf(comparison, "windows");
  ASSERT_LT(std::max(rank, windows), comparison[0].size());
  EXPECT_EQ(rows["x1"][rank], "NA");
  EXPECT_EQ(rows["x2"][rank], "NA");
  const std::string log = readText(runFolders("lisp").back() / "log.txt");
  std::smatch single;
  ASSERT_TRUE(std::regex_search(log, single, std::regex("Variable ‘x2’: it takes a single value in (\\d+) of the 500 "
                                                        "windows")))
      << log;
  EXPECT_EQ(rows["x1"][windows], "500");
  // Windows where one class is left after a single-row class is dropped are
  // NA too; the log then counts both kinds together.
  std::smatch all;
  const bool both = std::regex_search(log, all, std::regex("(\\d+) of 500 windows are NA in all"));
  EXPECT_EQ(rows["x2"][windows], std::to_string(500 - std::stoi(both ? all[1].str() : single[1].str())));
  for (const std::string& text : reportTexts("lisp")) {
    const std::string flat = flattened(text);
    EXPECT_LT(flat.find("variable x1 "), flat.find("variable x2 ")) << flat.substr(0, 2500);
    EXPECT_EQ(flat.find("The strongest single variable is x2"), std::string::npos) << flat.substr(0, 2500);
  }
}

// Fields whose names hold an apostrophe, straight or curly, and Chinese:
// the notes and refusals mark each name as the language marks names, and a
// name's own apostrophe stays as the file has it, in the panel and in the
// log, as run now and as a log stored before showed it.
std::string apostropheFieldsCsv() {
  std::string csv = "x,y,v,it's,\"\u5E38'\u6570\",x\u2019s\n";
  std::mt19937_64 draw(169021);
  const auto unit = [&] { return (static_cast<double>(draw() >> 11) + 0.5) * 0x1p-53; };
  for (int i = 0; i < 120; ++i) {
    const double x = 5000 * unit(), y = 5000 * unit(), a = unit(), b = unit();
    csv += pointRow(x, y, a + 0.3 * normalDraw(unit), a, 5, b);
  }
  return csv;
}

std::vector<std::string> logLines(const fs::path& folder) { return lines(readText(folder / "log.txt")); }

bool holdsLine(const std::vector<std::string>& lines, const std::string& part) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

// A field name with an apostrophe of its own and a value alone.
const std::string kFlatName = "\u5E38'\u6570";

// lisp on the apostrophes' points, v against "it's" and the flat field, in
// English; answers the state after the run.
Reply apostrophesRun() {
  writeFile(testFolder("data") / "apostrophes.csv", apostropheFieldsCsv());
  pointsOnMap(testFolder("data") / "apostrophes.csv", "EPSG:32633");
  send({{"op", "set_language"}, {"lang", "en"}});
  toolFormOn("lisp", "apostrophes_points", "v");
  tick(paramLabel("lisp", "x"), {"it's", kFlatName});
  return runWithKappa("1.5");
}

TEST(KestrowLispToolHostTest, ANamesOwnApostropheIsKeptInEveryNoteAndRefusal) {
  const std::string flat = kFlatName, its = "it's";
  Reply done = apostrophesRun();
  ASSERT_NE(statusText(done).find("Done"), std::string::npos) << statusText(done);
  const std::vector<std::string> english = notesOf(done);
  const ShownText chinese = shownInChinese();
  const std::vector<std::string> log = logLines(runFolders("lisp").back());
  // The claim: the curly quotes close each name, its own apostrophe kept.
  EXPECT_TRUE(holdsLine(english, "Variable \u2018" + flat + "\u2019: it takes a single value")) << english[0];
  EXPECT_TRUE(holdsLine(english, "\u2018" + its + " \u2229 " + flat + "\u2019: local q could not be computed"))
      << ::testing::PrintToString(english);
  EXPECT_TRUE(holdsLine(chinese.notes, "\u53D8\u91CF\u201C" + flat + "\u201D"))
      << ::testing::PrintToString(chinese.notes);
  EXPECT_TRUE(holdsLine(log, "WARNING Variable \u2018" + flat + "\u2019: it takes a single value")) << readText(runFolders("lisp").back() / "log.txt");
  EXPECT_TRUE(holdsLine(log, "\u53D8\u91CF\u201C" + flat + "\u201D"));
  for (const std::string& wrong : {std::string("\u5E38\u2019\u6570"), std::string("it\u2019s"), "'" + flat + "'"}) {
    EXPECT_FALSE(holdsLine(english, wrong)) << wrong;
    EXPECT_FALSE(holdsLine(chinese.notes, wrong)) << wrong;
    EXPECT_FALSE(holdsLine(log, wrong)) << wrong;
  }

  // A log written before: straight quotes round names in both languages,
  // the English ones curled with the name's own apostrophe, shown as a new
  // run's log is when the run is chosen from the history again.
  const fs::path folder = runFolders("lisp").back();
  writeFile(folder / "log.txt", "WARNING Variable \u2018it\u2019s\u2019 fell back.\n\u56E0\u5B50'it's'\uFF1A\u56DE\u9000\u3002\n"
                                "WARNING Variable '" + flat + "': no q.\n\u53D8\u91CF '" + flat + "' \u6CA1\u6709 q\u3002\n");
  send({{"op", "history_select"}, {"folder", folder.string()}});
  const std::vector<std::string> stored = notesOf(send({{"op", "state"}}));
  EXPECT_TRUE(holdsLine(stored, "Variable \u2018" + flat + "\u2019: no q.")) << ::testing::PrintToString(stored);
  const ShownText storedChinese = shownInChinese();
  EXPECT_TRUE(holdsLine(storedChinese.notes, "\u56E0\u5B50\u201Cit's\u201D\uFF1A"))
      << ::testing::PrintToString(storedChinese.notes);
  EXPECT_TRUE(holdsLine(storedChinese.notes, "\u53D8\u91CF \u201C" + flat + "\u201D"));

  // A refusal takes the same step: its status line and the log's ERROR line.
  for (const auto& [lang, want] : std::vector<std::pair<std::string, std::string>>{
           {"en", "The response \u2018" + flat + "\u2019 has the same value, 5,"},
           {"zh-Hans", "\u54CD\u5E94\u53D8\u91CF\u201C" + flat + "\u201D"}}) {
    SCOPED_TRACE(lang);
    send({{"op", "set_language"}, {"lang", "en"}});
    toolFormOn("lisp", "apostrophes_points", flat);
    tick(paramLabel("lisp", "x"), {its});
    send({{"op", "set_language"}, {"lang", lang}});
    const Reply refused = runShownTool();
    EXPECT_NE(statusText(refused).find(want), std::string::npos) << statusText(refused);
    const std::vector<std::string> told = logLines(runFolders("lisp").back());
    EXPECT_TRUE(holdsLine(told, "ERROR The response \u2018" + flat + "\u2019 has the same value, 5,"))
        << readText(runFolders("lisp").back() / "log.txt");
    EXPECT_TRUE(holdsLine(told, "\u54CD\u5E94\u53D8\u91CF\u201C" + flat + "\u201D"));
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// A run's log wrote each warning as "WARNING " and its English text, then its
// Chinese text with no mark, so a Chinese reader of log.txt could not tell a
// warning from a note. The Chinese line is marked "警告：" as the Chinese
// texts mark a warning; the panel, in either language, shows the texts
// without the marks, for a new run and for one chosen from the history.
TEST(KestrowLispToolHostTest, EachWarningsChineseLineInTheLogIsMarkedAsItsEnglishOneIs) {
  const std::string flat = kFlatName;
  const Reply done = apostrophesRun();
  ASSERT_NE(statusText(done).find("Done"), std::string::npos) << statusText(done);
  const fs::path folder = runFolders("lisp").back();
  const std::vector<std::string> log = logLines(folder);
  const std::string mark = "\u8B66\u544A\uFF1A";
  std::size_t warnings = 0;
  for (std::size_t i = 0; i < log.size(); ++i) {
    if (!log[i].starts_with("WARNING ")) continue;
    ++warnings;
    ASSERT_LT(i + 1, log.size());
    EXPECT_TRUE(log[i + 1].starts_with(mark)) << log[i] << "\n" << log[i + 1];
  }
  EXPECT_GT(warnings, 0u) << readText(folder / "log.txt");
  for (const bool stored : {false, true}) {
    SCOPED_TRACE(stored ? "from the history" : "as run");
    if (stored) send({{"op", "history_select"}, {"folder", folder.string()}});
    const std::vector<std::string> english = notesOf(send({{"op", "state"}}));
    const ShownText chinese = shownInChinese();
    EXPECT_TRUE(holdsLine(chinese.notes, "\u53D8\u91CF\u201C" + flat + "\u201D")) << ::testing::PrintToString(chinese.notes);
    for (const std::vector<std::string>* notes : {&english, &chinese.notes})
      for (const std::string& note : *notes) {
        EXPECT_FALSE(note.starts_with("WARNING")) << note;
        EXPECT_EQ(note.find(mark), std::string::npos) << note;
      }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// A local extent typed by hand that reaches every point: the warning named
// the variogram's range and its multiplier, which the run did not use; it
// names the setting the user chose.
TEST(KestrowLispToolHostTest, AKappaSetByHandThatHoldsEveryPointIsSaidOfTheSettingNotTheVariogram) {
  lispFormOn(nearCopiesCsv(false), "lisp_by_hand_whole600");
  const Reply done = runWithKappa("100");
  ASSERT_NE(withID(nodes(done), "status")->value("style", ""), "red") << nodes(done).dump().substr(0, 600);
  const std::string log = readText(runFolders("lisp").back() / "log.txt");
  const std::size_t at = log.find("The local extent kappa = 100 km is at least the largest distance between points");
  ASSERT_NE(at, std::string::npos) << log;
  const std::string line = log.substr(at, log.find('\n', at) - at);
  EXPECT_NE(line.find("kappa was set by hand: set a smaller kappa, below the largest distance, to have windows that "
                      "hold part of the points."),
            std::string::npos)
      << line;
  EXPECT_EQ(line.find("variogram"), std::string::npos) << line;
  EXPECT_EQ(line.find("multiplier"), std::string::npos) << line;
}

// Points from one system into another by GDAL's own transformation, x the
// easting or longitude.
void transformed(const std::string& system, const std::string& into, std::vector<double>& x, std::vector<double>& y) {
  OGRSpatialReferenceH from = OSRNewSpatialReference(nullptr), to = OSRNewSpatialReference(nullptr);
  ASSERT_EQ(OSRSetFromUserInput(from, system.c_str()), OGRERR_NONE) << system;
  ASSERT_EQ(OSRSetFromUserInput(to, into.c_str()), OGRERR_NONE) << into;
  OSRSetAxisMappingStrategy(from, OAMS_TRADITIONAL_GIS_ORDER);
  OSRSetAxisMappingStrategy(to, OAMS_TRADITIONAL_GIS_ORDER);
  OGRCoordinateTransformationH t = OCTNewCoordinateTransformation(from, to);
  ASSERT_NE(t, nullptr) << system << " to " << into;
  EXPECT_TRUE(OCTTransform(t, static_cast<int>(x.size()), x.data(), y.data(), nullptr)) << system << " to " << into;
  OCTDestroyCoordinateTransformation(t);
  OSRDestroySpatialReference(from);
  OSRDestroySpatialReference(to);
}
void toLonLat(const std::string& crs, std::vector<double>& x, std::vector<double>& y) {
  transformed(crs, "EPSG:4326", x, y);
}

// The largest WGS84 geodesic between two of the points, in km (PROJ's
// geodesics, GeographicLib's algorithm).
double largestGeodesicKm(const std::vector<double>& lon, const std::vector<double>& lat) {
  geod_geodesic g;
  geod_init(&g, 6378137, 1 / 298.257223563);
  double largest = 0;
  for (std::size_t i = 0; i < lon.size(); ++i)
    for (std::size_t j = i + 1; j < lon.size(); ++j) {
      double metres = 0;
      geod_inverse(&g, lat[i], lon[i], lat[j], lon[j], &metres, nullptr, nullptr);
      largest = std::max(largest, metres / 1000);
    }
  return largest;
}

// The CSV added as points from its columns `x` and `y` in `crs` through the
// import's own commands; answers the finished import.
Reply addedCSV(const fs::path& csv, const std::string& x, const std::string& y, const std::string& crs) {
  send({{"op", "add_data"}, {"paths", {csv.string()}}});
  const Reply answer = send({{"op", "add_csv"}, {"path", csv.string()}, {"x", x}, {"y", y}, {"crs", crs}});
  // The answer says its alerts in its own reply; the import's end brings the
  // layers. One reply holding both is what the user was shown for this table.
  Reply done = send({{"op", "add_done"}});
  for (const Reply& alert : answer.value("alerts", Reply::array())) done["alerts"].push_back(alert);
  return done;
}

// About 800 km of points in longitude and latitude, in columns named x and
// y, given as EPSG:3857: the add dialog said "The values look like longitude
// and latitude.", the import took them as Mercator metres all within 50 m of
// the system's origin, and lisp measured a largest distance of 0.0097 km.
// The one rule that gives the hint refuses them, naming the columns, the
// system and how near its origin they would lie; in EPSG:4326 they are added.
TEST(KestrowLispToolHostTest, DegreesInColumnsNamedXAndYAreNotTakenAsWebMercatorMetres) {
  std::string table = "x,y,v\n";
  for (int i = 0; i < 40; ++i) {
    char row[120];
    std::snprintf(row, sizeof row, "%.6f,%.6f,%d\n", 2.0 + 1.2 * (i % 8), 44.0 + 1.0 * (i / 8), i % 5);
    table += row;
  }
  const fs::path csv = testFolder("data") / "xy_degrees.csv";
  writeFile(csv, table);
  const Reply plan = send({{"op", "add_data"}, {"paths", {csv.string()}}});
  ASSERT_EQ(plan["plan"].size(), 1u) << plan.dump();
  EXPECT_EQ(plan["plan"][0]["csv"]["hint"], wording("morvex.importer.the_values_look_like_longitude.4d28ee"));
  send({{"op", "add_done"}});

  for (const std::string lang : {"en", "zh-Hans"}) {
    send({{"op", "set_language"}, {"lang", lang}});
    const Reply taken = addedCSV(csv, "x", "y", "EPSG:3857");
    const std::vector<Reply> said = alerts(taken);
    ASSERT_EQ(said.size(), 1u) << taken["effects"].dump();
    EXPECT_EQ(said[0]["text"], wording("datakit.csvimport.degrees_in_a_projected_system.8c41d2",
                                       {{"file", "xy_degrees.csv"},
                                        {"x", "x"},
                                        {"y", "y"},
                                        {"metres", "50"},  // hypot(10.4, 48) = 49.1
                                        {"crs", "EPSG:3857"}},
                                       lang));
    EXPECT_TRUE(layerNames(taken).empty()) << ::testing::PrintToString(layerNames(taken));
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  const Reply inDegrees = addedCSV(csv, "x", "y", "EPSG:4326");
  EXPECT_TRUE(alerts(inDegrees).empty()) << inDegrees.dump();
  EXPECT_EQ(layerNames(inDegrees), std::vector<std::string>{"xy_degrees"});
}

// 40 points 1 km apart along a meridian whose response alternates: the
// semivariance falls from the first bin on, and the grid-search fit finds
// no exponential model. With kappa set by hand the run, which needs nothing
// of the fit, ended red on that failure beside the note that the variogram's
// range was "shown but not used". It runs on its hand-set kappa; the log
// warns that the fit could not be made, the fit's model is NA, and the
// report and the chart's caption (in both languages) say so.
TEST(KestrowLispToolHostTest, AVariogramFitThatCannotBeMadeDoesNotStopARunWithKappaSetByHand) {
  std::string table = "lon,lat,v,a,b\n";
  for (int i = 0; i < 40; ++i) {
    char row[160];
    std::snprintf(row, sizeof row, "5,%.17g,%d,%d,%d\n", 50.0 + i / 111.2, i % 2 == 0 ? 10 : 0, i % 5, i);
    table += row;
  }
  const fs::path csv = testFolder("data") / "alternating.csv";
  writeFile(csv, table);
  ASSERT_EQ(layerNames(addedCSV(csv, "lon", "lat", "EPSG:4326")), std::vector<std::string>{"alternating"});
  toolFormOn("lisp", "alternating", "v");
  tick(paramLabel("lisp", "x"), {"a", "b"});
  Reply s = send({{"op", "state"}});
  if (const Reply* fold = withID(nodes(s), "advanced"); fold && fold->value("text", "").rfind("\u25BE", 0) != 0)
    s = act(action(fold));
  const Reply* fit = withID(nodes(s), "param:variogram_fit");
  s = act(action(fit), indexOf(fit, toolText("lisp", "calculator")));
  s = act(action(withID(nodes(s), "param:vario_bins")), "6");
  act(action(withID(nodes(s), "param:vario_cutoff")), "5");
  const Reply done = runWithKappa("5");
  ASSERT_NE(withID(nodes(done), "status")->value("style", ""), "red") << nodes(done).dump().substr(0, 800);

  const nlohmann::json record = checkedRun("lisp", done);
  const std::string log = readText(runFolders("lisp").back() / "log.txt");
  // The grid search, the fit this form chose, and its reason alone.
  EXPECT_NE(log.find("The local extent kappa = 5 km is set by hand, so the run does not need the variogram: its "
                     "grid-search fit could not be made (no exponential model fits the sample variogram), and no "
                     "model or range is shown."),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("shown but not used"), std::string::npos) << log;
  const auto fitted = lastRunTable(record, "fit");
  ASSERT_EQ(fitted.size(), 2u);
  std::map<std::string, std::string> row;
  for (std::size_t k = 0; k < fitted[0].size(); ++k) row[fitted[0][k]] = fitted[1][k];
  for (const char* name : {"c0", "c", "sill", "a_par", "range", "rss"})
    EXPECT_TRUE(row.at(name).empty() || row.at(name) == "NA") << name << " " << row.at(name);
  EXPECT_EQ(row.at("kappa"), "5");

  for (const std::string& text : reportTexts("lisp")) {
    const std::string flat = flattened(text);
    EXPECT_NE(flat.find(wording("report.reportbuilder.local_extent_set_by_hand_no_fit.b5a824", {{"kappa", "5"}})),
              std::string::npos)
        << flat;
    EXPECT_NE(flat.find(wording("report.reportbuilder.semivariogram_no_model_kappa_drawn.41138c")), std::string::npos)
        << flat;
    EXPECT_EQ(flat.find("is fitted and shown"), std::string::npos) << flat;
  }
  // The chart's caption, as the worker wrote it, in both languages.
  const std::string chart = readText(runFolders("lisp").back() / recordedOutputs(record, "variogram_plot")[0]["path"].get<std::string>());
  EXPECT_NE(chart.find("No exponential model could be fitted (grid search); κ = 5 km, set by hand, is drawn."),
            std::string::npos)
      << chart;
  EXPECT_NE(chart.find("未能拟合指数模型（网格搜索）；手动指定的 κ = 5 km 已画出。"), std::string::npos) << chart;
  // No fit is described where none was made.
  EXPECT_EQ(chart.find("Grid-search fit"), std::string::npos) << chart;
  EXPECT_EQ(chart.find("网格搜索拟合"), std::string::npos) << chart;
}

// The fit table's row of the last lisp run on that layer, with the local
// extent `kappa` (km), by column name.
std::map<std::string, std::string> lispFitOn(const std::string& layer, const std::string& kappa) {
  toolFormOn("lisp", layer, "v");
  tick(paramLabel("lisp", "x"), {"x1", "x2", "x3"});
  const Reply done = runWithKappa(kappa);
  EXPECT_NE(withID(nodes(done), "status")->value("style", ""), "red") << nodes(done).dump().substr(0, 600);
  const auto fit = lastRunTable(checkedRun("lisp", done), "fit");
  std::map<std::string, std::string> row;
  for (std::size_t k = 0; fit.size() == 2 && k < fit[0].size(); ++k) row[fit[0][k]] = fit[1][k];
  return row;
}

// 150 points over 5 by 5 km of Web Mercator near 5° E, 50° N, with their
// longitudes and latitudes beside them, as a user's table has them. Those
// columns, the ones the import offers first, were taken as EPSG:3857 metres:
// every point lay within 60 m of the system's origin, and lisp reported a
// largest distance of 0.000067 km and windows holding every point, ending ok.
// Degrees are refused in a projected system; the metres give
// the points' ground distances, a Mercator metre at 50° N being 0.64 m of
// ground, and the same windows as the degrees in EPSG:4326.
TEST(KestrowLispToolHostTest, PointsInWebMercatorAreMeasuredOnTheGroundAndTheirDegreesAreNotTakenAsMetres) {
  std::mt19937_64 draw(3857);
  const auto unit = [&] { return (static_cast<double>(draw() >> 11) + 0.5) * 0x1p-53; };
  std::vector<double> px, py, lon, lat, v, x1, x2, x3;
  for (int i = 0; i < 150; ++i) {
    px.push_back(556597.45 + 5000 * unit());
    py.push_back(6446275.84 + 5000 * unit());
    x1.push_back(unit());
    x2.push_back(unit());
    x3.push_back(unit());
    v.push_back(std::floor(4 * x1.back()) + 0.5 * normalDraw(unit));
  }
  lon = px;
  lat = py;
  toLonLat("EPSG:3857", lon, lat);
  std::string table = "px,py,lon,lat,v,x1,x2,x3\n";
  for (std::size_t i = 0; i < px.size(); ++i) {
    char row[400];
    std::snprintf(row, sizeof row, "%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g\n", px[i], py[i], lon[i], lat[i],
                  v[i], x1[i], x2[i], x3[i]);
    table += row;
  }
  const fs::path csv = testFolder("data") / "mercator.csv";
  writeFile(csv, table);

  const Reply taken = addedCSV(csv, "lon", "lat", "EPSG:3857");
  const std::vector<Reply> said = alerts(taken);
  ASSERT_EQ(said.size(), 1u) << taken["effects"].dump();
  double farthestLon = 0, farthestLat = 0;
  for (std::size_t i = 0; i < lon.size(); ++i) {
    farthestLon = std::max(farthestLon, std::abs(lon[i]));
    farthestLat = std::max(farthestLat, std::abs(lat[i]));
  }
  EXPECT_EQ(said[0]["text"], wording("datakit.csvimport.degrees_in_a_projected_system.8c41d2",
                                     {{"file", "mercator.csv"},
                                      {"x", "lon"},
                                      {"y", "lat"},
                                      {"metres", std::to_string(static_cast<int>(std::ceil(std::hypot(farthestLon, farthestLat))))},
                                      {"crs", "EPSG:3857"}}));
  EXPECT_TRUE(layerNames(taken).empty()) << ::testing::PrintToString(layerNames(taken));

  const Reply metres = addedCSV(csv, "px", "py", "EPSG:3857");
  ASSERT_EQ(layerNames(metres).size(), 1u) << metres["effects"].dump();
  const auto inMetres = lispFitOn(layerNames(metres)[0], "1");
  const double ground = largestGeodesicKm(lon, lat);
  ASSERT_GT(ground, 3);
  // The method's great-circle formula lies within 1e-5 of the geodesic at
  // these lengths; a Mercator metre taken for a metre of ground is 56 % off.
  EXPECT_NEAR(std::stod(inMetres.at("max_dist")), ground, ground * 1e-5);

  const fs::path degrees = testFolder("data") / "mercator_degrees.csv";
  writeFile(degrees, table);
  const Reply inDegrees = addedCSV(degrees, "lon", "lat", "EPSG:4326");
  const std::vector<std::string> names = layerNames(inDegrees);
  ASSERT_NE(std::find(names.begin(), names.end(), "mercator_degrees"), names.end()) << inDegrees["effects"].dump();
  const auto fromDegrees = lispFitOn("mercator_degrees", "1");
  EXPECT_NEAR(std::stod(fromDegrees.at("max_dist")), std::stod(inMetres.at("max_dist")), ground * 1e-9);
  for (const std::string column : {"window_min", "window_median", "window_max"})
    EXPECT_EQ(fromDegrees.at(column), inMetres.at(column)) << column;
}

// Points of UTM zone 31N over 5 km east to west and a few metres north of the
// equator, as a table with eastings 500000 onwards and northings near 0 has
// them: the plane lisp measures its variogram in had standard parallels that
// both rounded to 0, and the run stopped with "Invalid Albers parameters
// (n = 0).", which no user can act on. Beside them the same shape near
// 49.6° N. Each runs, with its ground's largest geodesic and the windows of
// its degrees in EPSG:4326.
TEST(KestrowLispToolHostTest, UtmPointsOnTheEquatorOrNear50NorthRunWithTheirGroundDistances) {
  struct Case {
    std::string stem;
    double northing, height;
  };
  for (const Case& c : std::vector<Case>{{"utm_equator", 0.01, 6}, {"utm_north", 5495000, 5000}}) {
    SCOPED_TRACE(c.stem);
    std::mt19937_64 draw(32631);
    const auto unit = [&] { return (static_cast<double>(draw() >> 11) + 0.5) * 0x1p-53; };
    std::vector<double> e, n, lon, lat;
    std::string table = "e,n,lon,lat,v,x1,x2,x3\n";
    std::vector<std::array<double, 4>> values;
    for (int i = 0; i < 150; ++i) {
      e.push_back(500006.8 + 4980 * unit());
      n.push_back(c.northing + c.height * unit());
      const double x1 = unit(), x2 = unit(), x3 = unit();
      values.push_back({std::floor(4 * x1) + 0.5 * normalDraw(unit), x1, x2, x3});
    }
    lon = e;
    lat = n;
    toLonLat("EPSG:32631", lon, lat);
    for (std::size_t i = 0; i < e.size(); ++i) {
      char row[400];
      std::snprintf(row, sizeof row, "%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g\n", e[i], n[i], lon[i], lat[i],
                    values[i][0], values[i][1], values[i][2], values[i][3]);
      table += row;
    }
    const fs::path csv = testFolder("data") / (c.stem + ".csv");
    writeFile(csv, table);
    const Reply metres = addedCSV(csv, "e", "n", "EPSG:32631");
    ASSERT_TRUE(alerts(metres).empty()) << metres["effects"].dump();
    toolFormOn("lisp", c.stem, "v");
    tick(paramLabel("lisp", "x"), {"x1", "x2", "x3"});
    const Reply done = runWithKappa("1");
    const Reply* status = withID(nodes(done), "status");
    ASSERT_NE(status, nullptr);
    ASSERT_NE(status->value("style", ""), "red") << status->dump();
    const auto fit = lastRunTable(checkedRun("lisp", done), "fit");
    ASSERT_EQ(fit.size(), 2u);
    const double ground = largestGeodesicKm(lon, lat);
    EXPECT_NEAR(std::stod(fit[1][columnOf(fit, "max_dist")]), ground, ground * 1e-5);

    const fs::path degrees = testFolder("data") / (c.stem + "_degrees.csv");
    writeFile(degrees, table);
    ASSERT_TRUE(alerts(addedCSV(degrees, "lon", "lat", "EPSG:4326")).empty());
    const auto fromDegrees = lispFitOn(c.stem + "_degrees", "1");
    EXPECT_NEAR(std::stod(fromDegrees.at("max_dist")), ground, ground * 1e-5);
    for (const std::string column : {"window_min", "window_median", "window_max"})
      EXPECT_EQ(fromDegrees.at(column), fit[1][columnOf(fit, column)]) << column;
  }
}

// The coordinates of longitudes and latitudes in a system.
void fromLonLat(const std::string& crs, std::vector<double>& x, std::vector<double>& y) {
  transformed("EPSG:4326", crs, x, y);
}

// The window sizes of the last lisp run's "local" output, in row order.
std::vector<int> windowSizes(const nlohmann::json& record) {
  const auto outputs = recordedOutputs(record, "local");
  if (outputs.size() != 1) return {};
  const fs::path file = runFolders("lisp").back() / outputs[0]["path"].get<std::string>();
  GDALDatasetH ds = GDALOpenEx(file.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
  if (ds == nullptr) return {};
  std::vector<int> sizes;
  OGRLayerH layer = GDALDatasetGetLayer(ds, 0);
  const int field = layer ? OGR_FD_GetFieldIndex(OGR_L_GetLayerDefn(layer), "n_window") : -1;
  OGR_L_ResetReading(layer);
  for (OGRFeatureH f; field >= 0 && (f = OGR_L_GetNextFeature(layer)) != nullptr; OGR_F_Destroy(f))
    sizes.push_back(OGR_F_GetFieldAsInteger(f, field));
  GDALClose(ds);
  return sizes;
}

// A system and the region of longitudes and latitudes it is made for; a
// zone of UTM is drawn for "UTM N" and "UTM S".
struct SystemRegion {
  std::string crs;
  double west, east, south, north;
};

const std::vector<SystemRegion>& systemRegions() {
  static const std::vector<SystemRegion> regions{
      {"EPSG:4326", -170, 170, -80, 80},     {"EPSG:4267", -120, -70, 25, 50},  {"UTM N", 0, 0, 1, 80},
      {"UTM S", 0, 0, -80, -1},              {"EPSG:3857", -170, 170, -80, 80}, {"EPSG:3035", -10, 30, 35, 70},
      {"EPSG:28992", 3.5, 7, 50.8, 53.4},    {"EPSG:3031", -180, 180, -89, -60}, {"EPSG:2264", -84, -76, 34, 36.5},
      {"EPSG:2229", -121, -115, 32.5, 35.5}};
  return regions;
}

// Points `across` km wide around a centre, given in a system.
struct GroundCase {
  std::string crs;
  double lon0, lat0, across;
  int n;
  std::uint32_t seed;
};

std::ostream& operator<<(std::ostream& out, const GroundCase& c) {
  return out << c.crs << " around " << c.lon0 << ", " << c.lat0 << ", " << c.across << " km, " << c.n
             << " points, seed " << c.seed;
}

// Runs lisp on the case's points in its system and in EPSG:4326 with kappa a
// third of the width; what breaks the rule (empty where it holds): the
// largest distance is the largest WGS84 geodesic between the points'
// longitudes and latitudes, every window holds the points whose geodesic is
// within kappa (or the 10 nearest), and the two systems give the same
// windows. The tolerance is lisp's great-circle formula (Andoyer–Lambert's,
// of the order of the flattening squared): 2e-5 of the distance.
std::string groundMismatch(const GroundCase& c) {
  static int made = 0;
  std::mt19937_64 draw(c.seed);
  const auto unit = [&] { return (static_cast<double>(draw() >> 11) + 0.5) * 0x1p-53; };
  geod_geodesic g;
  geod_init(&g, 6378137, 1 / 298.257223563);
  std::vector<double> x, y, v, x1, x2, x3;
  for (int i = 0; i < c.n; ++i) {
    double lat = 0, lon = 0;
    geod_direct(&g, c.lat0, c.lon0, 360 * unit(), 500 * c.across * unit(), &lat, &lon, nullptr);
    x.push_back(lon);
    y.push_back(lat);
    x1.push_back(unit());
    x2.push_back(unit());
    x3.push_back(unit());
    v.push_back(std::floor(4 * x1.back()) + 0.5 * normalDraw(unit));
  }
  fromLonLat(c.crs, x, y);
  // The longitudes and latitudes the written coordinates stand for.
  std::vector<double> lon = x, lat = y;
  toLonLat(c.crs, lon, lat);
  const auto table = [&](const std::vector<double>& a, const std::vector<double>& b) {
    std::string text = "x,y,v,x1,x2,x3\n";
    for (int i = 0; i < c.n; ++i) text += pointRow(a[i], b[i], v[i], x1[i], x2[i], x3[i]);
    return text;
  };
  const auto geodesicKm = [&](int i, int j) {
    double metres = 0;
    geod_inverse(&g, lat[i], lon[i], lat[j], lon[j], &metres, nullptr, nullptr);
    return metres / 1000;
  };
  double expected = 0;
  for (int i = 0; i < c.n; ++i)
    for (int j = i + 1; j < c.n; ++j) expected = std::max(expected, geodesicKm(i, j));
  const double kappa = c.across / 3;
  char kappaText[32];
  std::snprintf(kappaText, sizeof kappaText, "%.17g", kappa);
  std::map<std::string, std::vector<int>> windows;
  for (const std::string& system : {c.crs, std::string("EPSG:4326")}) {
    const std::string stem = "pts" + std::to_string(++made);
    const fs::path csv = testFolder("data") / (stem + ".csv");
    writeFile(csv, system == c.crs ? table(x, y) : table(lon, lat));
    const Reply added = addedCSV(csv, "x", "y", system);
    for (const Reply& alert : alerts(added))
      if (!alert.value("info", false)) return system + ": " + alert.dump();
    toolFormOn("lisp", stem, "v");
    tick(paramLabel("lisp", "x"), {"x1", "x2", "x3"});
    const Reply done = runWithKappa(kappaText);
    const Reply* status = withID(nodes(done), "status");
    if (status == nullptr || status->value("style", "") == "red")
      return system + ": " + (status ? status->value("text", "") : "no status");
    const nlohmann::json record = checkedRun("lisp", done);
    const auto fit = lastRunTable(record, "fit");
    if (fit.size() != 2u) return system + ": no fit table";
    const double reported = std::stod(fit[1][columnOf(fit, "max_dist")]);
    if (std::abs(reported - expected) > expected * 2e-5)
      return system + ": largest distance " + fit[1][columnOf(fit, "max_dist")] + " km, geodesic " +
             std::to_string(expected) + " km";
    windows[system] = windowSizes(record);
    if (windows[system].size() != static_cast<std::size_t>(c.n)) return system + ": no window sizes";
  }
  if (windows[c.crs] != windows["EPSG:4326"]) return "the windows differ from those in EPSG:4326";
  // Each window against the geodesics, leaving out points with another
  // point within the tolerance of kappa, where the formulas may differ.
  for (int i = 0; i < c.n; ++i) {
    int inside = 0;
    bool near = false;
    for (int j = 0; j < c.n; ++j) {
      inside += geodesicKm(i, j) <= kappa;
      near = near || std::abs(geodesicKm(i, j) - kappa) <= kappa * 2e-5;
    }
    const int want = std::max(inside, std::min(c.n, 10));
    if (!near && windows[c.crs][static_cast<std::size_t>(i)] != want)
      return "window " + std::to_string(i) + " holds " + std::to_string(windows[c.crs][static_cast<std::size_t>(i)]) +
             " points, the geodesics " + std::to_string(want);
  }
  return "";
}

// Generated points in one of many systems (geographic on two datums, UTM
// north and south of every zone, Web Mercator, equal-area Europe, the Dutch
// grid, the Antarctic polar stereographic and two in US feet), a few hundred
// metres to a few hundred km across, measured on the ground whatever the
// system.
KESTROW_PROPERTY(KestrowLispToolHostProperty, TheLargestDistanceAndTheWindowsAreTheGroundsInEverySystem, 8, ()) {
  const SystemRegion& region = *rc::gen::elementOf(systemRegions());
  GroundCase c{region.crs, 0, 0, 0, 0, 0};
  double west = region.west, east = region.east;
  if (c.crs.rfind("UTM", 0) == 0) {
    const int zone = *rc::gen::inRange(1, 61);
    char code[16];
    std::snprintf(code, sizeof code, "EPSG:32%c%02d", c.crs == "UTM N" ? '6' : '7', zone);
    c.crs = code;
    west = -180 + 6 * (zone - 1) + 0.5;
    east = west + 5;
  }
  const auto within = [](double lo, double hi) { return lo + (hi - lo) * *rc::gen::inRange(0, 1001) / 1000.0; };
  c.lon0 = within(west, east);
  c.lat0 = within(region.south, region.north);
  c.across = *rc::gen::elementOf(std::vector<double>{0.5, 5, 50, 300});
  c.n = *rc::gen::inRange(30, 61);
  c.seed = *rc::gen::arbitrary<std::uint32_t>();
  RC_TAG(c.crs);
  const std::string broken = groundMismatch(c);
  if (!broken.empty()) RC_FAIL(::testing::PrintToString(c) + ": " + broken);
}

// Cases the property found. Points 0.5 km across at 85.7° S: their maps were
// drawn 18.55 mm high from the span of their degrees, below the 20 mm a
// figure needs, so no map of the run could be shown.
TEST(KestrowLispToolHostTest, PointsFoundByTheGroundPropertyAreMeasuredAndDrawn) {
  for (const GroundCase& c : std::vector<GroundCase>{{"EPSG:3031", -133.2, -85.665, 0.5, 34, 6}}) {
    SCOPED_TRACE(::testing::PrintToString(c));
    EXPECT_EQ(groundMismatch(c), "");
  }
}


// 80 points in longitude and latitude from 170° E across the antimeridian to
// 170° W: the maps drew them as two clusters at the opposite edges of a frame
// 360° wide with a "10000 km" scale bar. Their longitudes go on past 180° E,
// one cluster about 20° wide, and every chart of the run is drawn.
TEST(KestrowLispToolHostTest, PointsAcrossTheAntimeridianAreMappedAsOneCluster) {
  std::mt19937_64 draw(164170);
  const auto unit = [&] { return (static_cast<double>(draw() >> 11) + 0.5) * 0x1p-53; };
  std::string text = "x,y,v,x1,x2\n";
  for (int i = 0; i < 80; ++i) {
    double lon = 170 + 20 * unit();
    if (lon > 180) lon -= 360;
    const double lat = -20 + 10 * unit(), x1 = unit(), x2 = unit();
    char row[300];
    std::snprintf(row, sizeof row, "%.17g,%.17g,%.17g,%.17g,%.17g\n", lon, lat,
                  std::floor(4 * x1) + 0.5 * normalDraw(unit), x1, x2);
    text += row;
  }
  const fs::path csv = testFolder("data") / "antimeridian.csv";
  writeFile(csv, text);
  ASSERT_TRUE(alerts(addedCSV(csv, "x", "y", "EPSG:4326")).empty());
  toolFormOn("lisp", "antimeridian", "v");
  tick(paramLabel("lisp", "x"), {"x1", "x2"});
  const Reply done = runWithKappa("500");
  ASSERT_NE(withID(nodes(done), "status")->value("style", ""), "red") << nodes(done).dump().substr(0, 600);
  const nlohmann::json record = checkedRun("lisp", done);
  const fs::path folder = runFolders("lisp").back();
  const nlohmann::json qmaps = readJSON(folder / recordedOutputs(record, "qmaps")[0]["path"].get<std::string>());
  int maps = 0;
  for (const auto& panel : qmaps["panels"]) {
    for (const auto& column : panel["data"]["columns"]) {
      if (column["name"] != "lon") continue;
      ++maps;
      std::vector<double> lon;
      for (const auto& v : column["numbers"])
        if (v.is_number()) lon.push_back(v.get<double>());
      ASSERT_EQ(lon.size(), 80u);
      const auto [lo, hi] = std::minmax_element(lon.begin(), lon.end());
      EXPECT_LT(*hi - *lo, 21) << *lo << " to " << *hi;
    }
  }
  EXPECT_GT(maps, 0) << qmaps.dump().substr(0, 600);
  for (const std::string& svg : mapFigures()) EXPECT_EQ(svg.find("10000 km"), std::string::npos);
}

// 200 points over a strip of UTM zone 31N 20 km long and 1.5 km wide, two
// variable pairs: the key beside the short maps (two legends a pair, then the
// scale bar and the north arrow) was taller than the maps' rows, and the page
// grew by an estimate that left the scale bar and the arrow over the
// caption's first line. As librsvg draws it, the key ends above the caption.
TEST(KestrowLispToolHostTest, TheKeyOfPairMapsOfAStripEndsAboveTheCaption) {
  std::mt19937_64 draw(5);
  const auto unit = [&] { return (static_cast<double>(draw() >> 11) + 0.5) * 0x1p-53; };
  std::string text = "x,y,v,x1,x2,x3,x4\n";
  for (int i = 0; i < 200; ++i) {
    const double x = 500000 + 20000 * unit(), y = 5495000 + 1500 * unit();
    const double x1 = unit(), x2 = unit(), x3 = unit(), x4 = unit();
    char row[300];
    std::snprintf(row, sizeof row, "%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g\n", x, y,
                  std::floor(4 * x1) + std::floor(3 * x4) + 0.5 * normalDraw(unit), x1, x2, x3, x4);
    text += row;
  }
  const fs::path csv = testFolder("data") / "strip.csv";
  writeFile(csv, text);
  ASSERT_TRUE(alerts(addedCSV(csv, "x", "y", "EPSG:32631")).empty());
  toolFormOn("lisp", "strip", "v");
  tick(paramLabel("lisp", "x"), {"x1", "x2", "x3", "x4"});
  Reply s = send({{"op", "state"}});
  s = act(action(withID(nodes(s), "advanced")));
  act(action(withID(nodes(s), "param:n_pairs")), std::string("2"));
  s = send({{"op", "state"}});
  const Reply* units = withID(nodes(s), "param:map_units");
  ASSERT_NE(units, nullptr);
  const std::vector<std::string> items = units->value("items", std::vector<std::string>());
  const auto metres = std::find_if(items.begin(), items.end(), [](const std::string& t) { return t.rfind("Metres", 0) == 0; });
  ASSERT_NE(metres, items.end()) << ::testing::PrintToString(items);
  act(action(units), static_cast<std::int64_t>(metres - items.begin()));
  const Reply done = runWithKappa("3");
  ASSERT_NE(withID(nodes(done), "status")->value("style", ""), "red") << nodes(done).dump().substr(0, 600);
  std::string pairs;
  for (const std::string& svg : mapFigures())
    if (svg.find("Maps of the variable pairs") != std::string::npos) pairs = svg;
  ASSERT_FALSE(pairs.empty());
  const charts::testing::InkReader reader(pairs);
  ASSERT_TRUE(reader.ok()) << reader.message();
  const pugi::xml_node key = reader.document().select_node("//*[@id='panel-key']").node();
  ASSERT_TRUE(key);
  const charts::testing::InkBox keyInk = reader.ink(key);
  ASSERT_FALSE(keyInk.empty());
  bool found = false;
  for (const pugi::xpath_node t : reader.document().select_nodes("//*[local-name()='text']")) {
    if (std::string(t.node().child_value()).rfind("Quintile classes shared by the variable pairs", 0) != 0) continue;
    found = true;
    const charts::testing::InkBox caption = reader.ink(t.node());
    EXPECT_LT(keyInk.y1, caption.y0) << "key " << charts::testing::describe(keyInk) << ", caption "
                                     << charts::testing::describe(caption);
  }
  EXPECT_TRUE(found) << pairs.substr(0, 400);
}

// 500 points round the south pole in the Antarctic polar stereographic
// system, x and y within ±500 km. The report's pair maps, drawn in that
// plane, bore a bar of "2000 km" that made the points 13,079 km across: the
// ground factor, measured as a difference of longitudes along a parallel,
// took the step across 180° for most of the way round. The map's own ground answers to
// PROJ's scale there (0.97276901 at 90° S, proj -V): the points' 1,000 km of
// plane are 1,028 km of ground. A bar is true or absent, in the chart page
// and the report alike; so is a north arrow.
TEST(KestrowLispToolHostTest, TheScaleBarOfMapsRoundAPoleMeasuresTheGround) {
  std::mt19937_64 draw(3031);
  const auto unit = [&] { return (static_cast<double>(draw() >> 11) + 0.5) * 0x1p-53; };
  std::string text = "x,y,v,x1,x2\n";
  double lo = INFINITY, hi = -INFINITY;
  for (int i = 0; i < 500; ++i) {
    double x = -500000 + 1000000 * unit(), y = -500000 + 1000000 * unit();
    const double x1 = unit(), x2 = unit();
    // Two corners put the extent's middle 500 m from the pole on 180°, where
    // a step along x crosses that meridian.
    if (i < 2) x = i ? 500000 : -500000, y = i ? 499000 : -500000;
    lo = std::min(lo, x), hi = std::max(hi, x);
    char row[300];
    std::snprintf(row, sizeof row, "%.17g,%.17g,%.17g,%.17g,%.17g\n", x, y,
                  std::floor(4 * x1) + 0.5 * normalDraw(unit), x1, x2);
    text += row;
  }
  const double groundKm = (hi - lo) / 1000 / 0.97276901;
  const fs::path csv = testFolder("data") / "round_the_pole.csv";
  writeFile(csv, text);
  ASSERT_TRUE(alerts(addedCSV(csv, "x", "y", "EPSG:3031")).empty());
  toolFormOn("lisp", "round_the_pole", "v");
  tick(paramLabel("lisp", "x"), {"x1", "x2"});
  const Reply done = runShownTool();
  ASSERT_NE(withID(nodes(done), "status")->value("style", ""), "red") << nodes(done).dump().substr(0, 600);

  const fs::path file = testFolder("out") / "round_the_pole.docx";
  const Reply figures = reportFigures(saveTo(send({{"op", "state"}}), "Kestrow-report-LISP.docx", file));
  std::string report;
  for (const Reply& f : figures["figures"])
    if (f["key"] == "lisp/pairmaps") report = f["svg"].get<std::string>();
  send({{"op", "report_finish"}, {"job", figures["job"]}, {"pngs", rendered(figures)}});
  ASSERT_FALSE(report.empty()) << figures.dump().substr(0, 400);

  std::vector<std::string> page = mapFigures();
  ASSERT_FALSE(page.empty());
  page.push_back(report);
  for (const std::string& svg : page) {
    const double span = firstMapSpan(svg);
    ASSERT_GT(span, 0) << svg.substr(0, 400);
    for (const double kmPerUnit : barKmPerUnit(svg)) EXPECT_NEAR(span * kmPerUnit / groundKm, 1, 0.03);
  }
  // North turns through every direction round the pole: no arrow stands
  // for it (the report's pointed straight down).
  for (const std::string& svg : page) EXPECT_EQ(svg.find(">N</text>"), std::string::npos);
  // A figure's room follows its maps: the maps were drawn 74 mm across in
  // rows 118 mm apart, the room below each left empty.
  for (const std::string& svg : page) {
    const auto [gap, foot] = roomAroundPlots(svg);
    EXPECT_LT(gap, 20);
    EXPECT_LT(foot, 30);
  }
  // The report's maps are the chart page's pair maps, and one bar holds over them.
  EXPECT_EQ(barKmPerUnit(report).size(), 1u);
}


// 120 points 170° E to 170° W, near the equator and at 60° S, shown in
// EPSG:3857: the maps tore such a strip into two pieces at the plane's
// edges. Each map, on the chart page and through "chart_svg", keeps one
// piece, and its bar is true to the ground the strip spans.
class LispStripsAcrossTheAntimeridian : public ::testing::TestWithParam<AntimeridianStrip> {};

TEST_P(LispStripsAcrossTheAntimeridian, KeepOnePieceInWebMercator) {
  const AntimeridianStrip& strip = GetParam();
  pointsOnMap(antimeridianCSV(strip), "EPSG:4326");
  ASSERT_EQ(send({{"op", "display_crs"}, {"crs", "EPSG:3857"}})["ok"], true);
  toolFormOn("lisp", strip.stem + "_points", "v");
  tick(paramLabel("lisp", "x"), {"a", "b"});
  const Reply done = runShownTool();
  ASSERT_NE(withID(nodes(done), "status")->value("style", ""), "red") << nodes(done).dump().substr(0, 600);
  const nlohmann::json record = checkedRun("lisp", done);
  for (const std::string id : {"pairmaps", "qmaps"}) {
    SCOPED_TRACE(id);
    const fs::path chart = runFolders("lisp").back() / recordedOutputs(record, id)[0]["path"].get<std::string>();
    const Reply drawn = send({{"op", "chart_svg"}, {"path", chart.string()}, {"lang", "en"}});
    expectOnePieceWithATrueBar(drawn.value("svg", ""), strip.groundKm);
  }
  for (const std::string& svg : mapFigures()) expectOnePieceWithATrueBar(svg, strip.groundKm);
}

// Cells of a degree 170° E to 170° W stored as polygons in EPSG:3857 (and,
// alike, in degrees): lisp's maps drew the polygons stored in 3857 as two
// clusters at the plane's edges under a "5000 km" bar. Each map, through
// "chart_svg" in both languages, in the layer's own system and in degrees,
// and on the chart page, is one piece with a bar true to the ground.
class LispPolygonsAcrossTheAntimeridian : public ::testing::TestWithParam<PolygonStrip> {};

TEST_P(LispPolygonsAcrossTheAntimeridian, AreDrawnAsOnePiece) {
  const PolygonStrip& c = GetParam();
  toolFormOn("lisp", polygonStripOnMap(c), "v");
  tick(paramLabel("lisp", "x"), {"a", "b"});
  const Reply done = runShownTool();
  ASSERT_NE(withID(nodes(done), "status")->value("style", ""), "red") << nodes(done).dump().substr(0, 600);
  const nlohmann::json record = checkedRun("lisp", done);
  std::vector<fs::path> charts;
  for (const std::string id : {"pairmaps", "qmaps"})
    charts.push_back(runFolders("lisp").back() / recordedOutputs(record, id)[0]["path"].get<std::string>());
  expectChartsInOnePieceWithATrueBar(charts, c.strip.groundKm);
}

INSTANTIATE_TEST_SUITE_P(Strips, LispPolygonsAcrossTheAntimeridian, ::testing::ValuesIn(polygonStrips()),
                         [](const auto& info) { return polygonStripName(info.param); });

INSTANTIATE_TEST_SUITE_P(Strips, LispStripsAcrossTheAntimeridian, ::testing::ValuesIn(antimeridianStrips()),
                         [](const auto& info) { return info.param.stem; });

// Wide thin sets in degrees: the maps of ω0 were drawn 20 mm across and at
// two scales, the arrow and bar on the p map shrinking it, where gc's stand
// in the figure's key. Both maps of ω0 and those of the pairs have one
// ground scale and fill their columns (the pairs' beside a key of two
// legends side by side in Chinese, 34 mm across), the arrow and bar stand in
// the key, and each bar is true, on the chart page and through "chart_svg"
// in both languages.
class LispMapsOfAStrip : public ::testing::TestWithParam<DegreeStrip> {};

TEST_P(LispMapsOfAStrip, ShareOneTrueScaleWithTheArrowAndBarInTheKey) {
  const DegreeStrip& strip = GetParam();
  pointsOnMap(degreeStripCSV(strip), "EPSG:4326");
  toolFormOn("lisp", strip.stem + "_points", "v");
  tick(paramLabel("lisp", "x"), {"x1", "x2"});
  const Reply done = runShownTool();
  ASSERT_NE(withID(nodes(done), "status")->value("style", ""), "red") << nodes(done).dump().substr(0, 600);
  const nlohmann::json record = checkedRun("lisp", done);
  for (const std::string id : {"omega0maps", "pairmaps"}) {
    SCOPED_TRACE(id);
    const auto outputs = recordedOutputs(record, id);
    ASSERT_EQ(outputs.size(), 1u);
    const fs::path chart = runFolders("lisp").back() / outputs[0]["path"].get<std::string>();
    for (const std::string language : {"en", "zh"}) {
      SCOPED_TRACE(language);
      const std::string svg = send({{"op", "chart_svg"}, {"path", chart.string()}, {"lang", language}}).value("svg", "");
      expectMapsAtOneTrueScale(svg, strip, 34);
      const charts::testing::InkReader reader(svg);
      ASSERT_TRUE(reader.ok()) << reader.message();
      EXPECT_FALSE(reader.document().select_node("//*[starts-with(@id, 'map-marks')]")) << "marks on a map";
      EXPECT_TRUE(reader.document().select_node("//*[@id='panel-key']"));
    }
  }
  for (const std::string& svg : mapFigures()) expectMapsAtOneTrueScale(svg, strip, 34);
}

INSTANTIATE_TEST_SUITE_P(Strips, LispMapsOfAStrip,
                         ::testing::Values(DegreeStrip{"equator", 10, 20, -2, 4}, DegreeStrip{"strip62n", 10, 20, 60, 4},
                                           DegreeStrip{"thin45n", 10, 20, 44.5, 1},
                                           DegreeStrip{"wide62n", 5, 42.6, 60, 4}),
                         [](const auto& info) { return info.param.stem; });

// A ring of 200 points 800 to 1200 km round a pole, in the pole's plane
// (3031, 3413) or in degrees: "chart_svg" drew lisp's maps of the projected
// rings in the worker's degrees, a band cut at ±180° with no bar, where the
// report's figure drew the ring. The maps of "chart_svg", the chart page and
// the report's figure all show the ring as its pole's plane has it, with a
// true bar and no arrow.
class LispMapsRoundAPole : public ::testing::TestWithParam<RingCase> {};

TEST_P(LispMapsRoundAPole, AreDrawnInThePolesPlaneWithATrueBarAndNoArrow) {
  const PolarRing ring = polarRing(GetParam());
  ASSERT_TRUE(alerts(addedCSV(ring.csv, "x", "y", ring.system)).empty());
  toolFormOn("lisp", ring.name, "v");
  tick(paramLabel("lisp", "x"), {"a", "b"});
  const Reply done = runShownTool();
  ASSERT_NE(withID(nodes(done), "status")->value("style", ""), "red") << nodes(done).dump().substr(0, 600);
  const nlohmann::json record = checkedRun("lisp", done);
  std::vector<std::string> drawn;
  for (const std::string id : {"pairmaps", "qmaps"}) {
    const auto outputs = recordedOutputs(record, id);
    ASSERT_EQ(outputs.size(), 1u) << id;
    const fs::path chart = runFolders("lisp").back() / outputs[0]["path"].get<std::string>();
    for (const std::string language : {"en", "zh"})
      drawn.push_back(send({{"op", "chart_svg"}, {"path", chart.string()}, {"lang", language}}).value("svg", ""));
  }
  for (const std::string& svg : reportAndPageMaps("Kestrow-report-LISP.docx", "lisp/pairmaps", ring)) drawn.push_back(svg);
  ASSERT_GE(drawn.size(), 6u);
  for (const std::string& svg : drawn) expectTheRingDrawnTrue(svg, ring);
}

INSTANTIATE_TEST_SUITE_P(Rings, LispMapsRoundAPole, ::testing::ValuesIn(ringCases()),
                         [](const auto& info) { return info.param.name; });

// 300 points in UTM zone 31N where x1 sets v in four bands and x2 is noise:
// x1's local q fills the upper quintiles of the classes the variables
// share, x2's the lower. Each map of q listed only the classes its own
// marks fall in, so the keys read q / p / q beside maps of different
// heights and left room below the maps. Every q key lists every shared
// class in one order, and the maps end where the figure's caption begins.
TEST(KestrowLispToolHostTest, EveryQKeyOfARunListsEverySharedClassInOneOrder) {
  std::mt19937_64 draw(164);
  const auto unit = [&] { return (static_cast<double>(draw() >> 11) + 0.5) * 0x1p-53; };
  std::string text = "x,y,v,x1,x2\n";
  for (int i = 0; i < 300; ++i) {
    const double x = 500000 + 20000 * unit(), y = 5480000 + 20000 * unit();
    const double x1 = (x - 500000) / 20000, x2 = unit();
    char row[300];
    std::snprintf(row, sizeof row, "%.17g,%.17g,%.17g,%.17g,%.17g\n", x, y,
                  std::floor(4 * x1) + 0.3 * normalDraw(unit), x1, x2);
    text += row;
  }
  const fs::path csv = testFolder("data") / "bands.csv";
  writeFile(csv, text);
  ASSERT_TRUE(alerts(addedCSV(csv, "x", "y", "EPSG:32631")).empty());
  toolFormOn("lisp", "bands", "v");
  tick(paramLabel("lisp", "x"), {"x1", "x2"});
  const Reply done = runShownTool();
  ASSERT_NE(withID(nodes(done), "status")->value("style", ""), "red") << nodes(done).dump().substr(0, 600);
  std::string qmaps;
  for (const std::string& svg : mapFigures())
    if (svg.find("Maps of the local q") != std::string::npos) qmaps = svg;
  ASSERT_FALSE(qmaps.empty());
  // One key for both maps, or one each that reads alike.
  const auto keys = legendsTitled(qmaps, "q");
  ASSERT_FALSE(keys.empty());
  for (std::vector<std::string> key : keys) {
    for (std::string& entry : key) {
      if (entry.ends_with(" (none here)")) entry.resize(entry.size() - std::string_view(" (none here)").size());
    }
    // The title and the five quintiles, lowest first.
    ASSERT_EQ(key.size(), 6u) << ::testing::PrintToString(key);
    EXPECT_TRUE(key[1].starts_with("[")) << key[1];
    EXPECT_TRUE(std::is_sorted(key.begin() + 1, key.end(), [](const std::string& a, const std::string& b) {
      return std::stod(a.substr(1)) < std::stod(b.substr(1));
    })) << ::testing::PrintToString(key);
  }
  // Below the last map: the caption's line and the gaps about it.
  EXPECT_LT(roomAroundPlots(qmaps).second, 15);
}

}  // namespace
}  // namespace kestrow::host_testing
