/*
 * Runs Tutorial::validate and Tutorial::place on variations of one sample tutorial and compares
 * the results with hand-written expectations. The table-driven cases edit a freshly parsed JSON
 * document, and some of them a copy of the manifest, so no case affects the next. Issues are
 * compared as whole ordered lists with code, path, message key, arguments and both language texts,
 * which makes a changed order or wording fail as well. The last two tests leave the sample and
 * walk the tools folder, holding the tutorials found there to the same checks and to the files and
 * layer titles they name.
 */
#include <functional>

#include <gtest/gtest.h>

#include "project/testing_project.h"
#include "project/tutorial.h"
#include "toolkit/testing_validation.h"

namespace kestrow::project {
namespace {

namespace fs = std::filesystem;
using toolkit::testing::IssueView;

const fs::path kTestdata = fs::path(KESTROW_SOURCE_DIR) / "bridge/project/testdata";

// A toolset of two tools ("strata.detect" with a repeated output "map", and
// "strata.zones") and a three-step flow.
const ToolManifest& toolset() {
  // Loaded once, on the first call, and shared as const; a test that needs a different manifest
  // copies it first.
  static const ToolManifest m = ToolManifest::load(kTestdata / "tutorial_toolset.json");
  return m;
}

// Parses the file anew on each call, so a caller may edit the result freely.
Json meuseDocument() { return Json::parse(testing::readBytes(kTestdata / "tutorial/tutorial.json")); }

// Must stay defined above kCheckCases: that table calls E while it is being initialised, and
// globals of one source file are initialised in the order of their definitions.
const std::string kT = "toolkitcore.tutorial.";

// Takes the key without its common prefix and fixes the severity, so a table row lists just what
// differs between issues.
IssueView E(const char* code, const std::string& path, const std::string& key, std::map<std::string, std::string> args,
            const std::string& en, const std::string& zh) {
  return IssueView{"error", code, path, kT + key, std::move(args), en, zh};
}

// Fits steps and expected results. A run's unknown tool has another key and names its argument
// "tool", so those rows spell the issue out with E.
IssueView unknownTool(const std::string& path, const std::string& tid) {
  return E("reference", path, "unknown_tool.0e805c", {{"tid", tid}}, "Unknown tool “" + tid + "”.", "未知工具“" + tid + "”。");
}

IssueView layerParameter(const std::string& path) {
  return E("reference", path, "a_layer_parameter_must_name.7a04c6", {},
           "A layer parameter must name one of the tutorial’s data ids.", "图层参数必须是教程中某个数据文件的 ID。");
}

// The path is the full one, ending in ".highlight", although the cause may be a missing highlight;
// the highlight argument is then empty.
IssueView noPlace(const std::string& path, const std::string& highlight, const std::string& id) {
  return E("flow", path, "of_belongs_to_no_step.e2dca7", {{"highlight", highlight}, {"id", id}},
           "“" + highlight + "” of “" + id + "” belongs to no step of the flow.",
           "“" + id + "”的“" + highlight + "”不属于流程中的任何步骤。");
}

IssueView english(const std::string& path) {
  return E("english", path, "text_must_be_given_in.b0a61a", {}, "Text must be given in English.", "必须提供英文文本。");
}

// A null argument leaves the member out of the JSON, which is not the same as an empty string.
Json step(const char* highlight, const char* tool = nullptr) {
  Json s = {{"text", {{"en", "Note."}, {"zh", "说明。"}}}};
  if (highlight) s["highlight"] = highlight;
  if (tool) s["tool"] = tool;
  return s;
}

// One row of the table: an edit of the valid sample, the issues it must cause in their exact
// order, and optionally an edit of the manifest.
struct CheckCase {
  const char* what;
  std::function<void(Json&)> change;
  std::vector<IssueView> expected;
  std::function<void(ToolManifest&)> changeManifest = nullptr;
};

// The first row shows that the untouched sample gives no issues, so whatever a later row lists
// comes from its own edit.
const std::vector<CheckCase> kCheckCases = {
    {"the meuse tutorial", [](Json&) {}, {}},
    {"foreign schema and tool",
     [](Json& j) {
       j["schema"] = "kestrow.tutorial/2";
       j["tool"] = "gd";
     },
     {E("schema", "schema", "unknown_schema_expected.a30137", {{"schema", "kestrow.tutorial/2"}, {"schemaID", "kestrow.tutorial/1"}},
        "Unknown tutorial schema “kestrow.tutorial/2”: expected “kestrow.tutorial/1”.",
        "未知的教程模式“kestrow.tutorial/2”：应为“kestrow.tutorial/1”。"),
      E("reference", "tool", "the_tutorial_is_for_not.078ae9", {{"tool", "gd"}, {"id", "strata"}},
        "The tutorial is for “gd”, not “strata”.", "该教程属于“gd”，而不是“strata”。")}},
    {"no English title, no estimated time",
     [](Json& j) {
       // English text made of white space counts as missing, and the Chinese text does not make up
       // for it.
       j["title"] = {{"en", " \n"}, {"zh", "锌"}};
       j["estimatedSeconds"] = 0;
     },
     {english("title"), E("range", "estimatedSeconds", "the_estimated_time_must_be.aa07e7", {},
                          "The estimated time must be more than 0 seconds.", "预计时间必须大于 0 秒。")}},
    {"half a second and a tolerance of 0",
     [](Json& j) {
       // These values sit just inside the limits: the time has to be above 0, while the tolerance
       // may be 0 itself.
       j["estimatedSeconds"] = 0.5;
       j["tolerance"]["relative"] = 0;
     },
     {}},
    {"negative tolerance; an expectation's own is not checked",
     [](Json& j) {
       j["tolerance"]["relative"] = -0.01;
       j["expected"][0]["tolerance"] = {{"relative", -1}};
     },
     {E("range", "tolerance", "the_tolerance_must_be_0.c8f643", {}, "The tolerance must be 0 or more.", "容差必须大于或等于 0。")}},
    {"data ids a, b, a",
     [](Json& j) {
       // The three entries are copies of one valid entry and differ in their ids alone, so nothing
       // but the repeated id can be reported.
       Json d = j["data"][0];
       j["data"] = Json::array();
       for (const char* id : {"a", "b", "a"}) {
         d["id"] = id;
         j["data"].push_back(d);
       }
       // The sample's own data id is gone after the edit, so the run has to name one of the new
       // ids or it would add a layer issue.
       j["runs"][0]["params"]["data"] = "b";
     },
     {E("duplicate", "data[2].id", "duplicate_data_id.cebfe6", {{"id", "a"}}, "Duplicate data id “a”.", "数据 ID“a”重复。")}},
    {"no runs: steps and expectations fall back to the manifest's id",
     [](Json& j) {
       // With no runs the fallback is "strata", the toolset's id, which is not one of its runnable
       // tools. "load" has a place whatever the tool, so only the step at "run" gets a flow issue
       // too.
       j["runs"] = Json::array();
       j["steps"] = Json::array({step("load"), step("run")});
     },
     {E("missing", "runs", "a_tutorial_needs_at_least.aa24fe", {}, "A tutorial needs at least one run.", "教程至少需要一次运行。"),
      unknownTool("steps[0].tool", "strata"), unknownTool("steps[1].tool", "strata"),
      noPlace("steps[1].highlight", "run", "strata"), unknownTool("expected[0].tool", "strata")}},
    {"unknown parameters in ascending order",
     [](Json& j) { j["runs"].push_back({{"tool", "strata.zones"}, {"params", {{"zeta", 1}, {"alpha", 2}, {"k", 3}}}}); },
     {E("reference", "runs[1].params.alpha", "tool_has_no_parameter.02724c", {{"id", "strata.zones"}, {"k", "alpha"}},
        "Tool “strata.zones” has no parameter “alpha”.", "工具“strata.zones”没有参数“alpha”。"),
      E("reference", "runs[1].params.zeta", "tool_has_no_parameter.02724c", {{"id", "strata.zones"}, {"k", "zeta"}},
        "Tool “strata.zones” has no parameter “zeta”.", "工具“strata.zones”没有参数“zeta”。")}},
    {"layer values: a number, a path, null and a data id",
     [](Json& j) {
       // A number, a path and null are refused with the same message; the fourth value, "meuse",
       // is a data id and passes.
       j["runs"][0]["params"]["data"] = 3;
       j["runs"].push_back({{"tool", "strata.zones"}, {"params", {{"zones", "data/meuse.csv"}}}});
       j["runs"].push_back({{"tool", "strata.zones"}, {"params", {{"zones", nullptr}}}});
       j["runs"].push_back({{"tool", "strata.zones"}, {"params", {{"zones", "meuse"}}}});
     },
     {layerParameter("runs[0].params.data"), layerParameter("runs[1].params.zones"),
      layerParameter("runs[2].params.zones")}},
    {"values checked by the parameter's own check, codes and messages kept",
     [](Json& j) {
       // Each of the three values fails in another way: text for a number, 1 below the minimum 2,
       // and a word outside the choices.
       j["runs"][0]["params"]["alpha"] = "0.05";
       j["runs"][0]["params"]["classes"] = 1;
       j["runs"][0]["params"]["method"] = "jenks";
       // Field parameters are not checked here: no layer is known.
       j["runs"][0]["params"]["response"] = 7;
     },
     {IssueView{"error", "type", "runs[0].params.alpha",
                "toolkitcore.validation.text.ae6fcc / toolkitcore.validation.expected_a_number.fd282d",
                {{"name", "Significance level"}}, "Significance level: expected a number.", "显著性水平：应为数值。"},
      IssueView{"error", "range", "runs[0].params.classes",
                "toolkitcore.validation.text.ae6fcc / toolkitcore.validation.is_below_the_minimum.8eafa8",
                {{"name", "Number of classes"}, {"x'", "1"}, {"lo'", "2"}}, "Number of classes: 1 is below the minimum 2.",
                "分级数：1 小于最小值 2。"},
      IssueView{"error", "choice", "runs[0].params.method",
                "toolkitcore.validation.text.ae6fcc / toolkitcore.validation.is_not_one_of_the.9e258a",
                {{"name", "Discretisation"}, {"jsonText'", "jenks"}}, "Discretisation: “jenks” is not one of the choices.",
                "离散化方法：“jenks”不是可选项之一。"}}},
    {"a run of an unknown tool is not looked into",
     [](Json& j) { j["runs"].push_back({{"tool", "strata.nope"}, {"params", {{"zeta", 1}, {"data", 3}}}}); },
     {E("reference", "runs[1].tool", "unknown_tool.765138", {{"tool", "strata.nope"}}, "Unknown tool “strata.nope”.",
        "未知工具“strata.nope”。")}},
    {"highlights",
     [](Json& j) {
       // "Run" differs from the control in case alone, and alpha is a parameter of strata.detect
       // but not of strata.zones. "output:map_0" is an unknown control yet gets no flow issue,
       // because place does not look outputs up.
       j["steps"] = Json::array({step("param:alpha"), step("output:map_2"), step("Run"), step("param:k", "strata.zones"),
                                 step("param:alpha", "strata.zones"), step("layers"), step("output:map_0")});
     },
     {E("reference", "steps[2].highlight", "unknown_control.fb466c", {{"h", "Run"}}, "Unknown control “Run”.", "未知控件“Run”。"),
      E("reference", "steps[4].highlight", "unknown_control.fb466c", {{"h", "param:alpha"}}, "Unknown control “param:alpha”.",
        "未知控件“param:alpha”。"),
      E("reference", "steps[6].highlight", "unknown_control.fb466c", {{"h", "output:map_0"}}, "Unknown control “output:map_0”.",
        "未知控件“output:map_0”。"),
      noPlace("steps[2].highlight", "Run", "strata.detect"), noPlace("steps[4].highlight", "param:alpha", "strata.zones")}},
    {"a step without English text, of an unknown tool and without highlight",
     [](Json& j) {
       // This text has an id but no English of its own, and the id is not in the catalogue. The
       // missing highlight shows up as a flow issue with an empty argument.
       Json bare = step(nullptr);
       bare["text"] = {{"id", "test.tutorial.not_in_the_catalogue.000000"}};
       j["steps"] = Json::array({bare, step("run", "strata.nope")});
     },
     {english("steps[0].text"), unknownTool("steps[1].tool", "strata.nope"), noPlace("steps[0].highlight", "", "strata.detect"),
      noPlace("steps[1].highlight", "run", "strata.nope")}},
    {"a toolset without a flow gets one flow issue",
     [](Json& j) { j["steps"] = Json::array({step("load"), step("run"), step("Run"), step(nullptr)}); },
     {E("reference", "steps[2].highlight", "unknown_control.fb466c", {{"h", "Run"}}, "Unknown control “Run”.", "未知控件“Run”。"),
      E("flow", "tool", "a_tutorial_s_tool_needs.0c6b1b", {}, "A tutorial’s tool needs a flow of steps.", "教程所属的工具需要步骤流程。")},
     [](ToolManifest& m) { m.flow.reset(); }},
    {"expected results: an unknown tool, an unknown output, a repeated output",
     [](Json& j) {
       // The copies go on asking for the output "factors". The first has an unknown tool, so its
       // output is not looked up; the second names a tool without that output.
       Json e = j["expected"][0];
       e["tool"] = "strata.nope";
       j["expected"].push_back(e);
       e["tool"] = "strata.zones";
       j["expected"].push_back(e);
       // Without a tool of its own this copy falls back to strata.detect, whose repeated output
       // "map" makes "map_2" valid.
       e.erase("tool");
       e["output"] = "map_2";
       j["expected"].push_back(e);
     },
     {unknownTool("expected[1].tool", "strata.nope"),
      E("reference", "expected[2].output", "tool_has_no_output.53ab69", {{"id", "strata.zones"}, {"output", "factors"}},
        "Tool “strata.zones” has no output “factors”.", "工具“strata.zones”没有输出“factors”。")}},
    {"two members share an id: the first counts",
     [](Json& j) {
       // The manifest edit below gives the second tool the first one's id. Only the second has a
       // parameter k, so k is unknown once the first wins the lookup.
       j["runs"].push_back({{"tool", "strata.detect"}, {"params", {{"k", 3}}}});
       j["steps"] = Json::array({step("param:k")});
     },
     {E("reference", "runs[1].params.k", "tool_has_no_parameter.02724c", {{"id", "strata.detect"}, {"k", "k"}},
        "Tool “strata.detect” has no parameter “k”.", "工具“strata.detect”没有参数“k”。"),
      E("reference", "steps[0].highlight", "unknown_control.fb466c", {{"h", "param:k"}}, "Unknown control “param:k”.",
        "未知控件“param:k”。"),
      noPlace("steps[0].highlight", "param:k", "strata.detect")},
     [](ToolManifest& m) { (*m.tools)[1].id = "strata.detect"; }},
    {"a step falls back to the first run's tool, even an unknown one",
     [](Json& j) {
       j["runs"][0]["tool"] = "strata.nope";
       j["steps"] = Json::array({step("load")});
       // Emptied so that the expectations do not fall back to the same unknown tool and add issues
       // of their own.
       j["expected"] = Json::array();
     },
     {E("reference", "runs[0].tool", "unknown_tool.765138", {{"tool", "strata.nope"}}, "Unknown tool “strata.nope”.",
        "未知工具“strata.nope”。"),
      unknownTool("steps[0].tool", "strata.nope")}},
};

TEST(TutorialChecksTest, IssuesInTheirOrder) {
  for (const auto& c : kCheckCases) {
    SCOPED_TRACE(c.what);
    Json j = meuseDocument();
    c.change(j);
    // A copy, so that changeManifest can't alter the manifest the other tests share.
    ToolManifest m = toolset();
    if (c.changeManifest) c.changeManifest(m);
    // The edited JSON goes through decode as text, the same way a document's content is read.
    const Tutorial t = Tutorial::decode(j.dump());
    const auto issues = t.validate(m);
    // Whole vectors are compared, so an extra, missing or reordered issue fails the case.
    EXPECT_EQ(toolkit::testing::viewsOf(issues), c.expected);
    for (const auto& i : issues) EXPECT_EQ(i.severity, ValidationIssue::Severity::error);
  }
}

TEST(TutorialChecksTest, ASingleToolIsItsOwnRunnableTool) {
  // A plain tool: the tutorial's tool, runs, steps and expectations all name it.
  ToolManifest tool = toolset().runnableTools().at(0);
  // Takes the tutorial's tool id, so the runs and the expectation resolve to this one tool.
  tool.id = "strata";
  // The borrowed flow still names the toolset's members, not "strata". That is why the parameter
  // and the output have no place here, while "load" needs none.
  tool.flow = toolset().flow;
  Json j = meuseDocument();
  j["runs"][0]["tool"] = "strata";
  j["steps"] = Json::array({step("load"), step("param:alpha"), step("output:map_1")});
  EXPECT_EQ(toolkit::testing::viewsOf(Tutorial::decode(j.dump()).validate(tool)),
            (std::vector<IssueView>{noPlace("steps[1].highlight", "param:alpha", "strata"),
                                    noPlace("steps[2].highlight", "output:map_1", "strata")}));
}

TEST(TutorialChecksTest, PlacesOfSteps) {
  using P = Tutorial::Place;
  // A manifest without a flow and one with an empty flow are kept apart, because place tests for
  // both.
  ToolManifest noFlow = toolset();
  noFlow.flow.reset();
  ToolManifest emptyFlow = toolset();
  emptyFlow.flow = std::vector<toolkit::FlowStep>{};
  struct PlaceCase {
    const char* highlight;
    const char* tool;
    const ToolManifest* manifest;
    std::optional<P> place;
  };
  // A null tool means the fallback to the first run's tool, strata.detect, which the flow runs at
  // index 1; strata.zones runs at index 2.
  const PlaceCase cases[] = {
      {nullptr, nullptr, &toolset(), std::nullopt},
      {"load", nullptr, &toolset(), P::beforeLoad()},
      {"load", nullptr, &noFlow, P::beforeLoad()},
      {"load", "strata.nope", &noFlow, P::beforeLoad()},
      {"layers", nullptr, &toolset(), P::note(0)},
      {"layers", nullptr, &noFlow, std::nullopt},
      {"layers", nullptr, &emptyFlow, std::nullopt},
      {"param:response", nullptr, &toolset(), P::note(0)},
      {"param:alpha", nullptr, &toolset(), P::note(1)},
      {"param:k", "strata.zones", &toolset(), P::note(2)},
      {"param:k", nullptr, &toolset(), std::nullopt},
      {"param:alpha", nullptr, &noFlow, std::nullopt},
      {"run", nullptr, &toolset(), P::note(1)},
      {"run", "strata.zones", &toolset(), P::note(2)},
      {"run", "strata.nope", &toolset(), std::nullopt},
      {"results", nullptr, &toolset(), P::result(1, std::nullopt)},
      {"results", "strata.zones", &toolset(), P::result(2, std::nullopt)},
      {"results", nullptr, &emptyFlow, std::nullopt},
      {"output:map_2", nullptr, &toolset(), P::result(1, "map_2")},
      // The output itself is not looked up.
      {"output:x", nullptr, &toolset(), P::result(1, "x")},
      {"output:", "strata.zones", &toolset(), P::result(2, "")},
      {"output:x", nullptr, &noFlow, std::nullopt},
      {"Run", nullptr, &toolset(), std::nullopt},
      {"param", nullptr, &toolset(), std::nullopt},
      {"", nullptr, &toolset(), std::nullopt},
  };
  // One tutorial serves all rows, since place takes nothing from it but the first run's tool.
  const Tutorial t = Tutorial::decode(meuseDocument().dump());
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.highlight ? c.highlight : "(none)") + " / " + (c.tool ? c.tool : "(first run)"));
    Tutorial::Step s;
    s.text = LocalizedText("Note.", "说明。");
    // A null pointer leaves the highlight unset, whereas the last row sets it to an empty string;
    // both end without a place.
    if (c.highlight) s.highlight = c.highlight;
    if (c.tool) s.tool = c.tool;
    EXPECT_EQ(t.place(s, *c.manifest), c.place);
  }
}

// Every tutorial the product ships in its tools folder passes the checks
// against its own tool's manifest, names it in the manifest, and finds every
// file it names (guides, data and reference tables) beside it.
TEST(TutorialChecksTest, EveryShippedTutorialPassesItsChecksAndFindsItsFiles) {
  // Counted so that the test fails, rather than passing without a check, when the loop finds no
  // tutorial.
  std::size_t shipped = 0;
  for (const auto& entry : fs::directory_iterator(fs::path(KESTROW_SOURCE_DIR) / "tools")) {
    const fs::path folder = entry.path() / "tutorial";
    if (!fs::exists(folder / "tutorial.json")) continue;
    ++shipped;
    SCOPED_TRACE(entry.path().filename().string());
    const ToolManifest manifest = ToolManifest::load(entry.path() / "tool.json");
    const Tutorial tutorial = Tutorial::load(folder / "tutorial.json");
    EXPECT_EQ(manifest.tutorial, "tutorial/tutorial.json");
    EXPECT_EQ(toolkit::testing::viewsOf(tutorial.validate(manifest)), std::vector<IssueView>{});
    // The paths of guides, data and reference tables are relative to the folder that holds
    // tutorial.json.
    std::vector<std::string> files{tutorial.guide.en, tutorial.guide.zh};
    for (const auto& d : tutorial.data) files.push_back(d.path);
    for (const auto& e : tutorial.expected) files.push_back(e.path);
    for (const std::string& file : files) EXPECT_TRUE(fs::is_regular_file(folder / file)) << file;
  }
  EXPECT_GE(shipped, 1u);
}

// A loaded layer takes the English title of its data file in either
// interface language, so the notes of every shipped tutorial name the layers
// by that title, never by a Chinese rendering that no map or pop-up shows.
TEST(TutorialChecksTest, EveryShippedTutorialNamesItsLayersAsTheMapShowsThem) {
  for (const auto& entry : fs::directory_iterator(fs::path(KESTROW_SOURCE_DIR) / "tools")) {
    const fs::path folder = entry.path() / "tutorial";
    if (!fs::exists(folder / "tutorial.json")) continue;
    SCOPED_TRACE(entry.path().filename().string());
    const Tutorial tutorial = Tutorial::load(folder / "tutorial.json");
    for (const auto& d : tutorial.data) {
      // The title is optional, and without one there is no Chinese rendering to look for.
      if (!d.title) continue;
      const std::string shown = d.title->render(toolkit::Language::en());
      const std::string unseen = d.title->render(toolkit::Language::zh());
      // An empty string would be found at the start of any text, and a title that is the same in
      // both languages can't be told apart, so neither can be tested.
      if (unseen.empty() || unseen == shown) continue;
      for (const auto& step : tutorial.steps) {
        // The Chinese title is forbidden in both renderings of a step, not in the English one
        // alone.
        for (const auto& language : {toolkit::Language::en(), toolkit::Language::zh()}) {
          EXPECT_EQ(step.text.render(language).find(unseen), std::string::npos) << step.text.render(language);
        }
      }
    }
  }
}

}  // namespace
}  // namespace kestrow::project
