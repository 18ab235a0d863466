/*
 * Checks how tool manifests are decoded from JSON, written back and queried, and how the field
 * list, layer and style types behave beside them. Many tests read one JSON fixture that is decoded
 * once and shared as a constant; the rest build small manifests from inline JSON or in code, so
 * the rule under test is visible next to its expected value. Data goes from text to a manifest,
 * from a toolset to its runnable tools, and from there with parameter values and layers into
 * visibility, labels and defaults. No test changes the shared fixture, so they can run in any
 * order. Expectations about the fixture are tied to the contents of its JSON file and have to
 * change with it.
 */
#include "toolkit/manifest.h"

#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "toolkit/field_list_model.h"

namespace kestrow::toolkit {
namespace {

// The path starts from a macro set by the build, so the tests find the file whatever directory
// they are started from.
const std::filesystem::path kFixture = std::filesystem::path(KESTROW_SOURCE_DIR) / "bridge/toolkit/testdata/toolset.json";

// The function-local static decodes the file on the first call and returns the same object
// afterwards, so references and pointers into it stay valid across a test. If loading throws, the
// static remains uninitialized and the next caller tries again, so each test that uses the fixture
// reports the failure itself.
const ToolManifest& fixture() {
  static const ToolManifest m = ToolManifest::load(kFixture);
  return m;
}

TEST(ManifestTest, ToolsetFixtureDecodes) {
  const ToolManifest& m = fixture();
  EXPECT_EQ(m.schema, "kestrow.tool/1");
  EXPECT_EQ(m.id, "gcfset");
  EXPECT_EQ(m.title.zh(), "变量选择");
  EXPECT_EQ(m.summary->en(), "Spatial prediction");
  EXPECT_EQ(m.category, ToolCategory::prediction);
  EXPECT_EQ(m.coords, CoordsRequirement::projectedKm);
  // ASSERT stops the test here when the size is wrong, because the lines below index into the
  // vector and would read past its end.
  ASSERT_EQ(m.citation->size(), 2u);
  EXPECT_EQ((*m.citation)[0].doi, "10.1000/x1");
  EXPECT_EQ((*m.citation)[1].url, "https://example.org/p");
  EXPECT_TRUE(m.isToolset());
  ASSERT_EQ(m.tools->size(), 2u);
  ASSERT_EQ(m.flow->size(), 3u);

  const ToolManifest& fields = (*m.tools)[0];
  // The types of both member tools together must equal the full list of cases. A new ParamType
  // therefore needs a parameter of that type in the fixture, or this comparison fails.
  std::set<ParamType> types;
  for (const auto& p : *fields.params) types.insert(p.type);
  for (const auto& p : *(*m.tools)[1].params) types.insert(p.type);
  EXPECT_EQ(types, std::set<ParamType>(ParamTypes::allCases().begin(), ParamTypes::allCases().end()));

  const Param* points = fields.param("points");
  ASSERT_NE(points, nullptr);
  EXPECT_EQ(points->accepts, (std::vector<GeometryKind>{GeometryKind::point, GeometryKind::rasterGrid}));
  // geometryIn holds the id of another parameter of the same tool, here the layer parameter looked
  // up above, not the id of a layer.
  EXPECT_EQ(fields.param("grid")->geometryIn, "points");
  EXPECT_TRUE(fields.param("grid")->isOptional());
  EXPECT_EQ(fields.param("compute_crs")->optional, std::nullopt);  // null counts as missing
  EXPECT_EQ(fields.param("xcol")->coordinate, CoordinateAxis::x);
  EXPECT_EQ(fields.param("covariates")->kind, FieldKind::any);
  EXPECT_EQ(fields.param("covariates")->maxCount, 20);
  EXPECT_EQ(fields.param("response")->style->classes, 5);
  EXPECT_TRUE(fields.param("dnorm")->isAdvanced());
  EXPECT_EQ(fields.param("dnorm")->step, 0.5);
  EXPECT_EQ(fields.param("buffers")->unit->zh(), "米");
  // Extensions keep the letter case of the manifest: "TXT" is not folded to lower case, so code
  // comparing them has to deal with case itself.
  EXPECT_EQ(fields.param("catalogue")->extensions, (std::vector<std::string>{"csv", "TXT"}));
  EXPECT_EQ(fields.param("seed")->randomizable, true);
  // An unknown id gives a null pointer, not an exception, so a caller must test the result before
  // using it.
  EXPECT_EQ(fields.param("nothing"), nullptr);

  const auto& outputs = *fields.outputs;
  ASSERT_EQ(outputs.size(), 4u);
  EXPECT_EQ(outputs[0].type, OutputType::field);
  ASSERT_EQ(outputs[0].styles->size(), 2u);
  EXPECT_EQ((*outputs[0].styles)[0].quantiles, (std::vector<double>{0.02, 0.98}));
  EXPECT_EQ((*outputs[0].styles)[1].categorical, true);
  EXPECT_EQ(outputs[1].optional, false);
  EXPECT_TRUE(outputs[2].isRepeated());
  EXPECT_EQ(outputs[2].repeatOver, "buffers");
  EXPECT_EQ(outputs[3].type, OutputType::raster);
  // Each inner list is one group of parameter ids; the fixture has a single group of two.
  EXPECT_EQ(fields.atLeastOne, (std::vector<std::vector<std::string>>{{"covariates", "catalogue"}}));

  const FlowStep& select = (*m.flow)[2];
  EXPECT_EQ(select.fill->carry, std::vector<std::string>{"seed"});
  EXPECT_EQ(select.fill->catalog, "catalog");
  EXPECT_EQ(select.fieldList->response, "response");
}

TEST(ManifestTest, ChoicesDefaultsAndLabels) {
  const ToolManifest& fields = (*fixture().tools)[0];
  const auto& choices = *fields.param("method")->choices;
  ASSERT_EQ(choices.size(), 6u);
  std::vector<std::string> texts;
  // Walks the choices in manifest order, including the hidden one at the end, since the size
  // checked above counts it as well.
  for (const auto& c : choices) texts.push_back(c.text(Language::en()));
  EXPECT_EQ(texts, (std::vector<std::string>{"lasso", "2", "TRUE", "null", "Object", "old"}));
  EXPECT_EQ(choices[4].value, JSONValue::object({{"k", 1}}));
  // The value of this choice is an object, yet its text is "Object" or "对象" depending on the
  // language: a label takes precedence over text made from the value.
  EXPECT_EQ(choices[4].text(Language::zhHans()), "对象");
  EXPECT_EQ(choices[5].hidden, true);
  // Without a label the text is derived from the value. A small number uses exponent form,
  // negative zero loses its sign, and an array becomes compact JSON with whole numbers free of
  // decimals. This differs from toJSON, which writes the number 2 as "2.0".
  EXPECT_EQ(Choice(JSONValue(0.00001), std::nullopt, std::nullopt).text(Language::en()), "1e-05");
  EXPECT_EQ(Choice(JSONValue(-0.0), std::nullopt, std::nullopt).text(Language::en()), "0");
  EXPECT_EQ(Choice(JSONValue::array({1, 2}), std::nullopt, std::nullopt).text(Language::en()), "[1,2]");

  const DefaultValue& buffers = *fields.param("buffers")->default_;
  ASSERT_TRUE(buffers.isFunction());
  EXPECT_EQ(buffers.functionCall()->name, "gcf.defaultBuffers");
  EXPECT_EQ(*buffers.functionCall()->args.at("layer").string(), "points");
  EXPECT_EQ(*fields.param("span")->default_->literal(), JSONValue::array({1, 5}));

  auto decodeDefault = [](const char* text) { return DefaultValue::fromJSON(Json::parse(text)); };
  // An object counts as a function call only when its "fn" is a string. Arguments that are not an
  // object, such as 3, and extra keys are dropped without an error, while {"fn":7} and {} stay
  // literal defaults.
  EXPECT_EQ(decodeDefault(R"({"fn":"gcf.defaultBuffers"})"), DefaultValue::function("gcf.defaultBuffers"));
  EXPECT_EQ(decodeDefault(R"({"fn":"f","args":3,"other":1})"), DefaultValue::function("f"));
  EXPECT_FALSE(decodeDefault(R"({"fn":7})").isFunction());
  EXPECT_FALSE(decodeDefault("{}").isFunction());
  // The "args" key is left out when the call has no arguments, so writing and reading back gives
  // an equal value.
  EXPECT_EQ(DefaultValue::function("f").toJSON().dump(), R"({"fn":"f"})");
  EXPECT_EQ(DefaultValue::fromJSON(DefaultValue::function("f").toJSON()), DefaultValue::function("f"));
  EXPECT_EQ(DefaultValue::function("f", {{"a", 1}}).toJSON().dump(), R"({"fn":"f","args":{"a":1.0}})");

  // A choice with only `hidden` is written with a null label and reads back equal.
  Choice hidden(JSONValue("old"), std::nullopt, true);
  EXPECT_EQ(hidden.toJSON().dump(), R"({"value":"old","label":null,"hidden":true})");
  EXPECT_EQ(Choice::fromJSON(hidden.toJSON()), hidden);
  // A choice with nothing but a value is written as the bare value, not as an object with a
  // "value" key.
  EXPECT_EQ(Choice(JSONValue(2), std::nullopt, std::nullopt).toJSON().dump(), "2.0");
  // The reverse does not hold for objects: one without "value" is an error and is not taken as a
  // literal choice.
  EXPECT_THROW(Choice::fromJSON(Json::parse(R"({"label":{"en":"x"}})")), DecodingError);
}

TEST(ManifestTest, EncodingRoundTripsAndWritesOnlyPresentMembersInOrder) {
  const ToolManifest& m = fixture();
  std::string text = m.encode();
  // Equality shows that no member is lost on the way. Comparing the second encoding with the first
  // also pins key order and number format, which equality of the objects would not notice.
  ToolManifest again = ToolManifest::decode(text);
  EXPECT_EQ(again, m);
  EXPECT_EQ(again.encode(), text);
  // A title given by key comes back as its two renderings.
  EXPECT_EQ(again.summary->textCase(), LocalizedText::Case::pair);
  EXPECT_EQ(text.find("unknownTopLevelKey"), std::string::npos);
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test. It fixes the order of the first four keys.
  EXPECT_EQ(text.rfind(R"({"schema":"kestrow.tool/1","id":"gcfset","name":"gcf","title":)", 0), 0u);

  Param p("n", ParamType::int_, LocalizedText("N", "数"));
  // max is set before min on purpose of the check: the output still has "min" first, so key order
  // comes from the encoder and not from the order of assignment. Numbers are held as floating
  // point, hence 1.0 and 3.0.
  p.max = 3;
  p.min = 1;
  EXPECT_EQ(p.toJSON().dump(), R"({"id":"n","type":"int","label":{"en":"N","zh":"数"},"min":1.0,"max":3.0})");
  // A manifest built in code gets the current schema without being given one, whereas a decoded
  // manifest that lacks the key keeps it absent, as the runnable tools test shows. Members that
  // are not set leave no key behind.
  ToolManifest built("t", "t1", LocalizedText("T", "T"), ToolCategory::data, std::nullopt, std::nullopt,
                     std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(built.encode(), R"({"schema":"kestrow.tool/1","id":"t","name":"t1","title":{"en":"T","zh":"T"},"category":"data"})");
}

TEST(ManifestTest, RunnableToolsInheritFromTheToolset) {
  // The result is kept in a local because the references a and b point into it.
  auto runnable = fixture().runnableTools();
  ASSERT_EQ(runnable.size(), 2u);
  const ToolManifest& a = runnable[0];
  EXPECT_EQ(a.schema, "kestrow.tool/1");
  EXPECT_EQ(a.category, ToolCategory::prediction);
  EXPECT_EQ(a.version, "1.2.0");
  EXPECT_EQ(a.citation, fixture().citation);
  EXPECT_EQ(a.coords, CoordsRequirement::projectedKm);
  EXPECT_EQ(a.geometry, true);
  EXPECT_EQ(a.engine->entry, "gcf");
  EXPECT_EQ(a.keywords, std::nullopt);
  const ToolManifest& b = runnable[1];
  // The toolset's category is prediction, so this value comes from the member itself: a member's
  // own setting wins over the inherited one.
  EXPECT_EQ(b.category, ToolCategory::evaluation);
  EXPECT_EQ(b.geometry, false);
  EXPECT_EQ(b.engine->kind, Engine::Kind::builtin);

  ToolManifest single = ToolManifest::decode(R"({"id":"one","name":"o","title":{"en":"One"}})");
  EXPECT_FALSE(single.isToolset());
  // A manifest without "tools" is its own single runnable tool.
  EXPECT_EQ(single.runnableTools(), std::vector<ToolManifest>{single});
  EXPECT_EQ(single.params, std::nullopt);
  ToolManifest empty = ToolManifest::decode(R"({"id":"e","name":"e","title":{"en":"E"},"tools":[]})");
  // The presence of the key makes a toolset, not the number of members, so an empty list is a
  // toolset with nothing to run.
  EXPECT_TRUE(empty.isToolset());
  EXPECT_TRUE(empty.runnableTools().empty());
  // The member's own schema is replaced by the toolset's, even an absent one.
  ToolManifest noSchema = ToolManifest::decode(
      R"({"id":"s","name":"s","title":{"en":"S"},"tools":[{"schema":"x","id":"m","name":"m","title":{"en":"M"},"tools":[]}]})");
  EXPECT_EQ(noSchema.runnableTools()[0].schema, std::nullopt);
  // Only one level is unfolded. The member is itself an empty toolset and is returned as it is;
  // unfolding it too would leave no element here.
  EXPECT_TRUE(noSchema.runnableTools()[0].isToolset());
}

TEST(ManifestTest, DisplayTitleAndOutputsByResultId) {
  ToolManifest alpha = ToolManifest::decode(R"({"id":"a1","name":"a1","title":{"en":"Alpha","zh":"甲"}})");
  // The short name follows the title in brackets: a space and plain brackets in English,
  // full-width brackets without a space in Chinese.
  EXPECT_EQ(alpha.displayTitle(Language::en()), "Alpha (a1)");
  EXPECT_EQ(alpha.displayTitle(Language::zhHans()), "甲（a1）");
  // Even an empty list removes the suffix, because what counts is whether the member is present,
  // not whether it has entries.
  alpha.requires_ = std::vector<std::string>{};
  EXPECT_EQ(alpha.displayTitle(Language::en()), "Alpha");
  EXPECT_EQ(fixture().runnableTools()[0].displayTitle(Language::en()), "Generate fields");

  // The ids are chosen to collide. "map" repeats, so its second instance has the same id as the
  // declared output "map_2", and "q_map" contains an underscore of its own.
  ToolManifest m = ToolManifest::decode(R"({"id":"t","name":"t","title":{"en":"T"},"outputs":[
      {"id":"map","type":"chart","title":{"en":"Map"},"repeat":true},
      {"id":"map_2","type":"table","title":{"en":"Other"}},
      {"id":"q_map","type":"chart","title":{"en":"Q"},"repeat":true},
      {"id":"tab","type":"table","title":{"en":"Tab"}}]})");
  // Reduces a lookup to text such as "map#2", the id of the declared output and the instance
  // number, so that a failed comparison shows both at once.
  auto instance = [&](const char* id) -> std::string {
    auto r = m.output(id);
    return r ? r->first.id + "#" + std::to_string(r->second) : "none";
  };
  // Number 0 stands for the bare id without a suffix. That is why "map_0" is refused below.
  EXPECT_EQ(instance("map"), "map#0");
  // The repeated output "map" is declared first and claims this id, so the later output with
  // exactly that id is not the one returned.
  EXPECT_EQ(instance("map_2"), "map#2");
  EXPECT_EQ(instance("map_12"), "map#12");
  EXPECT_EQ(instance("q_map_2"), "q_map#2");
  // A suffix must be plain digits without a leading zero, sign, gap or trailing letter. "q_2"
  // fails because the whole id "q_map" has to come before the number, and "tab_1" because that
  // output does not repeat.
  for (const char* none : {"map_0", "map_02", "map_+3", "map_", "map_3a", "q_2", "tab_1", "x"}) {
    EXPECT_EQ(instance(none), "none") << none;
  }
  Output plain("map", OutputType::chart, LocalizedText::same("M"));
  EXPECT_EQ(plain.instance("map"), 0);
  EXPECT_EQ(plain.instance("map_3"), std::nullopt);
  // Every suffix that fits in 64 bits is a number, 19 digits included.
  const Output& repeated = m.outputs->at(0);
  EXPECT_EQ(repeated.instance("map_1234567890123456789"), 1234567890123456789);
  // The largest signed 64-bit value is still accepted. One more, or a longer row of digits, gives
  // no instance at all instead of a wrapped or clipped number.
  EXPECT_EQ(repeated.instance("map_9223372036854775807"), INT64_MAX);
  EXPECT_EQ(repeated.instance("map_9223372036854775808"), std::nullopt);
  EXPECT_EQ(repeated.instance("map_99999999999999999999"), std::nullopt);
}

TEST(ManifestTest, FlowLookupsAndPrerequisites) {
  const ToolManifest& m = fixture();
  // Steps are returned as zero-based indexes inside an optional, so index 0 is a valid answer and
  // must not be confused with no step.
  EXPECT_EQ(m.flowStepRunning("gcf.select"), 2u);
  EXPECT_EQ(m.flowStepRunning("nope"), std::nullopt);
  // The lookup needs both the parameter and the tool: "seed" is found for gcf.select but not for
  // gcf.fields, although the flow contains it.
  EXPECT_EQ(m.flowStep("seed", "gcf.select"), 2u);
  EXPECT_EQ(m.flowStep("seed", "gcf.fields"), std::nullopt);
  EXPECT_EQ(m.flowStep("buffers", "gcf.fields"), 1u);
  EXPECT_EQ(m.stepTitle("gcf.fields")->en(), "Fields");
  EXPECT_EQ(m.stepTitle("nope"), std::nullopt);
  EXPECT_EQ(m.prerequisites("gcf.select"), std::vector<std::string>{"gcf.fields"});
  EXPECT_TRUE(m.prerequisites("gcf.fields").empty());

  // t1 needs t3 both directly and through t2, and c1 and c2 require each other. Parameter "p"
  // appears in all three steps, so only the tools of a step can tell them apart.
  ToolManifest set = ToolManifest::decode(R"({"id":"s","name":"s","title":{"en":"S"},"tools":[
      {"id":"t1","name":"a","title":{"en":"One"},"requires":["t2","t3"]},
      {"id":"t2","name":"b","title":{"en":"Two"},"requires":["t3"]},
      {"id":"t3","name":"c","title":{"en":"Three"}},
      {"id":"c1","name":"d","title":{"en":"C1"},"requires":["c2"]},
      {"id":"c2","name":"e","title":{"en":"C2"},"requires":["c1","t3"]}],
    "flow":[
      {"id":"a","title":{"en":"A"},"tools":["t2"],"params":["p"]},
      {"id":"b","title":{"en":"B"},"params":["p"]},
      {"id":"c","title":{"en":"C"},"tools":["t1"],"params":["p"],"run":"t1"}]})");
  // Prerequisites come in running order, each one once. For t1, t2 is followed first and brings in
  // t3 ahead of itself; the direct mention of t3 then adds nothing, which gives t3, t2.
  EXPECT_EQ(set.prerequisites("t1"), (std::vector<std::string>{"t3", "t2"}));
  // The cycle has to end without listing the starting tool: c1 leads to c2, whose way back to c1
  // is dropped, leaving t3 and then c2.
  EXPECT_EQ(set.prerequisites("c1"), (std::vector<std::string>{"t3", "c2"}));
  EXPECT_EQ(set.flowStep("p", "t1"), 2u);
  // A step that names no tools belongs to the manifest itself, so its tool list is the manifest id
  // "s". The next line finds step 1 for that reason, while t1 above skips it and gets step 2.
  EXPECT_EQ(set.toolsOf((*set.flow)[1]), std::vector<std::string>{"s"});
  EXPECT_EQ(set.flowStep("p", "s"), 1u);
  // Without a step that runs it, the title of the runnable tool.
  EXPECT_EQ(set.stepTitle("t2")->en(), "Two");
  EXPECT_EQ(set.stepTitle("t1")->en(), "C");
}

// One malformed manifest with the error expected for it. The first member only labels failure
// messages; an empty path means the error is reported at the root.
struct BadManifest {
  const char* what;
  std::string json;
  DecodingError::Kind kind;
  const char* path;
};

// The tested parameter is placed after a valid one, so expected paths start with params[1]. This
// shows that the reported index is the real position and not a constant 0. The argument is pasted
// in unchanged and must be a complete JSON object.
std::string withParam(const std::string& param) {
  return R"({"id":"t","name":"t","title":{"en":"T"},"params":[{"id":"ok","type":"bool","label":{"en":"L"}},)" + param +
         "]}";
}

std::string withOutput(const std::string& output) {
  return R"({"id":"t","name":"t","title":{"en":"T"},"outputs":[)" + output + "]}";
}

std::string withStep(const std::string& step) { return R"({"id":"t","name":"t","title":{"en":"T"},"flow":[)" + step + "]}"; }

// The table pins where each kind of error is reported. A missing key is reported at the object
// that lacks it, a null or a wrong JSON type at the key itself. A value of the right type that is
// not acceptable is dataCorrupted: "min":"3" is a type mismatch, but "minCount":1.5 is a number
// and so corrupted data. Broken syntax is corrupted data at the root.
TEST(ManifestTest, MalformedManifestsFailWithTheKeyPath) {
  using K = DecodingError::Kind;
  // A valid label without surrounding braces, to be pasted into a parameter. It keeps a missing
  // label from being the error that is found in place of the intended one.
  const std::string label = R"("label":{"en":"L"})";
  const std::vector<BadManifest> cases = {
      {"no title", R"({"id":"t","name":"t"})", K::keyNotFound, ""},
      {"null title", R"({"id":"t","name":"t","title":null})", K::valueNotFound, "title"},
      {"not an object", R"(["t"])", K::typeMismatch, ""},
      {"id a number", R"({"id":1,"name":"t","title":{"en":"T"}})", K::typeMismatch, "id"},
      {"capital category", R"({"id":"t","name":"t","title":{"en":"T"},"category":"Pattern"})", K::dataCorrupted, "category"},
      {"coords underscore", R"({"id":"t","name":"t","title":{"en":"T"},"coords":"projected_km"})", K::dataCorrupted, "coords"},
      {"geometry text", R"({"id":"t","name":"t","title":{"en":"T"},"geometry":"yes"})", K::typeMismatch, "geometry"},
      {"engine no entry", R"({"id":"t","name":"t","title":{"en":"T"},"engine":{"kind":"builtin"}})", K::keyNotFound, "engine"},
      {"engine kind", R"({"id":"t","name":"t","title":{"en":"T"},"engine":{"kind":"R","entry":"x"}})", K::dataCorrupted, "engine.kind"},
      {"citation no text", R"({"id":"t","name":"t","title":{"en":"T"},"citation":[{"doi":"d"}]})", K::keyNotFound, "citation[0]"},
      {"title without en", R"({"id":"t","name":"t","title":{"zh":"T"}})", K::keyNotFound, "title"},
      {"type lower case", withParam(R"({"id":"p","type":"numberlist",)" + label + "}"), K::dataCorrupted, "params[1].type"},
      {"param no label", withParam(R"({"id":"p","type":"number"})"), K::keyNotFound, "params[1]"},
      {"min as text", withParam(R"({"id":"p","type":"number","min":"3",)" + label + "}"), K::typeMismatch, "params[1].min"},
      {"advanced as text", withParam(R"({"id":"p","type":"bool","advanced":"yes",)" + label + "}"), K::typeMismatch, "params[1].advanced"},
      {"fraction count", withParam(R"({"id":"p","type":"fields","minCount":1.5,)" + label + "}"), K::dataCorrupted, "params[1].minCount"},
      {"kind case", withParam(R"({"id":"p","type":"field","kind":"Numeric",)" + label + "}"), K::dataCorrupted, "params[1].kind"},
      {"accepts case", withParam(R"({"id":"p","type":"layer","accepts":["point","Raster"],)" + label + "}"), K::dataCorrupted, "params[1].accepts[1]"},
      {"regular-grid", withParam(R"({"id":"p","type":"layer","accepts":["regular-grid"],)" + label + "}"), K::dataCorrupted, "params[1].accepts[0]"},
      {"coordinate z", withParam(R"({"id":"p","type":"field","coordinate":"z",)" + label + "}"), K::dataCorrupted, "params[1].coordinate"},
      {"choice without value", withParam(R"({"id":"p","type":"choice","choices":[1,{"label":{"en":"x"}}],)" + label + "}"), K::keyNotFound, "params[1].choices[1]"},
      {"labelIf without when", withParam(R"({"id":"p","type":"bool","labelIf":[{"label":{"en":"x"}}],)" + label + "}"), K::keyNotFound, "params[1].labelIf[0]"},
      {"style without palette", withParam(R"({"id":"p","type":"field","style":{"classes":3},)" + label + "}"), K::keyNotFound, "params[1].style"},
      {"visibleIf array", withParam(R"({"id":"p","type":"bool","visibleIf":[1],)" + label + "}"), K::typeMismatch, "params[1].visibleIf"},
      {"output type case", withOutput(R"({"id":"o","type":"Chart","title":{"en":"O"}})"), K::dataCorrupted, "outputs[0].type"},
      {"output no title", withOutput(R"({"id":"o","type":"chart"})"), K::keyNotFound, "outputs[0]"},
      {"classes as text", withOutput(R"({"id":"o","type":"field","title":{"en":"O"},"styles":[{"palette":"Set1","classes":"5"}]})"), K::typeMismatch, "outputs[0].styles[0].classes"},
      {"quantiles a number", withOutput(R"({"id":"o","type":"field","title":{"en":"O"},"styles":[{"palette":"Set1","quantiles":0.5}]})"), K::typeMismatch, "outputs[0].styles[0].quantiles"},
      {"step without params", withStep(R"({"id":"s","title":{"en":"S"}})"), K::keyNotFound, "flow[0]"},
      {"fill without layer", withStep(R"({"id":"s","title":{"en":"S"},"params":[],"fill":{"run":"a","output":"b"}})"), K::keyNotFound, "flow[0].fill"},
      {"field list without generated", withStep(R"({"id":"s","title":{"en":"S"},"params":[],"fieldList":{"original":"a"}})"), K::keyNotFound, "flow[0].fieldList"},
      {"member without name", R"({"id":"t","name":"t","title":{"en":"T"},"tools":[{"id":"m","title":{"en":"M"}}]})", K::keyNotFound, "tools[0]"},
      {"syntax", R"({"id":"t",)", K::dataCorrupted, ""},
  };
  for (const auto& c : cases) {
    // EXPECT_THROW would check only the type, while kind and path must be read from the caught
    // error. ADD_FAILURE lets the loop go on, so one bad case does not hide the others.
    try {
      ToolManifest::decode(c.json);
      ADD_FAILURE() << c.what << ": decoded";
    } catch (const DecodingError& e) {
      EXPECT_EQ(e.kind(), c.kind) << c.what << ": " << e.what();
      EXPECT_EQ(codingPathText(e.codingPath()), c.path) << c.what << ": " << e.what();
    }
  }
  // File trouble is reported as a system error, not a decoding error. The directory is a separate
  // case because on Linux opening one for reading can succeed, with the failure showing only at
  // the read.
  EXPECT_THROW(ToolManifest::load("/nonexistent/tool.json"), std::system_error);
  EXPECT_THROW(ToolManifest::load(std::filesystem::path(KESTROW_SOURCE_DIR) / "bridge"), std::system_error);
}

TEST(ManifestTest, ConditionsVisibilityAndLabels) {
  const ToolManifest& fields = (*fixture().tools)[0];
  const Param& stats = *fields.param("stats");
  const Param& robust = *fields.param("robust");
  auto values = [](std::initializer_list<std::pair<const std::string, JSONValue>> v) { return ParamValues(v); };
  // stats depends on both parameters: method must be one of the accepted values and robust must be
  // true. Changing robust to false, or leaving method out, hides it in the checks below.
  EXPECT_TRUE(fields.isVisible(stats, values({{"method", "lasso"}, {"robust", true}})));
  EXPECT_TRUE(fields.isVisible(stats, values({{"method", 2}, {"robust", true}})));
  EXPECT_FALSE(fields.isVisible(stats, values({{"method", "lasso"}, {"robust", false}})));
  EXPECT_FALSE(fields.isVisible(stats, values({{"robust", true}})));
  // When the value is an array, one accepted element is enough: "x" does not match, but 2 does.
  EXPECT_TRUE(fields.isVisible(stats, values({{"method", JSONValue::array({"x", 2})}, {"robust", true}})));
  EXPECT_TRUE(fields.isVisible(robust, {}));
  // A conditional label replaces the plain one while its condition holds, so the label depends on
  // the current values and cannot be read once and kept.
  EXPECT_EQ(fields.label(robust, values({{"method", 2}})).en(), "Robust (2)");
  EXPECT_EQ(fields.label(robust, values({{"method", "lasso"}})).en(), "Robust");

  EXPECT_TRUE(fields.holds({}, {}));
  // A parameter without a value is treated as null, so a null condition holds whether the key is
  // absent or set to null. Zero is a real value and does not match.
  EXPECT_TRUE(fields.holds({{"x", JSONValue()}}, {}));
  EXPECT_TRUE(fields.holds({{"x", JSONValue()}}, values({{"x", nullptr}})));
  EXPECT_FALSE(fields.holds({{"x", JSONValue()}}, values({{"x", 0}})));
  // An accepted array never matches a value that is not an array.
  EXPECT_FALSE(fields.holds({{"x", JSONValue::array({JSONValue::array({1})})}}, values({{"x", 1}})));
  // The outer array lists alternatives, here the single alternative [1]. The value [[1]] has an
  // element equal to it and so matches, unlike the plain 1 above.
  EXPECT_TRUE(fields.holds({{"x", JSONValue::array({JSONValue::array({1})})}}, values({{"x", JSONValue::array({JSONValue::array({1})})}})));

  // A chain of visibility: p_k depends on p_{k+1}; the last is invisible.
  ToolManifest chain;
  // The parameter list is optional and absent in a new manifest, so it must be given a list before
  // anything is appended.
  chain.params = std::vector<Param>{};
  const int n = 20;
  for (int k = 0; k < n; ++k) {
    Param p("p" + std::to_string(k), ParamType::bool_, LocalizedText::same("p"));
    // Every value except the last is true, so p5 can be hidden only if the check also follows the
    // visibility of the parameters it depends on.
    p.visibleIf = Condition{{"p" + std::to_string(k + 1), JSONValue(true)}};
    chain.params->push_back(p);
  }
  ParamValues allTrue;
  for (int k = 0; k <= n; ++k) allTrue["p" + std::to_string(k)] = true;
  allTrue["p" + std::to_string(n)] = false;
  // p19 needs p20 (false): invisible; p3 reaches p20 only below the depth limit.
  EXPECT_FALSE(chain.isVisible((*chain.params)[19], allTrue));
  EXPECT_FALSE(chain.isVisible((*chain.params)[5], allTrue));
  // From p5 there are 15 links to p20 and the false value is reached; from p3 there are 17 and the
  // search gives up first. Beyond the limit a parameter counts as visible.
  EXPECT_TRUE(chain.isVisible((*chain.params)[3], allTrue));
}

TEST(ManifestTest, ResolveFillsDefaultsInManifestOrder) {
  // Taken as a copy, so it does not depend on the life of the list it came from.
  const ToolManifest fields = fixture().runnableTools()[0];
  LayerMap layers;
  layers["pts"] = LayerInfo{"pts", "Points", GeometryKind::point, false, 10, {}, 37.0, 5000.0, true, "EPSG:3857"};
  layers["tab"] = LayerInfo{"tab", "Table", GeometryKind::table, false, 10, {}, std::nullopt, std::nullopt, false, std::nullopt};
  // The null method is treated as not filled in and gets its default below, while "extra", which
  // the tool does not declare, passes through unchanged.
  ParamValues in{{"points", "pts"}, {"method", nullptr}, {"extra", 1}};
  ParamValues out = fields.resolve(in, layers);
  // The default runs from 100 to 500 in steps of 50. Its largest entry is also the value expected
  // for dnorm, so filling parameters in another order would break that default.
  EXPECT_EQ(out.at("buffers").numbers(), (std::vector<double>{100, 150, 200, 250, 300, 350, 400, 450, 500}));
  // dnorm's function reads the buffers filled just before it.
  EXPECT_EQ(out.at("dnorm").number(), 500.0);
  EXPECT_EQ(*out.at("method").string(), "lasso");
  EXPECT_EQ(out.at("folds").number(), 10.0);
  EXPECT_EQ(out.at("extra").number(), 1.0);
  EXPECT_FALSE(out.count("response"));
  EXPECT_FALSE(out.count("xcol"));  // whenTable: never a coordinate default
  EXPECT_TRUE(fields.needsComputeCRS(out, layers));
  // The same layer given only as the grid does not ask for a compute CRS; the answer depends on
  // which parameter holds the layer.
  EXPECT_FALSE(fields.needsComputeCRS(ParamValues{{"grid", "pts"}}, layers));

  // A field parameter with a coordinate axis, tied through "of" to the parameter that holds its
  // layer. With a point layer it defaults to ".y".
  Param x("x", ParamType::field, LocalizedText::same("x"));
  x.of = "layer";
  x.coordinate = CoordinateAxis::y;
  ToolManifest t;
  t.params = std::vector<Param>{x};
  EXPECT_EQ(*t.resolve({{"layer", "pts"}}, layers).at("x").string(), ".y");
  // A table has no coordinates and an unknown layer id cannot be looked up. Both leave the
  // parameter unset and raise no error.
  EXPECT_FALSE(t.resolve({{"layer", "tab"}}, layers).count("x"));
  EXPECT_FALSE(t.resolve({{"layer", "missing"}}, layers).count("x"));
  // A given value beats the coordinate default. It is also kept although the layer lists no
  // fields, so resolving does not check field names.
  EXPECT_EQ(*t.resolve({{"layer", "pts"}, {"x", "height"}}, layers).at("x").string(), "height");
}

TEST(FieldListModelTest, SectionsAndTicks) {
  // The catalogue names the generated fields and only decides the section in which an unticked
  // field appears; nothing starts ticked. A tick then goes to the list of the field's section.
  FieldListModel m({"a", "b", "c", "d"}, std::set<std::string>{"c", "d"}, {}, {});
  EXPECT_EQ(m.originalSection(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(m.generatedSection(), (std::vector<std::string>{"c", "d"}));
  EXPECT_EQ(m.originalTicked(), 0u);
  EXPECT_EQ(m.generatedTicked(), 0u);
  EXPECT_TRUE(m.catalogueApplies());
  m.tick("c", true);
  EXPECT_EQ(m.generated, std::vector<std::string>{"c"});
  m.tick("d", true);
  EXPECT_EQ(m.generated, (std::vector<std::string>{"c", "d"}));
  m.tick("c", false);
  EXPECT_EQ(m.generated, std::vector<std::string>{"d"});

  // "c" is in the catalogue but already ticked as original, and the tick wins. Ticking the whole
  // generated section therefore adds only "d" and does not move "c".
  FieldListModel ticked({"a", "b", "c", "d"}, std::set<std::string>{"c", "d"}, {"c"}, {});
  EXPECT_FALSE(ticked.isGenerated("c"));
  ticked.setSection(true, true);
  EXPECT_EQ(ticked.generated, std::vector<std::string>{"d"});
  EXPECT_EQ(ticked.original, std::vector<std::string>{"c"});

  FieldListModel order({"a", "b", "c", "d"}, std::nullopt, {}, {});
  EXPECT_FALSE(order.catalogueApplies());
  order.tick("d", true);
  // Ticks are stored in field order, not in the order they were made: "d" and then "b" gives b, d.
  // The unknown name "zz" is ignored below.
  order.tick("b", true);
  EXPECT_EQ(order.original, (std::vector<std::string>{"b", "d"}));
  order.tick("zz", true);
  EXPECT_EQ(order.original, (std::vector<std::string>{"b", "d"}));
  order.setSection(false, false);
  EXPECT_TRUE(order.original.empty());

  FieldListModel mark({"a", "b", "c"}, std::nullopt, {"b"}, {});
  // The argument names the fields to keep as original. "b" is already ticked and stays, "a" is
  // named and stays unticked in the original section, and the remaining "c" becomes a ticked
  // generated field.
  mark.markUnticked({"a"});
  EXPECT_EQ(mark.generated, std::vector<std::string>{"c"});
  EXPECT_EQ(mark.original, std::vector<std::string>{"b"});
  EXPECT_EQ(mark.originalSection(), (std::vector<std::string>{"a", "b"}));

  // The last argument takes one field out entirely: "y" disappears from the fields and from both
  // tick lists, even though the catalogue and the given ticks contain it.
  FieldListModel hidden({"a", "y", "b"}, std::set<std::string>{"y"}, {"y", "a"}, {"y"}, "y");
  EXPECT_EQ(hidden.fields, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(hidden.original, std::vector<std::string>{"a"});
  EXPECT_TRUE(hidden.generated.empty());

  FlowFieldList list("orig", "gen", std::nullopt, std::nullopt);
  // The message carries the title of the section whose parameter is missing, so the two ids must
  // lead to different titles. Other ids have no message.
  EXPECT_EQ(list.requiredMessage("orig")->arguments()->at("section"), FlowFieldList::originalTitle());
  EXPECT_EQ(list.requiredMessage("gen")->arguments()->at("section"), FlowFieldList::generatedTitle());
  EXPECT_EQ(list.requiredMessage("other"), std::nullopt);
}

TEST(LayerInfoTest, FieldsChoicesAndAcceptance) {
  std::vector<FieldInfo> f = {{"height", FieldInfo::Kind::numeric, 2, false},
                              {"class", FieldInfo::Kind::categorical, 0, false},
                              {"count", FieldInfo::Kind::numeric, 0, true}};
  LayerInfo poly{"p", "P", GeometryKind::polygon, false, 3, f, std::nullopt, std::nullopt, false, std::nullopt};
  LayerInfo table = poly;
  table.geometry = GeometryKind::table;
  // ".x" is not among the listed fields; it is supplied for a layer with geometry and is missing
  // for a table. ASSERT protects the dereference on the next line.
  ASSERT_TRUE(poly.field(".x"));
  EXPECT_EQ(poly.field(".x")->kind, FieldInfo::Kind::numeric);
  EXPECT_FALSE(table.field(".x"));
  EXPECT_FALSE(poly.field("Height"));
  EXPECT_EQ(poly.field("count")->naCount, 0);

  Param p("f", ParamType::field, LocalizedText::same("f"));
  p.coordinate = CoordinateAxis::y;
  p.kind = FieldKind::categorical;
  auto names = [](const std::vector<FieldInfo>& fs) {
    std::vector<std::string> out;
    for (const auto& x : fs) out.push_back(x.name);
    return out;
  };
  // For a coordinate parameter both coordinate columns come first, led by the requested axis.
  // "count" is numeric, but its last flag is set and lets it in as categorical; "height" has the
  // flag unset and is left out.
  EXPECT_EQ(names(poly.choices(p)), (std::vector<std::string>{".y", ".x", "class", "count"}));
  EXPECT_EQ(names(table.choices(p)), (std::vector<std::string>{"class", "count"}));
  p.coordinate.reset();
  p.kind = FieldKind::numeric;
  // Without a coordinate axis the coordinate columns are not offered, even though the layer has
  // geometry.
  EXPECT_EQ(names(poly.choices(p)), (std::vector<std::string>{"height", "count"}));

  LayerInfo line = poly;
  line.geometry = GeometryKind::line;
  using G = GeometryKind;
  EXPECT_FALSE(line.isAccepted(std::vector<G>{G::point, G::polygon}));
  // An empty list and an absent one both mean no restriction, so even a table is accepted.
  EXPECT_TRUE(table.isAccepted(std::vector<G>{}));
  EXPECT_TRUE(table.isAccepted(std::nullopt));
  LayerInfo raster = poly;
  raster.geometry = G::raster;
  LayerInfo lattice = poly;
  lattice.geometry = G::point;
  lattice.isRegularGrid = true;
  LayerInfo scattered = lattice;
  scattered.isRegularGrid = false;
  // "rasterGrid" takes a raster as well as a point layer marked as a regular grid. The same points
  // without the mark are refused.
  EXPECT_TRUE(raster.isAccepted(std::vector<G>{G::rasterGrid}));
  EXPECT_TRUE(lattice.isAccepted(std::vector<G>{G::rasterGrid}));
  EXPECT_FALSE(scattered.isAccepted(std::vector<G>{G::rasterGrid}));
  // A point grid is read as a table of points: a raster is not one.
  EXPECT_FALSE(raster.isAccepted(std::vector<G>{G::pointGrid}));
  EXPECT_TRUE(lattice.isAccepted(std::vector<G>{G::pointGrid}));
  EXPECT_FALSE(scattered.isAccepted(std::vector<G>{G::pointGrid}));
  LayerInfo cells = poly;
  cells.isRegularGrid = true;
  // The regular grid mark alone is not enough for "pointGrid": these cells are polygons, and the
  // geometry must be points too.
  EXPECT_FALSE(cells.isAccepted(std::vector<G>{G::pointGrid}));

  EXPECT_FALSE(CoordinateColumns::isCoordinate(".geom"));
  // A name that is not a coordinate gets the same label as ".y", so callers need isCoordinate
  // first to tell the two apart.
  EXPECT_EQ(CoordinateColumns::label(".y").id(), CoordinateColumns::label("height").id());
  EXPECT_NE(CoordinateColumns::label(".x").id(), CoordinateColumns::label(".y").id());
  EXPECT_EQ(GeometryKinds::fromRawValue("raster-grid"), G::rasterGrid);
  EXPECT_EQ(GeometryKinds::fromRawValue("point-grid"), G::pointGrid);
  EXPECT_EQ(GeometryKinds::fromRawValue("regular-grid"), std::nullopt);
  EXPECT_EQ(GeometryKinds::label(G::table).en(), "Table (no geometry)");
  EXPECT_EQ(ToolCategories::label(ToolCategory::pattern).zh(), "空间格局");
  // An equal copy must have an equal hash, or lookups in hashed containers would miss it.
  EXPECT_EQ(poly.hashValue(), LayerInfo(poly).hashValue());
}

TEST(FieldStyleTest, PatternsAndPalettes) {
  auto matches = [](std::optional<std::string> pattern, const char* name) {
    return FieldStyle(std::move(pattern), "Set1").matches(name);
  };
  EXPECT_TRUE(matches("q_*", "q_x1"));
  EXPECT_TRUE(matches("q_*", "q_"));
  EXPECT_FALSE(matches("q_*", "Q_x1"));
  // The pattern has to cover the whole name, so text before the fixed start is not skipped. Letter
  // case counts as well.
  EXPECT_FALSE(matches("q_*", "xq_1"));
  EXPECT_TRUE(matches("*_sd", "pred_sd"));
  EXPECT_TRUE(matches("a*b*c", "abc"));
  EXPECT_TRUE(matches("a*b*c", "a1b2c"));
  EXPECT_FALSE(matches("a*b*c", "acb"));
  // The two fixed parts may not share a character: "a*a" needs at least two letters, although a
  // single "a" both starts and ends correctly.
  EXPECT_FALSE(matches("a*a", "a"));
  EXPECT_TRUE(matches("*", ""));
  // No pattern at all matches like "*", including the empty name.
  EXPECT_TRUE(matches(std::nullopt, ""));
  EXPECT_TRUE(matches("a**b", "ab"));
  EXPECT_FALSE(matches("name", "name2"));
  EXPECT_EQ(FieldStyle::paletteNames().size(), 35u);
  EXPECT_TRUE(FieldStyle::paletteNames().count("YlOrRd"));
  EXPECT_FALSE(FieldStyle::paletteNames().count("ylorrd"));
  FieldStyle notBrewer = FieldStyle::fromJSON(Json::parse(R"({"palette":"viridis","min":0,"max":null})"));
  // The palette name is kept as written in the JSON, and a null limit is the same as a missing
  // one, so the style reads back equal after being written.
  EXPECT_EQ(notBrewer.palette, "viridis");
  EXPECT_EQ(notBrewer.max, std::nullopt);
  EXPECT_EQ(FieldStyle::fromJSON(notBrewer.toJSON()), notBrewer);
}

}  // namespace
}  // namespace kestrow::toolkit
