// A report sentence is a claim about the run's own outputs. Each case runs the
// worker, recomputes the claim from the tables and charts the run wrote, and
// checks that the report says what those show: no comparison the figures call
// meaningless, no superlative the numbers do not bear out, a zero change said
// as none, parameters under the form's names, tables of rows that carry a
// value, and every setting of the form in the run information.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/comparisons.h"
#include "report/testing_runs.h"
#include "report/testing_tutorial.h"

namespace kestrow::report {
namespace {

using namespace testing;

// Every text of the report: information, method, steps and results.
std::string allText(const Report& r) {
  std::string out;
  for (const auto& [k, v] : r.info) out += k + " " + v + "\n";
  for (const auto& t : r.method) out += t + "\n";
  for (const auto& t : r.steps) out += t + "\n";
  for (const auto& b : r.results) {
    if (const auto* x = std::get_if<Report::Bullet>(&b)) out += x->text + "\n";
    if (const auto* x = std::get_if<Report::Note>(&b)) out += x->text + "\n";
    if (const auto* x = std::get_if<Report::Heading>(&b)) out += x->text + "\n";
    if (const auto* x = std::get_if<Report::Table>(&b)) {
      out += x->caption + "\n";
      for (const auto& row : x->rows)
        for (const auto& c : row) out += c + " ";
    }
  }
  return out;
}

std::string fixed(double x, int digits) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", digits, x);
  return buf;
}

std::string joinedAnd(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i)
    out += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
  return out;
}

std::string meuseCsv(const std::string& extra = {}) {
  const CSVTable meuse(sourceDir() / "bridge/data/testdata/meuse.csv");
  std::string csv = "x,y,zinc,dist,om,elev,ffreq" + std::string(extra.empty() ? "" : ",") + extra + "\n";
  for (std::size_t i = 0; i < meuse.rowCount(); ++i) {
    csv += std::string(*meuse.cell(i, "x")) + "," + std::string(*meuse.cell(i, "y"));
    for (const char* c : {"zinc", "dist", "om", "elev", "ffreq"}) csv += "," + std::string(*meuse.cell(i, c));
    if (!extra.empty()) csv += ",s" + std::to_string(i);  // a label of its own for every row
    csv += "\n";
  }
  return csv;
}

// The gc maps say each variable is scaled to 0-1 on its own and must not be
// compared across variables: the report gives each variable's mean, the one
// Python computes from the stored layer, and ranks none against another.
TEST(ReportClaimsTest, GcMeansAreNotComparedAcrossVariablesTheMapsScaleApart) {
  const std::vector<std::vector<std::string>> cases = {{"zinc"}, {"zinc", "om"}, {"zinc", "om", "dist"}};
  for (const auto& vars : cases) {
    SCOPED_TRACE(vars.size());
    WorkerRuns runs;
    std::string list;
    for (const auto& v : vars) list += (list.empty() ? "\"" : ",\"") + v + "\"";
    const ReportSources s =
        workerRun(runs, "gc", meuseCsv(), {"x", "y", "EPSG:28992"}, R"("vars":[)" + list + "],\"k\":6");
    const ReportRun& r = s.runs.at("gc");
    ASSERT_EQ(r.record.status, RunRecord::Status::ok);
    const Report report = ReportBuilder::build(s);
    const auto bullets = bulletsOf(report);
    ASSERT_EQ(bullets.size(), 2u);

    std::string maps;
    for (const auto& out : r.record.outputs)
      if (out.id == "gcmaps" && out.path) {
        const auto chart = run::RunChart::load(r.folder / *out.path);
        for (const auto& t : {chart.subtitle, chart.caption})
          if (t) maps += t->render(toolkit::Language::en());
      }
    ASSERT_NE(maps.find("not values across variables"), std::string::npos) << maps;
    for (const char* word : {"highest", "lowest", "can be compared"}) {
      EXPECT_EQ(bullets[0].find(word), std::string::npos) << bullets[0];
      EXPECT_EQ(bullets[1].find(word), std::string::npos) << bullets[1];
    }
    EXPECT_EQ(bullets[1], "Each variable’s GC is scaled to 0\u20131 on its own, so compare locations within a "
                          "variable, not the means of different variables.");

    std::string gpkg;
    for (const auto& out : r.record.outputs)
      if (out.id == "gc" && out.type == toolkit::OutputType::field) gpkg = (r.folder / *out.path).string();
    TempFolder tmp;
    const auto script = tmp.write("means.py",
                                  "import sqlite3, statistics, sys\n"
                                  "db = sqlite3.connect(sys.argv[1])\n"
                                  "t = db.execute(\"select table_name from gpkg_contents where data_type='features'\").fetchone()[0]\n"
                                  "for v in sys.argv[2:]:\n"
                                  "    xs = [r[0] for r in db.execute('select \"GC_%s\" from \"%s\"' % (v, t)) if r[0] is not None]\n"
                                  "    print('%s %.17g' % (v, statistics.fmean(xs)))\n");
    std::string args;
    for (const auto& v : vars) args += " " + v;
    const auto py = run("python3 " + quoted(script) + " " + quoted(fs::path(gpkg)) + args);
    ASSERT_EQ(py.status, 0) << py.output;
    std::vector<std::pair<double, std::string>> means;
    std::size_t at = 0;
    while (at < py.output.size()) {
      const auto end = py.output.find('\n', at);
      const std::string line = py.output.substr(at, end - at);
      at = end == std::string::npos ? py.output.size() : end + 1;
      const auto space = line.find(' ');
      means.emplace_back(std::stod(line.substr(space + 1)), line.substr(0, space));
    }
    // In the order given: a ranking by the means would compare across variables.
    ASSERT_EQ(means.size(), vars.size());
    const std::string lead = "High GC marks locations that differ from their neighbourhood.";
    if (vars.size() == 1) {
      EXPECT_EQ(bullets[0], lead + " Mean GC of zinc is " + fixed(means[0].first, 3) + ".");
    } else {
      std::vector<std::string> each;
      for (const auto& [m, v] : means) each.push_back(fixed(m, 3) + " for " + v);
      EXPECT_EQ(bullets[0], lead + " Mean GC is " + joinedAnd(each) + ", each on its variable’s own 0\u20131 scale.");
    }
  }
}

// Points on a 20 × 20 lattice of longitudes and latitudes with a smooth
// response and, as model errors, columns whose structure is known: half the
// response (shares 0), part of its trend (shares in (0, 1)), stripes that
// alternate between neighbouring columns (negatively autocorrelated: an
// overshoot) and the trend alone (more structure than the response holds).
std::string dsiLattice() {
  std::string csv = "lon,lat,y,half,part,stripes,trend\n";
  std::uint32_t state = 12345;
  const auto noise = [&state] {
    state = state * 1664525u + 1013904223u;
    return static_cast<double>(state >> 8) / 16777216.0 - 0.5;
  };
  for (int i = 0; i < 20; ++i)
    for (int j = 0; j < 20; ++j) {
      const double trend = std::sin(i / 4.0) + std::cos(j / 5.0);
      const double e = noise();
      const double y = trend + e;
      char row[256];
      std::snprintf(row, sizeof row, "%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g\n", 5.0 + 0.01 * i, 50.0 + 0.01 * j, y,
                    0.5 * y, 0.5 * trend + e, i % 2 ? 0.5 : -0.5, trend);
      csv += row;
    }
  return csv;
}

// "Removes the most" and "the least" are said of θ₃ only where θ₃ is a share
// of structure removed, that is where both shares θ₁ and θ₂ lie in [0, 1];
// a model that overshoots or adds structure beyond chance is ranked by none,
// and is named with the share that shows it.
TEST(ReportClaimsTest, DsiSuperlativesHoldOfTheThetasTheyName) {
  struct Case {
    std::vector<std::string> models;
    const char* outOfRange;  // the model whose shares leave [0, 1], or none
  };
  const std::vector<Case> cases = {
      {{"half", "part"}, nullptr}, {{"stripes", "part"}, "stripes"}, {{"trend", "half"}, "trend"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.models[0]);
    WorkerRuns runs;
    const ReportSources s = workerRun(runs, "dsi", dsiLattice(), {"lon", "lat", "EPSG:4326"},
                                      R"("lon":"lon","lat":"lat","y":"y","models":[")" + c.models[0] + R"(",")" +
                                          c.models[1] + R"("],"model_input":"errors")");
    const ReportRun& r = s.runs.at("dsi");
    ASSERT_EQ(r.record.status, RunRecord::Status::ok);
    const auto accuracy = *r.table("accuracy");
    ASSERT_EQ(accuracy.rowCount(), 2u);
    struct Theta {
      std::string model;
      double t1, t2, t3;
      bool shares() const { return t1 >= 0 && t2 <= 1; }
      bool adds = false;  // residual I above the response's beyond both standard errors
    };
    std::vector<Theta> thetas;
    for (std::size_t i = 0; i < 2; ++i)
      thetas.push_back({std::string(*accuracy.cell(i, "model")), *CSVTable::number(accuracy.cell(i, "theta_min")),
                        *CSVTable::number(accuracy.cell(i, "theta_probable")),
                        *CSVTable::number(accuracy.cell(i, "theta_max"))});
    std::stable_sort(thetas.begin(), thetas.end(), [](const Theta& a, const Theta& b) { return a.t3 > b.t3; });
    const auto dsi = *r.table("dsi");
    for (std::size_t i = 0; i < 2; ++i) {
      const auto x = [&](const char* column) { return *CSVTable::number(dsi.cell(i, column)); };
      for (Theta& t : thetas)
        if (t.model == *dsi.cell(i, "model"))
          t.adds = x("deltar_moran") > x("delta0_moran") &&
                   morvex::cmp::moran_difference_p(x("deltar_moran"), x("moran_p_resid"), x("delta0_moran"),
                                                   x("moran_p_data"), 400) < 0.05;
    }
    // The data give the shapes they are built for.
    for (const auto& t : thetas) EXPECT_EQ(!t.shares(), c.outOfRange && t.model == c.outOfRange) << t.model;
    ASSERT_NE(thetas[0].t3, thetas[1].t3);

    const auto bullets = bulletsOf(ReportBuilder::build(s));
    std::vector<std::string> expected;
    if (thetas[0].shares() && thetas[1].shares())
      expected.push_back(thetas[0].model + " removes the most spatial structure (θ₃ = " + fixed(thetas[0].t3, 3) + "); " +
                         thetas[1].model + " the least (" + fixed(thetas[1].t3, 3) + ").");
    else if (std::none_of(thetas.begin(), thetas.end(), [](const Theta& t) { return t.t1 < 0 && !t.adds; })) {
      // The model out of range is no share at all, so θ₃ ranks the other alone.
      const Theta& share = thetas[0].shares() ? thetas[0] : thetas[1];
      expected.push_back("Only " + share.model + " has a θ₃ that is a share of structure removed (" +
                         fixed(share.t3, 3) + "): θ₃ ranks no other model.");
    } else
      expected.push_back("By θ₃ the order runs from " + thetas[0].model + " (" + fixed(thetas[0].t3, 3) + ") to " +
                         thetas[1].model + " (" + fixed(thetas[1].t3, 3) + ").");
    for (const auto& t : thetas) {
      if (t.t2 > 1)
        expected.push_back(t.model + " overshoots: its larger share θ₂ = " + fixed(t.t2, 3) +
                           " is above 1, so its residuals hold structure opposite to the response’s (such as negative "
                           "autocorrelation), and its θ₃ (" + fixed(t.t3, 3) + ") is no share of structure removed.");
      // Below 0 by chance alone is no finding: the residuals' I must exceed
      // the response's beyond both standard errors.
      if (t.t1 < 0 && t.adds)
        expected.push_back(t.model + " leaves more structure than the response holds: its smaller share θ₁ = " +
                           fixed(t.t1, 3) + " is negative, so its θ₃ (" + fixed(t.t3, 3) +
                           ") is no share of structure removed.");
    }
    ASSERT_GE(bullets.size(), expected.size() + 1) << ::testing::PrintToString(bullets);
    EXPECT_EQ(std::vector<std::string>(bullets.begin(), bullets.begin() + static_cast<long>(expected.size())), expected);
  }
}

// GOS against its baselines as the accuracy table gives the reductions: one
// that rounds to 0.0 % is the same RMSE, not a reduction (with κ = 1 GOS is the
// baseline BCS), and the log's chosen κ reaches the report, named κ as the report names it.
TEST(ReportClaimsTest, GosSaysTheSameWhereNothingChangedAndGivesTheChosenKappa) {
  // κ = 0.002 takes a single sample, so κ = 1 wins the first case.
  for (const std::string kappas : {"[0.002,1]", "[0.05,0.1,0.25,1]"}) {
    SCOPED_TRACE(kappas);
    WorkerRuns runs;
    const ReportSources s = workerRun(runs, "gos", meuseCsv(), {"x", "y", "EPSG:28992"},
                                      R"("y":"zinc","x":["dist","elev"],"dolog":true,"kappas":)" + kappas, "samples");
    const ReportRun& r = s.runs.at("gos");
    ASSERT_EQ(r.record.status, RunRecord::Status::ok);
    const auto accuracy = *r.table("accuracy");
    std::string expected = "GOS ", previous;
    bool reducedAny = false;
    // λ's own splits: a gap within their range is no reduction nor increase.
    const auto [low, high] = gosSplitRange(r);
    for (const auto& [id, shown] : {std::pair<std::string, std::string>{"BCS", "BCS"}, {"MLR", "linear regression"}})
      for (std::size_t i = 0; i < accuracy.rowCount(); ++i) {
        if (accuracy.cell(i, "model") != std::optional<std::string_view>(id)) continue;
        const double reduction = *CSVTable::number(accuracy.cell(i, "rmse_reduction_pct"));
        const std::string x = fixed(std::fabs(reduction), 1);
        const double base = *CSVTable::number(accuracy.cell(i, "rmse"));
        // Within the spread: no larger than the range of λ's splits, in percent of the baseline.
        const std::string verb = x == "0.0"                                      ? "same"
                                 : std::fabs(reduction) <= 100 * (high - low) / base ? "within"
                                 : reduction < 0               ? "increases"
                                                               : "reduces";
        if (kappas == "[0.002,1]" && id == "BCS") {
          EXPECT_EQ(verb, "same");
        }
        const std::string part = verb == "within"
                                     ? "differs from " + shown + " by " + x + "% of RMSE, within the spread of its own splits"
                                 : verb == "same"     ? (previous == verb ? shown : "gives the same RMSE as " + shown)
                                 : previous.empty()   ? verb + " RMSE by " + x + "% against " + shown
                                 : previous == verb   ? x + "% against " + shown
                                                      : verb + " it by " + x + "% against " + shown;
        expected += (previous.empty() ? "" : " and ") + part;
        previous = verb;
        reducedAny = reducedAny || verb == "reduces";
        break;
      }
    const Report report = ReportBuilder::build(s);
    const auto bullets = bulletsOf(report);
    EXPECT_NE(std::find(bullets.begin(), bullets.end(), expected + "."), bullets.end()) << expected;
    // How the reductions were measured is said only where GOS reduced an RMSE.
    const bool measured = std::any_of(bullets.begin(), bullets.end(),
                                      [](const std::string& b) { return b.starts_with("These reductions are measured"); });
    EXPECT_EQ(measured, reducedAny) << expected;

    const auto kappa = *r.table("kappa_rmse");
    std::string chosen;
    for (std::size_t i = 0; i < kappa.rowCount(); ++i)
      if (kappa.cell(i, "optimal") == std::optional<std::string_view>("TRUE")) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.7g", *CSVTable::number(kappa.cell(i, "kappa")));
        chosen = buf;
      }
    ASSERT_FALSE(chosen.empty());
    const std::string text = allText(report);
    EXPECT_NE(text.find("GOS: κ = " + chosen + ", the κ of the lowest mean cross-validation RMSE; "), std::string::npos) << text;
    EXPECT_EQ(text.find("λ = " + chosen + ";"), std::string::npos) << text;
  }
}

// The run information names each input of a gos run by its role in the form
// when the samples and the prediction grid are one layer, and by its name
// alone when they are two.
TEST(ReportClaimsTest, GosDataRowSaysWhichInputIsWhichWhenOneLayerIsBoth) {
  for (const bool oneLayer : {true, false}) {
    SCOPED_TRACE(oneLayer ? "one layer" : "two layers");
    WorkerRuns runs;
    const auto load = [&](const std::string& name, const std::string& x, const std::string& y) {
      const auto file = runs.copied(fs::path("core/Sources/morvexworker/gos/testdata") / name);
      return run::DataLoading::load(file, std::nullopt, toolkit::CSVPoints{x, y, "EPSG:28992"}, std::nullopt);
    };
    const auto samples = load("meuse_gos.csv", "x", "y");
    const auto grid = oneLayer ? samples : load("meuse_grid_gos.csv", ".x", ".y");
    const auto manifest = toolkit::ToolManifest::load(sourceDir() / "tools/gos/tool.json");
    ReportSources s;
    s.method = manifest;
    s.runs.emplace("gos", runs.run(manifest,
                                   R"({"samples":")" + samples->idText() + R"(","grid":")" + grid->idText() +
                                       R"(","y":"zinc","x":["dist","ffreq"],"kappas":[0.05,1],"nrepeat":2})",
                                   oneLayer ? std::vector{samples} : std::vector{samples, grid}));
    s.software = "1.0";
    s.facts = runs.facts();
    const ReportRun& r = s.runs.at("gos");
    ASSERT_EQ(r.record.status, RunRecord::Status::ok);
    const Report report = ReportBuilder::build(s);
    std::string data;
    for (const auto& [key, value] : report.info)
      if (key == "Data") data = value;
    // meuse_gos.csv has 155 rows and meuse_grid_gos.csv 3103 (wc -l less the
    // header); the run drops no sample and no grid cell.
    EXPECT_EQ(data, oneLayer ? "Samples: meuse_gos (155 rows); Prediction grid: meuse_gos (155 rows)"
                             : "meuse_gos (155 rows); meuse_grid_gos (3103 rows)");
  }
}

// The strongest interactions list only the pairs whose interaction has a q or
// a type, as the run's interaction table gives them, at most five; when no
// pair has one, a sentence says so instead of a table of dashes.
TEST(ReportClaimsTest, OpgdInteractionsListOnlyPairsThatCarryAValue) {
  struct Case {
    std::string cat;
    bool table;
  };
  for (const Case& c : std::vector<Case>{{R"(["label"])", false}, {R"(["ffreq","label"])", true}}) {
    SCOPED_TRACE(c.cat);
    WorkerRuns runs;
    const ReportSources s = workerRun(runs, "opgd", meuseCsv("label"), {"x", "y", "EPSG:28992"},
                                      R"("y":"zinc","cont":["dist"],"cat":)" + c.cat);
    const ReportRun& r = s.runs.at("opgd");
    ASSERT_EQ(r.record.status, RunRecord::Status::ok);
    const auto interaction = *r.table("interaction");
    ASSERT_GT(interaction.rowCount(), 0u);
    std::vector<std::pair<double, std::vector<std::string>>> carrying;
    std::size_t tested = 0;
    for (std::size_t i = 0; i < interaction.rowCount(); ++i)
      if (const auto q = CSVTable::number(interaction.cell(i, "qv12")); q && std::isfinite(*q)) ++tested;
    for (std::size_t i = 0; i < interaction.rowCount(); ++i) {
      const auto q = CSVTable::number(interaction.cell(i, "qv12"));
      const auto type = interaction.cell(i, "interaction");
      if (!(q && std::isfinite(*q)) && !(type && !type->empty())) continue;
      const auto f = [&](const char* col) { return fixed(*CSVTable::number(interaction.cell(i, col)), 3); };
      // The q chance alone gives the pair's cells stands beside its type,
      // q(X1) and q(X2) are the factors' on the pair's rows, and q12's p and
      // those rows follow.
      const double p12 = *CSVTable::number(interaction.cell(i, "p12"));
      // A type reached within chance, by the table's own test columns, is said so.
      const auto number = [&](const char* col) { return CSVTable::number(interaction.cell(i, col)).value_or(NAN); };
      morvex::cmp::Figure joint, gain;
      joint.value = number("qv12"), joint.p = p12, joint.chance = number("chance12");
      joint.rows = static_cast<std::int64_t>(number("n12"));
      gain.value = number("gain12"), gain.p = number("gain_p12"), gain.chance = number("gain_chance12");
      const bool stands =
          morvex::cmp::interaction_beyond_chance_among(joint, gain, tested, morvex::cmp::kRatioScale);
      carrying.push_back({*q, {std::string(*interaction.cell(i, "var1")), std::string(*interaction.cell(i, "var2")),
                               f("qv1_n12"), f("qv2_n12"), f("qv12"),
                               std::string(*type) + (stands ? "" : ", within chance"), f("chance12"),
                               p12 < 0.001 ? "< 0.001" : fixed(p12, 3), fixed(*CSVTable::number(interaction.cell(i, "n12")), 0)}});
    }
    EXPECT_EQ(!carrying.empty(), c.table);
    std::stable_sort(carrying.begin(), carrying.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::vector<std::string>> expected;
    for (std::size_t i = 0; i < carrying.size() && i < 5; ++i) expected.push_back(carrying[i].second);

    const Report report = ReportBuilder::build(s);
    const Report::Table* shown = nullptr;
    bool said = false;
    for (const auto& b : report.results) {
      if (const auto* t = std::get_if<Report::Table>(&b); t && (t->caption.ends_with("Interactions by q(X1\u2229X2).") ||
                                                          t->caption.find("Interactions, each on its own rows") != std::string::npos))
        shown = t;
      if (const auto* n = std::get_if<Report::Note>(&b))
        said = said || n->text == "Interactions by q(X1\u2229X2): no row holds a value, so the table is left out.";
    }
    EXPECT_EQ(said, !c.table);
    ASSERT_EQ(shown != nullptr, c.table);
    if (shown) {
      EXPECT_EQ(shown->rows, expected);
    }
  }
}

// Every setting of every tool's form that its tutorial's runs used is in the
// report's run information: as "label = value" among the settings, or, for a
// field, its names in a row of the narrative's own. gc's tutorial keeps no
// GC layer, so its case is a worker run.
TEST(ReportClaimsTest, EveryToolsFormSettingsAreInItsRunInformation) {
  for (const std::string method : {"opgd", "gc", "sie", "gos", "dsi", "lisp", "gcf", "sda", "sdo"}) {
    SCOPED_TRACE(method);
    RunFolders folders;
    WorkerRuns runs;
    const ReportSources s = method == "gc" ? workerRun(runs, "gc", meuseCsv(), {"x", "y", "EPSG:28992"},
                                                       R"("vars":["zinc","om"],"k":5,"variant":"calculator")")
                                           : tutorialSources(method, folders);
    const Report report = ReportBuilder::build(s);
    std::string settings, rows;
    for (const auto& [key, value] : report.info) {
      if (key == "Settings") settings = value;
      else rows += value + "\n";
    }
    int checked = 0;
    for (const auto& tool : s.method.runnableTools()) {
      const auto run = s.runs.find(tool.id);
      if (run == s.runs.end() || !tool.params) continue;
      const auto& values = run->second.record.params;
      for (const auto& param : *tool.params) {
        using toolkit::ParamType;
        const auto value = values.find(param.id);
        if (value == values.end() || param.hidden.value_or(false) || !tool.isVisible(param, values)) continue;
        if (param.type == ParamType::layer || param.type == ParamType::seed || param.type == ParamType::file ||
            param.id == "step" || param.id == "map_units" || param.id == "candidates")
          continue;
        const std::string label = tool.label(param, values)(toolkit::Language::en()) + " = ";
        ++checked;
        if (param.type == ParamType::field || param.type == ParamType::fields) {
          std::vector<std::string> names;
          if (const auto* one = value->second.string()) names.push_back(*one);
          if (const auto* many = value->second.array())
            for (const auto& v : *many) names.push_back(*v.string());
          const bool ownRow = std::all_of(names.begin(), names.end(), [&rows](const std::string& n) {
            return rows.find(n) != std::string::npos;
          });
          std::string listed = label;
          for (std::size_t i = 0; i < names.size(); ++i) listed += (i ? ", " : "") + names[i];
          EXPECT_TRUE(ownRow || settings.find(listed) != std::string::npos) << listed << " | " << settings;
        } else {
          EXPECT_NE(settings.find(label), std::string::npos) << label << " | " << settings;
        }
      }
    }
    EXPECT_GT(checked, 0);
  }
}

}  // namespace
}  // namespace kestrow::report
