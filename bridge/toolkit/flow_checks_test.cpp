/*
 * Tests the flow checks by breaking a sound manifest in one way at a time and comparing the
 * complete, ordered list of issues, including their English and Chinese texts. A table of cases
 * pairs a change with the issues it should cause, and one test runs them all, each on a fresh
 * fixture. Separate tests cover single-tool manifests and the internal parameter. The last group
 * leaves the flow aside and tests how a manifest decides whether a condition holds and a parameter
 * is visible, including the depth limit and the running time of long dependency chains.
 */
#include "toolkit/flow_checks.h"

#include <chrono>
#include <functional>

#include <gtest/gtest.h>

#include "toolkit/testing_validation.h"

namespace kestrow::toolkit {
namespace {

using testing::IssueView;

const std::string kV = "toolkitcore.validation.";

// Builds one expected issue. The key is given without its common prefix, and the code defaults to
// "flow", so cases name it just where it differs.
IssueView F(const std::string& path, const std::string& key, std::map<std::string, std::string> args, const char* en,
            const char* zh, const char* code = "flow") {
  return IssueView{"error", code, path, kV + key, std::move(args), en, zh};
}

// The manifest must have a flow, even if an empty one, as it is dereferenced unchecked. Issues
// keep the order in which validateFlow appended them, and the comparisons depend on that order.
std::vector<IssueView> flowIssues(const ToolManifest& m) {
  std::vector<ValidationIssue> issues;
  validateFlow(m, *m.flow, issues);
  return testing::viewsOf(issues);
}

ToolManifest& member(ToolManifest& m, std::size_t i) { return (*m.tools)[i]; }
// Returns a reference so that a case can edit the parameter in place. An unknown id throws, so a
// misspelt one can't turn a case into a change of nothing.
Param& param(ToolManifest& m, std::size_t tool, std::string_view id) {
  for (auto& p : *member(m, tool).params) {
    if (p.id == id) return p;
  }
  throw std::logic_error("no such parameter");
}
FlowStep& step(ToolManifest& m, std::size_t i) { return (*m.flow)[i]; }

// In the arguments "id" is the parameter and "id2" the tool, the same order validateFlow uses.
IssueView inNoStep(const std::string& p, const std::string& tool) {
  return F("flow", "parameter_of_is_in_no.b362eb", {{"id", p}, {"id2", tool}},
           ("Parameter “" + p + "” of “" + tool + "” is in no step.").c_str(),
           ("“" + tool + "”的参数“" + p + "”不在任何步骤中。").c_str());
}
// The count is fixed at 2, so this helper doesn't fit a parameter listed three times.
IssueView inTwoSteps(const std::string& p, const std::string& tool) {
  return F("flow", "parameter_of_is_in_steps.d3886a", {{"id", p}, {"id2", tool}, {"n", "2"}},
           ("Parameter “" + p + "” of “" + tool + "” is in 2 steps.").c_str(),
           ("“" + tool + "”的参数“" + p + "”出现在 2 个步骤中。").c_str());
}
IssueView noStepRuns(const std::string& tool) {
  return F("flow", "no_step_runs.e00cbc", {{"id", tool}}, ("No step runs “" + tool + "”.").c_str(),
           ("没有步骤运行“" + tool + "”。").c_str());
}
// The tool is fixed to "hetero.detect"; the path varies because the issue sits on the step that
// lists the parameter, not on the one that runs the tool.
IssueView comesAfter(const std::string& path, const std::string& p) {
  return F(path, "is_required_by_but_comes.3f80b8", {{"id", p}, {"id2", "hetero.detect"}},
           ("“" + p + "” is required by “hetero.detect” but comes after the step that runs it.").c_str(),
           ("“" + p + "”是“hetero.detect”的必填参数，却位于运行该工具的步骤之后。").c_str());
}
// The path is fixed because the cases work with the fill of step 1.
IssueView notRunEarlier(const std::string& run) {
  return F("flow[1].fill", "is_not_run_by_an.17cc6b", {{"run", run}}, ("“" + run + "” is not run by an earlier step.").c_str(),
           ("“" + run + "”没有由前面的步骤运行。").c_str());
}
// Carries the code "reference" instead of the default, since it names something that doesn't
// exist.
IssueView noParameter(const std::string& path, const std::string& tool, const std::string& q) {
  return F(path, "tool_has_no_parameter.0a748f", {{"id", tool}, {"q", q}},
           ("Tool “" + tool + "” has no parameter “" + q + "”.").c_str(), ("工具“" + tool + "”没有参数“" + q + "”。").c_str(),
           "reference");
}

// One row of the table: a label shown on failure, the edit to the fixture, and the issues it
// should give. The expectation receives the manifest after the edit, so it can be computed from
// it.
struct FlowCase {
  const char* what;
  std::function<void(ToolManifest&)> change;
  std::function<std::vector<IssueView>(const ToolManifest&)> expected;
};

// Mirrors the tool pass of validateFlow: for a tool, first its unlisted parameters, then the
// missing run. It makes no exception for internal ids, so it suits fixtures that have no parameter
// called "step".
std::vector<IssueView> everyParameterInNoStep(const ToolManifest& m) {
  std::vector<IssueView> out;
  for (const auto& t : m.runnableTools()) {
    for (const auto& p : *t.params) out.push_back(inNoStep(p.id, t.id));
    out.push_back(noStepRuns(t.id));
  }
  return out;
}

const std::vector<FlowCase> kFlowCases = {
    {"a present but empty flow", [](ToolManifest& m) { m.flow->clear(); },
     [](const ToolManifest& m) {
       // The general issue comes first because it is added before either walk. "No step has a run"
       // is absent, as that check is skipped for an empty flow.
       std::vector<IssueView> out{F("flow", "a_flow_needs_at_least.d18bca", {}, "A flow needs at least one step.", "流程至少需要一个步骤。")};
       for (auto& i : everyParameterInNoStep(m)) out.push_back(i);
       return out;
     }},
    {"bad and repeated step ids",
     [](ToolManifest& m) {
       step(m, 0).id = "1a";
       // Step 2 already has the id "detect", so the clash is reported there, on the second use,
       // though the edit was made to step 1.
       step(m, 1).id = "detect";
     },
     [](const ToolManifest&) {
       return std::vector<IssueView>{
           F("flow[0].id", "invalid_step_id.339c5d", {{"id", "1a"}}, "Invalid step id “1a”.", "无效的步骤 ID“1a”。", "id"),
           F("flow[2].id", "duplicate_step_id.d9a52e", {{"id", "detect"}}, "Duplicate step id “detect”.", "步骤 ID“detect”重复。",
             "duplicate")};
     }},
    {"a toolset's step without tools",
     [](ToolManifest& m) { step(m, 0).tools.reset(); },
     [](const ToolManifest&) {
       // One missing list has several effects. The step falls back to the manifest's own id
       // "hetero", which is no runnable tool, so its run is no longer among its tools and its
       // parameters are not counted for "hetero.prepare". The run itself still counts, so there is
       // no issue about a tool that no step runs.
       return std::vector<IssueView>{
           F("flow[0].tools", "a_toolset_s_step_must.c8b527", {}, "A toolset’s step must name its tools.", "工具集的步骤必须指明其工具。"),
           F("flow[0].tools", "unknown_tool.cc351b", {{"t", "hetero"}}, "Unknown tool “hetero”.", "未知工具“hetero”。", "reference"),
           F("flow[0].run", "step_runs_but_does_not.09ec56", {{"id", "prepare"}, {"r", "hetero.prepare"}},
             "Step “prepare” runs “hetero.prepare” but does not list it among its tools.",
             "步骤“prepare”运行“hetero.prepare”，但未将其列入自己的工具。"),
           inNoStep("data", "hetero.prepare"), inNoStep("response", "hetero.prepare"), inNoStep("buffers", "hetero.prepare")};
     }},
    {"internal, unknown, unshared and twice-listed parameters",
     [](ToolManifest& m) {
       // Step 0 now offers its parameters to both tools, which sets up three faults: a shared
       // parameter that differs, one that the second tool lacks, and parameters that
       // "hetero.detect" already gets from other steps.
       step(m, 0).tools = std::vector<std::string>{"hetero.prepare", "hetero.detect"};
       // Changed in the first tool only, so the two tools disagree on the default while type and
       // layer stay equal.
       param(m, 0, "response").default_ = DefaultValue::value(JSONValue("elev"));
       step(m, 1).params.insert(step(m, 1).params.end(), {"step", "ghost", "alpha"});
     },
     [](const ToolManifest&) {
       // "step" gives two issues, one for being internal and one because the tool has no such
       // parameter: the internal check doesn't skip the lookup. "alpha" is counted twice because
       // another step lists it already.
       return std::vector<IssueView>{
           F("flow[0].params", "is_shared_but_its_type.6bb030", {{"q", "response"}},
             "“response” is shared, but its type, default or layer differs between the tools.",
             "“response”为多个工具共用，但各工具中的类型、默认值或图层不一致。"),
           noParameter("flow[0].params", "hetero.detect", "buffers"),
           F("flow[1].params", "is_internal_and_is_not.9e5d05", {{"q", "step"}}, "“step” is internal and is not listed in steps.",
             "“step”是内部参数，不能列在步骤中。"),
           noParameter("flow[1].params", "hetero.detect", "step"), noParameter("flow[1].params", "hetero.detect", "ghost"),
           inTwoSteps("data", "hetero.detect"), inTwoSteps("response", "hetero.detect"), inTwoSteps("alpha", "hetero.detect")};
     }},
    {"a tool run twice, another never, required values after the first run",
     [](ToolManifest& m) { step(m, 0).run = "hetero.detect"; },
     [](const ToolManifest&) {
       // With "hetero.detect" now run first in step 0, its required parameters in step 1 come too
       // late: 1 > 0. The run in step 2 doesn't help, as the first run decides. The fill in step 1
       // also loses its source, since "hetero.prepare" is no longer run.
       return std::vector<IssueView>{
           F("flow[0].run", "step_runs_but_does_not.09ec56", {{"id", "prepare"}, {"r", "hetero.detect"}},
             "Step “prepare” runs “hetero.detect” but does not list it among its tools.",
             "步骤“prepare”运行“hetero.detect”，但未将其列入自己的工具。"),
           notRunEarlier("hetero.prepare"), noStepRuns("hetero.prepare"),
           F("flow", "steps_run.32bb26", {{"count", "2"}, {"id", "hetero.detect"}}, "2 steps run “hetero.detect”.",
             "有 2 个步骤运行“hetero.detect”。"),
           comesAfter("flow[1].params", "data"), comesAfter("flow[1].params", "response")};
     }},
    {"no step runs anything, and an unknown run",
     [](ToolManifest& m) {
       step(m, 0).run.reset();
       step(m, 2).run.reset();
       step(m, 1).run = "hetero.ghost";
     },
     [](const ToolManifest&) {
       // A run that names an unknown tool still counts as a run, so the issue that no step has one
       // is not expected here, unlike in the next case.
       return std::vector<IssueView>{
           F("flow[1].run", "unknown_tool.dd723d", {{"r", "hetero.ghost"}}, "Unknown tool “hetero.ghost”.", "未知工具“hetero.ghost”。",
             "reference"),
           notRunEarlier("hetero.prepare"), noStepRuns("hetero.prepare"), noStepRuns("hetero.detect")};
     }},
    {"nothing runs at all", [](ToolManifest& m) {
       step(m, 0).run.reset();
       step(m, 2).run.reset();
     },
     [](const ToolManifest&) {
       // The fill's issue precedes the flow-wide one because fills are checked during the walk
       // over the steps, and the flow-wide test follows that walk.
       return std::vector<IssueView>{notRunEarlier("hetero.prepare"),
                                     F("flow", "no_step_has_a_run.435e17", {}, "No step has a “run”.", "没有任何步骤设置“run”。"),
                                     noStepRuns("hetero.prepare"), noStepRuns("hetero.detect")};
     }},
    {"a fill from an unknown tool", [](ToolManifest& m) { step(m, 1).fill->run = "hetero.ghost"; },
     [](const ToolManifest&) {
       // A single issue, because the check of a fill stops at an unknown tool.
       return std::vector<IssueView>{F("flow[1].fill", "unknown_tool.0bd3ca", {{"run", "hetero.ghost"}}, "Unknown tool “hetero.ghost”.",
                                       "未知工具“hetero.ghost”。")};
     }},
    {"a fill from a tool only a later step runs", [](ToolManifest& m) { step(m, 1).fill->run = "hetero.detect"; },
     [](const ToolManifest&) { return std::vector<IssueView>{notRunEarlier("hetero.detect")}; }},
    {"a fill with the wrong outputs, layer, carry and fields",
     [](ToolManifest& m) {
       FlowFill& f = *step(m, 1).fill;
       f.output = "catalog";
       f.catalog = "derived";
       // Leaves the catalog set without fields, which breaks the pairing. It also switches off the
       // checks that need fields, including the field list's comparison with the fill, so none of
       // those issues appear.
       f.fields.reset();
       f.layer = "alpha";
       // "response" is accepted, as it belongs to "hetero.prepare" and step 1 lists it. "buffers"
       // belongs to that tool too but is listed in step 0 only, before the search begins.
       f.carry = std::vector<std::string>{"response", "seed", "buffers"};
     },
     [](const ToolManifest&) {
       return std::vector<IssueView>{
           F("flow[1].fill", "is_not_a_field_output.717316", {{"output", "catalog"}, {"run", "hetero.prepare"}},
             "“catalog” is not a field output of “hetero.prepare”.", "“catalog”不是“hetero.prepare”的字段输出。"),
           F("flow[1].fill", "is_not_a_table_output.a96365", {{"c", "derived"}, {"run", "hetero.prepare"}},
             "“derived” is not a table output of “hetero.prepare”.", "“derived”不是“hetero.prepare”的表格输出。"),
           F("flow[1].fill", "fields_and_catalog_go_together.19647c", {}, "“fields” and “catalog” go together.",
             "“fields”和“catalog”必须同时给出。"),
           F("flow[1].fill", "is_not_a_layer_parameter.1322d9", {{"layer", "alpha"}, {"id", "hetero.detect"}},
             "“alpha” is not a layer parameter of “hetero.detect”.", "“alpha”不是“hetero.detect”的图层参数。"),
           F("flow[1].fill", "must_be_a_parameter_of.414226", {{"c", "seed"}, {"run", "hetero.prepare"}},
             "“seed” must be a parameter of “hetero.prepare” shown in this or a later step.",
             "“seed”必须是“hetero.prepare”的参数，并显示在本步骤或之后的步骤中。"),
           F("flow[1].fill", "must_be_a_parameter_of.414226", {{"c", "buffers"}, {"run", "hetero.prepare"}},
             "“buffers” must be a parameter of “hetero.prepare” shown in this or a later step.",
             "“buffers”必须是“hetero.prepare”的参数，并显示在本步骤或之后的步骤中。"),
           F("flow[1].fill", "is_not_in_this_step.9d85c1", {{"layer", "alpha"}}, "“alpha” is not in this step.", "“alpha”不在此步骤中。")};
     }},
    {"a fill writing fields the field list does not generate, of another layer",
     [](ToolManifest& m) {
       step(m, 1).fill->fields = "covariates";
       // Moves the parameter to another layer, which fails both the fill's layer check and the
       // field list's comparison with "generated".
       param(m, 1, "covariates").of = "zones";
       step(m, 1).params.erase(step(m, 1).params.begin() + 2);  // covariates
       // Listed again in step 2 so that the parameter still has exactly one step; otherwise an
       // issue about a parameter in no step would join the list. Step 2 also runs the tool, so the
       // parameter is not too late there.
       step(m, 2).params.push_back("covariates");
     },
     [](const ToolManifest&) {
       // The fill and the field list each report the missing parameter, with the same key but
       // different paths.
       return std::vector<IssueView>{
           F("flow[1].fill", "is_not_a_fields_parameter.3bc743", {{"x", "covariates"}, {"layer", "data"}, {"id", "hetero.detect"}},
             "“covariates” is not a fields parameter of “hetero.detect” on the layer “data”.",
             "“covariates”不是“hetero.detect”中属于图层“data”的多字段参数。"),
           F("flow[1].fill", "is_not_in_this_step.cce42a", {{"x", "covariates"}}, "“covariates” is not in this step.", "“covariates”不在此步骤中。"),
           F("flow[1].fieldList", "is_not_in_this_step.cce42a", {{"x", "covariates"}}, "“covariates” is not in this step.",
             "“covariates”不在此步骤中。"),
           F("flow[1].fieldList", "the_step_s_fill_writes.6a647f", {{"x", "covariates"}, {"generated", "generated"}},
             "The step’s fill writes “covariates”, but the field list’s generated variables are “generated”.",
             "该步骤的填充写入“covariates”，但字段列表的生成变量是“generated”。"),
           F("flow[1].fieldList", "and_offer_different_fields_in.414f61",
             {{"original", "covariates"}, {"generated", "generated"}, {"id", "hetero.detect"}},
             "“covariates” and “generated” offer different fields in “hetero.detect”.",
             "在“hetero.detect”中，“covariates”和“generated”提供的字段不同。")};
     }},
    {"a field list of one parameter twice", [](ToolManifest& m) { step(m, 1).fieldList->generated = "covariates"; },
     [](const ToolManifest&) {
       // Both names now lead to the same parameter, so layer and kind agree and no issue about
       // different fields follows. The fill still writes "generated", which no longer matches.
       return std::vector<IssueView>{
           F("flow[1].fieldList", "original_and_generated_must_differ.8cf36c", {}, "“original” and “generated” must differ.",
             "“original”与“generated”必须不同。"),
           F("flow[1].fieldList", "the_step_s_fill_writes.6a647f", {{"x", "generated"}, {"generated", "covariates"}},
             "The step’s fill writes “generated”, but the field list’s generated variables are “covariates”.",
             "该步骤的填充写入“generated”，但字段列表的生成变量是“covariates”。")};
     }},
    {"a field list of parameters of the wrong types",
     [](ToolManifest& m) {
       FlowFieldList& l = *step(m, 1).fieldList;
       // Step 1 doesn't list "alpha", so it is reported as missing from the step as well as for
       // its type. The replacements for catalog and response are in the step and fail on type
       // alone.
       l.original = "alpha";
       l.catalog = "xcol";
       l.response = "covariates";
       param(m, 1, "generated").kind = FieldKind::numeric;
     },
     [](const ToolManifest&) {
       // "alpha" is also compared with "generated" although its type was already rejected, hence
       // the issue about different fields.
       return std::vector<IssueView>{
           F("flow[1].fieldList", "is_not_in_this_step.cce42a", {{"x", "alpha"}}, "“alpha” is not in this step.", "“alpha”不在此步骤中。"),
           F("flow[1].fieldList", "is_not_a_fields_parameter.7237f7", {{"x", "alpha"}, {"id", "hetero.detect"}},
             "“alpha” is not a fields parameter of “hetero.detect”.", "“alpha”不是“hetero.detect”的多字段参数。"),
           F("flow[1].fieldList", "and_offer_different_fields_in.414f61",
             {{"original", "alpha"}, {"generated", "generated"}, {"id", "hetero.detect"}},
             "“alpha” and “generated” offer different fields in “hetero.detect”.", "在“hetero.detect”中，“alpha”和“generated”提供的字段不同。"),
           F("flow[1].fieldList", "is_not_a_file_parameter.bf52d4", {{"x", "xcol"}, {"id", "hetero.detect"}},
             "“xcol” is not a file parameter of “hetero.detect”.", "“xcol”不是“hetero.detect”的文件参数。"),
           F("flow[1].fieldList", "is_not_a_field_parameter.b3d63b", {{"x", "covariates"}, {"id", "hetero.detect"}},
             "“covariates” is not a field parameter of “hetero.detect”.", "“covariates”不是“hetero.detect”的字段参数。")};
     }},
};

// The baseline for the table: as the untouched fixture gives no issue, whatever a case reports
// comes from its change.
TEST(FlowChecksTest, FixtureFlowIsSound) { EXPECT_EQ(flowIssues(testing::validationToolset()), std::vector<IssueView>{}); }

TEST(FlowChecksTest, FaultyFlowsGiveTheirIssues) {
  for (const auto& c : kFlowCases) {
    // Built anew for each case, because the changes edit the manifest in place and would otherwise
    // add up.
    ToolManifest m = testing::validationToolset();
    c.change(m);
    // The expectation is computed after the change, from the same manifest that was checked.
    EXPECT_EQ(flowIssues(m), c.expected(m)) << c.what;
  }
}

TEST(FlowChecksTest, SingleToolSteps) {
  ToolManifest tool = testing::detectTool();
  std::vector<std::string> all;
  // Step "a" lists all the parameters and runs the tool, so the second step can be empty and still
  // leave the flow sound.
  for (const auto& p : *tool.params) all.push_back(p.id);
  // A step without tools serves the tool itself; [its own id] is the same.
  tool.flow = std::vector<FlowStep>{
      FlowStep("a", LocalizedText("All", "全部"), std::nullopt, all, std::string("hetero.detect"), std::nullopt, std::nullopt),
      FlowStep("b", LocalizedText("More", "更多"), std::vector<std::string>{"hetero.detect"}, {}, std::nullopt, std::nullopt,
               std::nullopt)};
  EXPECT_EQ(flowIssues(tool), std::vector<IssueView>{});
  // The parameter "alpha" is listed a second time here, yet isn't reported as being in two steps:
  // "other" is unknown, so the listing counts for no tool. Its run likewise doesn't add to those
  // of "hetero.detect".
  tool.flow->push_back(FlowStep("c", LocalizedText("Other", "其他"), std::vector<std::string>{"other"}, {"alpha"},
                                std::string("other"), std::nullopt, std::nullopt));
  EXPECT_EQ(flowIssues(tool),
            (std::vector<IssueView>{
                F("flow[2].tools", "a_single_tool_s_step.30961b", {}, "A single tool’s step names no tool but the tool itself.",
                  "单个工具的步骤只能指明该工具本身。"),
                F("flow[2].tools", "unknown_tool.cc351b", {{"t", "other"}}, "Unknown tool “other”.", "未知工具“other”。", "reference"),
                F("flow[2].run", "unknown_tool.dd723d", {{"r", "other"}}, "Unknown tool “other”.", "未知工具“other”。", "reference")}));
}

TEST(FlowChecksTest, InternalParametersNeedNoStep) {
  ToolManifest tool = testing::detectTool();
  // Left out of the steps on purpose. Under any other id, a parameter in no step would give an
  // issue.
  tool.params->push_back(Param("step", ParamType::int_, LocalizedText("Step", "步骤")));
  std::vector<std::string> all;
  for (const auto& p : *tool.params) {
    if (p.id != "step") all.push_back(p.id);
  }
  tool.flow = std::vector<FlowStep>{
      FlowStep("a", LocalizedText("All", "全部"), std::nullopt, all, std::string("hetero.detect"), std::nullopt, std::nullopt)};
  EXPECT_EQ(flowIssues(tool), std::vector<IssueView>{});
}

// --- the condition test ---

Param boolParam(const std::string& id, std::optional<Condition> visibleIf = std::nullopt) {
  Param p(id, ParamType::bool_, LocalizedText(id, id));
  p.visibleIf = std::move(visibleIf);
  return p;
}

TEST(FlowChecksTest, ConditionsHoldByAlternativesAndElements) {
  ToolManifest m = testing::detectTool();
  // Takes both sides as JSON text. An empty second argument leaves "alpha" without a value, which
  // differs from giving it the value null.
  auto holds = [&](const char* expected, const char* actual) {
    ParamValues values;
    if (*actual) values["alpha"] = JSONValue::parse(actual);
    return m.holds(Condition{{"alpha", JSONValue::parse(expected)}}, values);
  };
  EXPECT_TRUE(holds("[1, 2]", "2"));
  // An array as the actual value matches if one of its elements equals one of the alternatives,
  // here 2.
  EXPECT_TRUE(holds("[1, 2]", "[3, 2]"));
  // The only alternative is the array [1, 2] itself. It is compared with the elements 1 and 2, not
  // with the whole value, so nothing matches.
  EXPECT_FALSE(holds("[[1, 2]]", "[1, 2]"));
  // No alternatives means that nothing can match, whereas the empty condition further down has
  // nothing to fail and holds.
  EXPECT_FALSE(holds("[]", "1"));
  // A missing value satisfies an expected null, just as an explicit null does on the next line.
  EXPECT_TRUE(holds("null", ""));
  EXPECT_TRUE(holds("null", "null"));
  EXPECT_FALSE(holds("[1, 2]", ""));
  EXPECT_FALSE(holds("\"A\"", "\"a\""));
  EXPECT_TRUE(m.holds(Condition{}, {}));
  // A condition on a parameter that is itself hidden fails.
  EXPECT_FALSE(m.holds(Condition{{"classes", JSONValue(5)}}, {{"classes", JSONValue(5)}, {"method", JSONValue("manual")}}));
  // The value of "classes" is the same as in the line before; only "method" differs, and with it
  // whether "classes" is shown.
  EXPECT_TRUE(m.holds(Condition{{"classes", JSONValue(5)}}, {{"classes", JSONValue(5)}, {"method", JSONValue("natural")}}));
}

TEST(FlowChecksTest, VisibilityIsFollowedFifteenLevelsDeep) {
  // p1 .. p30, each shown only while the one before is true; p0 stays hidden
  // behind "gate". Levels at depth 16 and below count as visible.
  ToolManifest m = testing::detectTool();
  m.params = std::vector<Param>{boolParam("gate"), boolParam("p0", Condition{{"gate", JSONValue(true)}})};
  // All the p values are true, so the value comparisons succeed and only visibility can make a
  // condition fail.
  ParamValues values{{"gate", JSONValue(false)}, {"p0", JSONValue(true)}};
  for (int i = 1; i <= 30; ++i) {
    const std::string id = "p" + std::to_string(i);
    m.params->push_back(boolParam(id, Condition{{"p" + std::to_string(i - 1), JSONValue(true)}}));
    values[id] = JSONValue(true);
  }
  // {p_k: true} reaches p0's own condition, at depth k + 1, only for k <= 14.
  EXPECT_FALSE(m.holds(Condition{{"p14", JSONValue(true)}}, values));
  // From p15 the condition of p0 would be at depth 16, where visibility is taken for granted, so
  // the closed gate goes unnoticed.
  EXPECT_TRUE(m.holds(Condition{{"p15", JSONValue(true)}}, values));
  // Asking about p15 means testing its condition on p14, so the answers here are those of the two
  // lines above, shifted by one parameter.
  EXPECT_FALSE(m.isVisible(*m.param("p15"), values));
  EXPECT_TRUE(m.isVisible(*m.param("p16"), values));
  // A parameter whose condition names itself recurses to the limit and then
  // decides by the value alone.
  m.params->push_back(boolParam("self", Condition{{"self", JSONValue(true)}}));
  EXPECT_TRUE(m.isVisible(*m.param("self"), {{"self", JSONValue(true)}}));
  EXPECT_FALSE(m.isVisible(*m.param("self"), {{"self", JSONValue(false)}}));
}

TEST(FlowChecksTest, ThirtyDeepChainOfSharedConditionsReturnsAtOnce) {
  // Each parameter depends on the three before it: walked without sharing
  // the visibility of a parameter at a depth, this takes some 3^15 steps.
  ToolManifest m = testing::detectTool();
  m.params = std::vector<Param>{boolParam("p0"), boolParam("p1"), boolParam("p2")};
  ParamValues values{{"p0", JSONValue(true)}, {"p1", JSONValue(true)}, {"p2", JSONValue(true)}};
  for (int i = 3; i < 30; ++i) {
    const std::string id = "p" + std::to_string(i);
    Condition c;
    // Covers the three predecessors, for p3 the parameters p0, p1 and p2, which is why those must
    // exist before the loop starts.
    for (int k = i - 3; k < i; ++k) c["p" + std::to_string(k)] = JSONValue(true);
    m.params->push_back(boolParam(id, c));
    values[id] = JSONValue(true);
  }
  // A steady clock can't jump when the system time is adjusted. The measured span covers both
  // calls below.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(m.holds(Condition{{"p29", JSONValue(true)}}, values));
  values["p0"] = JSONValue(false);
  // The change must reach p29 from the far end of the chain. In steps of three the walk goes from
  // p29 to p5 in eight steps and to p3 in a ninth, well inside the depth limit; p3 depends on p0
  // and is now hidden, so the whole condition fails.
  EXPECT_FALSE(m.holds(Condition{{"p29", JSONValue(true)}}, values));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // A generous bound that still separates a shared walk from one that grows threefold with each
  // level.
  EXPECT_LT(seconds, 0.5);
}

}  // namespace
}  // namespace kestrow::toolkit
