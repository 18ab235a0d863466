// Layer styles: the enumerations, outlines only, equality, and the stored JSON
// form read and written with its defaults, key paths and refusals.

#include "data/layer_style.h"

#include <cmath>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "charts/chart_json.h"

namespace kestrow::data {
namespace {

using Kind = toolkit::DecodingError::Kind;
// NaN differs from itself, which the equality test relies on, and it is one of the numbers the
// writer has to refuse.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Decodes with an empty starting path, so the paths in failures begin at the style's own keys.
LayerStyle read(std::string_view text) { return LayerStyle::fromJSON(toolkit::parseJsonDocument(text)); }

// Walks the public lists of enumerators, so it pins their order as well as the stored texts. The
// lookups at the end show that letter case counts.
TEST(LayerStyleTest, EnumerationsAreExactTexts) {
  std::vector<std::string_view> names;
  for (auto r : LayerStyle::allRenderers) names.push_back(LayerStyle::rawValue(r));
  EXPECT_EQ(names, (std::vector<std::string_view>{"single", "categories", "graduated", "ramp", "classified", "rgb"}));
  names.clear();
  for (auto m : LayerStyle::allMethods) names.push_back(LayerStyle::rawValue(m));
  EXPECT_EQ(names, (std::vector<std::string_view>{"equal", "natural", "quantile", "sd", "manual"}));
  names.clear();
  for (auto s : LayerStyle::allStretches) names.push_back(LayerStyle::rawValue(s));
  EXPECT_EQ(names, (std::vector<std::string_view>{"minMax", "percent", "sd"}));
  names.clear();
  for (auto d : LayerStyle::allPointDisplays) names.push_back(LayerStyle::rawValue(d));
  EXPECT_EQ(names, (std::vector<std::string_view>{"cells", "points"}));
  EXPECT_EQ(LayerStyle::stretchFromRawValue("minMax"), LayerStyle::Stretch::minMax);
  EXPECT_FALSE(LayerStyle::stretchFromRawValue("minmax"));
  EXPECT_FALSE(LayerStyle::rendererFromRawValue("Single"));
  EXPECT_EQ(LayerStyle::sizeRangeLower, 2.0);
  EXPECT_EQ(LayerStyle::sizeRangeUpper, 9.0);
}

TEST(LayerStyleTest, OutlineOnlyAlwaysLeavesAVisibleOutline) {
  const RGB black{0, 0, 0}, red{1, 0, 0};
  LayerStyle s;
  // The default outline is white, so this is the case where white turns black.
  s.setOutlineOnly(true);
  EXPECT_TRUE(s.noFill);
  EXPECT_EQ(s.stroke, black);

  LayerStyle r;
  r.stroke = red;
  r.setOutlineOnly(true);
  EXPECT_EQ(r.stroke, red);

  LayerStyle none;
  none.stroke.reset();
  none.setOutlineOnly(true);
  EXPECT_EQ(none.stroke, black);

  // Switching off clears the flag only. The outline stays black, as the white it had before was
  // not kept anywhere.
  s.setOutlineOnly(false);
  EXPECT_FALSE(s.noFill);
  EXPECT_EQ(s.stroke, black);
}

TEST(LayerStyleTest, EqualityFieldByField) {
  LayerStyle a, b;
  EXPECT_EQ(a, b);
  b.stretchSD = 2.5;
  EXPECT_NE(a, b);
  LayerStyle n;
  n.domainMin = kNaN;
  // The copy holds the same NaN, yet the defaulted comparison goes field by field and finds
  // domainMin unequal.
  const LayerStyle copy = n;
  EXPECT_FALSE(n == copy);
  LayerStyle m;
  m.manualBreaks = {1, 2};
  LayerStyle m2 = m;
  m2.manualBreaks.push_back(3);
  EXPECT_NE(m, m2);
}

// Each case gives a JSON text and the change it should make to a default style, so a field the
// case does not mention must keep its default.
TEST(LayerStyleTest, ReadingCases) {
  struct Case {
    const char* json;
    std::function<void(LayerStyle&)> expected;  // applied to the default style
  };
  const RGB white{1, 1, 1};
  // The first rows cover an empty object and an unknown key, which is ignored. For the stroke,
  // null removes the outline, while a string that is no colour reads as black instead of failing.
  const std::vector<Case> cases = {
      {"{}", [](LayerStyle&) {}},
      {R"({"colour": "#FF0000"})", [](LayerStyle&) {}},
      {R"({"stroke": null})", [](LayerStyle& s) { s.stroke.reset(); }},
      {R"({"stroke": "#FF0000"})", [](LayerStyle& s) { s.stroke = RGB::fromHex("#FF0000"); }},
      {R"({"stroke": "no colour"})", [](LayerStyle& s) { s.stroke = RGB{0, 0, 0}; }},
      {R"({"sizeByClass": true})",
       [](LayerStyle& s) {
         s.sizeByClass = true;
         // No pointDisplay key is given, so the display follows sizeByClass. In the next case
         // "cells" is stated and the default stays.
         s.pointDisplay = LayerStyle::PointDisplay::points;
       }},
      {R"({"sizeByClass": true, "pointDisplay": "cells"})", [](LayerStyle& s) { s.sizeByClass = true; }},
      {R"({"sizeByClass": true, "pointDisplay": null})",
       [](LayerStyle& s) {
         s.sizeByClass = true;
         // A null pointDisplay behaves like a missing one, and sizeByClass decides again.
         s.pointDisplay = LayerStyle::PointDisplay::points;
       }},
      {R"({"pointDisplay": null})", [](LayerStyle&) {}},
      {R"({"opacity": null, "classes": null, "field": null, "fill": null})", [](LayerStyle&) {}},
      {R"({"stretch": "minMax"})", [](LayerStyle& s) { s.stretch = LayerStyle::Stretch::minMax; }},
      {R"({"classes": 7})", [](LayerStyle& s) { s.classes = 7; }},
      {R"({"classes": 2.0, "decimals": 1e3})",
       [](LayerStyle& s) {
         // Whole numbers are judged by value, not by spelling: 2.0 is accepted as 2 and 1e3 as
         // 1000.
         s.classes = 2;
         s.decimals = 1000;
       }},
      {R"({"decimals": -3})", [](LayerStyle& s) { s.decimals = -3; }},
      // Past what a style can be given: the nearest value it can; a count
      // of classes as it stands.
      {R"({"opacity": 7, "classes": 0, "manualBreaks": [3, 1.5, -2]})",
       [](LayerStyle& s) {
         // The expected style holds the limited value, because this side never passes through
         // fromJSON: 7 becomes 1. The class count of 0 and the falling order of the breaks are
         // kept as they were stored.
         s.opacity = 1;
         s.classes = 0;
         s.manualBreaks = {3, 1.5, -2};
       }},
      {R"({"opacity": -0.5, "pointRadius": -5, "lineWidth": -1})",
       [](LayerStyle& s) {
         // The lower limits differ: opacity and line width stop at 0, the radius at 1.
         s.opacity = 0;
         s.pointRadius = 1;
         s.lineWidth = 0;
       }},
      {R"({"field": "BIR74", "legendTitle": "Births", "domainMin": -1, "domainMax": 1e308, "midpoint": 0})",
       [](LayerStyle& s) {
         s.field = "BIR74";
         s.legendTitle = "Births";
         s.domainMin = -1;
         s.domainMax = 1e308;
         s.midpoint = 0;
       }},
      {R"({"noData": "#123456", "cellStroke": "#ABCDEF", "fill": "#4d4d4d"})",
       [](LayerStyle& s) {
         s.noData = RGB::fromHex("#123456");
         s.cellStroke = RGB::fromHex("#ABCDEF");
         // The JSON spells this colour in lower case, so hex digits are read in either case.
         s.fill = RGB::fromHex("#4D4D4D");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    LayerStyle expected;
    c.expected(expected);
    const LayerStyle got = read(c.json);
    EXPECT_EQ(got, expected);
    // Comparing the written text too shows that both styles serialise alike, not only that they
    // compare equal.
    EXPECT_EQ(got.jsonText(), expected.jsonText());
  }
  EXPECT_EQ(read("{}").stroke, white);
}

// The kinds divide the failures: typeMismatch is a value of the wrong JSON type, dataCorrupted one
// of the right type that the field cannot hold, such as an unknown text or 5.5 classes.
TEST(LayerStyleTest, ReadingFailuresNameTheKey) {
  struct Case {
    const char* json;
    Kind kind;
    const char* path;
  };
  // The count 1e19 is whole but lies above the 64-bit maximum of about 9.22e18, so it is refused
  // as corrupted. A bad element is named by its zero-based place: in [1, "2"] it is
  // manualBreaks[1].
  const Case cases[] = {
      {R"({"renderer": "heatmap"})", Kind::dataCorrupted, "renderer"},
      {R"({"renderer": 3})", Kind::typeMismatch, "renderer"},
      {R"({"stretch": "minmax"})", Kind::dataCorrupted, "stretch"},
      {R"({"method": "Quantile"})", Kind::dataCorrupted, "method"},
      {R"({"pointDisplay": "dots"})", Kind::dataCorrupted, "pointDisplay"},
      {R"({"classes": 5.5})", Kind::dataCorrupted, "classes"},
      {R"({"classes": "5"})", Kind::typeMismatch, "classes"},
      {R"({"classes": 1e19})", Kind::dataCorrupted, "classes"},
      {R"({"decimals": 0.5})", Kind::dataCorrupted, "decimals"},
      {R"({"palette": 3})", Kind::typeMismatch, "palette"},
      {R"({"opacity": "1"})", Kind::typeMismatch, "opacity"},
      {R"({"fill": 16777215})", Kind::typeMismatch, "fill"},
      {R"({"stroke": 0})", Kind::typeMismatch, "stroke"},
      {R"({"noData": true})", Kind::typeMismatch, "noData"},
      {R"({"reverse": "yes"})", Kind::typeMismatch, "reverse"},
      {R"({"manualBreaks": [1, "2"]})", Kind::typeMismatch, "manualBreaks[1]"},
      {R"({"manualBreaks": 1})", Kind::typeMismatch, "manualBreaks"},
      {R"({"legendTitle": ["a"]})", Kind::typeMismatch, "legendTitle"},
      {R"([])", Kind::typeMismatch, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    try {
      read(c.json);
      // Reached only when reading succeeds, which would otherwise let the case pass without a
      // check.
      ADD_FAILURE() << "read";
    } catch (const toolkit::DecodingError& e) {
      EXPECT_EQ(e.kind(), c.kind);
      EXPECT_EQ(toolkit::codingPathText(e.codingPath()), c.path);
    }
  }
  // Inside a document the path starts at the style's own place.
  try {
    // The caller's path is a prefix: member layers, element 2, member style, then the key that
    // failed.
    LayerStyle::fromJSON(toolkit::parseJsonDocument(R"({"classes": 5.5})"),
                         {toolkit::CodingKey::member("layers"), toolkit::CodingKey::element(2),
                          toolkit::CodingKey::member("style")});
    ADD_FAILURE();
  } catch (const toolkit::DecodingError& e) {
    EXPECT_EQ(toolkit::codingPathText(e.codingPath()), "layers[2].style.classes");
  }
}

TEST(LayerStyleTest, DefaultIsWrittenByteForByte) {
  // Whole doubles are written without a fraction, as 1, 3 and 98, while 0.6 keeps its digits. The
  // fill of 0.6 gives 0.6 * 255 = 153, which is 99 in hex.
  EXPECT_EQ(LayerStyle().jsonText(),
            R"({"renderer":"single","fill":"#999999","stroke":"#FFFFFF","opacity":1,"pointRadius":3,)"
            R"("lineWidth":0.6,"palette":"YlGnBu","reverse":false,"method":"natural","classes":5,)"
            R"("manualBreaks":[],"sizeByClass":false,"stretch":"percent","stretchLow":2,"stretchHigh":98,)"
            R"("stretchSD":2,"pointDisplay":"cells","noFill":false})");
  // The 26 keys of the full form listed in the next test, less the eight optional ones that are
  // unset here. The stroke is set by default and counts.
  EXPECT_EQ(LayerStyle().toJSON().size(), 18u);
  // The project file embeds the value: its own writer must keep whole numbers whole.
  EXPECT_EQ(LayerStyle().toJSON().dump(), LayerStyle().jsonText());
}

TEST(LayerStyleTest, EveryFieldSetIsWrittenAndReadBack) {
  LayerStyle s;
  s.renderer = LayerStyle::Renderer::graduated;
  s.fill = RGB::fromHex("#4D4D4D");  // colours keep 8 bits a component
  s.stroke.reset();
  // This opacity, and the radius and line width below, lie inside the ranges that reading
  // enforces. Values outside them would come back changed and break the equality check.
  s.opacity = 0.25;
  s.noFill = true;
  s.pointRadius = 4.5;
  s.lineWidth = 1.25;
  s.pointDisplay = LayerStyle::PointDisplay::points;
  s.cellStroke = RGB::fromHex("#102030");
  // Text beyond ASCII and embedded quotes must survive both the escaping and the parsing.
  s.field = "名称 \"quoted\"";
  s.palette = "Set2";
  s.reverse = true;
  s.method = LayerStyle::Method::manual;
  // The lowest 64-bit integer, spelled as a subtraction because 9223372036854775808 does not fit
  // the signed type. It also shows that a class count has no limit in either direction of the
  // conversion.
  s.classes = -9223372036854775807 - 1;
  s.manualBreaks = {-1e308, 0.1, 1e-300};
  s.sizeByClass = true;
  s.domainMin = -0.5;
  s.domainMax = 1e21;
  s.midpoint = 0;
  s.stretch = LayerStyle::Stretch::sd;
  s.stretchLow = -5;
  s.stretchHigh = 150;
  s.stretchSD = 2.5;
  s.noData = RGB::fromHex("#FF00FF");
  s.legendTitle = "";
  s.decimals = 1000000000;
  const std::string text = s.jsonText();
  EXPECT_EQ(text, s.jsonText());
  const LayerStyle back = read(text);
  EXPECT_EQ(back, s);
  EXPECT_EQ(back.jsonText(), text);
  EXPECT_NE(text.find(R"("fill":"#4D4D4D","stroke":null)"), std::string::npos) << text;
  // Each of the 26 keys once, in the fixed order.
  const auto j = toolkit::parseJsonDocument(text);
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  // Compares order as well as names, so the parsed value must keep its keys in document order.
  // paletteChosen is false here and is therefore not written.
  EXPECT_EQ(keys, (std::vector<std::string>{"renderer", "fill", "stroke", "opacity", "pointRadius", "lineWidth",
                                            "field", "palette", "reverse", "method", "classes", "manualBreaks",
                                            "sizeByClass", "domainMin", "domainMax", "midpoint", "stretch",
                                            "stretchLow", "stretchHigh", "stretchSD", "noData", "legendTitle",
                                            "decimals", "pointDisplay", "cellStroke", "noFill"}));

  LayerStyle grey;
  grey.fill = RGB{0.3, 0.3, 0.3};
  // 0.3 * 255 is 76.5, which rounds up to 77, or 4D.
  EXPECT_EQ(toolkit::parseJsonDocument(grey.jsonText())["fill"], "#4D4D4D");
  LayerStyle clamped;
  clamped.fill = RGB{-0.2, 1.7, 0.5};
  // Components are limited before rounding: -0.2 gives 00, 1.7 gives FF, and 0.5 gives 127.5,
  // rounded to 128, or 80.
  EXPECT_EQ(toolkit::parseJsonDocument(clamped.jsonText())["fill"], "#00FF80");
}

TEST(LayerStyleTest, NonFiniteNumbersAreRefused) {
  struct Case {
    const char* path;
    std::function<void(LayerStyle&)> set;
  };
  // Covers plain fields, optional ones and an array element, whose index must appear in the path.
  // Both infinities are refused along with NaN.
  const Case cases[] = {
      {"opacity", [](LayerStyle& s) { s.opacity = kNaN; }},
      {"stretchSD", [](LayerStyle& s) { s.stretchSD = kInf; }},
      {"domainMin", [](LayerStyle& s) { s.domainMin = -kInf; }},
      {"midpoint", [](LayerStyle& s) { s.midpoint = kNaN; }},
      {"manualBreaks[1]", [](LayerStyle& s) { s.manualBreaks = {1, kNaN}; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    LayerStyle s;
    c.set(s);
    try {
      (void)s.jsonText();
      ADD_FAILURE();
    } catch (const charts::EncodingError& e) {
      EXPECT_EQ(toolkit::codingPathText(e.codingPath()), c.path);
    }
    // toJSON builds on jsonText, so it must pass the same error on instead of returning a value
    // with a null in it.
    EXPECT_THROW((void)s.toJSON(), charts::EncodingError);
  }
}

}  // namespace
}  // namespace kestrow::data
