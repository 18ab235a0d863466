/*
 * Runs checkValue on good and broken values and compares the issues it returns, down to code,
 * message key, arguments and the English and Chinese texts. A table covers the detect tool's
 * parameters: check() turns a row into a parameter, a parsed value and a chosen layer, then
 * flattens the result into views that compare with ==. The later tests build a Param and a
 * LayerInfo by hand, to set counts of rows, gaps and groups exactly. The table's parameters and
 * layers come from the shared testing helpers, so its expected names, limits and counts have to
 * agree with those.
 */
#include "toolkit/value_checks.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "toolkit/testing_validation.h"

namespace kestrow::toolkit {
namespace {

using testing::IssueView;

// Start of the key of an issue whose text is nested in another: the outer key, a separator, then
// the first part of the inner key, to which a row adds its own ending. Rows whose inner text
// belongs to another group, such as toolkitcore.numberlist, spell out both keys. This must stay
// above kValueCases: objects in one source file are initialised in the order they are defined, and
// the table reads this string while it is being built.
const std::string kWrap = "toolkitcore.validation.text.ae6fcc / toolkitcore.validation.";

// Builds an expected error. IssueView is filled by position, so the order of the arguments
// matters. In `args`, “name” is the parameter's label in the outer text, while a key ending in an
// apostrophe belongs to the inner text. That lets one map hold both “name” = Sample points and
// “name'” = Districts, where a single key would have kept just one of them.
IssueView E(const char* code, const char* path, const std::string& key, std::map<std::string, std::string> args,
            const char* en, const char* zh) {
  return IssueView{"error", code, path, key, std::move(args), en, zh};
}
// Same as E but with severity “warning”. Both kinds can stand in one list, and their order counts:
// covariates ["ph"] expects the fieldKind error first and the warning about its 2 missing values
// after it.
IssueView W(const char* code, const char* path, const std::string& key, std::map<std::string, std::string> args,
            const char* en, const char* zh) {
  return IssueView{"warning", code, path, key, std::move(args), en, zh};
}

// One row of the table: a value for one parameter of the detect tool and the full list of issues
// it must give. `what` takes no part in the check; it is printed when the row fails.
struct ValueCase {
  const char* what;
  const char* param;
  // Parsed as JSON, so a text needs quotes of its own inside the C++ literal: "3" would be the
  // number 3, while "\"3\"" is a text holding a digit, which `classes` refuses as no whole number.
  const char* value;  // JSON
  // Matters for field parameters, which are looked up in the chosen layer. The rows use it in
  // three ways: a known id such as "wells" lets the field be checked, "nowhere" is an id the map
  // does not know, and "" leaves the choice out. In the last two cases a field name like "depth"
  // is expected to give no issue.
  const char* layer;  // the value of "data" and "zones", or "" for none
  // Empty means the value is accepted. The whole list is compared in order, so a row fails on an
  // extra, missing or swapped issue. For classRange [25, 1] the order is: from larger than to,
  // then 25 above 20, then 1 below 2.
  std::vector<IssueView> expected;
};

// Runs one row and returns what checkValue found, in comparable form. The parameter is looked up
// by id in the shared detect tool, so its limits and labels are those of that tool and not of the
// row.
std::vector<IssueView> check(const ValueCase& c, const LayerMap& layers) {
  const Param* p = testing::detectTool().param(c.param);
  EXPECT_NE(p, nullptr) << c.param;
  ParamValues values;
  // Tests the first character: for "" that is the terminating zero, and `values` stays empty, as
  // if no layer had been chosen yet.
  if (*c.layer) {
    // Both layer parameters get the same id, so a field parameter finds the row's layer whichever
    // of the two its `of` names.
    values["data"] = JSONValue(c.layer);
    values["zones"] = JSONValue(c.layer);
  }
  // The row's text is parsed here, while the layer ids above are put in directly as text values
  // and need no inner quotes.
  return testing::viewsOf(checkValue(*p, JSONValue::parse(c.value), layers, values));
}

// Every broken value of the detect tool's parameters, with the exact issues.
const std::vector<ValueCase> kValueCases = {
    {"layer: not a text", "data", "7", "", {E("type", "data", kWrap + "expected_a_layer.60f971", {{"name", "Sample points"}}, "Sample points: expected a layer.", "样点：应为图层。")}},
    {"layer: unknown id", "data", "\"nowhere\"", "", {E("layer", "data", kWrap + "unknown_layer.fea852", {{"name", "Sample points"}}, "Sample points: unknown layer.", "样点：未知图层。")}},
    {"layer: kind not accepted", "data", "\"districts\"", "",
     {E("geometry", "data", kWrap + "layer_is_a_layer_this.e4b20e",
        {{"name", "Sample points"}, {"name'", "Districts"}, {"label'", "Polygon"}, {"needs'", "Point, Regular grid, Table (no geometry)"}},
        "Sample points: layer “Districts” is a Polygon layer; this parameter needs: Point, Regular grid, Table (no geometry).",
        "样点：图层“Districts”是面图层；此参数需要：点、规则格网、表格（无几何）。")}},
    {"layer: raster accepted as a regular grid", "data", "\"dem\"", "", {}},
    {"layer: one accepted kind", "zones", "\"wells\"", "",
     {E("geometry", "zones", kWrap + "layer_is_a_layer_this.e4b20e",
        {{"name", "Zones"}, {"name'", "Wells"}, {"label'", "Point"}, {"needs'", "Polygon"}},
        "Zones: layer “Wells” is a Point layer; this parameter needs: Polygon.", "分区：图层“Wells”是点图层；此参数需要：面。")}},
    {"field: not a text", "response", "3", "wells",
     {E("type", "response", kWrap + "expected_a_field_name.b245d0", {{"name", "Response variable Y"}}, "Response variable Y: expected a field name.", "因变量 Y：应为字段名。")}},
    {"field: wrong kind", "response", "\"landuse\"", "wells",
     {E("fieldKind", "response", kWrap + "field_is_not_numeric.4bfb9d", {{"name", "Response variable Y"}, {"f'", "landuse"}},
        "Response variable Y: field “landuse” is not numeric.", "因变量 Y：字段“landuse”不是数值型。")}},
    {"field: missing values are a warning", "response", "\"ph\"", "wells",
     {W("missing", "response", kWrap + "field_has_missing_values.2283e0", {{"name", "Response variable Y"}, {"f'", "ph"}, {"naCount'", "2"}},
        "Response variable Y: field “ph” has 2 missing values.", "因变量 Y：字段“ph”有 2 个缺失值。")}},
    {"field: no such field", "response", "\"depth\"", "wells",
     {E("field", "response", kWrap + "no_field_in_layer.6de326", {{"name", "Response variable Y"}, {"f'", "depth"}, {"name'", "Wells"}},
        "Response variable Y: no field “depth” in layer “Wells”.", "因变量 Y：图层“Wells”中没有字段“depth”。")}},
    {"field: coordinate of a table", "response", "\".x\"", "survey",
     {E("field", "response", kWrap + "layer_has_no_geometry_to.3fab2b", {{"name", "Response variable Y"}, {"name'", "Survey"}, {"f'", ".x"}},
        "Response variable Y: layer “Survey” has no geometry to take “.x” from.", "因变量 Y：图层“Survey”没有几何，无法取得“.x”。")}},
    {"field: a real field named like a coordinate", "response", "\".x\"", "oddWells",
     {E("field", "response", kWrap + "layer_has_a_field_named.6ff658", {{"name", "Response variable Y"}, {"name'", "Odd wells"}, {"f'", ".x"}},
        "Response variable Y: layer “Odd wells” has a field named “.x”, a name kept for coordinates: rename the field.",
        "因变量 Y：图层“Odd wells”有名为“.x”的字段，该名称保留给坐标：请重命名该字段。")}},
    {"field: coordinate of a point layer", "response", "\".y\"", "wells", {}},
    {"field: the chosen layer is unknown", "response", "\"depth\"", "nowhere", {}},
    {"field: no layer chosen", "response", "\"depth\"", "", {}},
    {"fields: not a list of texts", "covariates", "[\"landuse\", 2]", "wells",
     {E("type", "covariates", kWrap + "expected_a_list_of_field.3607cb", {{"name", "Original covariates"}}, "Original covariates: expected a list of field names.", "原始协变量：应为字段名列表。")}},
    {"fields: too many, twice, wrong kind", "covariates", "[\"landuse\", \"landuse\", \"soil\", \"elev\"]", "wells",
     {E("count", "covariates", kWrap + "choose_at_most.f5abe1", {{"name", "Original covariates"}, {"hi'", "3"}}, "Original covariates: choose at most 3.", "原始协变量：最多只能选择 3 项。"),
      E("duplicate", "covariates", kWrap + "a_field_is_chosen_twice.ebffde", {{"name", "Original covariates"}}, "Original covariates: a field is chosen twice.", "原始协变量：有字段被选择了两次。"),
      E("fieldKind", "covariates", kWrap + "field_is_not_categorical.c8bd6f", {{"name", "Original covariates"}, {"f'", "elev"}},
        "Original covariates: field “elev” is not categorical.", "原始协变量：字段“elev”不是分类型。")}},
    {"fields: wrong kind, then missing values", "covariates", "[\"ph\"]", "wells",
     {E("fieldKind", "covariates", kWrap + "field_is_not_categorical.c8bd6f", {{"name", "Original covariates"}, {"f'", "ph"}},
        "Original covariates: field “ph” is not categorical.", "原始协变量：字段“ph”不是分类型。"),
      W("missing", "covariates", kWrap + "field_has_missing_values.2283e0", {{"name", "Original covariates"}, {"f'", "ph"}, {"naCount'", "2"}},
        "Original covariates: field “ph” has 2 missing values.", "原始协变量：字段“ph”有 2 个缺失值。")}},
    {"fields: whole numbers count as categories", "covariates", "[\"soil\", \"landuse\"]", "wells", {}},
    {"fields: empty list passes the form test", "covariates", "[]", "wells", {}},
    {"number: a text", "alpha", "\"0.05\"", "",
     {E("type", "alpha", kWrap + "expected_a_number.fd282d", {{"name", "Significance level"}}, "Significance level: expected a number.", "显著性水平：应为数值。")}},
    {"number: above the maximum", "alpha", "1.5", "",
     {E("range", "alpha", kWrap + "is_above_the_maximum.465060", {{"name", "Significance level"}, {"x'", "1.5"}, {"hi'", "1"}},
        "Significance level: 1.5 is above the maximum 1.", "显著性水平：1.5 大于最大值 1。")}},
    {"number: below the minimum", "alpha", "-0.5", "",
     {E("range", "alpha", kWrap + "is_below_the_minimum.8eafa8", {{"name", "Significance level"}, {"x'", "-0.5"}, {"lo'", "0"}},
        "Significance level: -0.5 is below the minimum 0.", "显著性水平：-0.5 小于最小值 0。")}},
    {"number: bounds are inclusive", "alpha", "1", "", {}},
    {"int: a fraction gives no range issue", "classes", "2.5", "",
     {E("type", "classes", kWrap + "expected_a_whole_number.9c895b", {{"name", "Number of classes"}}, "Number of classes: expected a whole number.", "分级数：应为整数。")}},
    {"int: a text holding a digit", "classes", "\"3\"", "",
     {E("type", "classes", kWrap + "expected_a_whole_number.9c895b", {{"name", "Number of classes"}}, "Number of classes: expected a whole number.", "分级数：应为整数。")}},
    {"int: 3.0 is whole", "classes", "3.0", "", {}},
    // A box's text that is no number, kept as typed: refused quoted.
    {"int: a typed word", "classes", "\"seven\"", "",
     {E("type", "classes", "toolkitcore.validation.text.ae6fcc / toolkitcore.numberlist.is_not_a_number.6a57ac",
        {{"name", "Number of classes"}, {"item'", "seven"}}, "Number of classes: “seven” is not a number.", "分级数：“seven”不是数字。")}},
    // Nearer 0 than any double, kept as typed: refused quoted by the bound
    // it passes, or as too near 0 where it passes none.
    {"number: nearer 0 than a double, above a minimum of 0", "alpha", "\"1e-400\"", "",
     {E("range", "alpha", kWrap + "is_too_near_zero_to_be_used.7d2e94", {{"name", "Significance level"}, {"x'", "1e-400"}},
        "Significance level: 1e-400 is too near 0 to be used: no number this small can be computed with.",
        "显著性水平：1e-400 太接近 0，无法使用：如此小的数无法参与计算。")}},
    {"number: nearer 0 than a double, below 0", "alpha", "\"-1e-400\"", "",
     {E("range", "alpha", kWrap + "is_below_the_minimum.8eafa8", {{"name", "Significance level"}, {"x'", "-1e-400"}, {"lo'", "0"}},
        "Significance level: -1e-400 is below the minimum 0.", "显著性水平：-1e-400 小于最小值 0。")}},
    {"int: nearer 0 than a double, below the minimum", "classes", "\"0.5E-330\"", "",
     {E("range", "classes", kWrap + "is_below_the_minimum.8eafa8", {{"name", "Number of classes"}, {"x'", "0.5E-330"}, {"lo'", "2"}},
        "Number of classes: 0.5E-330 is below the minimum 2.", "分级数：0.5E-330 小于最小值 2。")}},
    {"intRange: a typed word at one end", "classRange", "[2, \"ten\"]", "",
     {E("type", "classRange", "toolkitcore.validation.text.ae6fcc / toolkitcore.numberlist.is_not_a_number.6a57ac",
        {{"name", "Classes to try"}, {"item'", "ten"}}, "Classes to try: “ten” is not a number.", "尝试的分级数：“ten”不是数字。")}},
    {"int: huge but whole", "classes", "1e300", "",
     {E("range", "classes", kWrap + "is_above_the_maximum.465060", {{"name", "Number of classes"}, {"x'", "1e+300"}, {"hi'", "12"}},
        "Number of classes: 1e+300 is above the maximum 12.", "分级数：1e+300 大于最大值 12。")}},
    {"seed: largest 32-bit value", "seed", "2147483647", "", {}},
    {"seed: one beyond", "seed", "2147483648", "",
     {E("range", "seed", kWrap + "a_seed_must_fit_a.5019c6", {{"name", "Random seed"}},
        "Random seed: a seed must fit a 32-bit integer (at most 2147483647 in magnitude).", "随机种子：随机种子必须是 32 位整数（绝对值不超过 2147483647）。")}},
    {"seed: the smallest 32-bit value is refused too", "seed", "-2147483648", "",
     {E("range", "seed", kWrap + "a_seed_must_fit_a.5019c6", {{"name", "Random seed"}},
        "Random seed: a seed must fit a 32-bit integer (at most 2147483647 in magnitude).", "随机种子：随机种子必须是 32 位整数（绝对值不超过 2147483647）。")}},
    {"intRange: reversed and out of range", "classRange", "[25, 1]", "",
     {E("range", "classRange", kWrap + "from_is_larger_than_to.77128e", {{"name", "Classes to try"}}, "Classes to try: “from” is larger than “to”.", "尝试的分级数：起点大于终点。"),
      E("range", "classRange", kWrap + "is_above_the_maximum.465060", {{"name", "Classes to try"}, {"x'", "25"}, {"hi'", "20"}}, "Classes to try: 25 is above the maximum 20.", "尝试的分级数：25 大于最大值 20。"),
      E("range", "classRange", kWrap + "is_below_the_minimum.8eafa8", {{"name", "Classes to try"}, {"x'", "1"}, {"lo'", "2"}}, "Classes to try: 1 is below the minimum 2.", "尝试的分级数：1 小于最小值 2。")}},
    {"intRange: three numbers", "classRange", "[1, 2, 3]", "",
     {E("type", "classRange", kWrap + "expected_two_whole_numbers_from.108703", {{"name", "Classes to try"}}, "Classes to try: expected two whole numbers, from and to.", "尝试的分级数：应为两个整数：起点和终点。")}},
    {"intRange: a fraction", "classRange", "[1.5, 2]", "",
     {E("type", "classRange", kWrap + "expected_two_whole_numbers_from.108703", {{"name", "Classes to try"}}, "Classes to try: expected two whole numbers, from and to.", "尝试的分级数：应为两个整数：起点和终点。")}},
    {"numberList: text that does not parse", "breaks", "\"0.2, x\"", "",
     {E("syntax", "breaks", "toolkitcore.validation.text.254de7", {{"name", "Break probabilities"}, {"message", "“x” is not a number."}},
        "Break probabilities: “x” is not a number.", "断点概率：“x”不是数字。")}},
    {"numberList: empty on a required list", "breaks", "[]", "",
     {E("count", "breaks", kWrap + "enter_at_least_one_number.b313d0", {{"name", "Break probabilities"}}, "Break probabilities: enter at least one number.", "断点概率：请至少输入一个数值。"),
      E("count", "breaks", kWrap + "choose_at_least.6e9df4", {{"name", "Break probabilities"}, {"lo'", "1"}}, "Break probabilities: choose at least 1.", "断点概率：请至少选择 1 项。")}},
    {"numberList: elements out of range", "breaks", "[0.5, 1.5, -1]", "",
     {E("range", "breaks", kWrap + "is_above_the_maximum.465060", {{"name", "Break probabilities"}, {"x'", "1.5"}, {"hi'", "1"}}, "Break probabilities: 1.5 is above the maximum 1.", "断点概率：1.5 大于最大值 1。"),
      E("range", "breaks", kWrap + "is_below_the_minimum.8eafa8", {{"name", "Break probabilities"}, {"x'", "-1"}, {"lo'", "0"}}, "Break probabilities: -1 is below the minimum 0.", "断点概率：-1 小于最小值 0。")}},
    {"numberList: a list holding a text", "breaks", "[1, \"a\"]", "",
     {E("type", "breaks", kWrap + "expected_a_list_of_numbers.ea1ef4", {{"name", "Break probabilities"}}, "Break probabilities: expected a list of numbers.", "断点概率：应为数值列表。")}},
    {"numberList: a text range", "breaks", "\"0.1:0.9:0.4\"", "", {}},
    {"choice: letter case matters", "method", "\"Quantile\"", "",
     {E("choice", "method", kWrap + "is_not_one_of_the.9e258a", {{"name", "Discretisation"}, {"jsonText'", "Quantile"}},
        "Discretisation: “Quantile” is not one of the choices.", "离散化方法：“Quantile”不是可选项之一。")}},
    {"choice: a number is not a text", "method", "1", "",
     {E("choice", "method", kWrap + "is_not_one_of_the.9e258a", {{"name", "Discretisation"}, {"jsonText'", "1"}},
        "Discretisation: “1” is not one of the choices.", "离散化方法：“1”不是可选项之一。")}},
    {"multichoice: not a list", "outputs", "\"table\"", "",
     {E("type", "outputs", kWrap + "expected_a_list_of_choices.f5b163", {{"name", "Results"}}, "Results: expected a list of choices.", "结果：应为选项列表。")}},
    {"multichoice: unknown elements; hidden choices count", "outputs", "[\"table\", \"pdf\", \"chart\", {\"a\": 1}]", "",
     {E("choice", "outputs", kWrap + "is_not_one_of_the.d76513", {{"name", "Results"}, {"jsonText'", "pdf"}},
        "Results: “pdf” is not one of the choices that can be ticked.", "结果：“pdf”不在可勾选的选项之中。"),
      E("choice", "outputs", kWrap + "is_not_one_of_the.d76513", {{"name", "Results"}, {"jsonText'", "{\"a\":1}"}},
        "Results: “{\"a\":1}” is not one of the choices that can be ticked.", "结果：“{\"a\":1}”不在可勾选的选项之中。")}},
    {"multichoice: fewer than minCount", "outputs", "[]", "",
     {E("count", "outputs", kWrap + "choose_at_least.6e9df4", {{"name", "Results"}, {"lo'", "1"}}, "Results: choose at least 1.", "结果：请至少选择 1 项。")}},
    {"bool: a text", "interaction", "\"yes\"", "",
     {E("type", "interaction", kWrap + "expected_true_or_false.dc58f6", {{"name", "Interaction detector"}}, "Interaction detector: expected true or false.", "交互作用探测：应为“是”或“否”。")}},
    {"crs: blank before +proj", "compute_crs", "\" +proj=utm +zone=50\"", "",
     {E("type", "compute_crs", kWrap + "expected_a_crs_such_as.a4e15c", {{"name", "Computation CRS"}},
        "Computation CRS: expected a coordinate reference system such as EPSG:32650, a WKT text or a PROJ string.",
        "计算坐标系：应为坐标参考系，例如 EPSG:32650、WKT 文本或 PROJ 字符串。")}},
    {"crs: blanks around the colon", "compute_crs", "\"EPSG : 3857\"", "",
     {E("type", "compute_crs", kWrap + "expected_a_crs_such_as.a4e15c", {{"name", "Computation CRS"}},
        "Computation CRS: expected a coordinate reference system such as EPSG:32650, a WKT text or a PROJ string.",
        "计算坐标系：应为坐标参考系，例如 EPSG:32650、WKT 文本或 PROJ 字符串。")}},
    {"crs: a number", "compute_crs", "4326", "",
     {E("type", "compute_crs", kWrap + "expected_a_crs_such_as.a4e15c", {{"name", "Computation CRS"}},
        "Computation CRS: expected a coordinate reference system such as EPSG:32650, a WKT text or a PROJ string.",
        "计算坐标系：应为坐标参考系，例如 EPSG:32650、WKT 文本或 PROJ 字符串。")}},
    {"crs: lower-case authority code", "compute_crs", "\"epsg:3857\"", "", {}},
    {"crs: WKT", "compute_crs", "\"PROJCS[\\\"x\\\"]\"", "", {}},
    {"crs: PROJ", "compute_crs", "\"+proj=utm +zone=50\"", "", {}},
    {"file: empty", "catalogFile", "\"\"", "",
     {E("type", "catalogFile", kWrap + "expected_a_file.ac5744", {{"name", "Variable catalogue file"}}, "Variable catalogue file: expected a file.", "变量目录文件：应为文件。")}},
    {"file: upper-case extension passes", "catalogFile", "\"/data/vars.CSV\"", "", {}},
    {"file: no extension; a dot in a folder does not count", "catalogFile", "\"/data/run.d/vars\"", "",
     {E("extension", "catalogFile", kWrap + "expected_a_file.a7c709", {{"name", "Variable catalogue file"}, {"separator'", "csv / .txt"}},
        "Variable catalogue file: expected a file of type .csv / .txt.", "变量目录文件：应为 .csv / .txt 类型的文件。")}},
    {"file: another extension", "catalogFile", "\"vars.xlsx\"", "",
     {E("extension", "catalogFile", kWrap + "expected_a_file.a7c709", {{"name", "Variable catalogue file"}, {"separator'", "csv / .txt"}},
        "Variable catalogue file: expected a file of type .csv / .txt.", "变量目录文件：应为 .csv / .txt 类型的文件。")}},
};

// Walks the table. A row can expect several issues from one value: the four covariates landuse,
// landuse, soil, elev give a count error as 4 exceeds 3, a duplicate error for landuse, and a kind
// error for elev, while soil passes as a category.
TEST(ValueChecksTest, EveryBrokenValueGivesItsExactIssues) {
  // Built once and shared by the rows; check() takes it by const reference, so no row can change
  // the layers for the next.
  const LayerMap layers = testing::validationLayers();
  for (const auto& c : kValueCases) {
    // EXPECT and not ASSERT, so one failing row does not hide the results of the rows after it.
    EXPECT_EQ(check(c, layers), c.expected) << c.what;
  }
}

TEST(ValueChecksTest, WithoutLayersOnlyTheFormIsJudged) {
  // An empty layer map switches off the layer lookup and the whole field check.
  const ToolManifest& tool = testing::detectTool();
  // A layer is chosen on purpose. Without it, the field “depth” would give no issue even with a
  // full layer map, and the test would not show that the empty map is what switches the check off.
  const ParamValues values{{"data", JSONValue("wells")}};
  // The same two values are errors in the table once layers are known: “nowhere” as an unknown
  // layer, and “depth” as no field of “wells”.
  EXPECT_TRUE(checkValue(*tool.param("data"), JSONValue("nowhere"), {}, values).empty());
  EXPECT_TRUE(checkValue(*tool.param("response"), JSONValue("depth"), {}, values).empty());
  // The form is still judged without layers: 3 is not a text, so it cannot be a field name, and
  // exactly the one type issue is left.
  EXPECT_EQ(checkValue(*tool.param("response"), JSONValue(3), {}, values).size(), 1u);
}

// A list of fields with gaps (every variable a step made from a covariate
// with a gap, say 125) is warned of in one line with the count and the
// field with the most; one such field keeps its own line.
TEST(ValueChecksTest, FieldsWithMissingValuesAreWarnedOfInOneLine) {
  // Built by hand because the detect tool's own covariates accept at most 3 fields and would add a
  // count error to a list of 126.
  Param p("covariates", ParamType::fields, LocalizedText("Covariates", "协变量"));
  // Names the parameter whose value picks the layer. It has to match the key “data” in the values
  // passed to checkValue below, or the fields would have no layer to be looked up in.
  p.of = "data";
  LayerInfo layer;
  layer.id = "l";
  layer.name = "Samples";
  layer.featureCount = 30;
  // Fields c0 to c124 have 4 missing values each, except c7 with 9. The single highest count
  // leaves no doubt which field the message must name.
  for (int k = 0; k < 125; ++k)
    layer.fields.push_back(FieldInfo{"c" + std::to_string(k), FieldInfo::Kind::numeric, k == 7 ? 9 : 4, false});
  // A field without gaps, chosen along with the others: 126 fields are checked, but the message
  // must count 125.
  layer.fields.push_back(FieldInfo{"full", FieldInfo::Kind::numeric, 0, false});
  const LayerMap layers{{"l", layer}};
  std::vector<std::string> all;
  // The quotes are part of the stored names, since these strings are pasted into JSON text as they
  // are.
  for (int k = 0; k < 125; ++k) all.push_back("\"c" + std::to_string(k) + "\"");
  // Starting with “full” lets the loop put a comma before each further name with no special case
  // for the first.
  std::string list = "[\"full\"";
  for (const std::string& name : all) list += "," + name;
  list += "]";
  const auto many = testing::viewsOf(checkValue(p, JSONValue::parse(list), layers, {{"data", JSONValue("l")}}));
  // ASSERT, because the lines below read many[0], which does not exist in an empty list. The exact
  // size also shows that the 125 gaps were merged into one issue and that nothing else was
  // reported.
  ASSERT_EQ(many.size(), 1u);
  EXPECT_EQ(many[0].severity, "warning");
  EXPECT_EQ(many[0].code, "missing");
  EXPECT_EQ(many[0].en, "Covariates: 125 fields have missing values, the most “c7” (9).");
  EXPECT_EQ(many[0].zh, "协变量：有 125 个字段含缺失值，最多的是“c7”（9 个）。");
  // Two fields are chosen but just c3 has gaps, so the count of affected fields is 1 and the
  // message is the one for a single field, with its name and its 4 missing values.
  const auto one = testing::viewsOf(checkValue(p, JSONValue::parse(R"(["full","c3"])"), layers, {{"data", JSONValue("l")}}));
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].en, "Covariates: field “c3” has 4 missing values.");
}

// A grouping field is refused only when no two of its filled rows share a
// value; missing rows are no group of their own.
TEST(ValueChecksTest, AGroupingFieldMustPutSomeRowsTogether) {
  Param p("fold", ParamType::field, LocalizedText("Fold", "折"));
  p.of = "data";
  // Turns on the test for groups of one row; it is cleared again at the end of this test to show
  // the difference.
  p.groups = true;
  // The counts decide the outcome through the filled rows, which are rows minus missing. With 100
  // rows, 10 missing and 90 distinct values, 90 filled rows hold 90 values and the field is
  // refused. With 99 distinct values in 100 filled rows, two rows must share one, so it passes. A
  // lone filled row (5 minus 4) also has as many values as rows, yet is not refused on this
  // ground.
  struct Case {
    const char* what;
    std::int64_t rows, missing, distinct;
    bool refused;
  };
  for (const Case& c : {Case{"every row its own value", 100, 0, 100, true},
                        Case{"two rows share a value", 100, 0, 99, false},
                        Case{"the filled rows each their own", 100, 10, 90, true},
                        Case{"one filled row", 5, 4, 1, false}}) {
    SCOPED_TRACE(c.what);
    LayerInfo layer;
    layer.id = "l";
    layer.name = "Counties";
    layer.featureCount = c.rows;
    // The missing count comes third and the number of distinct values last. Both must fit
    // featureCount above, since the refusal depends on how the three compare.
    layer.fields.push_back(FieldInfo{"NAME", FieldInfo::Kind::categorical, c.missing, false, 0, c.distinct});
    const LayerMap layers{{"l", layer}};
    const auto issues = testing::viewsOf(checkValue(p, JSONValue("NAME"), layers, {{"data", JSONValue("l")}}));
    // Searches the list instead of checking its size, because the cases with gaps can also bring a
    // warning about missing values. Code and both texts must match in the same issue; a change of
    // wording therefore makes the refused cases fail here.
    const bool refused = std::any_of(issues.begin(), issues.end(), [](const IssueView& i) {
      return i.code == "groups" && i.en == "Fold: field “NAME” gives every row a group of its own: choose a field whose "
                                            "values several rows share." &&
             i.zh == "折：字段“NAME”使每一行自成一组：请选择多行共有取值的字段。";
    });
    // Compares both ways: a refusal that is absent and one that should not be there both fail.
    EXPECT_EQ(refused, c.refused);
  }
  // With the setting cleared, 3 rows holding 3 distinct values would still be one row per group,
  // but the field no longer has to form groups. There are no gaps either, so the list must be
  // completely empty.
  p.groups.reset();
  LayerInfo layer;
  layer.featureCount = 3;
  layer.fields.push_back(FieldInfo{"NAME", FieldInfo::Kind::categorical, 0, false, 0, 3});
  EXPECT_TRUE(checkValue(p, JSONValue("NAME"), {{"l", layer}}, {{"data", JSONValue("l")}}).empty());
}

// Equal-frequency bins of a group need more rows than bins: a group of no
// more rows than the bins chosen is warned of before Run (not refused, as
// distinct values still cut), with its size and one such group named.
TEST(ValueChecksTest, AGroupOfNoMoreRowsThanItsBinsIsWarnedOf) {
  Param p("fold", ParamType::field, LocalizedText("Fold", "折"));
  p.of = "data";
  p.groups = true;
  // Id of the parameter holding the number of bins. checkValue finds that number under “nbins” in
  // the values, so the warning about one parameter depends on the value of another.
  p.groupBins = "nbins";
  // Size of the smallest group against the number of bins. The warning starts at equality: 8 rows
  // for 8 bins are warned of, 9 rows are not. A group of a single row has a text of its own,
  // because one value cannot be cut at all.
  struct Case {
    std::int64_t smallest;
    double bins;
    const char* en;  // nullptr: no warning
  };
  for (const Case& c :
       {Case{6, 20, "Fold: field “TOWN” has a group of 6 rows (“Back Bay”), no more than the 20 bins: equal-frequency "
                    "bins need more rows than bins, so in that group a bin stays empty and two tied values already "
                    "stop the run. Choose fewer bins, or a field whose groups hold more rows."},
        Case{8, 8, "Fold: field “TOWN” has a group of 8 rows (“Back Bay”), no more than the 8 bins: equal-frequency "
                   "bins need more rows than bins, so in that group a bin stays empty and two tied values already "
                   "stop the run. Choose fewer bins, or a field whose groups hold more rows."},
        Case{9, 8, nullptr},
        Case{1, 2, "Fold: field “TOWN” has a group of a single row (“Back Bay”): one value cannot be cut into the 2 "
                   "equal-frequency bins, which need more rows than bins, and the run stops there. Choose a field "
                   "whose groups hold more rows."}}) {
    SCOPED_TRACE(std::to_string(c.smallest) + " rows, " + std::to_string(c.bins) + " bins");
    LayerInfo layer;
    layer.id = "l";
    layer.featureCount = 100;
    // 12 distinct values in 100 rows with no gaps: some rows must share a value, so the refusal of
    // one-row groups does not apply and the case is about the size of the smallest group.
    FieldInfo town{"TOWN", FieldInfo::Kind::categorical, 0, false, 0, 12};
    // The size and the value describe the same group and are set together, since the message
    // quotes both: a group of 6 rows (“Back Bay”).
    town.smallestGroup = c.smallest;
    town.smallestGroupValue = "Back Bay";
    layer.fields.push_back(town);
    // Both other choices are passed: the layer that holds TOWN and the number of bins to compare
    // its smallest group with.
    const auto issues = testing::viewsOf(
        checkValue(p, JSONValue("TOWN"), {{"l", layer}}, {{"data", JSONValue("l")}, {"nbins", JSONValue(c.bins)}}));
    // Picked out by code, so other issues in the list would not disturb the case. The iterator
    // points into `issues`, which has to stay alive and unchanged until the checks below are done.
    const auto warned = std::find_if(issues.begin(), issues.end(), [](const IssueView& i) { return i.code == "groupRows"; });
    // Handled first, because a null `en` is a mark for “no warning” and not a text that could be
    // compared.
    if (!c.en) {
      EXPECT_EQ(warned, issues.end());
      continue;
    }
    // Stops the test before `warned` is read: when no issue has the code, it equals end() and
    // points at nothing.
    ASSERT_NE(warned, issues.end());
    EXPECT_EQ(warned->en, c.en);
    // The Chinese text is checked just for the group's name, not word for word, and is printed in
    // full on failure.
    EXPECT_NE(warned->zh.find("Back Bay"), std::string::npos) << warned->zh;
  }
}

TEST(ValueChecksTest, OptionalEmptyNumberListMeetsOnlyItsCount) {
  Param p("probs", ParamType::numberList, LocalizedText("Probabilities", "概率"));
  // Being optional removes the demand for at least one number. The required list `breaks` in the
  // table gives two count issues for [], that demand and the minimum count; here at most the
  // second can remain.
  p.optional = true;
  // No minimum count is set yet, so an empty list meets no limit and passes without an issue.
  EXPECT_TRUE(checkValue(p, JSONValue(JSONValue::Array{}), {}, {}).empty());
  // An empty list is now 0 of at least 2, which fails even though the parameter is optional: the
  // minimum count holds for the list that was given.
  p.minCount = 2;
  auto issues = testing::viewsOf(checkValue(p, JSONValue(JSONValue::Array{}), {}, {}));
  ASSERT_EQ(issues.size(), 1u);
  // The key is compared and not the code, because both issues about an empty list carry the code
  // “count” and it could not tell them apart.
  EXPECT_EQ(issues[0].key, kWrap + "choose_at_least.6e9df4");
  EXPECT_EQ(issues[0].en, "Probabilities: choose at least 2.");
}

TEST(ValueChecksTest, NumberListTextAndArrayAreJudgedAlike) {
  const Param& breaks = *testing::detectTool().param("breaks");
  // JSONValue built from a C++ string is already a text value, so no inner quotes are needed. The
  // text is read as the numbers 0.5 and 1.5, which then meet the same bounds as the elements of
  // the array.
  auto fromText = checkValue(breaks, JSONValue("0.5, 1.5"), {}, {});
  auto fromArray = checkValue(breaks, JSONValue::parse("[0.5, 1.5]"), {}, {});
  // Compares the issues themselves and not views of them, so the typed and the array form must
  // agree in everything that ValidationIssue compares.
  EXPECT_EQ(fromText, fromArray);
  // Two empty lists would also be equal. The size shows that the bounds were really applied: 0.5
  // passes and 1.5 is above the maximum 1.
  EXPECT_EQ(fromText.size(), 1u);
}

}  // namespace
}  // namespace kestrow::toolkit
