// A host choosing graduated classes in the style editor for a layer of many
// points: natural breaks are computed only for the field the user chooses,
// the project keeps them so that a fresh process opening it computes nothing,
// and an open whose breaks the user stops says that the layer lost its style,
// in English and in Chinese. The progress the host receives tells what was
// computed: "Computing the class breaks of “field”…".
#include <cctype>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/host/testing_run_host.h"

namespace kestrow::host_testing {

void writeHostTools(const fs::path&) {}

namespace {

// Points off any grid with two skewed fields, "first" before "wanted"; the
// seed keeps each case's values its own (breaks are remembered per values).
fs::path pointsFile(const std::string& name, unsigned seed, std::size_t n = 3000) {
  std::mt19937_64 random(seed);
  std::lognormal_distribution<double> skewed(3, 1);
  std::uniform_real_distribution<double> place(0, 5000);
  std::string text = "east,north,first,wanted\n";
  for (std::size_t i = 0; i < n; ++i) {
    const double e = 180000 + place(random), no = 329000 + place(random);
    const double first = skewed(random), wanted = skewed(random);
    text += std::to_string(e) + "," + std::to_string(no) + "," + std::to_string(first) + "," +
            std::to_string(wanted) + "\n";
  }
  const fs::path file = testFolder("data") / (name + ".csv");
  writeFile(file, text);
  return file;
}

// A blank project holding only these points.
Reply addPoints(const fs::path& csv) {
  send({{"op", "new_project"}});
  const Reply plan = send({{"op", "add_data"}, {"paths", Reply::array({csv.string()})}});
  EXPECT_EQ(plan["plan"].size(), 1u) << plan.dump();
  send({{"op", "add_csv"}, {"path", plan["plan"][0]["path"]}, {"x", "east"}, {"y", "north"}, {"crs", "EPSG:28992"}});
  return send({{"op", "add_done"}});
}

// The fields whose class breaks a request computed, from its progress.
struct Computed {
  std::vector<std::string> fields;
  bool stop = false;
};
int computing(void* context, double, const char* message) {
  auto* c = static_cast<Computed*>(context);
  // The field is quoted in both languages' wording.
  const std::string text = message ? message : "";
  const std::size_t open = text.find("\u201c"), close = text.find("\u201d");
  if (open != std::string::npos && close != std::string::npos && close > open) {
    const std::string field = text.substr(open + 3, close - open - 3);
    if (c->fields.empty() || c->fields.back() != field) c->fields.push_back(field);
  }
  return c->stop ? 1 : 0;
}

Reply actWith(const std::string& id, const Reply& value, Computed& computed) {
  return RunHost::shared().send({{"op", "act"}, {"action", id}, {"value", value}}, &computing, &computed);
}

const Reply* control(const Reply& state, const std::string& label) {
  const Reply* column = field(nodes(state), label);
  if (!column) return nullptr;
  return find((*column)["items"], [](const Reply& n) { return n.contains("action"); });
}

std::string statusLine(const Reply& state) {
  const Reply* status = withID(nodes(state), "style-status");
  return status ? status->value("text", "") : "";
}

// The layer's classes chosen as a user does: points drawn, graduated, then
// the field; answers the state after the field and the fields computed.
Reply graduatedOn(const std::string& wanted, Computed& computed) {
  Reply s = send({{"op", "state"}});
  s = actWith(action(control(s, "Renderer")), 2, computed);
  const Reply* fields = control(s, "Field");
  return actWith(action(fields), indexOf(fields, wanted), computed);
}

TEST(KestrowStyleHostTest, GraduatedComputesNothingUntilTheUserChoosesTheField) {
  addPoints(pointsFile("choose", 131));
  Computed computed;
  Reply s = send({{"op", "state"}});
  ASSERT_EQ(s["inspector"]["kind"], "layer") << s["inspector"].dump();
  const std::string before = s["layers"][0]["key"];
  s = actWith(action(control(s, "Renderer")), 2, computed);
  EXPECT_TRUE(computed.fields.empty()) << computed.fields.front();
  // The panel shows graduated classes waiting for their field, the map as it was.
  EXPECT_EQ(selected(control(s, "Renderer")), "Graduated");
  EXPECT_EQ(selected(control(s, "Field")), "Choose a field\u2026");
  EXPECT_EQ(s["layers"][0]["key"], before);
  EXPECT_NE(statusLine(s).find("Nothing is computed"), std::string::npos) << statusLine(s);

  // Changing the classes while waiting computes nothing either, and is kept.
  s = actWith(action(control(s, "Classes")), 4, computed);
  EXPECT_TRUE(computed.fields.empty());
  EXPECT_EQ((*control(s, "Classes"))["value"], 4);

  // Leaving the prompt alone computes nothing; the field chosen is the one computed.
  const Reply* fields = control(s, "Field");
  s = actWith(action(fields), 0, computed);
  EXPECT_TRUE(computed.fields.empty());
  s = actWith(action(control(s, "Field")), indexOf(control(s, "Field"), "wanted"), computed);
  EXPECT_EQ(computed.fields, std::vector<std::string>{"wanted"});
  EXPECT_EQ(selected(control(s, "Field")), "wanted");
  EXPECT_EQ(statusLine(s), "");
  EXPECT_EQ(s["layers"][0]["swatch"]["bands"].size(), 4u) << s["layers"][0].dump();
}

// 25 squares in a 5 × 5 block in the Dutch grid, the i-th square's
// properties the JSON members `properties(i)` writes, added to a blank project.
Reply addSquares(const fs::path& file, const std::function<std::string(int)>& properties) {
  std::string features;
  for (int i = 0; i < 25; ++i) {
    const double x = 180000 + 100.0 * (i % 5), y = 330000 + 100.0 * (i / 5);
    if (!features.empty()) features += ",";
    features += R"({"type":"Feature","properties":{)" + properties(i) +
                R"(},"geometry":{"type":"Polygon","coordinates":[[[)" + std::to_string(x) + "," + std::to_string(y) +
                "],[" + std::to_string(x + 100) + "," + std::to_string(y) + "],[" + std::to_string(x + 100) + "," +
                std::to_string(y + 100) + "],[" + std::to_string(x) + "," + std::to_string(y + 100) + "],[" +
                std::to_string(x) + "," + std::to_string(y) + "]]]}}";
  }
  writeFile(file, R"({"type":"FeatureCollection","crs":{"type":"name","properties":{"name":"urn:ogc:def:crs:EPSG::28992"}},"features":[)" +
                      features + "]}");
  send({{"op", "new_project"}});
  send({{"op", "add_data"}, {"paths", Reply::array({file.string()})}});
  return send({{"op", "add_done"}});
}

// Polygons whose "change" crosses zero and whose "count" does not, styled as
// a user does: Categories, then Graduated, then one field and another. The
// program's palette is chosen again for each field (diverging only for the
// field that crosses zero); a palette the user picks is kept; and while a
// class is near white, the polygons carry an outline that shows on the page.
TEST(KestrowStyleHostTest, APaletteNobodyChoseFollowsTheFieldAndANearWhiteClassKeepsAnOutline) {
  Reply s = addSquares(testFolder("palettes") / "squares.geojson", [](int i) {
    return R"("name":"p)" + std::to_string(i) + R"(","change":)" + std::to_string(i - 12) + R"(,"count":)" +
           std::to_string(i + 1);
  });
  const std::string id = layerID(s, "squares");
  s = send({{"op", "state"}});
  ASSERT_EQ(s["inspector"]["kind"], "layer") << s["inspector"].dump().substr(0, 300);
  Computed computed;
  const auto choose = [&](const std::string& label, const std::string& item) {
    const Reply* c = control(s, label);
    s = actWith(action(c), indexOf(c, item), computed);
  };
  const auto stroke = [&] { return send({{"op", "layer_draw"}, {"layer", id}})["stroke"]; };
  // One grey fill shows on the page: the white outline stays.
  EXPECT_EQ(stroke(), "#ffffff");
  choose("Renderer", "Categories");
  choose("Field", "name");
  choose("Renderer", "Graduated");
  choose("Field", "change");
  EXPECT_EQ(selected(control(s, "Palette")), "RdBu");
  // RdBu's middle class (#F7F7F7) on white polygons' outlines would read as
  // missing data: the outline is the grey that shows.
  EXPECT_EQ(stroke(), "#737373");
  choose("Field", "count");
  EXPECT_EQ(selected(control(s, "Palette")), "YlGnBu");
  // YlGnBu's first class (#FFFFCC) is near white too.
  EXPECT_EQ(stroke(), "#737373");
  choose("Palette", "PuOr");
  choose("Field", "change");
  EXPECT_EQ(selected(control(s, "Palette")), "PuOr");
  choose("Field", "count");
  EXPECT_EQ(selected(control(s, "Palette")), "PuOr");
}

// Graduated classes of a field below zero, on the print layout in both
// languages: each class's name on the page's legend writes its limits'
// minus signs as "−", as every number a picture shows does.
TEST(KestrowStyleHostTest, ALayoutLegendsIntervalsWriteTheirMinusAsTheMinusSign) {
  Reply s = addSquares(testFolder("minus") / "below.geojson",
                       [](int i) { return R"("neg":)" + std::to_string(-9.984 + 0.37 * i); });
  s = send({{"op", "state"}});
  Computed computed;
  const auto choose = [&](const std::string& label, const std::string& item) {
    const Reply* c = control(s, label);
    s = actWith(action(c), indexOf(c, item), computed);
  };
  choose("Renderer", "Graduated");
  choose("Field", "neg");
  for (const char* lang : {"en", "zh-Hans"}) {
    SCOPED_TRACE(lang);
    send({{"op", "set_language"}, {"lang", lang}});
    send({{"op", "page"}, {"page", 0}});
    const std::string svg = send({{"op", "page"}, {"page", 1}})["layout"].value("svg", "");
    ASSERT_FALSE(svg.empty());
    std::size_t intervals = 0;
    for (std::size_t at = svg.find("<text"); at != std::string::npos; at = svg.find("<text", at + 1)) {
      const std::size_t open = svg.find('>', at), close = svg.find("</text>", at);
      const std::string text = svg.substr(open + 1, close - open - 1);
      if (text.starts_with("[") || text.starts_with("(")) ++intervals;
      for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        EXPECT_FALSE(text[i] == '-' && std::isdigit(static_cast<unsigned char>(text[i + 1]))) << text;
      }
    }
    EXPECT_GE(intervals, 3U) << svg.substr(0, 400);
    EXPECT_NE(svg.find("[\u2212"), std::string::npos);
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// The whole reply of one request sent by a fresh command-line host, with the
// progress lines it printed.
struct FreshHost {
  Reply reply;
  std::vector<std::string> progress;
};
FreshHost freshHost(const Reply& request) {
  const ProgramRun run = runProgram(
      {"/bin/sh", "-c", "exec \"$0\" --lib \"$1\" \"$2\" 2>&1", KESTROW_CLI, KESTROW_BRIDGE_LIBRARY, request.dump()});
  FreshHost out;
  for (const std::string& line : lines(run.out)) {
    if (line.rfind("progress ", 0) == 0) {
      out.progress.push_back(line);
    } else if (!line.empty() && line[0] == '{') {
      out.reply = Reply::parse(line);
    }
  }
  return out;
}

TEST(KestrowStyleHostTest, AFreshProcessOpeningTheProjectUsesTheBreaksItKept) {
  const fs::path csv = pointsFile("kept", 20261228);
  addPoints(csv);
  Computed computed;
  Reply s = graduatedOn("wanted", computed);
  ASSERT_EQ(computed.fields, std::vector<std::string>{"wanted"});
  const Reply bands = s["layers"][0]["swatch"]["bands"];
  const fs::path bundle = testFolder("projects") / "kept.kestrow";
  ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
  const nlohmann::json project = readJSON(bundle / "project.json");
  ASSERT_TRUE(project["layers"][0].contains("classBreaks")) << project.dump();

  const Reply open{{"op", "open_project"}, {"path", bundle.string()}};
  FreshHost fresh = freshHost(open);
  EXPECT_EQ(fresh.reply.value("ok", false), true) << fresh.reply.dump();
  EXPECT_TRUE(fresh.progress.empty()) << fresh.progress.front();
  ASSERT_EQ(fresh.reply["layers"].size(), 1u);
  EXPECT_EQ(fresh.reply["layers"][0]["swatch"]["bands"], bands);
  EXPECT_TRUE(alerts(fresh.reply).empty()) << fresh.reply["effects"].dump();

  // Breaks kept for other values are not taken: the data changed since the
  // save, and the fresh process computes them for what the file now holds.
  std::string text = readText(csv);
  text.replace(text.rfind(',') + 1, std::string::npos, "12345.5\n");
  writeFile(csv, text);
  fresh = freshHost(open);
  EXPECT_EQ(fresh.reply.value("ok", false), true) << fresh.reply.dump();
  ASSERT_FALSE(fresh.progress.empty());
  EXPECT_NE(fresh.progress.back().find("\u201cwanted\u201d"), std::string::npos) << fresh.progress.back();
}

// The breaks a project keeps are written with their counts as integers, as
// the style's own classes are, and a save writes back what was read of them
// (a member this version does not know) until the layer's classes change.
TEST(KestrowStyleHostTest, KeptBreaksAreWrittenAsReadWithTheirCountsAsIntegers) {
  addPoints(pointsFile("counts", 20270101));
  Computed computed;
  graduatedOn("wanted", computed);
  const fs::path bundle = testFolder("projects") / "counts.kestrow";
  ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
  nlohmann::json project = readJSON(bundle / "project.json");
  ASSERT_TRUE(project["layers"][0].contains("classBreaks")) << project.dump();
  const nlohmann::json written = project["layers"][0]["classBreaks"];
  EXPECT_TRUE(project["layers"][0]["style"]["classes"].is_number_integer());
  for (const char* count : {"classes", "count"}) {
    EXPECT_TRUE(written[count].is_number_integer()) << count << ": " << written.dump();
  }
  EXPECT_EQ(written["classes"], project["layers"][0]["style"]["classes"]);

  project["layers"][0]["classBreaks"]["note"] = "mine";
  writeFile(bundle / "project.json", project.dump(2));
  const std::string before = readText(bundle / "project.json");
  ASSERT_EQ(send({{"op", "open_project"}, {"path", bundle.string()}}).value("ok", false), true);
  ASSERT_EQ(send({{"op", "save_project"}})["saved"], true);
  const nlohmann::json saved = readJSON(bundle / "project.json");
  EXPECT_EQ(saved["layers"][0]["classBreaks"], project["layers"][0]["classBreaks"]) << before;
}

TEST(KestrowStyleHostTest, AStoppedOpenSaysTheLayerLostItsStyleInBothLanguages) {
  addPoints(pointsFile("stopped", 7));
  Computed computed;
  graduatedOn("wanted", computed);
  const fs::path bundle = testFolder("projects") / "stopped.kestrow";
  ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
  // Classes this process never computed for these values, and no kept breaks:
  // opening must compute them, and the host stops that.
  nlohmann::json project = readJSON(bundle / "project.json");
  project["layers"][0]["style"]["classes"] = 7;
  project["layers"][0].erase("classBreaks");
  writeFile(bundle / "project.json", project.dump(2));

  struct Case {
    std::string lang, title, because;
  };
  for (const Case& c : std::vector<Case>{
           {"en", "A layer is drawn in a single colour", "its class breaks were stopped while the project opened"},
           {"zh", "一个图层以单一颜色显示", "打开项目时其分类断点的计算被停止"}}) {
    SCOPED_TRACE(c.lang);
    send({{"op", "set_language"}, {"lang", c.lang}});
    Computed stopping;
    stopping.stop = true;
    const Reply s = RunHost::shared().send({{"op", "open_project"}, {"path", bundle.string()}}, &computing, &stopping);
    EXPECT_EQ(stopping.fields, std::vector<std::string>{"wanted"});
    const std::vector<Reply> told = alerts(s);
    ASSERT_EQ(told.size(), 1u) << s["effects"].dump();
    EXPECT_EQ(told[0]["title"], c.title);
    const std::string text = told[0]["text"];
    EXPECT_NE(text.find("\u201cstopped\u201d"), std::string::npos) << text;
    EXPECT_NE(text.find(c.because), std::string::npos) << text;
    EXPECT_EQ(s["layers"][0]["swatch"].contains("bands"), false) << s["layers"][0].dump();
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// Squares 100 m wide in a row in EPSG:28992, one per feature, their
// properties given as JSON texts.
fs::path squaresFile(const std::string& name, const std::vector<std::string>& properties) {
  std::string features;
  for (std::size_t i = 0; i < properties.size(); ++i) {
    const double x = 180000 + 100.0 * static_cast<double>(i), y = 330000;
    const auto corner = [](double a, double b) { return "[" + std::to_string(a) + "," + std::to_string(b) + "]"; };
    if (!features.empty()) features += ",";
    features += R"({"type":"Feature","properties":)" + properties[i] +
                R"(,"geometry":{"type":"Polygon","coordinates":[[)" + corner(x, y) + "," + corner(x + 100, y) + "," +
                corner(x + 100, y + 100) + "," + corner(x, y + 100) + "," + corner(x, y) + "]]}}";
  }
  const fs::path file = testFolder("squares") / (name + ".geojson");
  writeFile(file, R"({"type":"FeatureCollection","crs":{"type":"name","properties":{"name":"urn:ogc:def:crs:EPSG::28992"}},"features":[)" +
                      features + "]}");
  return file;
}

// A view of the squares' row, 1 m a point, and the host's point of a place.
constexpr double kCX = 180500, kCY = 330050, kWidth = 1200, kHeight = 200;
Reply squaresView() { return {{"cx", kCX}, {"cy", kCY}, {"upp", 1}, {"width", kWidth}, {"height", kHeight}}; }
Reply squareCentre(std::size_t i) {
  return Reply::array({kWidth / 2 + (180050 + 100.0 * static_cast<double>(i) - kCX), kHeight / 2 + (330050 - kCY)});
}

// The layer styled as a user does it in the style editor: each control by
// its label, each item by its text.
struct Styling {
  Reply s;
  Computed computed;
  void choose(const std::string& label, const std::string& item) {
    const Reply* c = control(s, label);
    s = actWith(action(c), indexOf(c, item), computed);
  }
};

Styling addSquares(const fs::path& file) {
  send({{"op", "new_project"}});
  send({{"op", "add_data"}, {"paths", Reply::array({file.string()})}});
  send({{"op", "add_done"}});
  Styling styling{send({{"op", "state"}}), {}};
  EXPECT_EQ(styling.s["inspector"]["kind"], "layer") << styling.s["inspector"].dump().substr(0, 300);
  return styling;
}

// Every text of a reply's nodes that reads as a class label, "[a,b]" or "(a, b]".
std::vector<std::string> classLabels(const Reply& nodes) {
  std::vector<std::string> out;
  find(nodes, [&](const Reply& n) {
    const std::string t = n.value("text", "");
    if (t.size() > 4 && (t.front() == '[' || t.front() == '(') && t.back() == ']' && t.find(',') != std::string::npos)
      out.push_back(t);
    return false;
  });
  return out;
}

bool readsAsIn(const std::string& label, double v) {
  const std::size_t comma = label.find(',');
  const double lo = std::stod(label.substr(1, comma - 1)), hi = std::stod(label.substr(comma + 1));
  return (label.front() == '[' ? lo <= v : lo < v) && v <= hi;
}

// The squares' legend as the map shows it in `lang`, and how many of its
// texts read a label whole.
struct ShownLegend {
  std::string svg;
  std::size_t times(const std::string& label) const {
    std::size_t n = 0;
    for (std::size_t at = svg.find(">" + label + "<"); at != std::string::npos; at = svg.find(">" + label + "<", at + 1))
      ++n;
    return n;
  }
};
ShownLegend legendIn(const char* lang) {
  send({{"op", "set_language"}, {"lang", lang}});
  const Reply s = send({{"op", "state"}, {"view", squaresView()}});
  EXPECT_TRUE(s["legend"].is_string()) << s["legend"].dump();
  return {s["legend"].is_string() ? s["legend"].get<std::string>() : std::string()};
}

// A blank name was a class "(empty)" of its own in the legend and on the
// bar chart while the table counted it missing and the runs dropped it. A
// blank text is missing wherever it is named: drawn in the no-data colour
// under the legend's "NA", as NULL is; a real name "NA" is named quoted,
// apart from it, and "(empty)" is a name like any other.
TEST(KestrowStyleHostTest, ABlankNameIsMissingAsNullIsAndARealNAIsNamedApart) {
  Styling styling = addSquares(squaresFile("names", {R"j({"name":"a"})j", R"j({"name":""})j", R"j({"name":null})j",
                                                     R"j({"name":"NA"})j", R"j({"name":"(empty)"})j"}));
  const std::string id = layerID(styling.s, "names");
  styling.choose("Renderer", "Categories");
  styling.choose("Field", "name");
  styling.choose("No data", "Greys 9");
  const Reply colours = send({{"op", "layer_draw"}, {"layer", id}})["colors"];
  ASSERT_EQ(colours.size(), 5u) << colours.dump();
  // The claim first: the blank name is drawn as no data, as NULL is.
  EXPECT_EQ(colours[1], colours[2]);
  EXPECT_NE(colours[1], colours[0]);
  EXPECT_NE(colours[1], colours[3]);
  for (const char* lang : {"en", "zh-Hans"}) {
    SCOPED_TRACE(lang);
    const ShownLegend legend = legendIn(lang);
    EXPECT_EQ(legend.times("NA"), 1u) << legend.svg;
    EXPECT_EQ(legend.times("\u201CNA\u201D"), 1u) << legend.svg;
    EXPECT_EQ(legend.times("(empty)"), 1u) << legend.svg;
    EXPECT_EQ(legend.times("\uFF08\u7A7A\u6587\u672C\uFF09"), 0u) << legend.svg;
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// A real name "NA" was quoted whenever the field had missing values, also
// where no no-data colour was chosen and the legend listed no row of them:
// a reader saw “NA” with nothing it was told apart from. It is quoted only
// beside that row.
TEST(KestrowStyleHostTest, ARealNAIsQuotedOnlyBesideTheMissingValuesRow) {
  struct Case {
    const char* noData;  // the "No data" item chosen, none for the default
    std::size_t plain, quoted;
  };
  for (const Case& c : std::vector<Case>{{nullptr, 1, 0}, {"Greys 9", 1, 1}}) {
    SCOPED_TRACE(c.noData ? c.noData : "no no-data colour");
    Styling styling = addSquares(squaresFile("real_na", {R"j({"name":"a"})j", R"j({"name":null})j", R"j({"name":"NA"})j"}));
    styling.choose("Renderer", "Categories");
    styling.choose("Field", "name");
    if (c.noData) styling.choose("No data", c.noData);
    for (const char* lang : {"en", "zh-Hans"}) {
      SCOPED_TRACE(lang);
      const ShownLegend legend = legendIn(lang);
      EXPECT_EQ(legend.times("\u201CNA\u201D"), c.quoted) << legend.svg;
      EXPECT_EQ(legend.times("NA"), c.plain) << legend.svg;
    }
    send({{"op", "set_language"}, {"lang", "en"}});
  }
}

// Legend rows showed a value of three spaces and one of a
// zero-width space as nothing, and "x\ay" without its bell. They show their
// characters by their signs, as every list of names does.
TEST(KestrowStyleHostTest, ALegendRowShowsBlanksAndControlCharactersByTheirSigns) {
  Styling styling = addSquares(squaresFile("unseen", {R"j({"name":"   "})j", R"j({"name":"\u200b"})j",
                                                      R"j({"name":"x\u0007y"})j", R"j({"name":"plain"})j"}));
  styling.choose("Renderer", "Categories");
  styling.choose("Field", "name");
  const Reply s = send({{"op", "state"}, {"view", squaresView()}});
  ASSERT_TRUE(s["legend"].is_string()) << s["legend"].dump();
  const std::string legend = s["legend"];
  for (const std::string label : {"\u2423\u2423\u2423", "\\u200B", "x\\u0007y", "plain"})
    EXPECT_NE(legend.find(">" + label + "<"), std::string::npos) << label << "\n" << legend;
  EXPECT_EQ(legend.find("\a"), std::string::npos);
  EXPECT_EQ(legend.find("\u200b"), std::string::npos);
}

// identify showed a value's blanks and control characters raw in its
// attribute rows (" ", "\u200b", "a\u0001b", "tail ") while the class row
// below showed them by their signs: a value is shown alike in every list.
TEST(KestrowStyleHostTest, IdentifyShowsAnAttributesBlanksAndControlCharactersAsItsClassRowDoes) {
  struct Case {
    std::string json;   // the value as the file holds it
    std::string raw;
    std::string shown;  // as every list shows it
  };
  const std::vector<Case> cases = {{R"j(" ")j", " ", "\u2423"},
                                   {R"j("\u200b")j", "\u200b", "\\u200B"},
                                   {R"j("a\u0001b")j", "a\u0001b", "a\\u0001b"},
                                   {R"j("\t")j", "\t", "\u21E5"},
                                   {R"j("\u3164")j", "\u3164", "\\u3164"},
                                   {R"j("tail ")j", "tail ", "tail\u2423"}};
  std::vector<std::string> properties;
  for (const Case& c : cases) properties.push_back(R"({"name":)" + c.json + "}");
  Styling styling = addSquares(squaresFile("unseen-identify", properties));
  styling.choose("Renderer", "Categories");
  styling.choose("Field", "name");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].shown);
    const Reply hit = send({{"op", "identify"}, {"view", squaresView()}, {"at", squareCentre(i)}});
    std::size_t signs = 0;
    bool raw = false;
    find(nodes(hit), [&](const Reply& n) {
      const std::string t = n.value("text", "");
      signs += t == cases[i].shown;
      raw = raw || t == cases[i].raw;
      return false;
    });
    EXPECT_FALSE(raw) << nodes(hit).dump();
    EXPECT_EQ(signs, 2u) << "the attribute row and the class row: " << nodes(hit).dump();
  }
}

// The user's trial: an equal-interval break computed as 0.20199999999999999
// drew the value 0.202 above it, in the class labelled "(0.202,0.236]". A
// click on each square shows the class it is drawn in: its label reads as
// holding the square's value, with the labels' own decimals and with each
// count of decimals the user may choose.
TEST(KestrowStyleHostTest, EveryValueIsDrawnInTheClassItsLabelReadsAsHolding) {
  const std::vector<double> values = {0.1, 0.134, 0.15, 0.168, 0.2, 0.202, 0.21, 0.236, 0.25, 0.27, 0.304};
  std::vector<std::string> properties;
  for (double v : values) properties.push_back(R"({"v":)" + std::to_string(v) + "}");
  Styling styling = addSquares(squaresFile("breaks", properties));
  styling.choose("Renderer", "Graduated");
  styling.choose("Field", "v");
  styling.choose("Method", "Equal interval");
  const Reply* classes = control(styling.s, "Classes");
  styling.s = actWith(action(classes), 6, styling.computed);
  for (const char* decimals : {"Auto", "0", "1", "2", "3"}) {
    SCOPED_TRACE(decimals);
    styling.choose("Decimals", decimals);
    for (std::size_t i = 0; i < values.size(); ++i) {
      const Reply hit = send({{"op", "identify"}, {"view", squaresView()}, {"at", squareCentre(i)}});
      const std::vector<std::string> shown = classLabels(nodes(hit));
      ASSERT_EQ(shown.size(), 1u) << nodes(hit).dump();
      EXPECT_TRUE(readsAsIn(shown[0], values[i])) << values[i] << " is drawn in " << shown[0];
    }
    send({{"op", "select_layer"}, {"layer", layerID(styling.s, "breaks")}});
    styling.s = send({{"op", "state"}});
  }
}

}  // namespace
// A stored style setting this version does not read (a class count of the
// wrong kind, a member of another version) is written back by every save as
// it was read, until the user changes that setting in the style panel.
TEST(KestrowStyleHostTest, ASettingNotReadIsSavedAsReadUntilTheUserChangesIt) {
  addPoints(pointsFile("unread", 17, 50));
  const fs::path bundle = testFolder("unread") / "kept.kestrow";
  ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
  const auto document = [&] {
    std::ifstream in(bundle / "project.json");
    return Reply::parse(in);
  };
  Reply stored = document();
  ASSERT_TRUE(stored["layers"][0]["style"].is_object());
  stored["layers"][0]["style"]["classes"] = 2.5;
  stored["layers"][0]["style"]["dash"] = Reply::array({3, 1});
  writeFile(bundle / "project.json", stored.dump(2));
  send({{"op", "new_project"}});
  Reply s = send({{"op", "open_project"}, {"path", bundle.string()}});
  ASSERT_EQ(s["layers"].size(), 1u) << s.dump().substr(0, 600);
  ASSERT_EQ(send({{"op", "save_project"}})["saved"], true);
  EXPECT_EQ(document()["layers"][0]["style"]["classes"], 2.5);
  EXPECT_EQ(document()["layers"][0]["style"]["dash"], Reply::array({3, 1}));
  // Saved twice, still as read.
  ASSERT_EQ(send({{"op", "save_project"}})["saved"], true);
  EXPECT_EQ(document()["layers"][0]["style"]["classes"], 2.5);

  Computed computed;
  s = send({{"op", "state"}});
  ASSERT_EQ(s["inspector"]["kind"], "layer") << s["inspector"].dump().substr(0, 300);
  // Another setting changed leaves it as read.
  s = graduatedOn("wanted", computed);
  ASSERT_EQ(send({{"op", "save_project"}})["saved"], true);
  EXPECT_EQ(document()["layers"][0]["style"]["renderer"], "graduated");
  EXPECT_EQ(document()["layers"][0]["style"]["classes"], 2.5);
  ASSERT_NE(control(s, "Classes"), nullptr);
  s = actWith(action(control(s, "Classes")), 4, computed);
  ASSERT_EQ((*control(s, "Classes"))["value"], 4);
  ASSERT_EQ(send({{"op", "save_project"}})["saved"], true);
  EXPECT_EQ(document()["layers"][0]["style"]["classes"], 4);
  EXPECT_EQ(document()["layers"][0]["style"]["dash"], Reply::array({3, 1}));
}

}  // namespace kestrow::host_testing
