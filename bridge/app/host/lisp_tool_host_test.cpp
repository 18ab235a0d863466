// A host running the shipped "lisp" tool as a user would: the Meuse samples in
// longitude and latitude put on the map through the CSV-points tool, the form
// filled control by control, the real worker run with "panel_run", then the
// run folder, its tables against R's numbers, the derived layer and its
// style, every chart through "chart_svg" and both reports, the DOCX through
// LibreOffice and the LaTeX through pdflatex. Each test is a process of its
// own with fresh XDG folders.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/host/testing_report_host.h"
#include "lisp/lisp_run_fixture.h"

namespace kestrow::host_testing {

void writeHostTools(const fs::path& tools) {
  fs::create_directories(tools / "lisp");
  fs::copy_file(fs::path(KESTROW_SOURCE_DIR) / "tools/lisp/tool.json", tools / "lisp/tool.json");
}

namespace {

namespace rf = morvex::methods::lisp::lisp_run_fixture;

std::string text(const std::string& key) { return wording("tools.lisp." + key); }

// The 155 Meuse samples with WGS84 longitude and latitude (two miss om), the
// file R's fixture was computed from.
Reply lonlatOnMap() {
  return csvOnMap(fs::path(KESTROW_SOURCE_DIR) / "core/Sources/morvexworker/dsi/testdata/meuse_lonlat.csv", "lon",
                  "lat", "EPSG:4326");
}

// The lisp form on the samples: zinc against dist, elev and om, the local
// extent of R's fixture typed by hand, the grid-search fit chosen among the
// advanced settings.
Reply lispFilled() {
  Reply s = send({{"op", "tool"}, {"tool", "lisp"}});
  EXPECT_EQ(s["inspector"]["kind"], "tool");
  // The locations come from the layer itself: no control asks for them.
  EXPECT_EQ(withID(nodes(s), "param:lon"), nullptr);
  EXPECT_EQ(withID(nodes(s), "param:lat"), nullptr);
  const Reply* layer = withID(nodes(s), "param:layer");
  s = act(action(layer), indexOf(layer, "meuse_lonlat_points"));
  const Reply* y = withID(nodes(s), "param:y");
  act(action(y), indexOf(y, "zinc"));
  tick(text("x.d1779a"), {"dist", "elev", "om (2 missing)"});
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
  s = act(action(fit), indexOf(fit, text("calculator.133ef7")));
  EXPECT_NE(withID(nodes(s), "param:vario_bins"), nullptr);
  return s;
}

TEST(KestrowLispToolHostTest, MeuseRunsFromTheFormToItsTablesLayerChartsAndReports) {
  lonlatOnMap();
  const Reply done = runFrom(lispFilled());
  ASSERT_EQ(withID(nodes(done), "status")->value("style", ""), "note") << withID(nodes(done), "status")->dump();

  // The run folder and its record: the values the worker got (the locations
  // as the layer's own coordinates) and every output the method writes,
  // pairs included as three variables give two pairs.
  const fs::path run = onlyRunWith("lisp", {"local", "variogram", "curve", "fit", "pairs", "comparison", "classes",
                                            "qmaps", "omega0maps", "pairmaps", "variogram_plot", "localpower"});
  ASSERT_FALSE(run.empty());
  const nlohmann::json record = readJSON(run / "run.json");
  EXPECT_EQ(record["tool"]["version"], "1.0.0");
  const nlohmann::json& params = record["params"];
  EXPECT_EQ(params["lon"], ".x");
  EXPECT_EQ(params["lat"], ".y");
  EXPECT_EQ(params["y"], "zinc");
  // Ticked variables go in the layer's order.
  EXPECT_EQ(params["x"], nlohmann::json({"elev", "dist", "om"}));
  EXPECT_EQ(params["variogram_fit"], "calculator");
  EXPECT_EQ(params["kappa_km"], rf::kKappa);

  // The comparison of local and global q: R's numbers.
  const auto comparison = outputRows(run, "comparison");
  ASSERT_EQ(comparison.size(), rf::kGroups.size() + 1);
  const std::vector<std::string>& header = comparison[0];
  ASSERT_EQ(header, (std::vector<std::string>{"group", "variable", "local_mean", "local_min", "local_max",
                                               "sig_percent", "global_q", "global_sig"}));
  for (std::size_t i = 0; i < rf::kGroups.size(); ++i) {
    const auto& row = comparison[i + 1];
    EXPECT_EQ(row[0], rf::kGroups[i]);
    EXPECT_EQ(row[1], rf::kVariables[i]);
    for (std::size_t c = 0; c < 6; ++c) {
      const double want = rf::kComparison[i][c];
      EXPECT_NEAR(std::stod(row[c + 2]), want, std::max(1e-12 * std::fabs(want), 4.5e-16)) << header[c + 2] << " " << i;
    }
  }
  const auto fit = outputRows(run, "fit");
  ASSERT_EQ(fit.size(), 2u);
  EXPECT_EQ(fit[1][0], "153");
  EXPECT_EQ(fit[1][1], "2");

  // The derived layer: the samples with the local values, drawn by the local
  // q of the first variable in the manifest's five classes.
  const Reply saved = savedLayer(testFolder("project") / "lisp.kestrow", derivedLayer("meuse_lonlat_points"));
  const Reply& style = saved["style"];
  EXPECT_EQ(style["field"], "q_elev") << saved.dump();
  EXPECT_EQ(style["renderer"], "graduated");
  EXPECT_EQ(style["palette"], "RdYlBu");
  EXPECT_EQ(style["reverse"], true);
  EXPECT_EQ(style["classes"], 5);

  // Every chart renders.
  const std::map<std::string, std::string> svgs = chartSVGs(run);
  EXPECT_EQ(svgs.size(), 5u);
  EXPECT_NE(svgs.at("qmaps").find("Local q: dist"), std::string::npos);
  EXPECT_NE(svgs.at("localpower").find("Local power of interactions"), std::string::npos);

  // Both reports, read back from what LibreOffice and pdflatex make of them.
  expectBothReports("Kestrow-report-LISP", {"lisp/pairmaps", "lisp/variogram_plot"},
                    {"LISP report", "strongest single variable is dist", "Local indicator of stratified power"});
}

// Every bound the worker checks is one of the form's: a value outside it
// stops the run at the form with the checks' own message.
TEST(KestrowLispToolHostTest, ValuesOutsideTheWorkersRangesStopAtTheFormsChecks) {
  lonlatOnMap();
  lispFilled();
  expectTypedRefused("lisp", "kappa_km", "0", text("kappa_km.1ed99c"), kBelowMinimum, {{"x", "0"}, {"lo", "0.001"}});
  expectTypedRefused("lisp", "vario_bins", "5", text("vario_bins.97243a"), kBelowMinimum, {{"x", "5"}, {"lo", "6"}});
  expectTypedRefused("lisp", "vario_cutoff", "6", text("vario_cutoff.90a473"), kAboveMaximum, {{"x", "6"}, {"hi", "5"}});
  expectTypedRefused("lisp", "discnum", "4.5", text("discnum.a0ceed"),
                     "toolkitcore.validation.expected_a_whole_number.9c895b", {});
  expectTypedRefused("lisp", "n_pairs", "7", text("n_pairs.d4623f"), kAboveMaximum, {{"x", "7"}, {"hi", "6"}});
  expectTypedRefused("lisp", "n_strata", "1", text("n_strata.3f14a9"), kBelowMinimum, {{"x", "1"}, {"lo", "2"}});
  // The explanatory variables left unticked.
  setBoxes(text("x.d1779a"), {"dist", "elev", "om (2 missing)"}, false);
  expectFormRefuses("lisp", wording("toolkitcore.validation.is_required.05fc07", {{"label", text("x.d1779a")}}));
}

}  // namespace
}  // namespace kestrow::host_testing
