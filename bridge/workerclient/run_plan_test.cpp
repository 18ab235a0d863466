/*
 * Tests run planning from parameter JSON through to finished input tables. Most tests pass JSON
 * text to plan(), which runs RunPlan::make against the fixture layers, and then check the
 * resulting parameters, inputs or warnings; failure() does the same for runs that must be refused
 * and hands back the error text. Where tables are built, TestProvider supplies the layer data and
 * records its calls, so a test can check which layer was read, in which form and in what order.
 * That record grows through a test, so expectations on it depend on the calls made earlier.
 */
#include "workerclient/run_plan.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "toolkit/testing_validation.h"
#include "workerclient/test_support.h"

namespace kestrow::workerclient {
namespace {

using toolkit::JSONValue;
using toolkit::LayerMap;
using toolkit::LocalizedText;
using toolkit::Param;
using toolkit::ParamType;
using toolkit::ParamValues;
using toolkit::ToolManifest;
using testing::argumentsOf;
using testing::keyOf;

// The text must hold a JSON object, since the result of object() is dereferenced without a check.
ParamValues values(const char* json) { return *JSONValue::parse(json).object(); }

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Coordinates and geometries of the fixture layers, recording every call.
class TestProvider : public LayerCoordinateProvider, public LayerGeometryProvider {
 public:
  using LayerGeometryProvider::geometry;

  // Layer "short" yields two values against the three rows of table(), which triggers the row
  // count error. The other layers yield three, with a NaN in the second x to show how a missing
  // coordinate reaches the table.
  LayerCoordinates coordinates(const std::string& layerID, CoordinateForm form) const override {
    calls.push_back("coordinates " + layerID + " " + std::string(CoordinateForms::rawValue(form)));
    if (layerID == "short") return {{1, 2}, {3, 4}};
    return {{500000, kNaN, 500200}, {4000000, 4000100, 4000200}};
  }
  // The numbers differ from those of coordinates(), so a column shows which of the two methods
  // filled it.
  LayerCoordinates values(const std::string& layerID, const std::string& x, const std::string& y) const override {
    calls.push_back("values " + layerID + " " + x + " " + y);
    return {{116.1, 116.2, 116.3}, {39.1, 39.2, 39.3}};
  }
  // "bare" is the layer without geometries, which is nullopt for the whole list; a single row
  // without one is a nullopt inside the list.
  LayerGeometries geometry(const std::string& layerID) const override {
    calls.push_back("geometry " + layerID);
    if (layerID == "bare") return std::nullopt;
    return std::vector<std::optional<std::string>>{"POINT (0 0)", std::nullopt, "POINT (2 2)"};
  }
  // A missing form is recorded as "-". Layer "short" yields one geometry here but two coordinates,
  // so the two count errors carry different numbers.
  LayerGeometries geometry(const std::string& layerID, const std::string& like,
                                    std::optional<CoordinateForm> form) const override {
    calls.push_back("geometry " + layerID + " like " + like + " " +
                    (form ? std::string(CoordinateForms::rawValue(*form)) : std::string("-")));
    if (layerID == "short") return std::vector<std::optional<std::string>>{"POLYGON EMPTY"};
    return std::vector<std::optional<std::string>>{"POLYGON ((0 0, 1 0, 1 1, 0 0))", "POLYGON EMPTY", std::nullopt};
  }
  // Mutable because the provider methods are const and still have to record themselves.
  mutable std::vector<std::string> calls;
};

// A provider that knows no table coordinates.
class PlainProvider : public LayerCoordinateProvider {
 public:
  // Leaves values() to the default of the base class, which throws BridgeError.
  LayerCoordinates coordinates(const std::string&, CoordinateForm) const override { return {}; }
};

// The row count is fixed at 3 even when there are no columns, so table("data", {}) can still take
// coordinate columns of three values.
BridgeTable table(const std::string& name, std::vector<BridgeColumn> columns) {
  return BridgeTable(name, std::move(columns), 3);
}

RunPlan plan(const char* json, const ToolManifest& tool = toolkit::testing::detectTool(),
             const toolkit::LastOutputLookup& lastOutput = {}) {
  return RunPlan::make(tool, values(json), toolkit::testing::validationLayers(), lastOutput);
}

// The message of the BridgeError that making the plan throws.
LocalizedText failure(const char* json, const ToolManifest& tool = toolkit::testing::detectTool()) {
  // Catches BridgeError alone; an exception of another type leaves the helper and fails the
  // calling test.
  try {
    plan(json, tool);
  } catch (const BridgeError& e) {
    return e.message();
  }
  // Reached when the plan was made after all. The empty text lets the caller's own expectations
  // run on and fail as well.
  ADD_FAILURE() << "no BridgeError for " << json;
  return LocalizedText();
}

TEST(RunPlanTest, FixtureRunGivesItsParameterJSONAndInputs) {
  const RunPlan p = plan(R"({
      "data": "wells", "response": "elev", "covariates": ["landuse", "soil"],
      "classes": 7, "breaks": "0.1, 0.2", "zones": "districts", "zoneField": "district",
      "compute_crs": "EPSG:3857", "xcol": "lon", "extra": 5})");
  EXPECT_EQ(p.tool, "hetero.detect");
  // The engine is compared as a kind together with its name, "opgd".
  EXPECT_EQ(p.engine, toolkit::Engine(toolkit::Engine::Kind::morvexcore, "opgd"));
  // Hidden parameters go; "breaks" is hidden by its condition and comes back
  // with its default, parsed; compute_crs and xcol are hidden by the layer.
  EXPECT_EQ(p.paramsJSON,
            R"({"alpha":0.05,"breaks":[0.25,0.5,0.75],"classRange":[3,8],"classes":7,"covariates":["landuse","soil"],)"
            R"("data":"data","interaction":true,"method":"quantile","outputs":["table"],"response":"elev","seed":42,)"
            R"("xcoord":".x","ycoord":".y","zoneField":"district","zones":"zones"})");
  // No visible parameter of this run stays with the bridge, so the full values and the worker's
  // object give the same text. The unknown key "extra" is gone from both, and the layer parameters
  // hold their table names, "data" and "zones", instead of the layer ids.
  EXPECT_EQ(JSONValue(p.params).jsonText(), p.paramsJSON);
  EXPECT_TRUE(p.warnings.empty());

  ASSERT_EQ(p.inputs.size(), 2u);
  RunPlan::Input data;
  data.table = "data";
  data.layerID = "wells";
  data.fields = {"elev", "landuse", "soil", "district"};  // "district" is shared with the zones
  data.coordinates = CoordinateForm::projected;
  data.categorical = {"landuse", "soil"};
  EXPECT_EQ(p.inputs[0], data);
  RunPlan::Input zones;
  zones.table = "zones";
  zones.layerID = "districts";
  // Fields are a vector, so their order is part of the comparison; the categorical names are a set
  // and have none.
  zones.fields = {"district", "landuse"};
  zones.coordinates = CoordinateForm::projected;
  zones.geometry = true;
  // The zones must line up with the sample points, so their geometry is requested in the
  // coordinates of "wells"; the last recorded call below shows that request.
  zones.geometryLike = "wells";
  // "district" is categorical for the zones, while the data input carries the same field without
  // marking it so.
  zones.categorical = {"district"};
  EXPECT_EQ(p.inputs[1], zones);

  // Coordinates replace any earlier pair and stand last; NaN becomes missing.
  TestProvider provider;
  // Holds an ".x" in front but no ".y". The old ".x" is removed before the pair is appended, which
  // leaves elev, .x, .y: three columns, not four.
  const BridgeTable given = table("data", {BridgeColumn::numeric(".x", {1.0, 2.0, 3.0}), BridgeColumn::numeric("elev", {10.0, 20.0, 30.0})});
  const BridgeTable withXY = p.inputs[0].addingCoordinates(given, provider);
  ASSERT_EQ(withXY.columns.size(), 3u);
  EXPECT_EQ(withXY.columns[0].name, "elev");
  EXPECT_EQ(withXY.columns[1], BridgeColumn::numeric(".x", {500000.0, std::nullopt, 500200.0}));
  EXPECT_EQ(withXY.columns[2], BridgeColumn::numeric(".y", {4000000.0, 4000100.0, 4000200.0}));
  EXPECT_EQ(withXY.name, "data");
  EXPECT_EQ(withXY.rowCount, 3);
  EXPECT_EQ(p.inputs[0].addingGeometry(withXY, provider), withXY);  // no geometry asked for

  const BridgeTable zonesTable = table("zones", {BridgeColumn::strings("district", {"a", "b", "c"})});
  // Coordinates go in first, so the columns are district, .x, .y, .geom and the geometry stands at
  // index 3.
  const BridgeTable withGeometry = p.inputs[1].addingGeometry(p.inputs[1].addingCoordinates(zonesTable, provider), provider);
  ASSERT_EQ(withGeometry.columns.size(), 4u);
  EXPECT_EQ(withGeometry.columns[3],
            BridgeColumn::strings(".geom", {"POLYGON ((0 0, 1 0, 1 1, 0 0))", "POLYGON EMPTY", std::nullopt}));
  // Three calls in all: the addingGeometry on the data input above left no entry, so without
  // `geometry` the provider is not asked.
  EXPECT_EQ(provider.calls, (std::vector<std::string>{"coordinates wells projected", "coordinates districts projected",
                                                      "geometry districts like wells projected"}));
}

TEST(RunPlanTest, AToolsetFailsBeforeAnythingElse) {
  // The value 3 is no layer id either, yet the toolset message is the one that comes back, so this
  // check precedes validation.
  const LocalizedText m = failure(R"({"data": 3})", toolkit::testing::validationToolset());
  EXPECT_EQ(keyOf(m), "morvexbridgecore.runplan.is_a_toolset_run_one.b1b678");
  EXPECT_EQ(argumentsOf(m), (std::map<std::string, std::string>{{"id", "hetero"}}));
  EXPECT_EQ(m.en(), "“hetero” is a toolset: run one of its tools.");
  EXPECT_EQ(m.zh(), "“hetero”是工具集：请运行其中的某个工具。");
  ToolManifest noEngine = toolkit::testing::detectTool();
  // A manifest without an engine is refused with the same message as a toolset.
  noEngine.engine.reset();
  EXPECT_EQ(keyOf(failure("{}", noEngine)), "morvexbridgecore.runplan.is_a_toolset_run_one.b1b678");
}

TEST(RunPlanTest, ValidationErrorsFailWithTheirTextsLineByLine) {
  // Three separate faults in one run: no data layer, alpha above its maximum and no covariates.
  // All are reported together, joined by line breaks, in both languages.
  const LocalizedText m = failure(R"({"response": "elev", "alpha": 2})");
  EXPECT_EQ(m.en(),
            "“Sample points” is required.\nSignificance level: 2 is above the maximum 1.\n"
            "Choose at least one of: Original covariates, Generated variables.");
  EXPECT_EQ(m.zh(), "“样点”为必填项。\n显著性水平：2 大于最大值 1。\n请至少选择以下一项：原始协变量、生成变量。");
}

TEST(RunPlanTest, WarningsAreKept) {
  // The field "ph" raises an issue that does not stop the run: make returns a plan and hands the
  // issue on in `warnings`.
  const RunPlan p = plan(R"({"data": "wells", "response": "ph", "covariates": ["landuse"]})");
  ASSERT_EQ(p.warnings.size(), 1u);
  EXPECT_EQ(p.warnings[0].code, "missing");
  EXPECT_EQ(p.warnings[0].path, "response");
}

TEST(RunPlanTest, NumberListsTextAndArray) {
  // Method "manual" makes "breaks" visible and hides "classes", the reverse of the quantile run in
  // the first test. The text is parsed into a number array.
  RunPlan p = plan(R"({"data": "wells", "response": "elev", "covariates": ["landuse"], "method": "manual", "breaks": "0.1, 0.2, 0.5"})");
  EXPECT_EQ(p.params.at("breaks"), JSONValue::parse("[0.1, 0.2, 0.5]"));
  EXPECT_EQ(p.params.at("classes"), JSONValue(5));  // hidden: the given value goes, the default comes back
  // A value that is already an array passes through as it is, even with a single number.
  p = plan(R"({"data": "wells", "response": "elev", "covariates": ["landuse"], "method": "manual", "breaks": [0.5]})");
  EXPECT_EQ(p.params.at("breaks"), JSONValue::parse("[0.5]"));
}

TEST(RunPlanTest, NullValuesAndUnknownKeys) {
  const RunPlan p = plan(R"({"data": "wells", "response": "elev", "covariates": ["landuse"], "alpha": null,
                             "zones": null, "unknown": 1})");
  EXPECT_EQ(p.params.at("alpha"), JSONValue(0.05));  // null with a default: the default is sent
  EXPECT_FALSE(p.params.contains("zones"));           // null without a default: not sent
  EXPECT_FALSE(p.params.contains("unknown"));
  // A null layer parameter plans no input, so the data table stands alone.
  EXPECT_EQ(p.inputs.size(), 1u);
}

TEST(RunPlanTest, CategoricalOnlyWhenNoOtherParameterChoosesTheField) {
  // soil is an explanatory field and the x coordinate as well.
  const RunPlan p =
      plan(R"({"data": "wells", "response": "elev", "covariates": ["soil", "landuse"], "xcoord": "soil", "ycoord": ".y"})");
  // "soil" is chosen twice but listed once, and ".y" adds no field.
  EXPECT_EQ(p.inputs[0].fields, (std::vector<std::string>{"elev", "soil", "landuse"}));
  EXPECT_EQ(p.inputs[0].categorical, (std::set<std::string>{"landuse"}));
}

TEST(RunPlanTest, CoordinateFieldsAndForms) {
  ToolManifest tool = toolkit::testing::detectTool();
  // With the manifest's coords the data input gets projected coordinates; without them the form
  // follows from the pseudo-fields ".x" and ".y".
  tool.coords.reset();
  // A coordinate pseudo-field adds no field and asks for native coordinates.
  RunPlan p = plan(R"({"data": "wells", "response": "elev", "covariates": ["landuse"]})", tool);
  EXPECT_EQ(p.params.at("xcoord"), JSONValue(".x"));
  EXPECT_EQ(p.inputs[0].fields, (std::vector<std::string>{"elev", "landuse"}));
  EXPECT_EQ(p.inputs[0].coordinates, CoordinateForm::native);
  // A table has no pseudo-fields: without coords it gets no coordinates.
  p = plan(R"({"data": "survey", "response": "elev", "covariates": ["landuse"]})", tool);
  EXPECT_EQ(p.inputs[0].coordinates, std::nullopt);
  EXPECT_EQ(p.inputs[0].addingCoordinates(table("data", {}), TestProvider()), table("data", {}));
}

TEST(RunPlanTest, ATableTakesItsCoordinatesFromTwoFields) {
  // One of the two fields is not enough: "xcol" without "ycol" fails.
  const LocalizedText m = failure(R"({"data": "survey", "response": "elev", "covariates": ["landuse"], "xcol": "lon"})");
  EXPECT_EQ(keyOf(m), "morvexbridgecore.runplan.is_a_table_choose_the.c0a1b5");
  // The message carries the layer's display name, not its id "survey".
  EXPECT_EQ(argumentsOf(m), (std::map<std::string, std::string>{{"name", "Survey"}}));
  EXPECT_EQ(m.en(), "“Survey” is a table: choose the fields that hold its x and y coordinates.");

  const RunPlan p = plan(R"({"data": "survey", "response": "elev", "covariates": ["landuse"], "xcol": "lon", "ycol": "lat"})");
  EXPECT_EQ(p.inputs[0].coordinateFields, (RunPlan::CoordinateFields{"lon", "lat"}));
  // The coordinate fields are kept in `coordinateFields` and do not join the fields of the table.
  EXPECT_EQ(p.inputs[0].fields, (std::vector<std::string>{"elev", "landuse"}));
  EXPECT_TRUE(p.params.contains("xcol"));
  EXPECT_EQ(p.paramsJSON.find("xcol"), std::string::npos);  // stays with the bridge
  TestProvider provider;
  // The caller uses the same addingCoordinates as for a spatial layer; because `coordinateFields`
  // is set, it reads values() instead of coordinates().
  const BridgeTable t = p.inputs[0].addingCoordinates(table("data", {}), provider);
  EXPECT_EQ(provider.calls, std::vector<std::string>{"values survey lon lat"});
  EXPECT_EQ(t.columns.at(0), BridgeColumn::numeric(".x", {116.1, 116.2, 116.3}));

  try {
    p.inputs[0].addingCoordinates(table("data", {}), PlainProvider());
    ADD_FAILURE() << "a provider without table coordinates must refuse";
  } catch (const BridgeError& e) {
    // This key comes from the default values(). Had the empty result of coordinates() been used,
    // the row count error would have appeared instead.
    EXPECT_EQ(keyOf(e.message()), "datakit.layerinputs.unknown_layer.0f6526");
  }
}

TEST(RunPlanTest, GeographicLayersKeepTheComputationSystemWithTheBridge) {
  // For a geographic layer compute_crs is visible and so survives in `params`, unlike in the first
  // test, where the projected layer hides it. It is still withheld from the worker.
  const RunPlan p = plan(R"({"data": "wellsLL", "response": "elev", "covariates": ["landuse"], "compute_crs": "EPSG:32650"})");
  EXPECT_EQ(p.params.at("compute_crs"), JSONValue("EPSG:32650"));
  EXPECT_EQ(p.paramsJSON.find("compute_crs"), std::string::npos);
  const LocalizedText m = failure(R"({"data": "wellsLL", "response": "elev", "covariates": ["landuse"]})");
  EXPECT_EQ(keyOf(m), "");  // the joined validation texts
  // rfind with position 0 can match at the start alone, so this is a prefix test; other validation
  // texts may follow.
  EXPECT_EQ(m.en().rfind("“Wells (lon/lat)” is in longitude/latitude", 0), 0u);
}

TEST(RunPlanTest, LastOutputReachesTheDefaultFunctions) {
  ToolManifest tool = toolkit::testing::detectTool();
  for (auto& prm : *tool.params) {
    if (prm.id == "catalogFile") {
      prm.default_ = toolkit::DefaultValue::function(
          "run.lastOutput", {{"tool", JSONValue("hetero.prepare")}, {"output", JSONValue("catalog")}});
    }
  }
  // Captured by reference in the lookup, so it is read after the plan is made.
  std::vector<std::string> asked;
  auto lookup = [&](const std::string& t, const std::string& o) -> std::optional<JSONValue> {
    asked.push_back(t + "/" + o);
    return JSONValue("/runs/7/catalog.csv");
  };
  const RunPlan p = plan(R"({"data": "wells", "response": "elev", "covariates": ["landuse"]})", tool, lookup);
  EXPECT_EQ(p.params.at("catalogFile"), JSONValue("/runs/7/catalog.csv"));
  EXPECT_EQ(asked, (std::vector<std::string>{"hetero.prepare/catalog", "hetero.prepare/catalog"}));  // both resolutions
}

TEST(RunPlanTest, ProvidersMustMatchTheRows) {
  // Built by hand instead of through plan(), so that layer and form can be changed freely between
  // the steps.
  RunPlan::Input input;
  input.table = "data";
  input.layerID = "short";
  input.coordinates = CoordinateForm::lonlat;
  input.geometry = true;
  const BridgeTable t = table("data", {BridgeColumn::numeric("elev", {1.0, 2.0, 3.0})});
  TestProvider provider;
  try {
    input.addingCoordinates(t, provider);
    ADD_FAILURE();
  } catch (const BridgeError& e) {
    EXPECT_EQ(keyOf(e.message()), "morvexbridgecore.runplan.the_layer_has_coordinates_for.ec0558");
    // "short" has two coordinates for the three rows of the table; the mismatch is refused, not
    // padded.
    EXPECT_EQ(argumentsOf(e.message()), (std::map<std::string, std::string>{{"count", "2"}, {"rowCount", "3"}}));
    EXPECT_EQ(e.message().en(), "The layer has coordinates for 2 features, but the table has 3 rows.");
  }
  try {
    input.addingGeometry(t, provider);
    ADD_FAILURE();
  } catch (const BridgeError& e) {
    EXPECT_EQ(keyOf(e.message()), "morvexbridgecore.runplan.the_layer_has_geometries_for.16c607");
    // The given table `t` was left unchanged by the failed call above, so it still has three rows
    // and the count here is that of the geometries.
    EXPECT_EQ(argumentsOf(e.message()), (std::map<std::string, std::string>{{"count", "1"}, {"rowCount", "3"}}));
  }
  // A lon/lat input asks for its geometry in its own coordinates and form.
  EXPECT_EQ(provider.calls.back(), "geometry short like short lonlat");

  // Native coordinates read the plain geometry; a layer without any leaves the table as it is.
  input.coordinates = CoordinateForm::native;
  input.layerID = "bare";
  EXPECT_EQ(input.addingGeometry(t, provider), t);
  EXPECT_EQ(provider.calls.back(), "geometry bare");
  input.layerID = "wells";
  // Unlike ".x" and ".y", which replace an earlier pair, ".geom" is simply appended, so the table
  // ends up with two columns of that name.
  BridgeTable withGeom = input.addingGeometry(table("data", {BridgeColumn::strings(".geom", {"a", "b", "c"})}), provider);
  ASSERT_EQ(withGeom.columns.size(), 2u);  // an existing ".geom" column stays
  EXPECT_EQ(withGeom.columns[1].name, ".geom");
}

TEST(RunPlanTest, EngineOnlyDropsWhatStaysWithTheBridge) {
  ToolManifest tool = toolkit::testing::detectTool();
  Param tableOnly("tableOnly", ParamType::int_, LocalizedText("t", "t"));
  // A value of false does not hold a parameter back; the rule drops those whose `whenTable` is
  // true.
  tableOnly.whenTable = false;
  Param both("both", ParamType::int_, LocalizedText("b", "b"));
  // Either condition is enough to drop a parameter: "both" goes because of `whenGeographic`,
  // although its `whenTable` is false.
  both.whenGeographic = true;
  both.whenTable = false;
  tool.params->push_back(tableOnly);
  tool.params->push_back(both);
  const ParamValues sent = RunPlan::engineOnly(
      values(R"({"tableOnly": 1, "both": 2, "xcol": "lon", "compute_crs": "EPSG:1", "alpha": 0.1, "free": 3})"), tool);
  // "free" has no parameter in the manifest and is kept. engineOnly removes known bridge
  // parameters and does not filter unknown keys; in make they are already gone from the plan's
  // values.
  EXPECT_EQ(sent, values(R"({"tableOnly": 1, "alpha": 0.1, "free": 3})"));
}

TEST(RunPlanTest, CoordinateFormTexts) {
  // The forms are listed by hand, so a new one has to be added here to have its round trip
  // checked.
  for (auto f : {CoordinateForm::native, CoordinateForm::lonlat, CoordinateForm::projected, CoordinateForm::projectedKm}) {
    EXPECT_EQ(CoordinateForms::fromRawValue(CoordinateForms::rawValue(f)), f);
  }
  EXPECT_EQ(CoordinateForms::rawValue(CoordinateForm::projectedKm), "projected-km");
  // The text must match exactly: an underscore for the hyphen or a capital letter gives nothing.
  EXPECT_EQ(CoordinateForms::fromRawValue("projected_km"), std::nullopt);
  EXPECT_EQ(CoordinateForms::fromRawValue("Native"), std::nullopt);
}

TEST(RunPlanTest, PlansCompareAndHashByMembers) {
  const char* json = R"({"data": "wells", "response": "elev", "covariates": ["landuse"]})";
  const RunPlan a = plan(json);
  // Made separately from the same text, so equality rests on the contents and not on a shared
  // object.
  RunPlan b = plan(json);
  EXPECT_EQ(a, b);
  // Equal plans must have equal hashes, or lookups in unordered containers would miss them.
  EXPECT_EQ(a.hashValue(), b.hashValue());
  b.inputs[0].fields.push_back("ph");
  EXPECT_FALSE(a == b);
  // Shows that the fields enter the hash. Unequal objects may in general share a hash, so this
  // expectation holds for this pair and is no rule for callers.
  EXPECT_NE(a.inputs[0].hashValue(), b.inputs[0].hashValue());
}

}  // namespace
}  // namespace kestrow::workerclient
