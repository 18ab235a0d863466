// The LISP report of real runs of the worker on meuse (lon/lat degrees, two
// rows missing om), stored by the run engine and read back through the
// project store.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <set>

#include <gtest/gtest.h>

#include "lisp/lisp_run_fixture.h"
#include "report/testing_runs.h"

namespace kestrow::report {
namespace {

using namespace testing;
namespace rf = morvex::methods::lisp::lisp_run_fixture;

toolkit::ToolManifest lispTool() {
  return toolkit::ToolManifest::decode(
      R"({"schema":"kestrow.tool/1","id":"lisp","name":"lisp","title":{"en":"LISP"},"version":"1.0",)"
      R"("citation":[{"text":"A method paper (2024).","doi":"10.1080/13658816.2024.2000001"}],)"
      R"("engine":{"kind":"morvexcore","entry":"lisp"},"params":[)"
      R"({"id":"layer","type":"layer","label":{"en":"Layer"}},)"
      R"({"id":"lon","type":"field","label":{"en":"Longitude"},"of":"layer"},)"
      R"({"id":"lat","type":"field","label":{"en":"Latitude"},"of":"layer"},)"
      R"({"id":"y","type":"field","label":{"en":"Response"},"of":"layer"},)"
      R"({"id":"x","type":"fields","label":{"en":"Variables"},"of":"layer"},)"
      R"({"id":"variogram_fit","type":"choice","label":{"en":"Fit"},"default":"automap",)"
      R"("choices":[{"value":"automap","label":{"en":"automap"}},{"value":"calculator","label":{"en":"calculator"}}]},)"
      R"({"id":"kappa_km","type":"number","label":{"en":"Local extent"},"optional":true},)"
      R"({"id":"discnum","type":"int","label":{"en":"Classes"},"default":4},)"
      R"({"id":"n_pairs","type":"int","label":{"en":"Pairs"},"default":3},)"
      R"({"id":"n_strata","type":"int","label":{"en":"Strata"},"default":5}]})");
}

std::string kappaText() {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g", rf::kKappa);
  return buf;
}

std::string fixed(double v, int digits) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", digits, v);
  return buf;
}

struct Found {
  std::vector<std::string> bullets;
  std::vector<const Report::Table*> tables;
  std::vector<std::string> captions;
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

ReportSources sourcesOf(const toolkit::ToolManifest& tool, const ReportRun& r, const WorkerRuns& runs, bool pairmaps) {
  ReportSources s;
  s.method = tool;
  s.runs.emplace("lisp", r);
  s.software = "1.0";
  s.date = std::chrono::system_clock::from_time_t(1797352200);
  s.facts = runs.facts();
  s.figure = [pairmaps](const std::string& t, const std::string& o) -> std::optional<ReportImage> {
    if (t != "lisp" || (o == "pairmaps" && !pairmaps)) return std::nullopt;
    return ReportImage(fixturePng("wide.png"), 160, 120, {});
  };
  return s;
}

// The meuse points in longitude and latitude, copied into the runs' data folder.
auto meuseLayer(WorkerRuns& runs) {
  const auto file = runs.copied("core/Sources/morvexworker/dsi/testdata/meuse_lonlat.csv");
  const auto layer = run::DataLoading::load(file, std::nullopt, toolkit::CSVPoints{"lon", "lat", "EPSG:4326"}, std::nullopt);
  return layer;
}

TEST(LispRunTest, MeuseLocalPowerReports) {
  WorkerRuns runs;
  const auto tool = lispTool();
  const auto layer = meuseLayer(runs);
  const std::string base = R"({"layer":")" + layer->idText() +
                           R"(","lon":"lon","lat":"lat","y":"zinc","x":["dist","elev","om"],)"
                           R"("variogram_fit":"calculator","kappa_km":)" + kappaText();

  // The local extent set by hand, the default classes: the comparison of R's fixture.
  const auto r = runs.run(tool, base + "}", {layer});
  ASSERT_EQ(r.record.status, RunRecord::Status::ok);
  // The charts the report looks up are the ones the run stores.
  std::set<std::string> charts;
  for (const auto& out : r.record.outputs) charts.insert(out.id);
  for (const char* id : {"pairmaps", "qmaps", "variogram_plot"}) EXPECT_TRUE(charts.count(id)) << id;
  const Report report = ReportBuilder::build(sourcesOf(tool, r, runs, true));
  const auto f = found(report);

  // A "pairmaps" image: it and the semivariogram, no local q maps.
  ASSERT_EQ(f.captions.size(), 2u);
  EXPECT_EQ(f.captions[0], "Figure 1. Maps of the variable pairs.");
  // The fit gives a scale of the data: its range and κ are drawn, and said so.
  EXPECT_EQ(f.captions[1], "Figure 2. Semivariogram on projected coordinates, with the fitted model and its range.");

  // The comparison table: R's numbers with 3 decimals, the share with 1 and
  // the global p by its own rule. Table 1 and comparison.csv rank what the
  // sentences below rank, which is nothing: on about two windows' worth of
  // points no mean passes the paired test against another, so the variables
  // keep the order given (dist, elev, om) and the pairs the order built
  // (dist ∩ om first), where R orders them by their means.
  std::vector<std::vector<std::string>> expected;
  for (std::size_t i = 0; i < rf::kGroups.size(); ++i) {
    const auto& c = rf::kComparison[i];
    expected.push_back({rf::kGroups[i], rf::kVariables[i], fixed(c[0], 3), fixed(c[1], 3), fixed(c[2], 3),
                        fixed(c[3], 1), fixed(c[4], 3), Fmt::p(c[5])});
  }
  std::vector<std::vector<std::string>> given;
  for (const std::size_t i : {0, 2, 1, 4, 3, 5}) given.push_back(expected[i]);
  const auto comparison = *r.table("comparison");
  ASSERT_EQ(comparison.rowCount(), rf::kGroups.size());
  for (std::size_t i = 0; i < rf::kGroups.size(); ++i) {
    const auto num = [&](const char* col) { return CSVTable::number(comparison.cell(i, col)); };
    EXPECT_EQ(given[i], (std::vector<std::string>{std::string(*comparison.cell(i, "group")),
                                                  std::string(*comparison.cell(i, "variable")),
                                                  Fmt::f(num("local_mean"), 3), Fmt::f(num("local_min"), 3),
                                                  Fmt::f(num("local_max"), 3), Fmt::f(num("sig_percent"), 1),
                                                  Fmt::f(num("global_q"), 3), Fmt::p(num("global_sig"))}));
    // None is ranked against every other of its group.
    EXPECT_FALSE(num("rank").has_value()) << i;
  }
  ASSERT_EQ(f.tables.size(), 1u);
  EXPECT_EQ(f.tables[0]->rows, given);

  // dist and dist ∩ elev have the highest means of the table, but the
  // windows hold 32 to 105 of the 153 samples: about two windows' worth of
  // points, on which neither difference passes the paired test. Neither is
  // called the strongest; each sentence gives both means and the test.
  ASSERT_EQ(f.bullets.size(), 3u);
  EXPECT_EQ(f.bullets[0].rfind("No single variable stands out: the highest mean local q, " + expected[0][2] +
                                   " of dist, and the " + expected[1][2] +
                                   " of om differ by no more than chance over the 153 windows where both have a local "
                                   "q (paired t test, p = ",
                               0),
            0u)
      << f.bullets[0];
  EXPECT_NE(f.bullets[0].find("): neighbouring windows share their points, and these rest on 2.0 windows’ worth of "
                              "points; the local q of dist ranges from " +
                              expected[0][3] + " to " + expected[0][4] + " (mean " + expected[0][2] + "; global q " +
                              expected[0][6] + ")."),
            std::string::npos)
      << f.bullets[0];
  EXPECT_EQ(f.bullets[1].rfind("No pair stands out: the highest mean local q of a pair, " + expected[3][2] +
                                   " for dist ∩ elev (significant at " + expected[3][5] +
                                   "% of the locations with a local q), and the " +
                                   expected[4][2] + " of dist ∩ om differ by no more than chance",
                               0),
            0u)
      << f.bullets[1];
  EXPECT_NE(f.bullets[1].find("These are the 2 pairs with dist, the only pairs compared: pairs without dist are not "
                              "tested."),
            std::string::npos);
  // The whole set against the chance level of the global tree's 7 zones on
  // 153 points, (7 - 1) / 152, which a tree fitted to y passes on noise too.
  EXPECT_EQ(f.bullets[2], "All variables together, in the zones a regression tree draws from them in each window, "
                          "give a mean local q of " + expected[5][2] + "; their global q (" + expected[5][6] +
                              ") lies beyond the 0.039 that chance alone gives 7 zones drawn at random, but a tree "
                              "draws its zones to explain the y they test, and on noise too its zones pass that level "
                              "and their p values: this shows no effect by itself. q is a share of the variance of y "
                              "explained by the strata, from 0 (none) to 1 (all).");

  // The strata step shows the run's settings and the pairs its table holds
  // (three variables give two, whatever the bound of three); "Data" the two
  // dropped rows.
  ASSERT_EQ(expected[3][0], "pair");
  ASSERT_EQ(expected[4][0], "pair");
  EXPECT_EQ(report.steps[2], "Strata and interactions: each variable cut into 4 classes within every local window for the "
                             "local q, and into 5 classes over all points for the global q; pairs of variables compared: 2.");
  ASSERT_GE(report.info.size(), 5u);
  EXPECT_EQ(report.info[2], (std::pair<std::string, std::string>{
                                "Data", *r.record.inputs[0].name +
                                            " (155 rows; 153 used, 2 dropped because of missing values)"}));
  EXPECT_EQ(report.info[3], (std::pair<std::string, std::string>{"Response (y)", "zinc"}));
  EXPECT_EQ(report.info[4], (std::pair<std::string, std::string>{"Variables", "dist, elev, om"}));

  const auto docx = docxText(report);
  EXPECT_NE(docx.find("No single variable stands out"), std::string::npos) << docx;
  EXPECT_EQ(docx.find("strongest"), std::string::npos) << docx;
  const auto latex = latexText(report);
  EXPECT_NE(latex.find("No single variable stands out"), std::string::npos) << latex;
  // The pair's "∩" survives both writers.
  EXPECT_NE(docx.find("dist ∩ elev"), std::string::npos) << docx;
  EXPECT_NE(latex.find("dist ∩ elev"), std::string::npos) << latex;

  // Other settings and no "pairmaps" image: the local q maps take its place.
  const auto other = runs.run(tool, base + R"(,"discnum":5,"n_pairs":1,"n_strata":4})", {layer});
  ASSERT_EQ(other.record.status, RunRecord::Status::ok);
  const Report second = ReportBuilder::build(sourcesOf(tool, other, runs, false));
  const auto g = found(second);
  ASSERT_EQ(g.captions.size(), 2u);
  EXPECT_EQ(g.captions[0], "Figure 1. Maps of the local q.");
  EXPECT_EQ(g.captions[1], f.captions[1]);
  EXPECT_EQ(second.steps[2], "Strata and interactions: each variable cut into 5 classes within every local window for the "
                             "local q, and into 4 classes over all points for the global q; pairs of variables compared: 1.");
  ASSERT_EQ(g.tables.size(), 1u);
  EXPECT_EQ(g.tables[0]->rows.size(), 5u);  // three variables, one pair, the whole set
}

// κ set by hand beyond every distance between the points: the semivariogram
// draws neither the fit's range nor κ, and its caption promised "the fitted
// model and its range" all the same.
TEST(LispRunTest, TheSemivariogramCaptionSaysWhatItDraws) {
  WorkerRuns runs;
  const auto tool = lispTool();
  const auto layer = meuseLayer(runs);
  const auto r = runs.run(tool,
                          R"({"layer":")" + layer->idText() +
                              R"(","lon":"lon","lat":"lat","y":"zinc","x":["dist","elev"],)"
                              R"("variogram_fit":"calculator","kappa_km":50})",
                          {layer});
  ASSERT_EQ(r.record.status, RunRecord::Status::ok);
  const std::string chart = r.chartText("variogram_plot").value_or("");
  ASSERT_FALSE(chart.empty());
  EXPECT_EQ(chart.find("\"vline\""), std::string::npos) << chart.substr(0, 400);
  const auto f = found(ReportBuilder::build(sourcesOf(tool, r, runs, false)));
  ASSERT_EQ(f.captions.size(), 2u);
  EXPECT_EQ(f.captions[1], "Figure 2. Semivariogram on projected coordinates, with the model the fit left; its range a "
                           "and κ are not drawn; the figure’s note says why.");
}

// The report's sentence on the pairs, whichever way it ranks them.
std::string pairBulletOf(const Found& f) {
  std::string pairBullet;
  for (const auto& b : f.bullets)
    if (b.find("local q of a pair") != std::string::npos || b.find("strongest pair") != std::string::npos) pairBullet = b;
  return pairBullet;
}

// The report's sentence on the pairs of a lisp run of y "resp" on `x` at a
// local extent of `kappa` km, over the lon/lat points of `file`.
std::string pairBulletOfRun(WorkerRuns& runs, const fs::path& file, const std::string& x, const std::string& kappa) {
  const auto tool = lispTool();
  const auto layer = run::DataLoading::load(file, std::nullopt, toolkit::CSVPoints{"lon", "lat", "EPSG:4326"}, std::nullopt);
  const auto r = runs.run(tool,
                          R"({"layer":")" + layer->idText() + R"(","lon":"lon","lat":"lat","y":"resp","x":)" + x +
                              R"(,"kappa_km":)" + kappa + "}",
                          {layer});
  EXPECT_EQ(r.record.status, RunRecord::Status::ok);
  if (r.record.status != RunRecord::Status::ok) return {};
  return pairBulletOf(found(ReportBuilder::build(sourcesOf(tool, r, runs, false))));
}

// x4 is x1 in the western half and 0 in the eastern: x4 ∩ x2 and x4 ∩ x1 have
// mean local q of 0.821 and 0.813 on the same windows, which their paired
// test cannot tell apart, and only x4 ∩ x1 adds beyond chance to its stronger
// variable. The report called x4 ∩ x2 "the highest" and counted "1 of 2"
// adding without naming the one; no pair stands out, and the one that adds is
// named.
TEST(LispRunTest, PairsTheTestCannotTellApartAreNotRankedAndThePairThatAddsIsNamed) {
  WorkerRuns runs;
  const auto file = runs.copied("bridge/report/testdata/lisp_half_copy.csv");
  const std::string pairBullet = pairBulletOfRun(runs, file, R"(["x1","x2","x4"])", "10");
  ASSERT_FALSE(pairBullet.empty());
  EXPECT_EQ(pairBullet.rfind("No pair stands out", 0), 0u) << pairBullet;
  EXPECT_EQ(pairBullet.find("The highest mean local q of a pair is"), std::string::npos) << pairBullet;
  EXPECT_NE(pairBullet.find("x4 \u2229 x1"), std::string::npos) << pairBullet;
  EXPECT_NE(pairBullet.find("paired t test"), std::string::npos) << pairBullet;
  std::cerr << pairBullet << "\n";
}

// 400 points over some 500 km, y planted on where fa and fb are both high:
// in windows of a dozen points every pair's mean local q lies within what
// chance gives, while fa ∩ fb adds to fa's global q well beyond chance, and
// significantly. The report said only that no pair stands out, and never
// named the pair that adds.
TEST(LispRunTest, APairThatAddsIsNamedBesidePairsWhoseLocalQIsWithinChance) {
  WorkerRuns runs;
  const auto file = runs.root() / "data" / "lisp_planted_pair.csv";
  fs::create_directories(file.parent_path());
  {
    std::ofstream out(file);
    out.precision(17);
    out << "lon,lat,resp,fa,fb,fc\n";
    std::uint64_t state = 20270101;
    const auto uniform = [&state] {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      return static_cast<double>(state >> 11) / 9007199254740992.0;
    };
    for (int i = 0; i < 400; ++i) {
      const double lon = 4.6 * uniform(), lat = 4.6 * uniform();
      const double fa = uniform(), fb = uniform(), fc = uniform();
      const double resp = fa + 3.0 * (fa > 0.5 && fb > 0.5 ? 1.0 : 0.0) + 0.8 * uniform();
      out << lon << "," << lat << "," << resp << "," << fa << "," << fb << "," << fc << "\n";
    }
  }
  const std::string pairBullet = pairBulletOfRun(runs, file, R"(["fa","fb","fc"])", "50");
  ASSERT_FALSE(pairBullet.empty());
  EXPECT_NE(pairBullet.find("The pair whose cells add beyond chance to the global q of the stronger of its variables is "
                            "fa \u2229 fb"),
            std::string::npos)
      << pairBullet;
  EXPECT_EQ(pairBullet.rfind("No pair stands out", 0), 0u) << pairBullet;
}

// A local extent set by hand far below a kilometre, with a 0/1 variable: the
// log, the semivariogram and the report print κ = 0.015 km with its digits and
// say it was set by hand, and the 0/1 variable is classed by its two values.
// The meuse points in longitude and latitude with a column more, each row's
// value made from its line, written into the runs' data folder.
fs::path meuseWith(WorkerRuns& runs, const std::string& column,
                   const std::function<std::string(const std::string&)>& value) {
  const auto file = runs.root() / "data" / ("meuse_" + column + ".csv");
  fs::create_directories(file.parent_path());
  std::ifstream in(sourceDir() / "core/Sources/morvexworker/dsi/testdata/meuse_lonlat.csv");
  std::ofstream out(file);
  std::string line;
  std::getline(in, line);
  out << line << "," << column << "\n";
  while (std::getline(in, line)) out << line << "," << value(line) << "\n";
  return file;
}

// Uniform noise as the response on meuse's points: with kappa set by hand
// the automatic fit of its semivariogram stops at its iteration limit, and
// the run warns that its range is no fitted scale. The report's step said
// the semivariogram "is fitted and shown" all the same.
TEST(LispRunTest, AHandSetExtentBesideAFitThatFailedSaysTheFitFailed) {
  WorkerRuns runs;
  const auto tool = lispTool();
  std::mt19937_64 draw(225);
  const auto file = meuseWith(runs, "noise", [&](const std::string&) {
    char noise[32];
    std::snprintf(noise, sizeof noise, "%.17g", (static_cast<double>(draw() >> 11) + 0.5) * 0x1p-53);
    return std::string(noise);
  });
  const auto layer = run::DataLoading::load(file, std::nullopt, toolkit::CSVPoints{"lon", "lat", "EPSG:4326"}, std::nullopt);
  const auto r = runs.run(tool,
                          R"({"layer":")" + layer->idText() +
                              R"(","lon":"lon","lat":"lat","y":"noise","x":["dist","elev"],"kappa_km":0.5})",
                          {layer});
  ASSERT_EQ(r.record.status, RunRecord::Status::ok);
  ASSERT_EQ(r.captures(R"(^The local extent kappa = 0.5 km is set by hand; the variogram fit did not converge)").size(),
            1u);
  const Report report = ReportBuilder::build(sourcesOf(tool, r, runs, false));
  ASSERT_GE(report.steps.size(), 2u);
  EXPECT_EQ(report.steps[1].find("is fitted and shown"), std::string::npos) << report.steps[1];
  EXPECT_EQ(report.steps[1], "Local extent: set by hand to κ = 0.5 km; the fit of the semivariogram of the response "
                             "did not succeed, so the model shown is no fitted scale, and its range is not used.");
}

TEST(LispRunTest, AHandSetExtentOfFifteenMetresAndABinaryVariable) {
  WorkerRuns runs;
  const auto tool = lispTool();
  const auto file = meuseWith(runs, "near", [](const std::string& line) {
    // dist is the ninth column.
    std::size_t at = 0;
    for (int c = 0; c < 8; ++c) at = line.find(',', at) + 1;
    const double dist = std::stod(line.substr(at, line.find(',', at) - at));
    return std::string(dist < 0.2 ? "1" : "0");
  });
  const auto layer = run::DataLoading::load(file, std::nullopt, toolkit::CSVPoints{"lon", "lat", "EPSG:4326"}, std::nullopt);
  const auto r = runs.run(tool,
                          R"({"layer":")" + layer->idText() +
                              R"(","lon":"lon","lat":"lat","y":"zinc","x":["dist","near"],)"
                              R"("variogram_fit":"calculator","kappa_km":0.015})",
                          {layer});
  ASSERT_EQ(r.record.status, RunRecord::Status::ok);
  const auto said = r.captures(R"(^The local extent kappa = (\S+ km) is set by hand)");
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0][0], "0.015 km");

  std::string chart;
  for (const auto& out : r.record.outputs)
    if (out.id == "variogram_plot" && out.path) {
      std::ifstream in(r.folder / *out.path, std::ios::binary);
      chart.assign(std::istreambuf_iterator<char>(in), {});
    }
  EXPECT_NE(chart.find("\"κ = 0.015 km\""), std::string::npos) << chart.substr(0, 400);
  EXPECT_NE(chart.find("κ set by hand"), std::string::npos);

  const Report report = ReportBuilder::build(sourcesOf(tool, r, runs, false));
  ASSERT_GE(report.steps.size(), 2u);
  EXPECT_EQ(report.steps[1], "Local extent: set by hand to κ = 0.015 km; the semivariogram of the response is fitted "
                             "and shown, but its range is not used.");

  const auto comparison = *r.table("comparison");
  bool seen = false;
  for (std::size_t i = 0; i < comparison.rowCount(); ++i) {
    if (comparison.cell(i, "variable") != std::optional<std::string_view>("near")) continue;
    seen = true;
    const auto global = CSVTable::number(comparison.cell(i, "global_q"));
    ASSERT_TRUE(global);
    EXPECT_GT(*global, 0.0);
    EXPECT_GT(*CSVTable::number(comparison.cell(i, "local_mean")), 0.0);
  }
  EXPECT_TRUE(seen);
  // Windows of ten points near the river or far from it can hold one value
  // only: they are counted; the variable itself is classed over all samples.
  for (const auto& line : r.logLines()) {
    if (line.find("Variable ‘near’") == std::string::npos) continue;
    EXPECT_EQ(line.rfind("Variable ‘near’: it takes a single value in ", 0), 0u) << line;
    EXPECT_NE(line.find(" of the 155 windows, so it cannot be cut into classes there"), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace kestrow::report
