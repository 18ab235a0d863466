// The report builder's frame: figure and table numbering, run and table
// lookups, ranking, seeds, the information table, references and dispatch.

#include "report/report_builder.h"

#include <gtest/gtest.h>

#include "report/testing_runs.h"
#include "report/testing_sources.h"
#include "run/data_loading.h"
#include "report/testing_tutorial.h"

namespace kestrow::report {
namespace {

using namespace testing;

const char* kDash = "\u2013";

ReportImage image(std::vector<std::string> titles = {}, std::vector<ReportImage::Shortened> shortened = {}) {
  return ReportImage(makePng("png"), 40, 30, std::move(titles), std::move(shortened));
}

toolkit::ToolManifest simple(const std::string& id, const std::string& params = "[]",
                             const std::string& citations = "[]") {
  return manifest(R"({"schema":"kestrow.tool/1","id":")" + id + R"(","name":")" + id +
                  R"(","title":{"en":"T"},"engine":{"kind":"morvexcore","entry":")" + id + R"("},"params":)" + params +
                  R"(,"citation":)" + citations + "}");
}

toolkit::ToolManifest toolset(const std::string& id, int members) {
  std::string tools;
  for (int i = 0; i < members; ++i)
    tools += std::string(i ? "," : "") + R"({"id":"t)" + std::to_string(i) +
             R"(","name":"t","title":{"en":"T"},"engine":{"kind":"morvexcore","entry":"e"}})";
  return manifest(R"({"schema":"kestrow.tool/1","id":")" + id + R"(","name":")" + id +
                  R"(","title":{"en":"T"},"tools":[)" + tools + "]}");
}

template <class B>
const B& block(const std::vector<Report::Block>& blocks, std::size_t i) {
  return std::get<B>(blocks.at(i));
}

TEST(ReportBuilderTest, PlannedFiguresOfToolsetsNeedThreeTools) {
  EXPECT_EQ(ReportBuilder::plannedFigures(simple("opgd")), (std::vector<PlannedFigure>{{"opgd", "feature"}}));
  EXPECT_EQ(ReportBuilder::plannedFigures(simple("lisp")).size(), 3u);
  EXPECT_TRUE(ReportBuilder::plannedFigures(simple("xyz")).empty());
  EXPECT_EQ(ReportBuilder::plannedFigures(toolset("gcf", 3)),
            (std::vector<PlannedFigure>{{"t2", "feature"}, {"t2", "selectedmaps"}}));
  EXPECT_EQ(ReportBuilder::plannedFigures(toolset("sdo", 3)).front(), (PlannedFigure{"t1", "selectedplot"}));
  for (const char* id : {"gcf", "sda", "sdo"}) {
    EXPECT_TRUE(ReportBuilder::plannedFigures(toolset(id, 2)).empty()) << id;
    EXPECT_TRUE(ReportBuilder::plannedFigures(toolset(id, 4)).empty()) << id;
  }
}

TEST(ReportBuilderTest, TablesAreNumberedAndCutAtThirtyRows) {
  const auto s = sources(simple("opgd"), {});
  ReportBuilder::Draft d(s);
  std::vector<std::vector<std::string>> thirty(30, {"a"}), thirtyOne(31, {"b"});
  EXPECT_EQ(d.table("Thirty.", {"h"}, thirty), 1);
  EXPECT_FALSE(d.table("Empty.", {"h"}, {}));
  EXPECT_EQ(d.table("More.", {"h"}, thirtyOne), 2);
  ASSERT_EQ(d.blocks.size(), 3u);
  EXPECT_EQ(block<Report::Table>(d.blocks, 0).caption, "Table 1. Thirty.");
  EXPECT_EQ(block<Report::Table>(d.blocks, 0).rows.size(), 30u);
  EXPECT_EQ(block<Report::Table>(d.blocks, 1).caption, "Table 2. More.");
  EXPECT_EQ(block<Report::Table>(d.blocks, 1).rows.size(), 30u);
  EXPECT_EQ(block<Report::Note>(d.blocks, 2).text,
            "The table shows the first 30 of 31 rows; the result files hold all of them.");
}

TEST(ReportBuilderTest, FiguresUnavailableMissingAndShortened) {
  const auto s = sources(simple("opgd"), {},
                         {{{"t", "gone"}, ReportImage::missing("the chart could not be drawn")},
                          {{"t", "a"}, image({}, {{"A", "Alpha"}, {"B", "Beta"}})},
                          {{"t", "b"}, image()}});
  ReportBuilder::Draft d(s);
  EXPECT_TRUE(d.figure("t", "gone", "never"));
  EXPECT_FALSE(d.figure("t", "none", "never"));
  EXPECT_TRUE(d.figure("t", "a", "First."));
  d.blocks.emplace_back(Report::Bullet{"after"});
  EXPECT_TRUE(d.figure("t", "b", [](const ReportImage& i) { return std::to_string(i.pixelWidth) + " wide."; }));
  ASSERT_EQ(d.blocks.size(), 5u);
  EXPECT_EQ(block<Report::NoFigure>(d.blocks, 0).text, "Figure not available: the chart could not be drawn");
  EXPECT_EQ(block<Report::Figure>(d.blocks, 1).caption, "Figure 1. First.");
  EXPECT_EQ(block<Report::Note>(d.blocks, 2).text, "Names shortened in the figure: A = Alpha; B = Beta");
  EXPECT_EQ(block<Report::Bullet>(d.blocks, 3).text, "after");
  EXPECT_EQ(block<Report::Figure>(d.blocks, 4).caption, "Figure 2. 40 wide.");
  EXPECT_EQ(d.figures, 2);
}

TEST(ReportBuilderTest, RunsMustHaveFinishedAndTablesMustHaveRows) {
  RunFolders folders;
  const auto s = sources(simple("opgd"), {folders.run("failed", {}, "", "{}", RunRecord::Status::failed),
                                          folders.run("cancelled", {}, "", "{}", RunRecord::Status::cancelled),
                                          folders.run("ok", {{"h", "a,b\n"}})});
  for (const char* tool : {"failed", "cancelled", "absent"}) {
    try {
      ReportBuilder::run(s, tool);
      ADD_FAILURE() << tool;
    } catch (const ReportError& e) {
      EXPECT_EQ(e.message(), std::string("“") + tool + "” has no finished run to report on. Run the tool first.");
    }
  }
  const auto& ok = ReportBuilder::run(s, "ok");
  EXPECT_THROW(ReportBuilder::need(ok.table("h"), "header"), ReportError);
  EXPECT_THROW(ReportBuilder::need(std::nullopt, "x"), ReportError);
}

TEST(ReportBuilderTest, TopAndRanked) {
  const auto t = CSVTable::parse("name,v\na,1\nb,3\n,3\nc,\nd,x\ne,2\nf,1\n");
  const auto rows = records(t);
  const auto top = ReportBuilder::top(rows, "v", "name");
  ASSERT_TRUE(top);
  EXPECT_EQ(top->names, (std::vector<std::string>{"b", kDash}));
  EXPECT_EQ(top->value, 3);
  const auto low = ReportBuilder::top(rows, "v", "name", true);
  EXPECT_EQ(low->names, (std::vector<std::string>{"a", "f"}));
  EXPECT_FALSE(ReportBuilder::top(records(CSVTable::parse("name,v\na,\nb,x\n")), "v", "name"));

  std::vector<std::string> order;
  for (const auto& r : ReportBuilder::ranked(rows, "v")) order.push_back(ReportBuilder::cellOrDash(r, "name"));
  EXPECT_EQ(order, (std::vector<std::string>{"b", kDash, "e", "a", "f", "c", "d"}));
  const std::vector<int> items = {1, 2, 3, 4};
  const auto byKey = ReportBuilder::ranked(items, [](int i) -> std::optional<double> {
    if (i == 2) return std::nullopt;
    return i == 4 ? std::nan("") : 1.0;
  });
  EXPECT_EQ(byKey, (std::vector<int>{1, 3, 2, 4}));
}

TEST(ReportBuilderTest, DescribedNamesTheLayer) {
  InputRecord in;
  in.param = "layer";
  auto s = sources(simple("opgd"), {}, {}, [](const InputRecord& i) {
    if (i.path == "one") return InputFacts(std::nullopt, 1);
    if (i.path == "named") return InputFacts("facts name", 100);
    return InputFacts();
  });
  EXPECT_FALSE(ReportBuilder::described(s, nullptr, std::nullopt));
  EXPECT_EQ(ReportBuilder::described(s, &in, std::nullopt), "Layer");
  in.path = "one";
  EXPECT_EQ(ReportBuilder::described(s, &in, std::nullopt), "Layer (1 row)");
  in.path = "named";
  in.name = "input name";
  EXPECT_EQ(ReportBuilder::described(s, &in, RowUse{std::nullopt, "", 4, 0, {}, {}}),
            "facts name (100 rows; 96 used, 4 dropped because of missing values)");
  in.path = "";
  EXPECT_EQ(ReportBuilder::described(s, &in, RowUse{10, "", 0, 0, {}, {}}), "input name");
}

// Every setting that changes the numbers is named in the run information,
// in manifest order, each kind of value as the panel offers it, the fields the
// run used among them unless the narrative's own rows show them; layers,
// seeds, a toolset's step, the maps' units, hidden parameters and ones the
// run's values hide are not.
TEST(ReportBuilderTest, SettingsOfEveryKindInTheRunInformation) {
  RunFolders folders;
  const std::string params =
      R"([{"id":"layer","type":"layer","label":{"en":"Layer"}},)"
      R"({"id":"y","type":"field","label":{"en":"Y"},"of":"layer"},)"
      R"({"id":"step","type":"choice","label":{"en":"Step"},"choices":["a"]},)"
      R"({"id":"block","type":"number","label":{"en":"Block"},"unit":{"en":"km"}},)"
      R"({"id":"k","type":"int","label":{"en":"K"}},)"
      R"({"id":"radii","type":"numberList","label":{"en":"Radii"}},)"
      R"({"id":"span","type":"intRange","label":{"en":"Intervals"}},)"
      R"({"id":"input","type":"choice","label":{"en":"Columns hold"},)"
      R"("choices":[{"value":"errors","label":{"en":"Errors"}},{"value":"predictions","label":{"en":"Predictions"}}]},)"
      R"({"id":"kinds","type":"multichoice","label":{"en":"Kinds"},"choices":[{"value":"a","label":{"en":"A"}},"b"]},)"
      R"({"id":"dolog","type":"bool","label":{"en":"Log"}},)"
      R"({"id":"outliers","type":"bool","label":{"en":"Outliers"}},)"
      R"({"id":"coef","type":"number","label":{"en":"Coefficient"},"visibleIf":{"outliers":true}},)"
      R"({"id":"secret","type":"number","label":{"en":"Secret"},"hidden":true},)"
      R"({"id":"map_units","type":"choice","label":{"en":"Map units"},"choices":["metres"]},)"
      R"({"id":"seed","type":"seed","label":{"en":"Seed"}}])";
  struct Case {
    std::string values;
    std::string settings;
  };
  const std::vector<Case> cases = {
      {R"({"layer":"L","y":"zinc","step":"a","block":0.5,"k":8,"radii":[500,1000],"span":[3,7],"input":"predictions",)"
       R"("kinds":["a","b"],"dolog":true,"outliers":false,"coef":3,"secret":1,"map_units":"metres","seed":4})",
       "Block = 0.5 km; K = 8; Radii = 500, 1000; Intervals = 3\u20137; Columns hold = Predictions; Kinds = A and b; "
       "Log = yes; Outliers = no"},
      {R"({"input":"errors","outliers":true,"coef":1.5,"dolog":false})",
       "Columns hold = Errors; Log = no; Outliers = yes; Coefficient = 1.5"},
      // A value of the wrong kind says nothing rather than something wrong.
      {R"({"k":"eight","radii":[],"input":"other"})", "Columns hold = other"},
      {R"({"layer":"L","seed":4})", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.values);
    const auto s = sources(simple("gos", params), {folders.run("gos", {}, "", c.values)});
    EXPECT_EQ(ReportBuilder::settings(s, {"y"}), c.settings);
    const std::string y = c.values.find("\"y\"") != std::string::npos ? "Y = zinc" : "";
    EXPECT_EQ(ReportBuilder::settings(s), y + (y.empty() || c.settings.empty() ? "" : "; ") + c.settings);
    const auto info = ReportBuilder::info(s, {}, {"y"});
    const auto row = std::find_if(info.begin(), info.end(), [](const auto& r) { return r.first == "Settings"; });
    EXPECT_EQ(row != info.end(), !c.settings.empty());
    if (row != info.end()) {
      EXPECT_EQ(row->second, c.settings);
    }
  }
  // A field the narrative does not show, named as the form names the points'
  // own coordinates.
  const auto coordinates = sources(simple("gos", params), {folders.run("gos", {}, "", R"({"y":".x","k":2})")});
  EXPECT_EQ(ReportBuilder::settings(coordinates), "Y = X coordinate (from geometry); K = 2");
  EXPECT_EQ(ReportBuilder::settings(coordinates, {"y"}), "K = 2");
}

// Two steps of a toolset given one setting: said once where they hold it
// alike, and for each step by its name where they hold it with other values,
// so that the line never gives one setting two values.
TEST(ReportBuilderTest, ASettingOfTwoStepsIsSaidOnceOrByStep) {
  RunFolders folders;
  const std::string member = R"("engine":{"kind":"morvexcore","entry":"t"},"params":[)"
                             R"({"id":"ktop","type":"int","label":{"en":"Top variables per resample"}}]})";
  const toolkit::ToolManifest method =
      manifest(R"({"schema":"kestrow.tool/1","id":"t","name":"t","title":{"en":"T"},"tools":[)"
               R"({"id":"t.select","name":"select","title":{"en":"Selection"},)" + member +
               R"(,{"id":"t.cv","name":"cv","title":{"en":"Cross-validation"},)" + member + "]}");
  struct Case {
    std::string select, cv, settings;
  };
  for (const Case& c : {Case{R"({"ktop":5})", R"({"ktop":5})", "Top variables per resample = 5"},
                        Case{R"({"ktop":1})", R"({"ktop":20})",
                             "Top variables per resample (Selection) = 1; Top variables per resample "
                             "(Cross-validation) = 20"}}) {
    SCOPED_TRACE(c.cv);
    const auto s = sources(method, {folders.run("t.select", {}, "", c.select), folders.run("t.cv", {}, "", c.cv)});
    EXPECT_EQ(ReportBuilder::settings(s), c.settings);
  }
}

// What dsi's tutorial run measured its distances on.
const std::string kDsiCoordinates = "Longitude and latitude, WGS 84, with great-circle distances";

// The settings the methods' own manifests give their tutorials' runs: what the
// model columns hold, the log transform, the block size of every step of a
// toolset once; and the layers' system beside them.
TEST(ReportBuilderTest, TheMethodsSettingsAndSystemInTheirReports) {
  struct Case {
    std::string method;
    std::vector<std::string> settings;
  };
  const std::vector<Case> cases = {
      {"dsi", {"The model columns hold = Errors"}},
      {"gos", {"Log-transform the response = yes"}},
      // Each length setting is named, then its value with its unit, once:
      // sda's kilometres, and the layers' own metres of gcf and sdo.
      {"sda", {"Spatial block size = 0.5 km;"}},
      {"gcf", {"Spatial block size = 500 m;"}},
      {"sdo", {"Spatial block size = 500 m;"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    RunFolders folders;
    auto s = tutorialSources(c.method, folders);
    s.facts = [](const InputRecord&) { return InputFacts("meuse", 155, "Amersfoort / RD New (EPSG:28992)", "m"); };
    const Report r = ReportBuilder::build(s);
    const auto settings = std::find_if(r.info.begin(), r.info.end(), [](const auto& x) { return x.first == "Settings"; });
    ASSERT_NE(settings, r.info.end());
    for (const auto& want : c.settings) {
      const auto at = settings->second.find(want);
      EXPECT_NE(at, std::string::npos) << settings->second;
      EXPECT_EQ(settings->second.find(want, at + 1), std::string::npos) << settings->second;
    }
    EXPECT_NE(std::find(r.info.begin(), r.info.end(),
                        std::pair<std::string, std::string>{
                            "Coordinates", c.method == "dsi" ? kDsiCoordinates : "Amersfoort / RD New (EPSG:28992)"}),
              r.info.end());
  }
}

// Every method's run information says which coordinate system its layers
// are in, and says so too when a layer that was read has none: "none given",
// not a missing row. Only a layer that could not be read leaves it unsaid.
TEST(ReportBuilderTest, EveryReportSaysTheSystemOrThatNoneWasGiven) {
  // meuse.csv read as the loader reads it, with and without a system.
  TempFolder tmp;
  const auto file = tmp.path() / "meuse.csv";
  fs::copy_file(sourceDir() / "bridge/data/testdata/meuse.csv", file);
  const auto load = [&](std::optional<std::string> crs) {
    return InputFacts(*run::DataLoading::load(file, std::nullopt, toolkit::CSVPoints{"x", "y", crs.value_or("")},
                                              std::nullopt));
  };
  const InputFacts rd = load("EPSG:28992"), none = load(std::nullopt);
  ASSERT_TRUE(rd.coordinates);
  ASSERT_FALSE(none.coordinates);
  ASSERT_EQ(none.rows, 155);
  struct Facts {
    InputFacts facts;
    std::optional<std::string> shown;
  };
  const std::vector<Facts> facts = {
      {rd, *rd.coordinates},
      {none, "none given"},
      {InputFacts(), std::nullopt},  // the layer could not be read
  };
  // gc's tutorial keeps no GC field to report on; its report passes its
  // layer's system through the same rows.
  for (const std::string method : {"opgd", "sie", "gos", "dsi", "lisp", "gcf", "sda", "sdo"})
    for (const auto& f : facts) {
      SCOPED_TRACE(method + " " + f.shown.value_or("(unread)"));
      RunFolders folders;
      auto s = tutorialSources(method, folders);
      s.facts = [&f](const InputRecord&) { return f.facts; };
      const Report r = ReportBuilder::build(s);
      const auto row = std::find_if(r.info.begin(), r.info.end(), [](const auto& x) { return x.first == "Coordinates"; });
      // dsi measures its neighbours on longitude and latitude whatever the layer's system.
      const std::optional<std::string> shown =
          method == "dsi" ? std::optional<std::string>(kDsiCoordinates) : f.shown;
      ASSERT_EQ(row != r.info.end(), shown.has_value());
      if (shown) {
        EXPECT_EQ(row->second, *shown);
      }
    }
}

// Every report states the rows and system its run's record kept, through one
// reading of the record, also when the layer is gone and cannot be read:
// every input of every run keeps 155 rows in a custom Lambert system, and no
// layer answers. The rows stand in the Data row and the system in the
// Coordinates row of each of the nine methods' reports.
TEST(ReportBuilderTest, EveryReportStatesTheRunsRowsAndSystemAfterTheLayerIsGone) {
  const std::string lambert =
      "+proj=lcc +lat_0=52 +lon_0=5 +lat_1=51 +lat_2=53 +x_0=155000 +y_0=463000 +datum=WGS84 +units=m";
  const auto crs = data::CRS::fromUserInput(lambert);
  ASSERT_TRUE(crs);
  const std::string system = InputFacts::describe(*crs);
  // gc's tutorial keeps no GC field to report on: its run is made.
  std::string points = "x,y,a,b\n";
  for (int i = 0; i < 40; ++i)
    points += std::to_string(181000 + 10 * i) + "," + std::to_string(333000 + 7 * (i * 7 % 40)) + "," +
              std::to_string(i % 7) + "," + std::to_string(i * i % 11) + "\n";
  WorkerRuns runs;
  for (const std::string method : {"opgd", "sie", "gos", "dsi", "lisp", "gcf", "sda", "sdo", "gc"}) {
    SCOPED_TRACE(method);
    RunFolders folders;
    auto s = method == "gc" ? workerRun(runs, "gc", points, {"x", "y", "EPSG:28992"}, R"("vars":["a","b"],"k":6)")
                            : tutorialSources(method, folders);
    for (auto& [tool, run] : s.runs)
      for (InputRecord& input : run.record.inputs) {
        input.rows = 155;
        input.crs = crs->wkt;
      }
    s.facts = [](const InputRecord&) { return InputFacts(); };
    const Report r = ReportBuilder::build(s);
    const auto row = [&](const std::string& key) {
      const auto it = std::find_if(r.info.begin(), r.info.end(), [&](const auto& x) { return x.first == key; });
      return it == r.info.end() ? std::string() : it->second;
    };
    EXPECT_NE(row("Data").find("155 rows"), std::string::npos) << row("Data");
    EXPECT_EQ(row("Coordinates"), method == "dsi" ? kDsiCoordinates : system);
  }
}

// Coordinates read from two fields other than the layer's points are in no
// system the layer states: the report names the fields, not the layer's system.
TEST(ReportBuilderTest, CoordinatesFromFieldsAreNamedAsFields) {
  struct Case {
    std::string params;
    std::optional<toolkit::CSVPoints> csv;
    std::optional<std::string> said;
  };
  const toolkit::CSVPoints lonLat{"lon", "lat", "EPSG:4326"};
  const std::vector<Case> cases = {
      {R"({"coord_x":"E","coord_y":"N"})", lonLat, "Fields E and N, in their own units"},
      {R"({"coord_x":"E","coord_y":"N"})", std::nullopt, "Fields E and N, in their own units"},
      {R"({"coord_x":"lon","coord_y":"lat"})", lonLat, std::nullopt},
      {R"({"coord_x":"lon","coord_y":"N"})", lonLat, "Fields lon and N, in their own units"},
      {R"({"coord_x":".x","coord_y":".y"})", std::nullopt, std::nullopt},
      {R"({"coord_x":"E"})", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.params);
    RunRecord record;
    record.params = *toolkit::JSONValue::parse(c.params).object();
    record.inputs.emplace_back("layer", "points", "points.gpkg", std::nullopt, c.csv,
                               std::vector<project::FileFingerprint>{});
    EXPECT_EQ(ReportBuilder::fieldCoordinates(ReportRun("run", record), "coord_x", "coord_y"), c.said);
  }
}

TEST(ReportBuilderTest, SeedsInformationAndReferences) {
  RunFolders folders;
  const std::string seeds =
      R"([{"id":"seedSpatial","type":"seed","label":{"en":"Spatial seed"}},)"
      R"({"id":"seedRandom","type":"seed","label":{"en":"Random seed"}},)"
      R"({"id":"seed","type":"seed","label":{"en":"Seed"}},)"
      R"({"id":"n","type":"number","label":{"en":"N"}}])";
  const auto spatialOnly = sources(
      simple("sda", seeds), {folders.run("sda", {}, "", R"({"seedSpatial":7,"seedRandom":8,"seed":"x","n":3,
                                                            "partitions":["spatial"]})")});
  EXPECT_EQ(ReportBuilder::randomSeeds(spatialOnly), std::vector<std::string>{"Spatial seed = 7"});
  const auto info = ReportBuilder::info(spatialOnly, {{"Empty", ""}, {"Kept", "v"}});
  ASSERT_EQ(info.size(), 5u);
  EXPECT_EQ(info[0], (std::pair<std::string, std::string>{"Date", Fmt::isoDay(spatialOnly.date)}));
  EXPECT_EQ(info[1], (std::pair<std::string, std::string>{"Software", "Kestrow 1.0"}));
  EXPECT_EQ(info[2].first, "Kept");
  EXPECT_EQ(info[3], (std::pair<std::string, std::string>{"Settings", "N = 3"}));
  EXPECT_EQ(info[4], (std::pair<std::string, std::string>{"Random seed", "Spatial seed = 7"}));

  const auto both = sources(simple("sda", seeds), {folders.run("sda", {}, "", R"({"seedSpatial":7,"seedRandom":8.5,
                                                                                "partitions":["random","spatial"]})")});
  EXPECT_EQ(ReportBuilder::info(both, {}).back(),
            (std::pair<std::string, std::string>{"Random seeds", "Spatial seed = 7; Random seed = 8.5"}));

  // dsi's seed counts only when its zones were not made by a tree.
  const std::string dsiSeed = R"([{"id":"seed","type":"seed","label":{"en":"Seed"}}])";
  const auto tree = sources(simple("dsi", dsiSeed),
                            {folders.run("dsi", {{"summary", "strata_method,k\ntree,4\n"}}, "", R"({"seed":42})")});
  EXPECT_TRUE(ReportBuilder::randomSeeds(tree).empty());
  const auto kmeans = sources(simple("dsi", dsiSeed),
                              {folders.run("dsi", {{"summary", "strata_method,k\nkmeans,4\n"}}, "", R"({"seed":42})")});
  EXPECT_EQ(ReportBuilder::randomSeeds(kmeans), std::vector<std::string>{"Seed = 42"});

  // A line two tools give is listed once.
  auto set = manifest(R"({"schema":"kestrow.tool/1","id":"gcf","name":"gcf","title":{"en":"T"},"tools":[)"
                      R"({"id":"a","name":"a","title":{"en":"A"},"engine":{"kind":"morvexcore","entry":"a"},"params":)" +
                      dsiSeed +
                      R"(},{"id":"b","name":"b","title":{"en":"B"},"engine":{"kind":"morvexcore","entry":"b"},"params":)" +
                      dsiSeed + "}]}");
  const auto twice = sources(set, {folders.run("a", {}, "", R"({"seed":1})"), folders.run("b", {}, "", R"({"seed":1})")});
  EXPECT_EQ(ReportBuilder::randomSeeds(twice), std::vector<std::string>{"Seed = 1"});

  const auto cited = sources(
      simple("opgd", "[]",
             R"([{"text":"Song, Y. et al. (2020)."},)"
             R"({"text":"Odd (1997).","doi":"10.1002/(SICI)1097-4636(199706)35:4<429::AID-JBM3>3.0.CO;2-H","url":"https://x"}])"),
      {});
  const auto refs = ReportBuilder::references(cited);
  ASSERT_EQ(refs.size(), 3u);
  EXPECT_EQ(refs[0], "Song, Y. et al. (2020).");
  EXPECT_EQ(refs[1], "Odd (1997). https://doi.org/10.1002/(SICI)1097-4636(199706)35:4<429::AID-JBM3>3.0.CO;2-H");
  EXPECT_EQ(refs[2], ReportBuilder::softwareCitation());
  EXPECT_EQ(ReportBuilder::references(sources(simple("opgd"), {})),
            std::vector<std::string>{ReportBuilder::softwareCitation()});
}

TEST(ReportBuilderTest, DispatchMatchesExactIds) {
  for (const char* id : {"SIE", "opgd ", "xyz"}) {
    try {
      ReportBuilder::build(sources(simple(id), {}));
      ADD_FAILURE() << id;
    } catch (const ReportError& e) {
      EXPECT_EQ(e.message(), std::string("There is no report for “") + id + "”.");
    }
  }
  // The selection toolsets reach their narratives, which need three tools.
  for (const char* id : {"gcf", "sda", "sdo"}) {
    try {
      ReportBuilder::build(sources(simple(id), {}));
      ADD_FAILURE() << id;
    } catch (const ReportError& e) {
      EXPECT_EQ(e.message(), std::string(id) + " is not a toolset of three tools.");
    }
  }
}

}  // namespace
}  // namespace kestrow::report
