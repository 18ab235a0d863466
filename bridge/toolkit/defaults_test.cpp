/*
 * Checks the rounding and buffer rules directly, then the built-in functions through evaluate, and
 * finally changes to the registry. The helpers build a context in which the parameter "points"
 * names the layer "pts", so each case varies only the layer's spacing, its distance or additional
 * parameters. Registered functions outlive a test, which is why the registry case starts with a
 * reset.
 */
#include "toolkit/defaults.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace kestrow::toolkit {
namespace {

// Only the spacing and the distance vary; an absent value stands for a layer that lacks that
// figure.
LayerInfo pointLayer(std::optional<double> spacing, std::optional<double> maxDistance) {
  return LayerInfo{"pts", "Points", GeometryKind::point, false, 100, {}, spacing, maxDistance, false, std::nullopt};
}

DefaultContext contextWith(std::optional<double> spacing, std::optional<double> maxDistance, ParamValues extra = {}) {
  ParamValues values{{"points", "pts"}};
  // insert keeps existing keys, so an `extra` entry called "points" would not replace the layer's
  // id.
  values.insert(extra.begin(), extra.end());
  return DefaultContext(values, {{"pts", pointLayer(spacing, maxDistance)}});
}

TEST(GCFRulesTest, NiceNumbers) {
  // Nearest is by ratio, not difference: 15 goes to 20 (1.33 times) rather than 10 (1.5 times),
  // and 7 to 5 (1.4) rather than 10 (1.43).
  const std::vector<std::pair<double, double>> cases = {{37, 50}, {15, 20}, {3, 2.5}, {7, 5}, {7.5, 10},
                                                        {123, 100}, {0.0042, 0.005}, {1, 1}, {1e6, 1e6}};
  for (const auto& [x, nice] : cases) EXPECT_EQ(GCFRules::nice(x), nice) << x;
  // Zero, negative, NaN and infinite input have no usable logarithm and give 1.
  EXPECT_EQ(GCFRules::nice(0), 1);
  EXPECT_EQ(GCFRules::nice(-3), 1);
  EXPECT_EQ(GCFRules::nice(std::nan("")), 1);
  EXPECT_EQ(GCFRules::nice(std::numeric_limits<double>::infinity()), 1);
}

TEST(GCFRulesTest, BuffersFromSpacingAndDistance) {
  // 37 rounds to n = 50, and the list starts at 2n = 100, not at n.
  EXPECT_EQ(GCFRules::defaultBuffers(37), (std::vector<double>{100, 150, 200, 250, 300, 350, 400, 450, 500}));
  EXPECT_EQ(GCFRules::defaultBuffers(0.012),
            (std::vector<double>{0.02, 0.03, 0.04, 0.05, 0.06, 0.07, 0.08, 0.09, 0.1}));
  EXPECT_EQ(GCFRules::defaultBuffers(0.1)[1], 0.3);  // 3 * 0.1, not 0.30000000000000004
  // 1000 gives a = nice(15) = 20 and a bound of 200; 10 * 20 equals the bound, which still counts
  // as fitting.
  EXPECT_EQ(SDORules::defaultBuffers(1000),
            (std::vector<double>{20, 40, 60, 80, 100, 120, 140, 160, 180, 200}));
  EXPECT_EQ(SDORules::defaultBuffers(95), (std::vector<double>{2, 4, 6, 8, 10, 12, 14, 16, 18}));
  // D = 10: a = nice(0.15) = 0.2, b = 2: all ten fit; 0.2 * 3 prints as 0.6.
  EXPECT_EQ(SDORules::defaultBuffers(10),
            (std::vector<double>{0.2, 0.4, 0.6, 0.8, 1, 1.2, 1.4, 1.6, 1.8, 2}));
}

TEST(DefaultFunctionsTest, BuiltInFunctions) {
  JSONObject layerArg{{"layer", "points"}};
  auto buffers = DefaultFunctions::evaluate("gcf.defaultBuffers", layerArg, contextWith(37.0, std::nullopt));
  ASSERT_TRUE(buffers);
  EXPECT_EQ(buffers->numbers(), (std::vector<double>{100, 150, 200, 250, 300, 350, 400, 450, 500}));
  // The rule itself would turn these into 1, so the function has to refuse them before calling it.
  for (std::optional<double> bad : {std::optional<double>(), std::optional<double>(0.0), std::optional<double>(-1.0),
                                    std::optional<double>(std::numeric_limits<double>::infinity())}) {
    EXPECT_EQ(DefaultFunctions::evaluate("gcf.defaultBuffers", layerArg, contextWith(bad, std::nullopt)), std::nullopt);
  }
  // A number cannot name a parameter, and in the next case "other" is a text but no parameter has
  // that name.
  EXPECT_EQ(DefaultFunctions::evaluate("gcf.defaultBuffers", {{"layer", 3}}, contextWith(37.0, std::nullopt)), std::nullopt);
  EXPECT_EQ(DefaultFunctions::evaluate("gcf.defaultBuffers", {{"layer", "other"}}, contextWith(37.0, std::nullopt)),
            std::nullopt);

  auto sdo = DefaultFunctions::evaluate("sdo.defaultBuffers", layerArg, contextWith(std::nullopt, 1000.0));
  ASSERT_TRUE(sdo);
  EXPECT_EQ(sdo->numbers()->size(), 10u);
  // The layer is found and has a spacing, but this function needs the distance, so it answers
  // nothing.
  EXPECT_EQ(DefaultFunctions::evaluate("sdo.defaultBuffers", layerArg, contextWith(37.0, std::nullopt)), std::nullopt);

  JSONObject bufferArg{{"buffers", "b"}};
  auto withBuffers = [&](JSONValue v) { return contextWith(std::nullopt, std::nullopt, {{"b", std::move(v)}}); };
  // Given unsorted and with a duplicate, to show that the answer is the largest value, not the
  // last one. This function answers a bare number, the two band functions an array of one.
  EXPECT_EQ(DefaultFunctions::evaluate("gcf.defaultDNorm", bufferArg, withBuffers("300, 100, 200, 100")), JSONValue(300));
  EXPECT_EQ(DefaultFunctions::evaluate("gcf.defaultFineBand", bufferArg, withBuffers("300, 100, 200, 100")),
            JSONValue::array({100}));
  EXPECT_EQ(DefaultFunctions::evaluate("gcf.defaultBroadBand", bufferArg, withBuffers(JSONValue::array({5, 1, 9}))),
            JSONValue::array({9}));
  // The four ways to get no list: no numbers in it, a text that does not parse, a value that is
  // neither list nor text, and a parameter that does not exist.
  for (const char* f : {"gcf.defaultDNorm", "gcf.defaultFineBand", "gcf.defaultBroadBand"}) {
    EXPECT_EQ(DefaultFunctions::evaluate(f, bufferArg, withBuffers(JSONValue::array({}))), std::nullopt) << f;
    EXPECT_EQ(DefaultFunctions::evaluate(f, bufferArg, withBuffers("1, x")), std::nullopt) << f;
    EXPECT_EQ(DefaultFunctions::evaluate(f, bufferArg, withBuffers(true)), std::nullopt) << f;
    EXPECT_EQ(DefaultFunctions::evaluate(f, {{"buffers", "missing"}}, withBuffers("1")), std::nullopt) << f;
  }

  JSONObject runArg{{"tool", "gcf.fields"}, {"output", "fields"}};
  // This context was built without a lookup, so even complete arguments give nothing.
  EXPECT_EQ(DefaultFunctions::evaluate("run.lastOutput", runArg, contextWith(std::nullopt, std::nullopt)), std::nullopt);
  DefaultContext withLookup({}, {}, [](const std::string& tool, const std::string& output) -> std::optional<JSONValue> {
    return JSONValue(tool + "/" + output);
  });
  EXPECT_EQ(DefaultFunctions::evaluate("run.lastOutput", runArg, withLookup), JSONValue("gcf.fields/fields"));
  // The lookup is present here, but the "output" argument is missing.
  EXPECT_EQ(DefaultFunctions::evaluate("run.lastOutput", {{"tool", "t"}}, withLookup), std::nullopt);
  EXPECT_EQ(DefaultFunctions::evaluate("no.such", {}, withLookup), std::nullopt);
}

TEST(DefaultFunctionsTest, RegistryReplacesAndLists) {
  // The registry is the process's: what an earlier case (or this one, run
  // before) registered is dropped first.
  DefaultFunctions::resetForTesting();
  auto names = DefaultFunctions::names();
  // names() follows the registry's map, which is ordered by key; the comparison of `broad` and
  // `buffers` below relies on the same order, "Br" before "Bu".
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  auto broad = std::find(names.begin(), names.end(), "gcf.defaultBroadBand");
  auto buffers = std::find(names.begin(), names.end(), "gcf.defaultBuffers");
  ASSERT_NE(broad, names.end());
  EXPECT_LT(broad, buffers);
  EXPECT_EQ(DefaultFunctions::builtins().size(), 6u);
  // Holds only because of the reset above, as this test registers the name itself further down.
  EXPECT_FALSE(DefaultFunctions::isRegistered("test.answer"));
  DefaultFunctions::register_("test.answer", [](const JSONObject&, const DefaultContext&) -> std::optional<JSONValue> {
    return JSONValue(42);
  });
  EXPECT_TRUE(DefaultFunctions::isRegistered("test.answer"));
  EXPECT_EQ(DefaultFunctions::evaluate("test.answer", {}, DefaultContext({}, {})), JSONValue(42));
  // A function may itself use the registry while it runs.
  DefaultFunctions::register_("test.nested", [](const JSONObject& a, const DefaultContext& c) {
    return DefaultFunctions::evaluate("test.answer", a, c);
  });
  // Would hang or fail if evaluate kept the registry's lock during the call, since the inner
  // evaluate takes the same non-recursive mutex.
  EXPECT_EQ(DefaultFunctions::evaluate("test.nested", {}, DefaultContext({}, {})), JSONValue(42));
}

}  // namespace
}  // namespace kestrow::toolkit
