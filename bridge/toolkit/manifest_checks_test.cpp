/*
 * Compares the issues of deliberately altered manifests with the full expected lists. Most
 * manifest faults sit in one table: each entry changes a fresh copy of the fixture toolset, and
 * one test runs validate() on it and compares severity, code, path, message key, arguments and
 * both languages, in order. The remaining tests cover the sound fixture, a single tool, id
 * patterns, duplicate choices, default functions, style rules and a cycle of requirements. Paths
 * such as "tools[1].params[13]" depend on positions in the fixture, so reordering its members,
 * parameters or outputs changes the expectations here.
 */
#include "toolkit/manifest_checks.h"

#include <functional>
#include <set>

#include <gtest/gtest.h>

#include "toolkit/testing_validation.h"
#include "toolkit/validation_report.h"

namespace kestrow::toolkit {
namespace {

using testing::IssueView;

// Has to stay above kManifestCases: namespace variables of one source file are initialized in the
// order they are defined, and the table's entries build their keys from this string through E().
const std::string kV = "toolkitcore.validation.";

// Builds an expected issue with severity "error". `key` is the message key without the common
// prefix; messages composed of two keys are written out as IssueView in the table instead.
IssueView E(const char* code, const std::string& path, const std::string& key, std::map<std::string, std::string> args,
            const char* en, const char* zh) {
  return IssueView{"error", code, path, kV + key, std::move(args), en, zh};
}

// The expectation for a text without English, which differs between places in nothing but its
// path.
IssueView english(const std::string& path) {
  return E("english", path, "text_must_be_given_in.b0a61a", {}, "Text must be given in English.", "必须提供英文文本。");
}

// Dereferences `tools` unchecked, so it can't be used after a case has removed or emptied the
// list.
ToolManifest& member(ToolManifest& m, std::size_t i) { return (*m.tools)[i]; }
// Finds the parameter by its present id. Once a case has renamed one, the old name no longer leads
// to it, so further changes to it must come before the renaming or use the new id.
Param& param(ToolManifest& m, std::size_t tool, std::string_view id) {
  for (auto& p : *member(m, tool).params) {
    if (p.id == id) return p;
  }
  // A name that the fixture doesn't have ends the test with this exception instead of returning a
  // dangling reference.
  throw std::logic_error("no such parameter");
}
// By position, unlike param(), because one case gives two outputs of a tool the same id.
Output& output(ToolManifest& m, std::size_t tool, std::size_t k) { return (*member(m, tool).outputs)[k]; }

struct ManifestCase {
  const char* what;
  std::function<void(ToolManifest&)> change;
  std::vector<IssueView> expected;
};

// Faulty versions of the fixture and their definition issues, in order.
const std::vector<ManifestCase> kManifestCases = {
    {"schema, category and version missing",
     [](ToolManifest& m) {
       // Three independent checks, so all three issues appear, in the order schema, category,
       // version. The absent schema shows up as an empty {s} in the message.
       m.schema.reset();
       m.category.reset();
       m.version.reset();
     },
     {E("schema", "schema", "unknown_schema_expected.7ba5d3", {{"s", ""}, {"schemaID", "kestrow.tool/1"}},
        "Unknown schema “”: expected “kestrow.tool/1”.", "未知的模式“”：应为“kestrow.tool/1”。"),
      E("missing", "category", "a_tool_needs_a_category.431c0c", {}, "A tool needs a category.", "工具需要一个类别。"),
      E("missing", "version", "a_tool_needs_a_version.050689", {}, "A tool needs a version.", "工具需要一个版本号。")}},
    {"schema of another version", [](ToolManifest& m) { m.schema = "kestrow.tool/2"; },
     {E("schema", "schema", "unknown_schema_expected.7ba5d3", {{"s", "kestrow.tool/2"}, {"schemaID", "kestrow.tool/1"}},
        "Unknown schema “kestrow.tool/2”: expected “kestrow.tool/1”.", "未知的模式“kestrow.tool/2”：应为“kestrow.tool/1”。")}},
    {"toolset with an engine and an empty params list",
     [](ToolManifest& m) {
       // An empty list is still a present one. Together with the engine it gives a single issue,
       // since validate() tests params, engine and outputs in one condition.
       m.params = std::vector<Param>{};
       m.engine = Engine(Engine::Kind::builtin, "x");
     },
     {E("toolset", "", "a_toolset_has_tools_not.e1718c", {}, "A toolset has tools, not parameters, an engine or outputs of its own.",
        "工具集只包含工具，不能有自己的参数、引擎或输出。")}},
    {"empty toolset with parameters",
     [](ToolManifest& m) {
       // `tools` stays present but empty, so the manifest still counts as a toolset and gets both
       // toolset issues.
       m.tools = std::vector<ToolManifest>{};
       m.params = std::vector<Param>{};
       // With the flow left in place, validateFlow() would be run on steps whose tools have just
       // been removed, and its issues would join the list.
       m.flow.reset();
     },
     {E("toolset", "tools", "a_toolset_needs_at_least.1c66d1", {}, "A toolset needs at least one tool.", "工具集至少需要一个工具。"),
      E("toolset", "", "a_toolset_has_tools_not.e1718c", {}, "A toolset has tools, not parameters, an engine or outputs of its own.",
        "工具集只包含工具，不能有自己的参数、引擎或输出。")}},
    {"members: nested, misnamed, repeated, bad requirements, own flow",
     [](ToolManifest& m) {
       m.flow.reset();
       // An empty list is enough to count as nesting, because the check asks for presence.
       member(m, 0).tools = std::vector<ToolManifest>{};
       // Lacks the dot after "hetero", so the prefix check fails for both members, and the second
       // is a duplicate besides.
       member(m, 0).id = "heteroprepare";
       member(m, 1).id = "heteroprepare";
       // One entry of three passes: "heteroprepare" is now the id of member 0, which comes
       // earlier. "hetero.prepare" has vanished through the renaming and "hetero.later" never
       // existed.
       member(m, 1).requires_ = std::vector<std::string>{"hetero.prepare", "heteroprepare", "hetero.later"};
       // Even an empty flow on a member is refused, and that issue comes after the requirement
       // issues because the loop checks it last.
       member(m, 1).flow = std::vector<FlowStep>{};
     },
     {E("toolset", "tools[0]", "toolsets_cannot_be_nested.0e4f5c", {}, "Toolsets cannot be nested.", "工具集不能嵌套。"),
      E("id", "tools[0].id", "step_id_must_start_with.0e301a", {{"id", "heteroprepare"}, {"id2", "hetero"}},
        "Step id “heteroprepare” must start with “hetero” and a dot.", "步骤 ID“heteroprepare”必须以“hetero”加一个点开头。"),
      E("id", "tools[1].id", "step_id_must_start_with.0e301a", {{"id", "heteroprepare"}, {"id2", "hetero"}},
        "Step id “heteroprepare” must start with “hetero” and a dot.", "步骤 ID“heteroprepare”必须以“hetero”加一个点开头。"),
      E("duplicate", "tools[1].id", "duplicate_tool_id.70371f", {{"id", "heteroprepare"}}, "Duplicate tool id “heteroprepare”.",
        "工具 ID“heteroprepare”重复。"),
      E("reference", "tools[1].requires", "is_not_an_earlier_step.66d5ef", {{"r", "hetero.prepare"}},
        "“hetero.prepare” is not an earlier step.", "“hetero.prepare”不是前面的步骤。"),
      E("reference", "tools[1].requires", "is_not_an_earlier_step.66d5ef", {{"r", "hetero.later"}},
        "“hetero.later” is not an earlier step.", "“hetero.later”不是前面的步骤。"),
      E("flow", "tools[1].flow", "a_flow_belongs_to_the.6e7362", {}, "A flow belongs to the toolset, not to one of its tools.",
        "流程属于工具集，不属于其中的某个工具。")}},
    {"bad tool and parameter ids, duplicate parameter id, atLeastOne naming what is gone",
     [](ToolManifest& m) {
       m.flow.reset();
       // Has the right prefix, so the toolset's own check is content; the capital letter breaks
       // the id pattern.
       member(m, 1).id = "hetero.Detect";
       // The fixture's atLeastOne still says "covariates", which after this renaming names
       // nothing. Two issues follow from one change: the invalid id and the reference.
       param(m, 1, "covariates").id = "_cov";
       // "data" is a well-formed id but already belongs to params[0], so the later parameter,
       // params[3], is reported. The atLeastOne entry "generated" is left without a target as
       // well.
       param(m, 1, "generated").id = "data";
       // The parameter still exists, yet atLeastOne accepts optional parameters alone, so the
       // group added below fails for "alpha" just as it does for "seed".
       param(m, 1, "alpha").optional = false;
       member(m, 1).atLeastOne->push_back({"alpha", "seed"});
     },
     {E("id", "tools[1].id", "invalid_tool_id.5d3f5e", {{"id", "hetero.Detect"}}, "Invalid tool id “hetero.Detect”.", "无效的工具 ID“hetero.Detect”。"),
      E("id", "tools[1].params[2].id", "invalid_parameter_id.62ddc9", {{"id", "_cov"}}, "Invalid parameter id “_cov”.", "无效的参数 ID“_cov”。"),
      E("duplicate", "tools[1].params[3].id", "duplicate_parameter_id.05556a", {{"id", "data"}}, "Duplicate parameter id “data”.",
        "参数 ID“data”重复。"),
      E("reference", "tools[1].atLeastOne", "is_not_an_optional_parameter.0c76d6", {{"q", "covariates"}},
        "“covariates” is not an optional parameter.", "“covariates”不是可选参数。"),
      E("reference", "tools[1].atLeastOne", "is_not_an_optional_parameter.0c76d6", {{"q", "generated"}},
        "“generated” is not an optional parameter.", "“generated”不是可选参数。"),
      E("reference", "tools[1].atLeastOne", "is_not_an_optional_parameter.0c76d6", {{"q", "alpha"}},
        "“alpha” is not an optional parameter.", "“alpha”不是可选参数。"),
      E("reference", "tools[1].atLeastOne", "is_not_an_optional_parameter.0c76d6", {{"q", "seed"}},
        "“seed” is not an optional parameter.", "“seed”不是可选参数。")}},
    {"missing English texts",
     [](ToolManifest& m) {
       // A key that the catalogue doesn't have counts as a text without English.
       m.help = L("test.validation.not_in_the_catalogue.000000");
       member(m, 1).title = LocalizedText("", "因子探测");
       // White space alone, here a blank and a line break, is treated like an empty text; the unit
       // of two blanks below is a second example.
       member(m, 1).summary = LocalizedText(" \n", "摘要");
       // The name is a plain string and not a localized text, so it is reported as "missing" and
       // not as "english". Its issue comes before that of the title.
       member(m, 1).name = "";
       (*param(m, 1, "method").choices)[1].label = LocalizedText("", "自然断点");
       (*param(m, 1, "classRange").labelIf)[0].label = LocalizedText("", "尝试的自然分级数");
       param(m, 1, "alpha").label = LocalizedText("", "显著性水平");
       param(m, 1, "alpha").unit = LocalizedText::same("  ");
       // The flow title changed after this is expected at the very end, since validate() turns to
       // the flow when all members are done.
       output(m, 1, 1).title = LocalizedText("", "q 统计量");
       (*m.flow)[1].title = LocalizedText("", "选择变量");
     },
     {english("help"), E("missing", "tools[1].name", "a_tool_needs_a_name.c8daea", {}, "A tool needs a name.", "工具需要一个名称。"),
      english("tools[1].title"), english("tools[1].summary"), english("tools[1].params[9].choices[1].label"),
      english("tools[1].params[12].labelIf[0].label"), english("tools[1].params[13].label"),
      english("tools[1].params[13].unit"), english("tools[1].outputs[1].title"), english("flow[1].title")}},
    {"a tool without engine and params",
     [](ToolManifest& m) {
       m.flow.reset();
       // Engine and params are both required, each with its own issue. The outputs removed below
       // give none: a tool may go without them.
       member(m, 0).engine.reset();
       member(m, 0).params.reset();
       member(m, 0).outputs.reset();
     },
     {E("missing", "tools[0].engine", "a_tool_needs_an_engine.f70d52", {}, "A tool needs an engine.", "工具需要一个计算引擎。"),
      E("missing", "tools[0].params", "a_tool_needs_params_may.7819c2", {}, "A tool needs “params” (may be empty).",
        "工具需要“params”（可以为空）。")}},
    {"outputs: main chart not a chart, chart without a chart name, repetition, styles, layers, duplicates",
     [](ToolManifest& m) {
       m.flow.reset();
       output(m, 0, 0).of.reset();
       member(m, 1).mainChart = "strata";
       // A reference into the outputs vector, valid until the vector grows.
       Output& factors = output(m, 1, 0);
       // `pages` and `repeatOver` each need `repeat`, which is not set here, so each is reported.
       // "alpha" isn't a list parameter either, which makes two issues at the path of
       // `repeatOver`.
       factors.pages = true;
       factors.repeatOver = "alpha";
       // This output is not a field, so having styles is one issue; the style rule is examined all
       // the same, and its unknown palette is another.
       factors.styles = std::vector<FieldStyle>{FieldStyle(std::nullopt, "Rainbow")};
       // An empty chart name is treated like an absent one.
       output(m, 1, 1).chart = "";
       // With `repeat` set, the one issue left for `repeatOver` is that its parameter doesn't
       // exist.
       output(m, 1, 1).repeat = true;
       output(m, 1, 1).repeatOver = "nothing";
       output(m, 1, 2).of = "response";
       // Must stay after the last use of `factors`: push_back may move the elements and leave that
       // reference dangling. The new output lands at index 3, where the repeated id is reported.
       member(m, 1).outputs->push_back(Output("factors", OutputType::table, LocalizedText("Again", "再次")));
     },
     {E("missing", "tools[0].outputs[0].of", "a_field_output_must_name.9d7237", {}, "A field output must name its layer parameter in “of”.",
        "字段输出必须在“of”中指明其图层参数。"),
      E("reference", "tools[1].outputs[0].pages", "pages_needs_repeat_true.87cc1f", {}, "“pages” needs “repeat”: true.",
        "“pages”需要“repeat”为 true。"),
      E("reference", "tools[1].outputs[0].repeatOver", "repeatover_needs_repeat_true.63778b", {}, "“repeatOver” needs “repeat”: true.",
        "“repeatOver”需要“repeat”为 true。"),
      E("reference", "tools[1].outputs[0].repeatOver", "is_not_a_list_parameter.c730f2", {{"r", "alpha"}},
        "“alpha” is not a list parameter.", "“alpha”不是列表参数。"),
      E("styles", "tools[1].outputs[0].styles", "only_field_outputs_have_map.00c8eb", {}, "Only field outputs have map styles.",
        "只有字段输出才有地图样式。"),
      E("palette", "tools[1].outputs[0].styles[0].palette", "is_not_an_rcolorbrewer_palette.e45a8a", {{"palette", "Rainbow"}},
        "“Rainbow” is not an RColorBrewer palette.", "“Rainbow”不是 RColorBrewer 调色板。"),
      E("missing", "tools[1].outputs[1].chart", "a_chart_output_needs_a.47a1af", {}, "A chart output needs a “chart”.",
        "图表输出需要设置“chart”。"),
      E("reference", "tools[1].outputs[1].repeatOver", "no_parameter.1e5c19", {{"r", "nothing"}}, "No parameter “nothing”.",
        "没有参数“nothing”。"),
      E("reference", "tools[1].outputs[2].of", "is_not_a_layer_parameter.b12558", {{"of", "response"}},
        "“response” is not a layer parameter.", "“response”不是图层参数。"),
      E("duplicate", "tools[1].outputs[3].id", "duplicate_output_id.1c03ef", {{"id", "factors"}}, "Duplicate output id “factors”.",
        "输出 ID“factors”重复。"),
      E("reference", "tools[1].mainChart", "is_not_a_chart_output.6ddd39", {{"m", "strata"}}, "“strata” is not a chart output.",
        "“strata”不是图表输出。")}},
    {"parameter definitions",
     [](ToolManifest& m) {
       m.flow.reset();
       FieldStyle style(std::string("q_*"), "Blues");
       style.classes = 1;
       style.categorical = true;
       param(m, 1, "response").style = style;
       param(m, 1, "response").of.reset();
       // "covariates" takes several fields, so it can't give a coordinate. Its kind in the fixture
       // is categorical, which makes the second issue at params[2].
       param(m, 1, "covariates").coordinate = CoordinateAxis::x;
       // Needs no coordinate set here, as the fixture's "xcoord" already has one; the changed kind
       // is what clashes with it.
       param(m, 1, "xcoord").kind = FieldKind::categorical;
       // Emptying the choices also invalidates the default: "quantile" is no longer one of them.
       // Hence a "missing" and a "default" issue at params[9].
       param(m, 1, "method").choices = std::vector<Choice>{};
       // 13 exceeds the fixture's maximum and also the default of 5, so the range and the default
       // are reported separately.
       param(m, 1, "classes").min = 13;
       // "method" is a known other parameter and passes. "breaks" is the parameter itself and
       // "ghost" is unknown; both get the same message.
       param(m, 1, "breaks").visibleIf = Condition{{"method", JSONValue("manual")}, {"breaks", JSONValue(1)}, {"ghost", JSONValue(true)}};
       param(m, 1, "classRange").unitOf = "alpha";
       param(m, 1, "alpha").coordinate = CoordinateAxis::y;
       // "data" is another layer parameter, so the reference holds and the sole objection is that
       // "alpha" is no layer.
       param(m, 1, "alpha").geometryIn = "data";
       param(m, 1, "alpha").default_ = DefaultValue::value(JSONValue(2));
       // However many choices repeat, checkDefinition() adds one "duplicate" issue per parameter,
       // because hasDuplicateChoice() stops at the first.
       param(m, 1, "outputs").choices->push_back(Choice(JSONValue("table"), std::nullopt, std::nullopt));
       param(m, 1, "outputs").choices->push_back(Choice(JSONValue("map"), LocalizedText("Map", "地图"), std::nullopt));
       // The minimum of 3 exceeds the maximum of 2, and the fixture's default selects fewer than 3
       // results, so a "range" and a "default" issue follow.
       param(m, 1, "outputs").minCount = 3;
       param(m, 1, "outputs").maxCount = 2;
       // The palette is valid, but that plays no part: on a parameter that isn't a field the style
       // is refused without being examined.
       param(m, 1, "interaction").style = FieldStyle(std::nullopt, "Blues");
       param(m, 1, "seed").default_ = DefaultValue::function("gcf.nothing");
       // "zones" is a layer parameter, so this fails purely because it names itself.
       param(m, 1, "zones").geometryIn = "zones";
       param(m, 1, "zoneField").of = "alpha";
       // Changed last but expected first: the issues follow the position of the parameter, here
       // params[0], not the order of these changes. A layer refuses a literal default whatever its
       // value.
       param(m, 1, "data").default_ = DefaultValue::value(JSONValue("wells"));
     },
     {E("default", "tools[1].params[0].default", "layer_and_field_parameters_cannot.446c72", {},
        "Layer and field parameters cannot have a fixed default.", "图层参数和字段参数不能有固定的默认值。"),
      E("range", "tools[1].params[1].style.classes", "at_least_2_classes.e513df", {}, "At least 2 classes.", "至少需要 2 个分级。"),
      E("styles", "tools[1].params[1].style", "a_categorical_style_has_no.d07ddb", {}, "A categorical style has no classes and no midpoint.",
        "分类样式没有分级数，也没有中点。"),
      E("styles", "tools[1].params[1].style.fields", "a_parameter_s_style_applies.a2f9cc", {},
        "A parameter’s style applies to the chosen field: leave out “fields”.", "参数的样式作用于所选字段：请去掉“fields”。"),
      E("missing", "tools[1].params[1].of", "a_field_parameter_must_name.851bb4", {}, "A field parameter must name its layer parameter in “of”.",
        "字段参数必须在“of”中指明其图层参数。"),
      E("coordinate", "tools[1].params[2].coordinate", "only_a_single_field_parameter.35767c", {},
        "Only a single-field parameter can give a coordinate.", "只有单字段参数才能提供坐标。"),
      E("coordinate", "tools[1].params[2].kind", "a_coordinate_field_must_be.f98269", {}, "A coordinate field must be numeric.",
        "坐标字段必须是数值型。"),
      E("coordinate", "tools[1].params[5].kind", "a_coordinate_field_must_be.f98269", {}, "A coordinate field must be numeric.",
        "坐标字段必须是数值型。"),
      E("missing", "tools[1].params[9].choices", "no_choices.5d3ae8", {}, "No choices.", "没有选项。"),
      IssueView{"error", "default", "tools[1].params[9].default",
                "toolkitcore.validation.text.ae6fcc / toolkitcore.validation.is_not_one_of_the.9e258a",
                {{"name", "Discretisation"}, {"jsonText'", "quantile"}}, "Discretisation: “quantile” is not one of the choices.",
                "离散化方法：“quantile”不是可选项之一。"},
      E("range", "tools[1].params[10].min", "min_is_larger_than_max.85b137", {}, "“min” is larger than “max”.", "“min”大于“max”。"),
      IssueView{"error", "default", "tools[1].params[10].default",
                "toolkitcore.validation.text.ae6fcc / toolkitcore.validation.is_below_the_minimum.8eafa8",
                {{"name", "Number of classes"}, {"x'", "5"}, {"lo'", "13"}}, "Number of classes: 5 is below the minimum 13.",
                "分级数：5 小于最小值 13。"},
      E("reference", "tools[1].params[11].visibleIf", "visibleif_refers_to_unknown_parameter.8abfd2", {{"k", "breaks"}},
        "“visibleIf” refers to the unknown parameter “breaks”.", "“visibleIf”引用了未知参数“breaks”。"),
      E("reference", "tools[1].params[11].visibleIf", "visibleif_refers_to_unknown_parameter.8abfd2", {{"k", "ghost"}},
        "“visibleIf” refers to the unknown parameter “ghost”.", "“visibleIf”引用了未知参数“ghost”。"),
      E("reference", "tools[1].params[12].unitOf", "is_not_a_layer_parameter.b12558", {{"of", "alpha"}},
        "“alpha” is not a layer parameter.", "“alpha”不是图层参数。"),
      E("coordinate", "tools[1].params[13].coordinate", "only_a_field_parameter_can.f9e183", {}, "Only a field parameter can give a coordinate.",
        "只有字段参数才能提供坐标。"),
      E("geometryIn", "tools[1].params[13].geometryIn", "only_a_layer_parameter_can.3fbd16", {}, "Only a layer parameter can have “geometryIn”.",
        "只有图层参数才能设置“geometryIn”。"),
      IssueView{"error", "default", "tools[1].params[13].default",
                "toolkitcore.validation.text.ae6fcc / toolkitcore.validation.is_above_the_maximum.465060",
                {{"name", "Significance level"}, {"x'", "2"}, {"hi'", "1"}}, "Significance level: 2 is above the maximum 1.",
                "显著性水平：2 大于最大值 1。"},
      E("duplicate", "tools[1].params[14].choices", "duplicate_choices.77d459", {}, "Duplicate choices.", "选项重复。"),
      E("range", "tools[1].params[14].minCount", "mincount_is_larger_than_maxcount.0558b4", {}, "“minCount” is larger than “maxCount”.",
        "“minCount”大于“maxCount”。"),
      IssueView{"error", "default", "tools[1].params[14].default",
                "toolkitcore.validation.text.ae6fcc / toolkitcore.validation.choose_at_least.6e9df4",
                {{"name", "Results"}, {"lo'", "3"}}, "Results: choose at least 3.", "结果：请至少选择 3 项。"},
      E("styles", "tools[1].params[15].style", "only_field_parameters_have_map.7cd868", {}, "Only field parameters have map styles.",
        "只有字段参数才有地图样式。"),
      E("default", "tools[1].params[17].default", "unknown_default_function.a134b6", {{"name", "gcf.nothing"}},
        "Unknown default function “gcf.nothing”.", "未知的默认值函数“gcf.nothing”。"),
      E("reference", "tools[1].params[18].geometryIn", "is_not_another_layer_parameter.b6f5c5", {{"g", "zones"}},
        "“zones” is not another layer parameter.", "“zones”不是另一个图层参数。"),
      E("reference", "tools[1].params[19].of", "is_not_a_layer_parameter.b12558", {{"of", "alpha"}}, "“alpha” is not a layer parameter.",
        "“alpha”不是图层参数。")}},
};

// The other tests rely on this one: issues in the unchanged fixture would turn up in every case.
// The set of types shows that the detect tool has at least one parameter of each ParamType, so no
// type goes untested by the sound fixture.
TEST(ManifestChecksTest, FixtureIsSound) {
  EXPECT_EQ(testing::viewsOf(validate(testing::validationToolset())), std::vector<IssueView>{});
  std::set<ParamType> types;
  for (const auto& p : *testing::detectTool().params) types.insert(p.type);
  EXPECT_EQ(types.size(), ParamTypes::allCases().size());
}

TEST(ManifestChecksTest, FaultyManifestsGiveTheirDefinitionIssues) {
  for (const auto& c : kManifestCases) {
    // Each case starts from a new toolset, so changes don't carry over. Comparing the whole
    // vectors makes an extra, absent or misplaced issue fail, and `what` names the case.
    ToolManifest m = testing::validationToolset();
    c.change(m);
    EXPECT_EQ(testing::viewsOf(validate(m)), c.expected) << c.what;
  }
}

TEST(ManifestChecksTest, SingleToolIsJudgedByItsOwnRules) {
  // A member taken out of its toolset is a tool of its own; its id and its
  // missing flow are no concern, its parameters are.
  ToolManifest tool = testing::detectTool();
  EXPECT_TRUE(validate(tool).empty());
  // Position 13 is "alpha", with a maximum of 1 and a default of 0.05. A minimum of 2 contradicts
  // both, which gives the two issues expected below, their paths without a "tools[...]" prefix.
  tool.params->at(13).min = 2;
  auto issues = testing::viewsOf(validate(tool));
  // ASSERT ends the test on a wrong count, so the index accesses that follow stay within the
  // vector.
  ASSERT_EQ(issues.size(), 2u);
  EXPECT_EQ(issues[0].path, "params[13].min");
  EXPECT_EQ(issues[1].path, "params[13].default");
  EXPECT_EQ(issues[1].en, "Significance level: 0.05 is below the minimum 2.");
}

TEST(ManifestChecksTest, IdPatterns) {
  // Accepted are lower-case letters and digits, optionally followed by one dot and a second part,
  // in which a hyphen may stand.
  for (const char* id : {"gd", "gd2", "gd.factor-detector"}) {
    ToolManifest tool = testing::detectTool();
    tool.id = id;
    EXPECT_TRUE(validate(tool).empty()) << id;
  }
  // In turn: capitals, a hyphen in the first part, an empty second part, two dots, a leading
  // digit, nothing at all, and a trailing line break. The last one matters because in many regex
  // dialects "$" also matches just before a final line break.
  for (const char* id : {"GD", "gd-1", "gd.", "gd.x.y", "2gd", "", "gd\n"}) {
    ToolManifest tool = testing::detectTool();
    tool.id = id;
    auto issues = validate(tool);
    ASSERT_EQ(issues.size(), 1u) << id;
    EXPECT_EQ(issues[0].path, "id");
    EXPECT_EQ(issues[0].code, "id");
  }
  // Parameter ids are looser than tool ids: capitals and underscores are allowed. Position 15 can
  // be renamed without side effects, as the empty result confirms; a parameter that others refer
  // to would bring reference issues along.
  for (const char* id : {"x", "X_1", "alpha2"}) {
    ToolManifest tool = testing::detectTool();
    tool.params->at(15).id = id;
    EXPECT_TRUE(validate(tool).empty()) << id;
  }
  // A leading digit, a leading underscore, a hyphen and a blank are refused. Exactly one issue is
  // expected, so the bad id must not set off any other check.
  for (const char* id : {"1x", "_x", "a-b", "a b"}) {
    ToolManifest tool = testing::detectTool();
    tool.params->at(15).id = id;
    auto issues = validate(tool);
    ASSERT_EQ(issues.size(), 1u) << id;
    EXPECT_EQ(issues[0].path, "params[15].id");
  }
}

TEST(ManifestChecksTest, ChoicesAreDuplicatesOnlyWhenEqualInEveryMember) {
  Param p("mode", ParamType::choice, LocalizedText("Mode", "模式"));
  // The value is 1 in all three, but the keys differ: no label, a label, and no label with
  // `hidden` true. None equals another, so the list passes.
  p.choices = std::vector<Choice>{Choice(JSONValue(1), std::nullopt, std::nullopt),
                                  Choice(JSONValue(1), LocalizedText("One", "一"), std::nullopt),
                                  Choice(JSONValue(1), std::nullopt, true)};
  EXPECT_TRUE(checkDefinition(p, "params[0]", {p}).empty());
  p.choices->push_back(Choice(JSONValue(1), LocalizedText("One", "一"), std::nullopt));
  // The choice added before this one already repeats the second; this is a third copy, and the
  // count of issues still stays at one.
  p.choices->push_back(Choice(JSONValue(1), LocalizedText("One", "一"), std::nullopt));
  auto issues = checkDefinition(p, "params[0]", {p});
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0].path, "params[0].choices");
}

TEST(ManifestChecksTest, RegisteredDefaultFunctionsPass) {
  // The registry is the process's: the function registered below is not
  // there yet, whatever ran before.
  DefaultFunctions::resetForTesting();
  Param p("buffers", ParamType::numberList, LocalizedText("Buffers", "缓冲"));
  // Is available straight after the reset, without being registered by the test.
  p.default_ = DefaultValue::function("gcf.defaultBuffers");
  EXPECT_TRUE(checkDefinition(p, "params[0]", {p}).empty());
  p.default_ = DefaultValue::function("validation.test.registeredLater");
  EXPECT_EQ(checkDefinition(p, "params[0]", {p}).size(), 1u);
  // The function yields no value, which doesn't matter: checkDefinition() asks whether the name is
  // registered and doesn't call it. The same parameter that failed before the registration passes
  // after it.
  DefaultFunctions::register_("validation.test.registeredLater",
                              [](const JSONObject&, const DefaultContext&) { return std::optional<JSONValue>(); });
  EXPECT_TRUE(checkDefinition(p, "params[0]", {p}).empty());
}

TEST(ManifestChecksTest, StyleRules) {
  struct StyleCase {
    std::function<void(FieldStyle&)> change;
    std::vector<std::string> paths;  // of the issues, in order
  };
  // Pairs each limit with its neighbour: 5 and 5 against 5 and 6, one class against two. Quantiles
  // fail when equal, when there are one or three of them, and below 0, while {0, 1} is the widest
  // valid pair. "blues" fails because palette names are case-sensitive. A midpoint of 0 counts as
  // set, and `categorical` set to false puts no limit on classes or midpoint.
  const std::vector<StyleCase> cases = {
      {[](FieldStyle&) {}, {}},
      {[](FieldStyle& s) { s.quantiles = std::vector<double>{0, 1}; }, {}},
      {[](FieldStyle& s) { s.min = 5; s.max = 5; }, {"s"}},
      {[](FieldStyle& s) { s.min = 5; s.max = 6; }, {}},
      {[](FieldStyle& s) { s.quantiles = std::vector<double>{0.2, 0.2}; }, {"s.quantiles"}},
      {[](FieldStyle& s) { s.quantiles = std::vector<double>{0.5}; }, {"s.quantiles"}},
      {[](FieldStyle& s) { s.quantiles = std::vector<double>{0.1, 0.5, 0.9}; }, {"s.quantiles"}},
      {[](FieldStyle& s) { s.quantiles = std::vector<double>{-0.1, 0.5}; }, {"s.quantiles"}},
      {[](FieldStyle& s) { s.palette = "blues"; }, {"s.palette"}},
      {[](FieldStyle& s) { s.classes = 2; }, {}},
      {[](FieldStyle& s) { s.categorical = true; s.classes = 1; }, {"s.classes", "s"}},
      {[](FieldStyle& s) { s.categorical = true; s.midpoint = 0; }, {"s"}},
      {[](FieldStyle& s) { s.categorical = false; s.classes = 4; s.midpoint = 0; }, {}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // The palette is a known one, so the unchanged style gives no issues and whatever a case
    // reports comes from its own change.
    FieldStyle s(std::nullopt, "RdYlBu");
    cases[i].change(s);
    std::vector<std::string> paths;
    for (const auto& issue : checkStyle(s, "s")) paths.push_back(issue.path);
    EXPECT_EQ(paths, cases[i].paths) << "case " << i;
  }
}

TEST(ManifestChecksTest, AFlowCycleIsReportedAndPrerequisitesEnd) {
  ToolManifest m = testing::validationToolset();
  // The fixture's "hetero.detect" already requires "hetero.prepare", so this closes a circle. Two
  // checks notice it: the member loop, as nothing precedes member 0, and the flow check, as the
  // required run doesn't come earlier.
  member(m, 0).requires_ = std::vector<std::string>{"hetero.detect"};
  EXPECT_EQ(testing::viewsOf(validate(m)),
            (std::vector<IssueView>{
                E("reference", "tools[0].requires", "is_not_an_earlier_step.66d5ef", {{"r", "hetero.detect"}},
                  "“hetero.detect” is not an earlier step.", "“hetero.detect”不是前面的步骤。"),
                E("flow", "flow", "requires_whose_run_does_not.e92f6d", {{"id", "hetero.prepare"}, {"q", "hetero.detect"}},
                  "“hetero.prepare” requires “hetero.detect”, whose run does not come before it.",
                  "“hetero.prepare”需要“hetero.detect”，但“hetero.detect”的运行步骤不在其之前。")}));
  // The lookup must end on such a circle, since nothing stops a caller from using it on a manifest
  // with issues. Each tool gets the other as its prerequisite and is not listed as its own.
  EXPECT_EQ(m.prerequisites("hetero.detect"), std::vector<std::string>{"hetero.prepare"});
  EXPECT_EQ(m.prerequisites("hetero.prepare"), std::vector<std::string>{"hetero.detect"});
}

}  // namespace
}  // namespace kestrow::toolkit
