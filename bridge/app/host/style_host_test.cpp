// A host choosing graduated classes in the style editor for a layer of many
// points: natural breaks are computed only for the field the user chooses,
// the project keeps them so that a fresh process opening it computes nothing,
// and an open whose breaks the user stops says that the layer lost its style,
// in English and in Chinese. The progress the host receives tells what was
// computed: "Computing the class breaks of “field”…".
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

// Polygons whose "change" crosses zero and whose "count" does not, styled as
// a user does: Categories, then Graduated, then one field and another. The
// program's palette is chosen again for each field (diverging only for the
// field that crosses zero); a palette the user picks is kept; and while a
// class is near white, the polygons carry an outline that shows on the page.
TEST(KestrowStyleHostTest, APaletteNobodyChoseFollowsTheFieldAndANearWhiteClassKeepsAnOutline) {
  std::string features;
  for (int i = 0; i < 25; ++i) {
    const double x = 180000 + 100.0 * (i % 5), y = 330000 + 100.0 * (i / 5);
    if (!features.empty()) features += ",";
    features += R"({"type":"Feature","properties":{"name":"p)" + std::to_string(i) + R"(","change":)" +
                std::to_string(i - 12) + R"(,"count":)" + std::to_string(i + 1) +
                R"(},"geometry":{"type":"Polygon","coordinates":[[[)" + std::to_string(x) + "," + std::to_string(y) +
                "],[" + std::to_string(x + 100) + "," + std::to_string(y) + "],[" + std::to_string(x + 100) + "," +
                std::to_string(y + 100) + "],[" + std::to_string(x) + "," + std::to_string(y + 100) + "],[" +
                std::to_string(x) + "," + std::to_string(y) + "]]]}}";
  }
  const fs::path file = testFolder("palettes") / "squares.geojson";
  writeFile(file, R"({"type":"FeatureCollection","crs":{"type":"name","properties":{"name":"urn:ogc:def:crs:EPSG::28992"}},"features":[)" +
                      features + "]}");
  send({{"op", "new_project"}});
  send({{"op", "add_data"}, {"paths", Reply::array({file.string()})}});
  Reply s = send({{"op", "add_done"}});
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
           {"en", "Some layers are drawn in a single colour", "its class breaks were stopped while the project opened"},
           {"zh", "部分图层以单一颜色显示", "打开项目时其分类断点的计算被停止"}}) {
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

}  // namespace
}  // namespace kestrow::host_testing
