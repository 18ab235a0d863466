// The data side of a tutorial over real files: copies into a project's data
// folder, layers loaded from them and found again, the example's values and
// the self-check lines against reference tables.
#include "app/tutorial_session.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "app/testing_app.h"
#include "project/testing_project.h"
#include "run/data_loading.h"
#include "run/tool_catalog.h"
#include "toolkit/paths.h"

namespace kestrow::app {
namespace {

namespace fs = std::filesystem;
using project::OutputRecord;
using project::RunRecord;
using project::testing::TempFolder;
using toolkit::JSONValue;
using toolkit::OutputType;

const fs::path kTutorial = fs::path(KESTROW_SOURCE_DIR) / "bridge/app/testdata/gdflow/tutorial";

void writeText(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}
std::string readText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// An opgd tutorial: the catalogue of the checkout holds opgd.
const char* kOpgdTutorial = R"({
  "schema": "kestrow.tutorial/1", "tool": "opgd",
  "title": {"en": "Zinc", "zh": "锌"}, "estimatedSeconds": 3,
  "guide": {"en": "guide.en.md", "zh": "guide.zh.md"},
  "data": [{"id": "meuse", "path": "meuse.csv", "title": {"en": "Meuse samples", "zh": "默兹河样点"},
            "csv": {"x": "x", "y": "y", "crs": "EPSG:28992"}}],
  "runs": [{"tool": "opgd", "params": {"layer": "meuse", "y": "zinc", "cat": ["ffreq", "soil", "lime"]}}],
  "steps": [],
  "expected": [
    {"output": "factor", "path": "factor.csv", "columns": ["variable", "qv"], "key": ["variable"]},
    {"tool": "gos", "output": "prediction", "path": "prediction.csv", "tolerance": {"relative": 1e-6}},
    {"tool": "wide", "output": "t", "path": "t.csv", "tolerance": {"relative": 0.01}}
  ],
  "tolerance": {"relative": 1e-9}
})";

class TutorialSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::useCheckoutCatalogue();
    testing::useCheckoutTools();
    folder = home.path() / "tutorial";
    fs::create_directories(folder);
    fs::copy_file(kTutorial / "meuse.csv", folder / "meuse.csv");
    fs::copy_file(kTutorial / "factor.csv", folder / "factor.csv");
    writeText(folder / "tutorial.json", kOpgdTutorial);
  }
  TutorialSession session() { return TutorialSession("opgd", folder, document); }
  // A finished run of `tool` with `params` and `outputs` in a folder of its own.
  Runner::Outcome outcome(const std::string& tool, toolkit::JSONObject params, std::vector<OutputRecord> outputs = {}) {
    const fs::path run = home.path() / "runs" / (tool + std::to_string(++runs));
    fs::create_directories(run / "outputs");
    RunRecord record(RunRecord::Tool(tool, "1"),
                     RunRecord::EngineInfo(toolkit::Engine::Kind::morvexcore, tool, std::nullopt),
                     project::Timestamp::Seconds(std::chrono::seconds(1700000000)), 1.0, RunRecord::Status::ok,
                     std::move(params), {}, std::move(outputs));
    return Runner::Outcome{run, record, std::nullopt, {}, {}};
  }

  TempFolder home;
  fs::path folder;
  data::MapDocument document;
  int runs = 0;
};

TEST_F(TutorialSessionTest, LoadsEachDataFileOnceUnderItsEnglishTitleAndFindsTheCopyAgain) {
  auto s = session();
  EXPECT_FALSE(s.isLoaded());
  const fs::path target = *s.copyFolder(home.path() / "project");
  EXPECT_EQ(target, home.path() / "project/data/opgd");
  s.loadData(target);
  ASSERT_TRUE(s.isLoaded());
  ASSERT_EQ(document.layers().size(), 1u);
  const auto layer = document.layers().front();
  EXPECT_EQ(layer->name(), "Meuse samples");
  EXPECT_EQ(layer->source(), target / "meuse.csv");
  EXPECT_EQ(readText(target / "meuse.csv"), readText(kTutorial / "meuse.csv"));
  EXPECT_EQ(s.ids.at("meuse"), layer->idText());

  s.loadData(target);
  EXPECT_EQ(document.layers().size(), 1u) << "a mapped data file is not loaded again";

  // A session of the reopened project maps the copy, not a run's layer.
  auto derived = run::DataLoading::load(target / "meuse.csv", std::nullopt, toolkit::CSVPoints{"x", "y", "EPSG:28992"}, std::nullopt);
  derived->derived = data::Layer::Derived{"opgd-1", "strata"};
  document.add(derived, true);
  auto again = session();
  again.adoptLayers(target);
  EXPECT_TRUE(again.isLoaded());
  EXPECT_EQ(again.ids.at("meuse"), layer->idText());
  auto elsewhere = session();
  elsewhere.adoptLayers(home.path() / "other");
  EXPECT_FALSE(elsewhere.isLoaded());
}

TEST_F(TutorialSessionTest, OutlineDataFilesLoseTheirFillAndAMissingFileFailsTheLoad) {
  writeText(folder / "tutorial.json",
            R"({"schema":"kestrow.tutorial/1","tool":"opgd","title":{"en":"T"},"estimatedSeconds":1,)"
            R"("guide":{"en":"g.md","zh":"g.zh.md"},"data":[)"
            R"({"id":"outline","path":"meuse.csv","outline":true,"csv":{"x":"x","y":"y","crs":"EPSG:28992"}},)"
            R"({"id":"gone","path":"gone.csv","csv":{"x":"x","y":"y","crs":"EPSG:28992"}}],)"
            R"("runs":[],"steps":[],"expected":[],"tolerance":{"relative":0}})");
  auto s = session();
  EXPECT_ANY_THROW(s.loadData(home.path() / "project/data/opgd"));
  ASSERT_EQ(document.layers().size(), 1u) << "the file before the failure stays";
  const auto layer = document.layers().front();
  EXPECT_EQ(layer->name(), "outline");
  EXPECT_TRUE(layer->style().noFill);
  EXPECT_EQ(layer->style().stroke, (data::RGB{0, 0, 0}));
  EXPECT_TRUE(s.ids.contains("outline"));
  EXPECT_FALSE(s.isLoaded());
}

TEST_F(TutorialSessionTest, ATutorialWithoutDataIsNeverLoaded) {
  writeText(folder / "tutorial.json",
            R"({"schema":"kestrow.tutorial/1","tool":"opgd","title":{"en":"T"},"estimatedSeconds":1,)"
            R"("guide":{"en":"g.md","zh":"g.zh.md"},"data":[],"runs":[],"steps":[],"expected":[],"tolerance":{"relative":0}})");
  auto s = session();
  s.loadData(home.path() / "project");
  EXPECT_FALSE(s.isLoaded());
  EXPECT_TRUE(document.layers().empty());
  EXPECT_FALSE(fs::exists(home.path() / "project")) << "nothing to copy makes no folder";
}

TEST_F(TutorialSessionTest, AToolIdThatCouldLeaveTheDataFolderGetsNoCopyFolder) {
  for (const char* id : {"../x", ".hidden", "a/b", "", "to ol"}) {
    EXPECT_EQ(TutorialSession(id, folder, document).copyFolder(home.path()), std::nullopt) << id;
  }
  EXPECT_TRUE(TutorialSession("gd-flow_2.x", folder, document).copyFolder(home.path()));
}

TEST_F(TutorialSessionTest, AShapefileTakesItsCompanionsAndNothingIsOverwrittenOrWrittenThroughALink) {
  const fs::path src = home.path() / "src";
  for (const char* name : {"Zones.SHP", "Zones.shx", "Zones.dbf", "Zones.prj", "Zones.extra.txt", "zones.cpg", "Zones2.dbf"})
    writeText(src / name, std::string("bytes of ") + name);
  const fs::path to = home.path() / "project/data/t";
  EXPECT_EQ(TutorialSession::copy(src / "Zones.SHP", to), to / "Zones.SHP");
  std::set<std::string> copied;
  for (const auto& e : fs::directory_iterator(to)) copied.insert(e.path().filename().string());
  EXPECT_EQ(copied, (std::set<std::string>{"Zones.SHP", "Zones.dbf", "Zones.extra.txt", "Zones.prj", "Zones.shx"}));
  EXPECT_EQ(readText(to / "Zones.dbf"), "bytes of Zones.dbf");

  // An existing copy stays; a dangling link is neither followed nor replaced.
  writeText(src / "a.csv", "new");
  writeText(to / "a.csv", "old");
  TutorialSession::copy(src / "a.csv", to);
  EXPECT_EQ(readText(to / "a.csv"), "old");
  writeText(src / "b.csv", "new");
  const fs::path outside = home.path() / "outside.csv";
  fs::create_symlink(outside, to / "b.csv");
  EXPECT_EQ(TutorialSession::copy(src / "b.csv", to), to / "b.csv");
  EXPECT_FALSE(fs::exists(fs::symlink_status(outside))) << "written through the link";
  EXPECT_TRUE(fs::is_symlink(to / "b.csv"));

  // A missing source is an error and leaves no file behind.
  EXPECT_ANY_THROW(TutorialSession::copy(src / "missing.csv", to));
  EXPECT_FALSE(fs::exists(to / "missing.csv"));
}

TEST_F(TutorialSessionTest, ValuesNameTheMappedLayersAndFollowTheLayersARunDerives) {
  auto s = session();
  auto none = s.values(0);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->first.id, "opgd");
  EXPECT_EQ(none->second.at("layer"), JSONValue("meuse")) << "an unmapped data id stays";
  s.ids["meuse"] = "LAYER-A";
  auto v = s.values(0);
  EXPECT_EQ(v->second.at("layer"), JSONValue("LAYER-A"));
  EXPECT_EQ(v->second.at("y"), JSONValue("zinc"));
  EXPECT_EQ(s.values(1), std::nullopt);

  // The strata field output belongs to "layer", which names meuse.
  s.ran(0, outcome("opgd", {}, {OutputRecord("strata", OutputType::field, std::nullopt, "LAYER-B"),
                                OutputRecord("factor", OutputType::table, "outputs/factor.csv", std::nullopt)}));
  EXPECT_EQ(s.ids.at("meuse"), "LAYER-B");
  EXPECT_EQ(s.values(0)->second.at("layer"), JSONValue("LAYER-B"));
}

TEST_F(TutorialSessionTest, ExampleSettingsAreTheExamplesValuesOrTheManifestsPlainDefaults) {
  auto s = session();
  const toolkit::JSONObject example = {{"layer", JSONValue("ANY")}, {"y", JSONValue("zinc")},
                                       {"cat", JSONValue::array({JSONValue("ffreq"), JSONValue("soil"), JSONValue("lime")})}};
  struct Case {
    const char* what;
    std::string tool;
    std::vector<std::pair<std::string, JSONValue>> changes;
    bool uses;
  };
  const std::vector<Case> cases = {
      {"the example's own values", "opgd", {}, true},
      {"another layer", "opgd", {{"layer", JSONValue("OTHER")}}, true},
      {"a default left as it is", "opgd", {{"eco_method", JSONValue("GD")}}, true},
      {"a null value", "opgd", {{"eco_method", JSONValue()}}, true},
      {"a parameter the tool does not have", "opgd", {{"unknown", JSONValue(3)}}, true},
      {"another response", "opgd", {{"y", JSONValue("lead")}}, false},
      {"a default changed", "opgd", {{"eco_method", JSONValue("gdverse")}}, false},
      {"a tool the tutorial never runs", "gos", {}, false},
  };
  for (const auto& c : cases) {
    toolkit::JSONObject params = example;
    for (const auto& [k, v] : c.changes) params[k] = v;
    EXPECT_EQ(s.usesExampleSettings(outcome(c.tool, params)), c.uses) << c.what;
  }
}

TEST_F(TutorialSessionTest, CheckLinesCompareOutputsWithTheirReferenceTablesAboveTheFloors) {
  writeText(folder / "prediction.csv", "\"p\"\n1\n");
  writeText(folder / "t.csv", "\"t\"\n1\n");
  const std::string factor = readText(folder / "factor.csv");
  const std::string lime = "\"lime\",0.41631013933187677";
  auto withLime = [&](const std::string& q) {
    std::string text = factor;
    text.replace(text.find(lime), lime.size(), "\"lime\"," + q);
    return text;
  };
  struct Case {
    const char* what;
    std::string tool;
    std::string output;
    std::string table;  // the run's file; empty: the output has neither file nor layer
    bool ok;
    std::string ending;  // of the line's English sentence
  };
  const std::string allowed = " of the column’s largest reference value, more than the ";
  const std::vector<Case> cases = {
      {"the reference itself", "opgd", "factor", factor, true, "(largest relative difference 0)."},
      {"below the 1e-5 floor of a finer tolerance", "opgd", "factor", withLime("0.416313"), true,
       "(largest relative difference 6.87e-06)."},
      {"off by 1e-3", "opgd", "factor", withLime("0.41672645"), false,
       "In column “qv”, row 3, the run differs from the reference by 0.001" + allowed + "1e-05 the tutorial allows."},
      {"a field output whose layer is gone and has no file", "opgd", "factor", "", false,
       ": The run wrote no table for it."},
      {"gos predictions within the 1e-3 floor", "gos", "prediction", "\"p\"\n1.0009\n", true,
       "(largest relative difference 0.0009)."},
      {"gos predictions beyond it", "gos", "prediction", "\"p\"\n1.002\n", false,
       "by 0.002" + allowed + "0.001 the tutorial allows."},
      {"a tolerance above the floor used as it is", "wide", "t", "\"t\"\n1.009\n", true,
       "(largest relative difference 0.009)."},
      {"and exceeded", "wide", "t", "\"t\"\n1.02\n", false, "by 0.02" + allowed + "0.01 the tutorial allows."},
  };
  auto s = session();
  for (const auto& c : cases) {
    OutputRecord record = c.table.empty() ? OutputRecord(c.output, OutputType::field, std::nullopt, "GONE")
                                          : OutputRecord(c.output, OutputType::table, "outputs/out.csv", std::nullopt);
    auto o = outcome(c.tool, {}, {record});
    if (!c.table.empty()) writeText(o.folder / "outputs/out.csv", c.table);
    const auto lines = s.check(c.tool, o);
    ASSERT_EQ(lines.size(), 1u) << c.what;
    EXPECT_EQ(lines[0].ok, c.ok) << c.what;
    EXPECT_TRUE(lines[0].text.en().ends_with(c.ending)) << c.what << ": " << lines[0].text.en();
  }

  // A line names the output and its tool by their titles, in both languages;
  // a tool the catalogue lacks by its id.
  const auto opgd = run::ToolCatalog::tool("opgd");
  ASSERT_TRUE(opgd);
  const auto missing = s.check("opgd", outcome("opgd", {}));
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_FALSE(missing[0].ok);
  EXPECT_EQ(missing[0].text.en(),
            "“" + opgd->output("factor")->first.title.en() + "” of " + opgd->title.en() + ": The run has no such output.");
  EXPECT_EQ(missing[0].text.zh(),
            opgd->title.zh() + "的“" + opgd->output("factor")->first.title.zh() + "”：本次运行没有这项输出。");
  auto wide = outcome("wide", {}, {OutputRecord("t", OutputType::table, "outputs/out.csv", std::nullopt)});
  writeText(wide.folder / "outputs/out.csv", "\"t\"\n1.02\n");
  const auto off = s.check("wide", wide);
  ASSERT_EQ(off.size(), 1u);
  EXPECT_EQ(off[0].text.en(), "“t” of wide: In column “t”, row 1, the run differs from the reference by 0.02" + allowed +
                                  "0.01 the tutorial allows.");
  EXPECT_EQ(off[0].text.zh(), "wide的“t”：在“t”列第 1 行，运行结果与参考表相差该列最大参考值的 0.02，超过教程允许的 0.01。");

  auto escaping = outcome("opgd", {}, {OutputRecord("factor", OutputType::table, "../../factor.csv", std::nullopt)});
  const auto refused = s.check("opgd", escaping);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_FALSE(refused[0].ok);
  fs::remove(folder / "factor.csv");
  auto o = outcome("opgd", {}, {OutputRecord("factor", OutputType::table, "outputs/out.csv", std::nullopt)});
  writeText(o.folder / "outputs/out.csv", factor);
  const auto unread = s.check("opgd", o);
  ASSERT_EQ(unread.size(), 1u);
  EXPECT_FALSE(unread[0].ok);
  EXPECT_NE(unread[0].text.en().find("factor.csv"), std::string::npos) << unread[0].text.en();
  EXPECT_NE(unread[0].text.zh().find("factor.csv"), std::string::npos) << unread[0].text.zh();
  EXPECT_TRUE(s.check("other", o).empty());
}

// What the self-check and the data loading meet in place of a tutorial's
// files: links out of the tutorial folder or out of the run folder, a missing
// reference table and a named pipe. Each is refused in the user's language,
// and nothing outside is read.
TEST_F(TutorialSessionTest, LinksPipesAndMissingFilesAreRefusedInTheUsersLanguage) {
  const std::string factor = readText(folder / "factor.csv");
  const fs::path outside = home.path() / "elsewhere";
  writeText(outside / "factor.csv", factor);
  writeText(outside / "meuse.csv", readText(folder / "meuse.csv"));
  const toolkit::Language before = toolkit::Language::current();
  auto s = session();
  auto checked = [&](const std::string& outputPath) {
    auto o = outcome("opgd", {}, {OutputRecord("factor", OutputType::table, outputPath, std::nullopt)});
    writeText(o.folder / "outputs/out.csv", factor);
    if (outputPath == "outputs/linked.csv") fs::create_symlink(outside / "factor.csv", o.folder / outputPath);
    const auto lines = s.check("opgd", o);
    return lines.size() == 1 ? lines[0].text : toolkit::LocalizedText::same("no single line");
  };
  struct Case {
    const char* what;
    std::function<void()> plant;
    std::string output;
    std::string en, zh;
  };
  const Case cases[] = {
      {"reference table behind a link out", [&] {
         fs::remove(folder / "factor.csv");
         fs::create_symlink(outside / "factor.csv", folder / "factor.csv");
       },
       "outputs/out.csv",
       ": “factor.csv” is not read: it leads outside its tool folder, through a link or a path that leaves it.",
       "：未读取“factor.csv”：它经由链接或离开文件夹的路径指向其工具文件夹之外。"},
      {"run output behind a link out", [] {}, "outputs/linked.csv", ": Cannot read “outputs/linked.csv”.",
       "：无法读取“outputs/linked.csv”。"},
      {"reference table missing", [&] { fs::remove(folder / "factor.csv"); }, "outputs/out.csv", ": Cannot read “",
       "：无法读取“"},
  };
  for (const Case& c : cases) {
    fs::remove(folder / "factor.csv");
    writeText(folder / "factor.csv", factor);
    c.plant();
    // The line names the output and its tool; the reason is the reader's own,
    // in the interface language.
    toolkit::Language::setCurrent(toolkit::Language::en());
    const std::string en = checked(c.output).render(toolkit::Language::en());
    EXPECT_NE(en.find(c.en), std::string::npos) << c.what << ": " << en;
    toolkit::Language::setCurrent(toolkit::Language::zhHans());
    const std::string zh = checked(c.output).render(toolkit::Language::zhHans());
    EXPECT_NE(zh.find(c.zh), std::string::npos) << c.what << ": " << zh;
  }
  toolkit::Language::setCurrent(before);

  // Data files: a pipe is refused as the reader refuses it, never opened by
  // GDAL; a link out is not read.
  struct Data {
    const char* what;
    std::function<void()> plant;
    std::string en;
  };
  const Data data[] = {
      {"a named pipe", [&] { ASSERT_EQ(::mkfifo((folder / "meuse.csv").c_str(), 0600), 0); },
       "“meuse.csv” cannot be read: it is not a regular file."},
      {"a link out", [&] { fs::create_symlink(outside / "meuse.csv", folder / "meuse.csv"); },
       "“meuse.csv” is not read: it leads outside its tool folder, through a link or a path that leaves it."},
  };
  for (const Data& d : data) {
    fs::remove(folder / "meuse.csv");
    d.plant();
    auto fresh = session();
    try {
      fresh.loadData(std::nullopt);
      ADD_FAILURE() << d.what << " was loaded";
    } catch (const toolkit::BilingualError& e) {
      EXPECT_EQ(e.message().render(toolkit::Language::en()), d.en) << d.what;
    }
    EXPECT_TRUE(document.layers().empty()) << d.what;
  }
}

TEST_F(TutorialSessionTest, AnEntryWithoutAToolInATutorialWithoutRunsGivesNoLine) {
  writeText(folder / "tutorial.json",
            R"({"schema":"kestrow.tutorial/1","tool":"opgd","title":{"en":"T"},"estimatedSeconds":1,)"
            R"("guide":{"en":"g.md","zh":"g.zh.md"},"data":[],"runs":[],"steps":[],)"
            R"("expected":[{"output":"factor","path":"factor.csv"}],"tolerance":{"relative":0}})");
  auto s = session();
  EXPECT_TRUE(s.check("opgd", outcome("opgd", {})).empty());
}

}  // namespace
}  // namespace kestrow::app
