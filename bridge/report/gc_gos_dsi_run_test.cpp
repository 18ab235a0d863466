// The GC, GOS and DSI reports of real runs of the worker on meuse, stored by
// the run engine and read back through the project store.

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/crs.h"
#include "dsi/dsi_run_fixture.h"
#include "dsi/meuse_fixture.h"
#include "report/testing_runs.h"

namespace kestrow::report {
namespace {

using namespace testing;

// A JSON fragment, not a whole object: it ends in a comma because manifestOf places it between the
// version and the members that follow.
const std::string kCitation = R"("citation":[{"text":"A method paper (2022).","doi":"10.1080/13658816.2022.2000000"}],)";

// Builds the manifest by joining text, so the arguments must fit the gaps. `extra` is either empty
// or a run of members ending in a comma, since "engine" comes straight after it; `params` is a
// comma-separated list of objects with no comma at its end. The id also serves as name, English
// title and engine entry.
toolkit::ToolManifest manifestOf(const std::string& id, const std::string& extra, const std::string& params) {
  return toolkit::ToolManifest::decode(R"({"schema":"kestrow.tool/1","id":")" + id + R"(","name":")" + id +
                                       R"(","title":{"en":")" + id + R"("},"version":"1.0",)" + kCitation + extra +
                                       R"("engine":{"kind":"morvexcore","entry":")" + id + R"("},"params":[)" + params +
                                       "]}");
}

// Gathers what ReportBuilder::build needs for one run. The figure callback holds `r` by reference,
// so the sources must not outlive the run; the tests here pass the result straight to build while
// `r` is still a local.
ReportSources sourcesOf(const toolkit::ToolManifest& tool, const ReportRun& r, const WorkerRuns& runs) {
  ReportSources s;
  s.method = tool;
  s.runs.emplace(tool.id, r);
  s.software = "1.0";
  // A fixed instant, so that the report doesn't change with the day the test is run.
  s.date = std::chrono::system_clock::from_time_t(1797352200);
  s.facts = runs.facts();
  // Answers any output id of this run's tool with a fixture picture. The figure counts in the
  // tests therefore tell which figures the builder asked for, not what the worker drew.
  s.figure = [&r](const std::string& t, const std::string& o) -> std::optional<ReportImage> {
    if (t != r.toolID()) return std::nullopt;
    return ReportImage(fixturePng(o == "curves" || o == "comparison" ? "tall.png" : "wide.png"), 160, 120, {});
  };
  return s;
}


// The narrative of a report sorted by kind of block. The tables are pointers into Report::results,
// so the report must outlive this and keep its results unchanged; bullets and notes are copies.
struct Found {
  std::vector<std::string> bullets;
  std::vector<const Report::Table*> tables;
  std::vector<std::string> notes;
  int figures = 0;
};

// Keeps the order of the blocks within each kind, which is why tests can address bullets[0] or
// tables[1]. Never call it on a temporary report: the reference would bind, and the table pointers
// would dangle after the statement.
Found found(const Report& r) {
  Found f;
  for (const auto& block : r.results) {
    // What the run said follows the narrative, which ends there.
    if (const auto* h = std::get_if<Report::Heading>(&block); h && h->text == "Warnings and notes of the run") break;
    if (const auto* x = std::get_if<Report::Bullet>(&block)) f.bullets.push_back(x->text);
    if (const auto* x = std::get_if<Report::Table>(&block)) f.tables.push_back(x);
    if (const auto* x = std::get_if<Report::Note>(&block)) f.notes.push_back(x->text);
    if (std::holds_alternative<Report::Figure>(block)) ++f.figures;
  }
  return f;
}

// Writes the report in both formats and looks for a phrase in each. `name` has to appear as one
// unbroken run of characters in the Word text and in the LaTeX text; the title is looked for only
// in the Word text. The whole text is printed on a failure.
void expectWritten(const Report& report, const std::string& name) {
  const auto docx = docxText(report);
  EXPECT_NE(docx.find(report.title), std::string::npos) << docx;
  EXPECT_NE(docx.find(name), std::string::npos) << docx;
  const auto latex = latexText(report);
  EXPECT_NE(latex.find(name), std::string::npos) << latex;
}

// Checks a GC report against three independent sources: statistics that Python computes from the
// stored field, the counts in the run's log, and the coordinate system as the CRS class names it.
TEST(GcRunTest, MeuseGeocomplexityReport) {
  WorkerRuns runs;
  const auto tool = manifestOf("gc", R"("coords":"lonlat","geometry":true,)",
                               R"({"id":"layer","type":"layer","label":{"en":"Layer"}},)"
                               R"({"id":"vars","type":"fields","label":{"en":"Variables"},"of":"layer"},)"
                               R"({"id":"k","type":"int","label":{"en":"Neighbours"},"default":6})");
  const auto meuse = runs.points("meuse.csv", "x", "y", "EPSG:28992");
  // Two variables are needed to reach the sentence that gives each variable its own mean; with
  // one, the builder writes another sentence.
  const auto r = runs.run(tool, R"({"layer":")" + meuse->idText() + R"(","vars":["zinc","om"],"k":6})", {meuse});
  ASSERT_EQ(r.record.status, RunRecord::Status::ok);
  const Report report = ReportBuilder::build(sourcesOf(tool, r, runs));
  const auto f = found(report);
  EXPECT_EQ(f.figures, 2);
  ASSERT_EQ(f.tables.size(), 1u);

  // The same statistics from the stored GeoPackage, by Python's sqlite3 and statistics.
  std::string gpkg;
  // The output's path is relative to the run's folder. The string stays empty if no field output
  // called "gc" exists, and the assertion below then stops the test before Python is started.
  for (const auto& out : r.record.outputs)
    if (out.id == "gc" && out.type == toolkit::OutputType::field) gpkg = (r.folder / *out.path).string();
  ASSERT_FALSE(gpkg.empty());
  TempFolder tmp;
  // The script skips nulls, as the report leaves out cells without a finite number, and prints
  // name, mean, median, minimum and maximum with three decimals, the column order of the report's
  // table. It sorts by falling mean while the report follows the order of "vars", so the texts
  // agree only while zinc's mean GC is at least om's.
  const auto script = tmp.write("stats.py",
                                "import sqlite3, statistics, sys\n"
                                "db = sqlite3.connect(sys.argv[1])\n"
                                "t = db.execute(\"select table_name from gpkg_contents where data_type='features'\").fetchone()[0]\n"
                                "rows = []\n"
                                "for v in ('zinc', 'om'):\n"
                                "    xs = [r[0] for r in db.execute('select \"GC_%s\" from \"%s\"' % (v, t)) if r[0] is not None]\n"
                                "    rows.append((statistics.fmean(xs), v, statistics.median(xs), min(xs), max(xs)))\n"
                                "for m, v, md, lo, hi in sorted(rows, key=lambda r: -r[0]):\n"
                                "    print('%s,%.3f,%.3f,%.3f,%.3f' % (v, m, md, lo, hi))\n");
  const auto py = run("python3 " + quoted(script) + " " + quoted(fs::path(gpkg)));
  // A non-zero status also covers a Python that could not start or a failed query; the captured
  // output then shows the cause.
  ASSERT_EQ(py.status, 0) << py.output;
  std::string ours;
  // Rows are joined into the script's own line format, newline included, so that one string
  // comparison covers names, figures, rounding and row order.
  for (const auto& row : f.tables[0]->rows) ours += row[0] + "," + row[1] + "," + row[2] + "," + row[3] + "," + row[4] + "\n";
  EXPECT_EQ(ours, py.output);

  // "Data" from the log's counts; "Coordinates" is the input's own system.
  const auto counts = r.logNumbers(R"(^GC: (\d+) points \((\d+) dropped\))");
  // Both captured counts are read by index next, so a log line that no longer matches the pattern
  // has to end the test here.
  ASSERT_TRUE(counts && counts->size() == 2u);
  const std::string used = std::to_string((*counts)[0]), dropped = std::to_string((*counts)[1]);
  // The use of the rows is spelt out only when some were dropped. With 153 used and 2 dropped the
  // text ends in "(155 rows; 153 used, 2 dropped because of missing values)"; with none dropped it
  // ends in "(155 rows)".
  const std::string expectedData =
      (*counts)[1] > 0 ? *r.record.inputs[0].name + " (155 rows; " + used + " used, " + dropped +
                             " dropped because of missing values)"
                       : *r.record.inputs[0].name + " (155 rows)";
  // Guards the indices 2 to 4 used below. The rows are checked by position, so a new row placed
  // before them shifts these checks.
  ASSERT_GE(report.info.size(), 5u);
  EXPECT_EQ(report.info[2], (std::pair<std::string, std::string>{"Data", expectedData}));
  EXPECT_EQ(report.info[3], (std::pair<std::string, std::string>{"Variables", "zinc, om"}));
  const auto rd = data::CRS::fromUserInput("EPSG:28992");
  EXPECT_EQ(report.info[4], (std::pair<std::string, std::string>{"Coordinates", rd->name + " (EPSG:28992)"}));
  EXPECT_EQ(report.steps[1], "Neighbours: k = 6 nearest neighbours of each point.");
  // The phrase "<mean> for <variable>" comes from the interpretation sentence; the table keeps the
  // two in separate cells, so finding it shows that the sentence was written too.
  expectWritten(report, f.tables[0]->rows[0][1] + " for " + f.tables[0]->rows[0][0]);
}

// Shared by both GOS tests. The defaults matter: the similarity test leaves out "nrepeat" and
// "zeta" and still expects 3 and 0.9 in the Settings row.
toolkit::ToolManifest gosTool() {
  return manifestOf(
      "gos", R"("coords":"native","geometry":true,)",
      R"({"id":"samples","type":"layer","label":{"en":"Samples"}},)"
      R"({"id":"grid","type":"layer","label":{"en":"Grid"},"optional":true},)"
      R"({"id":"y","type":"field","label":{"en":"Response"},"of":"samples"},)"
      R"({"id":"x","type":"fields","label":{"en":"Covariates"},"of":"samples"},)"
      R"({"id":"dolog","type":"bool","label":{"en":"Log"},"default":false},)"
      R"({"id":"kappas","type":"numberList","label":{"en":"Kappas"}},)"
      R"({"id":"nrepeat","type":"int","label":{"en":"Repeats"},"default":3},)"
      R"({"id":"zeta","type":"number","label":{"en":"Zeta"},"default":0.9})");
}

// GOS on the meuse samples with the meuse grid, the settings after the layers.
ReportRun meuseGos(WorkerRuns& runs, const toolkit::ToolManifest& tool, const std::string& settings) {
  // `settings` is a list of JSON members without braces. It follows a comma, so it must not be
  // empty. The samples come before the grid in the input list, and the test of the "Data" row
  // relies on that order for inputs[0] and inputs[1].
  const auto meuse = runs.points("meuse.csv", "x", "y", "EPSG:28992");
  const auto grid = runs.points("meuse_grid.csv", "x", "y", "EPSG:28992");
  return runs.run(tool, R"({"samples":")" + meuse->idText() + R"(","grid":")" + grid->idText() + R"(",)" + settings + "}",
                  {meuse, grid});
}

// Rebuilds the expected table and sentences from the run's own CSV tables and compares them with
// the report, so the test follows the worker's numbers instead of holding copies of them.
TEST(GosRunTest, MeuseSimilarityReport) {
  WorkerRuns runs;
  const auto tool = gosTool();
  const auto r = meuseGos(runs, tool, R"("y":"zinc","x":["dist","ffreq","soil"],"dolog":true,"kappas":[0.05,0.1,0.25,1])");
  ASSERT_EQ(r.record.status, RunRecord::Status::ok);
  const Report report = ReportBuilder::build(sourcesOf(tool, r, runs));
  const auto f = found(report);
  EXPECT_EQ(f.figures, 1);

  // The accuracy rows in table order, with 2, 3 and 1 decimals.
  const auto accuracy = *r.table("accuracy");
  ASSERT_EQ(f.tables.size(), 1u);
  ASSERT_EQ(f.tables[0]->rows.size(), accuracy.rowCount());
  // Prints a cell the way the report does: an en dash for a cell that is missing, not a number or
  // not finite, otherwise the number with the given decimals.
  const auto fixed = [](const CSVTable::Cell& cell, int digits) {
    const auto v = CSVTable::number(cell);
    if (!v || !std::isfinite(*v)) return std::string("\u2013");
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", digits, *v);
    return std::string(buf);
  };
  // GOS's own splits at the chosen κ: a reduction no larger than their range,
  // in percent of the baseline's RMSE, is one the splits alone give, and its
  // cell says so (on these 3 splits the range is wider than either gain).
  const auto [low, high] = gosSplitRange(r);
  // Turns the absolute range into percent of the baseline's error. With a range of 20 and a
  // baseline RMSE of 400 the limit is 100 * 20 / 400 = 5, so a reduction of 4.2 or -4.2 counts as
  // within and one of 6 does not.
  const auto withinSplits = [&](std::size_t i, const char* column) {
    const auto reduction = CSVTable::number(accuracy.cell(i, column));
    // Each reduction is in percent of the baseline's own error of that kind;
    // the splits' range is an absolute RMSE gap.
    const char* base = std::string_view(column).starts_with("mae") ? "mae" : "rmse";
    // The order of the conditions matters: the baseline's error is dereferenced only once a
    // non-zero reduction is known to exist. A missing or zero reduction is never marked.
    return reduction && *reduction != 0 &&
           std::fabs(*reduction) <= 100 * (high - low) / *CSVTable::number(accuracy.cell(i, base));
  };
  // Only the two reduction columns go through here; the errors themselves are printed by `fixed`
  // and carry no remark.
  const auto cell = [&](std::size_t i, const char* column) {
    return fixed(accuracy.cell(i, column), 1) + (withinSplits(i, column) ? ", within the spread of the splits" : "");
  };
  for (std::size_t i = 0; i < accuracy.rowCount(); ++i)
    EXPECT_EQ(f.tables[0]->rows[i],
              (std::vector<std::string>{std::string(*accuracy.cell(i, "model")), fixed(accuracy.cell(i, "kappa"), 2),
                                        fixed(accuracy.cell(i, "mae"), 3), fixed(accuracy.cell(i, "rmse"), 3),
                                        cell(i, "mae_reduction_pct"), cell(i, "rmse_reduction_pct")}))
        << i;

  // The kappa bullet from the TRUE row, called the lowest only where no other
  // κ's splits reach down to its mean (here κ = 0.05's do); the verbs follow
  // the signs of the reductions.
  const auto kappa = *r.table("kappa_rmse");
  const auto repeats = *r.table("kappa_rmse_repeats");
  std::string kappaBullet;
  // Stops at the first row marked TRUE, since one κ is the chosen one.
  for (std::size_t i = 0; i < kappa.rowCount(); ++i)
    if (kappa.cell(i, "optimal") == std::optional<std::string_view>("TRUE")) {
      const double mean = *CSVTable::number(kappa.cell(i, "cv_rmse"));
      const double lambda = *CSVTable::number(kappa.cell(i, "kappa"));
      // Looks through the single splits of the other κs for the lowest RMSE that is no higher than
      // the chosen κ's mean. With a mean of 300 and splits of 298 and 290 elsewhere, 290 and its κ
      // are kept; on a tie the earlier row stays.
      std::optional<double> otherKappa, otherLow;
      for (std::size_t j = 0; j < repeats.rowCount(); ++j) {
        const double k = *CSVTable::number(repeats.cell(j, "kappa"));
        const double v = *CSVTable::number(repeats.cell(j, "rmse"));
        // The chosen κ's own splits must be left out, because at least one of them is never above
        // their mean. The exact comparison needs both tables to give that κ as the same number.
        if (k != lambda && v <= mean && (!otherLow || v < *otherLow)) otherKappa = k, otherLow = v;
      }
      // The sentence built below is the one for an undecided κ. If no other κ reached the mean,
      // the report would have to say something else, so the test stops here.
      ASSERT_TRUE(otherKappa);
      char buf[256];
      std::snprintf(buf, sizeof buf,
                    "The mean cross-validation RMSE is lowest at κ = %.2f (%.3f), but within the range of the splits "
                    "at κ = %.2f (lowest %.3f): no κ stands out as the optimum; the prediction uses κ = %.2f.",
                    lambda, mean, *otherKappa, *otherLow, lambda);
      kappaBullet = buf;
      break;
    }
  ASSERT_FALSE(kappaBullet.empty());
  EXPECT_EQ(f.bullets[0], kappaBullet);
  // The sentence is assembled clause by clause, BCS first; `previous` holds the last verb so that
  // the second clause can be shortened.
  std::string expected = "GOS ";
  std::string previous;
  bool reduced = false;
  for (const auto& [id, shown] : {std::pair<std::string, std::string>{"BCS", "BCS"}, {"MLR", "linear regression"}}) {
    for (std::size_t i = 0; i < accuracy.rowCount(); ++i) {
      if (accuracy.cell(i, "model") != std::optional<std::string_view>(id)) continue;
      const double red = *CSVTable::number(accuracy.cell(i, "rmse_reduction_pct"));
      // The spread of the splits is asked first and the sign second: a gain inside the range is
      // never called a reduction.
      const std::string verb = withinSplits(i, "rmse_reduction_pct") ? "within" : red < 0 ? "increases" : "reduces";
      char amount[64];
      std::snprintf(amount, sizeof amount, "%.1f%%", std::fabs(red));
      // Example with gains of 12.3 and 4.5, both outside the range: the first clause gives
      // "reduces RMSE by 12.3% against BCS", the second has the same verb and adds only " and 4.5%
      // against linear regression". With -4.5 it would read " and increases it by 4.5% against
      // linear regression".
      expected += std::string(previous.empty() ? "" : " and ") +
                  (verb == "within"    ? "differs from " + shown + " by " + amount + " of RMSE, within the spread of its own splits"
                   : previous.empty()  ? verb + " RMSE by " + amount + " against " + shown
                   : previous == verb  ? std::string(amount) + " against " + shown
                                       : verb + " it by " + amount + " against " + shown);
      // Stays true once either baseline gives a reduction, since the caveat about the splits is
      // due even if the other one doesn't.
      reduced = reduced || verb == "reduces";
      previous = verb;
      break;
    }
  }
  // The fourth bullet is that caveat. Without a reduction it has nothing to refer to, and three
  // bullets are expected.
  ASSERT_EQ(f.bullets.size(), reduced ? 4u : 3u);
  EXPECT_EQ(f.bullets[1], expected + ".");
  if (reduced) {
    EXPECT_EQ(f.bullets[2].rfind("These reductions are measured on the same splits that chose κ", 0), 0u);
  }

  // Both inputs in "Data", the log response, the layers' system, the settings that change the numbers, and no seed row.
  ASSERT_EQ(report.info.size(), 7u);
  EXPECT_EQ(report.info[2].first, "Data");
  // Only the start is compared, without a closing bracket, so that the counts of used and dropped
  // rows may follow.
  EXPECT_EQ(report.info[2].second.rfind(*r.record.inputs[0].name + " (155 rows", 0), 0u) << report.info[2].second;
  EXPECT_NE(report.info[2].second.find("; " + *r.record.inputs[1].name + " (3103 rows"), std::string::npos)
      << report.info[2].second;
  EXPECT_EQ(report.info[3], (std::pair<std::string, std::string>{"Response (y)", "zinc (log)"}));
  EXPECT_EQ(report.info[4], (std::pair<std::string, std::string>{"Covariates", "dist, ffreq, soil"}));
  EXPECT_EQ(report.info[5], (std::pair<std::string, std::string>{"Coordinates", "Amersfoort / RD New (EPSG:28992)"}));
  EXPECT_EQ(report.info[6], (std::pair<std::string, std::string>{
                                "Settings", "Log = yes; Kappas = 0.05, 0.1, 0.25, 1; Repeats = 3; Zeta = 0.9"}));
  expectWritten(report, reduced ? "GOS reduces RMSE" : "GOS differs from");
}

// meuse copper on ten splits at the shipped κ candidates: GOS's MAE is 4.731
// below the linear regression's, inside the 4.739 its own splits move its
// RMSE over, and the table printed that cell bare while its RMSE cell, and the
// sentence, said "within". Gaps are compared with the range as errors, not as
// percentages of two different errors.
TEST(GosRunTest, AnMAEGapInsideTheSplitsRangeIsNotPrintedAsAFinding) {
  WorkerRuns runs;
  const auto tool = gosTool();
  const auto r = meuseGos(runs, tool,
                          R"("y":"copper","x":["dist","ffreq","soil"],"nrepeat":10,"kappas":[0.01,0.03,0.05,0.08,0.2,1])");
  ASSERT_EQ(r.record.status, RunRecord::Status::ok);
  const Report report = ReportBuilder::build(sourcesOf(tool, r, runs));
  const auto f = found(report);
  const auto accuracy = *r.table("accuracy");
  const auto [low, high] = gosSplitRange(r);
  std::optional<double> gosMAE, mlrMAE;
  // The row count stands for "no MLR row found"; the assertion after the loop rejects it before it
  // is used as an index.
  std::size_t mlr = accuracy.rowCount();
  for (std::size_t i = 0; i < accuracy.rowCount(); ++i) {
    if (accuracy.cell(i, "model") == std::optional<std::string_view>("GOS")) gosMAE = CSVTable::number(accuracy.cell(i, "mae"));
    if (accuracy.cell(i, "model") == std::optional<std::string_view>("MLR")) {
      mlrMAE = CSVTable::number(accuracy.cell(i, "mae"));
      mlr = i;
    }
  }
  ASSERT_TRUE(gosMAE && mlrMAE && mlr < accuracy.rowCount());
  // The run's own numbers: the MAE gap lies inside the splits' RMSE range.
  ASSERT_GT(*mlrMAE - *gosMAE, 0);
  // A check on the case, not on the report: if the worker's numbers move so that the gap leaves
  // the range, the test fails here instead of blaming the wording of the cell.
  ASSERT_LT(*mlrMAE - *gosMAE, high - low);
  ASSERT_EQ(f.tables.size(), 1u);
  // The report's table follows the rows of "accuracy", so the same index applies; the next
  // assertion confirms it. Cell 4 is the MAE reduction, after model, kappa, MAE and RMSE.
  const auto& row = f.tables[0]->rows.at(mlr);
  ASSERT_EQ(row[0], "MLR");
  EXPECT_TRUE(row[4].ends_with(", within the spread of the splits")) << row[4];
}

// meuse in longitude and latitude with the residuals of lm(zinc ~ dist) and lm(zinc ~ dist + elev).
std::string dsiTable() {
  namespace fx = morvex::methods::dsi;
  // The residuals are matched to the rows by position alone, so this table and the two fixture
  // arrays must keep the same order.
  std::string csv = readFile(sourceDir() / "core/Sources/morvexworker/dsi/testdata/meuse_lonlat.csv");
  std::string out;
  std::size_t line = 0, at = 0;
  // Walks the text line by line and also takes a last line without a newline: substr cuts the
  // oversized length off at the end of the text, and `at` then moves there to end the loop.
  while (at < csv.size()) {
    const auto end = csv.find('\n', at);
    std::string text = csv.substr(at, end - at);
    at = end == std::string::npos ? csv.size() : end + 1;
    // Skipped before `line` is counted, so a blank line doesn't shift the residuals against their
    // rows.
    if (text.empty()) continue;
    if (line == 0) {
      text += ",residual_dist,residual_dist_elev";
    } else {
      char buf[80];
      std::snprintf(buf, sizeof buf, ",%.17g,%.17g", fx::meuse_fixture::kResidDist.at(line - 1),
                    fx::dsi_run_fixture::kResidDistElev.at(line - 1));
      text += buf;
    }
    out += text + "\n";
    ++line;
  }
  return out;
}

// Runs the same layer twice. Without predictors the strata come from k-means and the report names
// the seed; with predictors a regression tree builds them and the seed row goes away, although the
// seed is still among the settings.
TEST(DsiRunTest, MeuseInterpretabilityReports) {
  WorkerRuns runs;
  const auto tool = manifestOf(
      "dsi", "",
      R"({"id":"layer","type":"layer","label":{"en":"Layer"}},)"
      R"({"id":"lon","type":"field","label":{"en":"Longitude"},"of":"layer"},)"
      R"({"id":"lat","type":"field","label":{"en":"Latitude"},"of":"layer"},)"
      R"({"id":"y","type":"field","label":{"en":"Response"},"of":"layer"},)"
      R"({"id":"models","type":"fields","label":{"en":"Models"},"of":"layer"},)"
      R"({"id":"predictors","type":"fields","label":{"en":"Predictors"},"of":"layer","optional":true},)"
      R"({"id":"k","type":"int","label":{"en":"k"},"default":8},)"
      R"({"id":"seed","type":"seed","label":{"en":"Zone seed"},"default":42})");
  const auto file = runs.root() / "data" / "meuse_dsi.csv";
  fs::create_directories(file.parent_path());
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the file is loaded on the next one.
  std::ofstream(file, std::ios::binary) << dsiTable();
  const auto layer = run::DataLoading::load(file, std::nullopt, toolkit::CSVPoints{"lon", "lat", "EPSG:4326"}, std::nullopt);
  // Left without its closing brace so that each run can add its own members. "k" is not given, so
  // the 8 in the report's step comes from the manifest's default.
  const std::string base = R"({"layer":")" + layer->idText() +
                           R"(","lon":"lon","lat":"lat","y":"zinc","models":["residual_dist_elev","residual_dist"],"seed":42)";

  const auto kmeans = runs.run(tool, base + "}", {layer});
  ASSERT_EQ(kmeans.record.status, RunRecord::Status::ok);
  const Report report = ReportBuilder::build(sourcesOf(tool, kmeans, runs));
  const auto f = found(report);
  EXPECT_EQ(f.figures, 2);
  EXPECT_EQ(report.info.back(), (std::pair<std::string, std::string>{"Random seed", "Zone seed = 42"}));
  const auto accuracy = *kmeans.table("accuracy");
  ASSERT_EQ(accuracy.rowCount(), 2u);
  ASSERT_EQ(f.tables.size(), 2u);
  const double t0 = *CSVTable::number(accuracy.cell(0, "theta_max"));
  const double t1 = *CSVTable::number(accuracy.cell(1, "theta_max"));
  // The report lists the model with the higher theta_max first, whatever the order of the worker's
  // table; on a tie the worker's first row stays first.
  const std::size_t first = t1 > t0 ? 1 : 0;
  EXPECT_EQ(f.tables[0]->rows[0][0], std::string(*accuracy.cell(first, "model")));
  const auto decomposition = kmeans.table("delta_eta");
  ASSERT_TRUE(decomposition);
  EXPECT_EQ(f.tables[1]->rows.size(), decomposition->rowCount());
  // Unlike the first table, the decomposition is expected in the worker's own order.
  EXPECT_EQ(f.tables[1]->rows[0][0], std::string(*decomposition->cell(0, "model")));
  EXPECT_EQ(f.notes.size(), 2u);  // what the θ columns hold, and the decomposition's
  for (const auto& b : report.results)
    if (const auto* n = std::get_if<Report::Note>(&b)) std::cerr << "NOTE " << n->text << "\n";
  // The model list follows "models" (names as the worker writes them).
  std::vector<std::string> names;
  for (std::size_t i = 0; i < accuracy.rowCount(); ++i) names.emplace_back(*accuracy.cell(i, "model"));
  const auto counts = kmeans.logNumbers(R"(^Computed: (\d+) points \((\d+) dropped\))");
  ASSERT_TRUE(counts && counts->size() == 2u);
  EXPECT_EQ(report.info[2].second.rfind(*kmeans.record.inputs[0].name + " (155 rows", 0), 0u) << report.info[2].second;
  EXPECT_EQ(report.steps[2], "Strata: build strata by k-means clustering of the coordinates.");
  EXPECT_EQ(report.steps[3], "Neighbours: k = 8 nearest neighbours, with distances as chosen.");
  expectWritten(report, f.tables[0]->rows[0][0]);

  // The predictors also decide which rows can be used: om has two gaps, so 155 rows leave 153.
  const auto tree = runs.run(tool, base + R"(,"predictors":["dist","om"]})", {layer});
  ASSERT_EQ(tree.record.status, RunRecord::Status::ok);
  const Report treeReport = ReportBuilder::build(sourcesOf(tool, tree, runs));
  EXPECT_NE(treeReport.info.back().first, "Random seed");
  EXPECT_EQ(treeReport.steps[2], "Strata: build strata from the predictors with a regression tree.");
  const auto treeCounts = tree.logNumbers(R"(^Computed: (\d+) points \((\d+) dropped\))");
  ASSERT_TRUE(treeCounts && treeCounts->size() == 2u);
  EXPECT_EQ((*treeCounts)[1], 2);  // om is missing twice
  EXPECT_EQ(treeReport.info[2].second, *tree.record.inputs[0].name +
                                           " (155 rows; 153 used, 2 dropped because of missing values)");
}

// The same table with the predictions of lm(zinc ~ dist) beside its residuals.
std::string dsiTableWithPredictions() {
  // Works on the finished text of dsiTable, so it keeps those rows and columns and adds one column
  // at the end.
  const std::string csv = dsiTable();
  std::string out;
  std::size_t at = 0;
  bool header = true;
  while (at < csv.size()) {
    const auto end = csv.find('\n', at);
    std::string text = csv.substr(at, end - at);
    at = end == std::string::npos ? csv.size() : end + 1;
    if (text.empty()) continue;
    if (header) {
      out += text + ",prediction_dist\n";
      header = false;
      continue;
    }
    std::vector<std::string> cells;
    // A plain split at commas, which holds as long as no cell contains a quoted one. The last cell
    // is stored before the loop ends, since the search for its comma fails.
    for (std::size_t from = 0;;) {
      const auto comma = text.find(',', from);
      cells.push_back(text.substr(from, comma - from));
      if (comma == std::string::npos) break;
      from = comma + 1;
    }
    char buf[40];
    // A residual is observed minus predicted, so the prediction is observed minus residual: 1000
    // with a residual of 100 gives 900. Cell 6 is zinc and cell 10 is residual_dist, counted from
    // 0; a column added before them in the source file would shift both.
    std::snprintf(buf, sizeof buf, ",%.17g", std::stod(cells.at(6)) - std::stod(cells.at(10)));
    out += text + buf + "\n";
  }
  return out;
}

// Predictions ticked while the columns are said to hold errors (the form's
// default), and errors said to be predictions: the run warns, before it
// computes, that the column looks like the other kind. Columns of the kind
// they are said to be give no such warning.
TEST(DsiRunTest, AModelColumnOfTheOtherKindIsNamedBeforeTheRun) {
  WorkerRuns runs;
  // Loads the tool's own manifest instead of a short one as above, because the runs here set
  // "model_input".
  const auto tool = toolkit::ToolManifest::load(sourceDir() / "tools/dsi/tool.json");
  const auto file = runs.root() / "data" / "meuse_dsi.csv";
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << dsiTableWithPredictions();
  const auto layer = run::DataLoading::load(file, std::nullopt, toolkit::CSVPoints{"lon", "lat", "EPSG:4326"}, std::nullopt);
  struct Case {
    const char* column;
    const char* holds;
    const char* warning;  // its start, or nothing
  };
  // Both mismatches and both correct pairings, so a warning that is always given fails as surely
  // as one that is never given. The expected texts stop before the mean, whose value isn't fixed
  // here.
  const Case cases[] = {
      {"prediction_dist", "errors", "Model column \u2018prediction_dist\u2019 looks like predictions, not errors: its mean ("},
      {"residual_dist", "predictions", "Model column \u2018residual_dist\u2019 looks like errors, not predictions: its mean ("},
      {"residual_dist", "errors", nullptr},
      {"prediction_dist", "predictions", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.column) + " as " + c.holds);
    const auto r = runs.run(tool,
                            R"({"layer":")" + layer->idText() + R"(","lon":"lon","lat":"lat","y":"zinc","models":[")" +
                                c.column + R"("],"model_input":")" + c.holds + R"("})",
                            {layer});
    ASSERT_EQ(r.record.status, RunRecord::Status::ok);
    const auto lines = r.logLines();
    // The number of lines stands for "not found". `warned` keeps the last warning and `computed`
    // the first "Computed: " line, so the comparison at the end requires every such warning to
    // come before the results.
    std::size_t warned = lines.size(), computed = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].rfind("Model column \u2018", 0) == 0) warned = i;
      if (lines[i].rfind("Computed: ", 0) == 0 && computed == lines.size()) computed = i;
    }
    if (!c.warning) {
      // Any line that starts as a model column warning fails these cases, whichever column it
      // names.
      EXPECT_EQ(warned, lines.size());
      continue;
    }
    ASSERT_LT(warned, lines.size());
    EXPECT_EQ(lines[warned].rfind(c.warning, 0), 0u) << lines[warned];
    EXPECT_LT(warned, computed);
  }
}

}  // namespace
}  // namespace kestrow::report
