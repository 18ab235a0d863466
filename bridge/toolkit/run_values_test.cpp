/*
 * Runs parameter values through the manifest's resolution and then through validate, and compares
 * the issues that come out. Most cases sit in one table, where a row's JSON text is parsed,
 * resolved against the fixture layers and validated, and its issues must match the expected ones
 * in full, down to the English and Chinese wording. The remaining tests look at the steps around
 * that path: which defaults resolution fills in and in what order, which label a condition
 * selects, when a computation system is needed, and how hidden parameters affect an at-least-one
 * group. Tests that change the manifest work on their own copy.
 */
#include "toolkit/run_values.h"

#include <gtest/gtest.h>

#include "toolkit/testing_validation.h"

namespace kestrow::toolkit {
namespace {

using testing::IssueView;

// Must stay above the constants below: objects at namespace scope in one file are initialized in
// order of definition, and kChooseOne and kRunCases build their keys from this string.
const std::string kV = "toolkitcore.validation.";
// The key of a wrapped message is the wrapper's key, " / " and the inner key. The wrapper puts the
// parameter's label before the inner text, and the inner arguments carry an apostrophe to keep
// them apart from the wrapper's own "name". For alpha 3, name "Significance level" with x' 3 and
// hi' 1 reads "Significance level: 3 is above the maximum 1."
const std::string kWrap = "toolkitcore.validation.text.ae6fcc / toolkitcore.validation.";

// The path is the parameter id while the texts quote its label, so both languages' labels have to
// be passed in exactly as the manifest has them.
IssueView required(const char* path, const char* label, const char* zhLabel) {
  return IssueView{"error", "required", path, kV + "is_required.05fc07", {{"label", label}},
                   "“" + std::string(label) + "” is required.", "“" + std::string(zhLabel) + "”为必填项。"};
}

// A group has no id of its own, so its issue is expected at "covariates", with the labels of both
// members joined in the arguments. Its kind is "required" as for a single parameter; the key is
// what tells them apart.
const IssueView kChooseOne{"error", "required", "covariates", kV + "choose_at_least_one_of.9648b7",
                           {{"labels", "Original covariates, Generated variables"}},
                           "Choose at least one of: Original covariates, Generated variables.",
                           "请至少选择以下一项：原始协变量、生成变量。"};

struct RunCase {
  const char* what;
  const char* values;  // JSON object, resolved before validation
  // Compared as a whole vector, so order counts as well as content; an empty list means that
  // validate must report nothing.
  std::vector<IssueView> expected;
};

// Several rows work in pairs. Absent "outputs" raises nothing in the row with no values, yet an
// explicit [] is reported as required: resolution does not replace an empty list. An empty text
// does count as given, so an empty "compute_crs" gets a type issue instead of the required one.
// The missing-values warning precedes the alpha error because response comes first among the
// parameters, not because of severity. A response repeated among the covariates gives two issues
// at the same path, the value check's before the one about the double choice.
const std::vector<RunCase> kRunCases = {
    {"a sound set", R"({"data": "wells", "response": "elev", "covariates": ["landuse", "soil"]})", {}},
    {"a sound set in longitude/latitude with its computation system",
     R"({"data": "wellsLL", "response": "elev", "generated": ["soil"], "compute_crs": "EPSG:32650"})", {}},
    {"nothing given",
     "{}",
     {required("data", "Sample points", "样点"), required("response", "Response variable Y", "因变量 Y"), kChooseOne}},
    {"null and empty lists count as not given",
     R"({"data": "wells", "response": null, "covariates": [], "generated": []})",
     {required("response", "Response variable Y", "因变量 Y"), kChooseOne}},
    {"hidden parameters are neither required nor checked",
     R"({"data": "wells", "response": "elev", "covariates": ["landuse"], "method": "natural", "breaks": "nonsense"})", {}},
    {"a parameter shown by its condition is checked",
     R"({"data": "wells", "response": "elev", "covariates": ["landuse"], "method": "manual", "breaks": "0.2, x", "classes": 99})",
     {IssueView{"error", "syntax", "breaks", "toolkitcore.validation.text.254de7",
                {{"name", "Break probabilities"}, {"message", "“x” is not a number."}}, "Break probabilities: “x” is not a number.",
                "断点概率：“x”不是数字。"}}},
    {"value issues keep their severity, in parameter order",
     R"({"data": "wells", "response": "ph", "covariates": ["landuse"], "alpha": 3})",
     {IssueView{"warning", "missing", "response", kWrap + "field_has_missing_values.2283e0",
                {{"name", "Response variable Y"}, {"f'", "ph"}, {"naCount'", "2"}}, "Response variable Y: field “ph” has 2 missing values.",
                "因变量 Y：字段“ph”有 2 个缺失值。"},
      IssueView{"error", "range", "alpha", kWrap + "is_above_the_maximum.465060",
                {{"name", "Significance level"}, {"x'", "3"}, {"hi'", "1"}}, "Significance level: 3 is above the maximum 1.",
                "显著性水平：3 大于最大值 1。"}}},
    {"an empty text is given and judged",
     R"({"data": "wells", "response": "elev", "covariates": ["landuse"], "catalogFile": ""})",
     {IssueView{"error", "type", "catalogFile", kWrap + "expected_a_file.ac5744", {{"name", "Variable catalogue file"}},
                "Variable catalogue file: expected a file.", "变量目录文件：应为文件。"}}},
    {"an empty multichoice list is not given", R"({"data": "wells", "response": "elev", "covariates": ["landuse"], "outputs": []})",
     {required("outputs", "Results", "结果")}},
    {"a geographic layer needs the computation system, with a suggestion",
     R"({"data": "wellsLL", "response": "elev", "covariates": ["landuse"]})",
     {IssueView{"error", "required", "compute_crs", kV + "is_in_longitude_latitude_and.c678f2",
                {{"name", "Wells (lon/lat)"}, {"label", "Computation CRS"}, {"crs", "EPSG:32650"}},
                "“Wells (lon/lat)” is in longitude/latitude and this tool computes in projected coordinates: choose a projected "
                "coordinate system under “Computation CRS” (suggested: EPSG:32650).",
                "“Wells (lon/lat)”使用经纬度，而此工具需在投影坐标中计算：请在“计算坐标系”中选择投影坐标系（建议：EPSG:32650）。"}}},
    {"a geographic layer without a suggestion",
     R"({"data": "noSuggest", "response": "elev", "covariates": ["landuse"]})",
     {IssueView{"error", "required", "compute_crs", kV + "is_in_longitude_latitude_and.c4dbd0",
                {{"name", "Stations"}, {"label", "Computation CRS"}},
                "“Stations” is in longitude/latitude and this tool computes in projected coordinates: choose a projected "
                "coordinate system under “Computation CRS”.",
                "“Stations”使用经纬度，而此工具需在投影坐标中计算：请在“计算坐标系”中选择投影坐标系。"}}},
    {"any text names the computation system; the value check judges it",
     R"({"data": "wellsLL", "response": "elev", "covariates": ["landuse"], "compute_crs": ""})",
     {IssueView{"error", "type", "compute_crs", kWrap + "expected_a_crs_such_as.a4e15c", {{"name", "Computation CRS"}},
                "Computation CRS: expected a coordinate reference system such as EPSG:32650, a WKT text or a PROJ string.",
                "计算坐标系：应为坐标参考系，例如 EPSG:32650、WKT 文本或 PROJ 字符串。"}}},
    {"the response among the covariates",
     R"({"data": "wells", "response": "elev", "covariates": ["landuse", "elev"]})",
     {IssueView{"error", "fieldKind", "covariates", kWrap + "field_is_not_categorical.c8bd6f",
                {{"name", "Original covariates"}, {"f'", "elev"}}, "Original covariates: field “elev” is not categorical.",
                "原始协变量：字段“elev”不是分类型。"},
      IssueView{"error", "twice", "covariates", kV + "is_chosen_as_both_and.7d2c44",
                {{"f", "elev"}, {"a", "Response variable Y"}, {"b", "Original covariates"}},
                "“elev” is chosen as both “Response variable Y” and “Original covariates”: choose a different field for "
                "one of them.",
                "“elev”同时被选为“因变量 Y”和“原始协变量”：请为其中之一另选字段。"}}},
    {"a table without coordinate fields passes validation",
     R"({"data": "survey", "response": "elev", "covariates": ["landuse"]})", {}},
};

TEST(RunValuesTest, EveryValueSetGivesItsExactIssues) {
  const ToolManifest& tool = testing::detectTool();
  const LayerMap layers = testing::validationLayers();
  for (const auto& c : kRunCases) {
    // Each row has to hold a JSON object, since the result of object() is dereferenced without a
    // check.
    const JSONValue given = JSONValue::parse(c.values);
    // Validation judges resolved values, so a parameter with a default does not show up as missing
    // when a row leaves it out.
    const ParamValues values = tool.resolve(*given.object(), layers);
    // The row's description is printed on a mismatch, and the loop goes on to the remaining rows.
    EXPECT_EQ(testing::viewsOf(validate(tool, values, layers)), c.expected) << c.what;
  }
}

TEST(RunValuesTest, ResolutionFillsDefaultsCoordinatesAndFunctions) {
  const LayerMap layers = testing::validationLayers();
  const ToolManifest& detect = testing::detectTool();
  // One input of each sort: a layer to derive coordinates from, a null, an empty text and a key
  // that no parameter has.
  ParamValues r = detect.resolve({{"data", JSONValue("wells")}, {"alpha", JSONValue()}, {"catalogFile", JSONValue("")},
                                  {"extra", JSONValue(1)}},
                                 layers);
  EXPECT_EQ(r.at("alpha"), JSONValue(0.05));        // null replaced by the default
  EXPECT_EQ(r.at("catalogFile"), JSONValue(""));     // an empty text stays
  EXPECT_EQ(r.at("extra"), JSONValue(1));            // keys of no parameter stay
  EXPECT_EQ(r.at("breaks"), JSONValue("0.25, 0.5, 0.75"));  // hidden parameters are filled too
  EXPECT_EQ(r.at("xcoord"), JSONValue(".x"));
  EXPECT_EQ(r.at("ycoord"), JSONValue(".y"));
  EXPECT_FALSE(r.contains("xcol"));  // whenTable parameters get no coordinate
  // A parameter with neither a value nor a default stays absent rather than becoming null.
  EXPECT_FALSE(r.contains("response"));

  ParamValues onTable = detect.resolve({{"data", JSONValue("survey")}}, layers);
  // The survey layer offers no coordinates to fill in, so the key is left out, which is not an
  // error.
  EXPECT_FALSE(onTable.contains("ycoord"));
  // An unknown layer id is tolerated by resolution in the same way: no default, no exception.
  EXPECT_FALSE(detect.resolve({{"data", JSONValue("nowhere")}}, layers).contains("ycoord"));

  // The function default reads the layer chosen by a parameter before it.
  const ToolManifest prepare = testing::validationToolset().runnableTools().at(0);
  ParamValues p = prepare.resolve({{"data", JSONValue("wells")}}, layers);
  // Without a chosen layer the function has nothing to compute from, and the next check expects
  // the key to be absent instead of an empty list.
  EXPECT_EQ(p.at("buffers"), JSONValue::parse("[100, 150, 200, 250, 300, 350, 400, 450, 500]"));
  EXPECT_FALSE(prepare.resolve({}, layers).contains("buffers"));
}

TEST(RunValuesTest, DefaultFunctionsSeeOnlyEarlierFills) {
  // The echo function returns whatever value the context holds for the parameter named in "from",
  // which makes visible what a default function can see at the moment it is called.
  DefaultFunctions::register_("validation.test.echo", [](const JSONObject& args, const DefaultContext& c) {
    const std::string* from = args.at("from").string();
    auto it = c.values.find(*from);
    // An empty optional means no default, so the parameter is left unset.
    return it == c.values.end() ? std::optional<JSONValue>() : std::optional<JSONValue>(it->second);
  });
  ToolManifest tool = testing::detectTool();
  auto echo = [](const char* id, const char* from) {
    Param p(id, ParamType::number, LocalizedText(id, id));
    p.default_ = DefaultValue::function("validation.test.echo", {{"from", JSONValue(from)}});
    return p;
  };
  Param later("later", ParamType::number, LocalizedText("Later", "后"));
  later.default_ = DefaultValue::value(JSONValue(7));
  // The order of this list is what is tested. copyOfAlpha stands before alpha but alpha is given,
  // so it reads 3. copyOfLater runs before later is filled with 7 and finds nothing, while
  // copyOfLaterAgain runs after it and reads 7.
  tool.params = std::vector<Param>{echo("copyOfAlpha", "alpha"), Param("alpha", ParamType::number, LocalizedText("a", "a")),
                                   echo("copyOfLater", "later"), later, echo("copyOfLaterAgain", "later")};
  // No layers are needed, as neither the echo function nor the plain default reads one.
  ParamValues r = tool.resolve({{"alpha", JSONValue(3)}}, {});
  EXPECT_EQ(r.at("copyOfAlpha"), JSONValue(3));  // given values are seen from the start
  EXPECT_FALSE(r.contains("copyOfLater"));       // a later fill is not
  EXPECT_EQ(r.at("copyOfLaterAgain"), JSONValue(7));
}

TEST(RunValuesTest, LabelsAndTheNeedForAComputationSystem) {
  ToolManifest tool = testing::detectTool();
  // Refers into tool's own parameter list, so that list must not be replaced while range is in
  // use.
  const Param& range = *tool.param("classRange");
  EXPECT_EQ(tool.label(range, {{"method", JSONValue("quantile")}}).en(), "Classes to try");
  EXPECT_EQ(tool.label(range, {{"method", JSONValue("natural")}}).en(), "Natural classes to try");
  Param twice = range;
  // Appended after the entry that matches "natural", so the unchanged label below shows that the
  // earlier entry wins.
  twice.labelIf->push_back(ConditionalLabel{Condition{}, LocalizedText("Second", "第二")});
  EXPECT_EQ(tool.label(twice, {{"method", JSONValue("natural")}}).en(), "Natural classes to try");

  const LayerMap layers = testing::validationLayers();
  // The values are passed unresolved here; the chosen layer alone decides.
  EXPECT_TRUE(tool.needsComputeCRS({{"data", JSONValue("wellsLL")}}, layers));
  EXPECT_FALSE(tool.needsComputeCRS({{"data", JSONValue("wells")}}, layers));
  // A secondary input with its geometry in another layer's coordinates does not count.
  EXPECT_FALSE(tool.needsComputeCRS({{"data", JSONValue("wells")}, {"zones", JSONValue("wellsLL")}}, layers));
  // The layer is still in longitude/latitude, but a tool that computes in such coordinates has no
  // need of a projected system. The same values that give a required issue for compute_crs in the
  // table therefore validate without any issue.
  tool.coords = CoordsRequirement::lonlat;
  EXPECT_FALSE(tool.needsComputeCRS({{"data", JSONValue("wellsLL")}}, layers));
  EXPECT_TRUE(validate(tool, tool.resolve({{"data", JSONValue("wellsLL")}, {"response", JSONValue("elev")},
                                           {"covariates", JSONValue::parse(R"(["landuse"])")}},
                                          layers),
                       layers)
                  .empty());
}

TEST(RunValuesTest, AtLeastOneGroupsWithHiddenMembers) {
  ToolManifest tool = testing::detectTool();
  // Both members of the group are made to depend on interaction, so the whole group is hidden or
  // shown together.
  for (auto& p : *tool.params) {
    if (p.id == "covariates" || p.id == "generated") p.visibleIf = Condition{{"interaction", JSONValue(true)}};
  }
  const LayerMap layers = testing::validationLayers();
  ParamValues values = tool.resolve({{"data", JSONValue("wells")}, {"response", JSONValue("elev")}, {"interaction", JSONValue(false)}},
                                    layers);
  // With each member hidden the user has nothing to choose from, so the group asks for nothing.
  EXPECT_TRUE(validate(tool, values, layers).empty());
  // Changed after resolution, without resolving again: validate works out visibility from the
  // values it is handed.
  values["interaction"] = JSONValue(true);
  EXPECT_EQ(testing::viewsOf(validate(tool, values, layers)), std::vector<IssueView>{kChooseOne});
  // One member is enough; covariates is still not given.
  values["generated"] = JSONValue::parse(R"(["soil"])");
  EXPECT_TRUE(validate(tool, values, layers).empty());
}

}  // namespace
}  // namespace kestrow::toolkit
