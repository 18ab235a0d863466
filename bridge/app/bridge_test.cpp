// The dispatch table and the required-text reader.
#include "app/bridge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "app/testing_app.h"
#include "charts/chart_palette.h"

namespace kestrow::app {
namespace {

// Each failing key stands beside the full English sentence it must produce, so the table checks
// which of two refusals is given: nothing there, or a value of the wrong kind. A JSON null belongs
// to the second, unlike an absent key.
TEST(KestrowBridgeDispatchTest, StringReadsANonEmptyTextOnly) {
  testing::useCheckoutCatalogue();
  // "space" holds one blank, which must come back as it is: the reader does not trim, and only a
  // text of length zero counts as missing.
  const Json request = Json::parse(R"({"op":"x","space":" ","empty":"","number":4,"null":null})");
  EXPECT_EQ(Bridge::string(request, "space"), " ");
  EXPECT_EQ(Bridge::string(request, "op"), "x");
  // An empty text is none; a value of another kind is said to be one.
  for (const auto& [key, said] : std::vector<std::pair<std::string, std::string>>{
           {"empty", "The request has no “empty”."},
           {"absent", "The request has no “absent”."},
           {"number", "In this request, “number” is 4, but must be a text."},
           {"null", "In this request, “null” is null, but must be a text."}}) {
    try {
      Bridge::string(request, key);
      // Reached only when string() returned instead of throwing; without it such a key would pass
      // unnoticed.
      ADD_FAILURE() << key;
    } catch (const Bridge::Failure& f) {
      EXPECT_EQ(f.message().en(), said);
    }
  }
}

TEST(KestrowBridgeColourTest, HexStringClampsAndRoundsHalvesAway) {
  // A channel that is not a number is expected as ff, like one above 1, so {nan, 0, 1} reads
  // "#ff00ff". In the first case 0.5 x 255 = 127.5 rounds up to 128, which is 80 in hex.
  const double nan = std::nan("");
  const struct {
    charts::RGB colour;
    const char* text;
  } cases[] = {
      {{1.2, 0.5, -0.1}, "#ff8000"},
      {{nan, 0, 1}, "#ff00ff"},
      // 0.1 x 255 and 254.5 / 255 x 255 land on halves and round up.
      {{0.1, 1.0 / 255, 254.5 / 255}, "#1a01ff"},
  };
  for (const auto& c : cases) EXPECT_EQ(Bridge::hexString(c.colour), c.text) << c.text;
}

TEST(KestrowBridgeDispatchTest, TheTableHoldsTheBaseCommands) {
  const CommandTable base = Bridge::baseOps();
  std::vector<std::string> names;
  for (const auto& [name, command] : base) names.push_back(name);
  // The vectors compare position by position, so a new base command must be put here where the
  // table's own iteration order yields it.
  EXPECT_EQ(names, (std::vector<std::string>{"chart_svg", "tools", "version"}));
}

// The application's 57 commands, by family.
const std::set<std::string> kApplicationCommands = {
    // the map page and its layers
    "select_layer", "layer_visible", "layer_move", "layer_remove", "layer_zoom", "layer_table", "layer_draw",
    "layer_export_choices", "layer_export", "map_tool", "legend", "identify", "select", "zoom_selection",
    "clear_selection", "pointer", "display_crs", "crs_search",
    // language, actions, tools, projects and import
    "set_language", "state", "act", "panel_run", "page", "category", "tool", "tutorial", "sidebar_mode",
    "history_select", "history_check", "leave_question", "new_project", "open_project", "save_project",
    "save_project_as", "save_as_name", "quit", "add_data", "add_items", "add_csv", "add_done",
    // charts, reports, the attribute table and the print layout
    "chart_click", "chart_hover", "chart_outlines", "report_finish", "report_pdf_failed", "table_rows",
    "table_layer", "table_filter", "table_selected_only", "table_sort", "table_select", "table_zoom",
    "table_clear", "table_export", "layout_panel", "layout_drag", "layout_zoom"};
TEST(KestrowBridgeDispatchTest, TheApplicationTableHoldsExactlyItsCommands) {
  // A set drops repeats, so a name typed twice above would leave the size short of 57 and stop the
  // test here.
  ASSERT_EQ(kApplicationCommands.size(), 57u);
  std::set<std::string> app;
  for (const auto& [name, command] : Bridge::appOps()) app.insert(name);
  // Two one-way checks in place of one comparison of sets: a surplus or lacking command is then
  // reported by its own name.
  for (const std::string& name : app) EXPECT_TRUE(kApplicationCommands.contains(name)) << name;
  for (const std::string& name : kApplicationCommands) EXPECT_TRUE(app.contains(name)) << name;
  // No name is shared with the other tables.
  for (const CommandTable& other : {Bridge::baseOps(), Bridge::windowOps()}) {
    // Bridge::merge ends the process on a name it already holds, as the next test shows; here an
    // overlap is just a failed check that says which name it was.
    for (const auto& [name, command] : other) EXPECT_FALSE(app.contains(name)) << name;
  }
}

TEST(KestrowBridgeDispatchDeathTest, ANameDefinedTwiceEndsTheProcess) {
  CommandTable table = Bridge::baseOps();
  const Command nothing = [](const Json&, const Progress&) { return Json::object(); };
  Bridge::merge(table, {{"new", nothing}});
  // Three base commands and "new" make four. The death check below runs its statement in a child
  // process, so this table is not changed by it.
  EXPECT_EQ(table.size(), 4u);
  EXPECT_DEATH(Bridge::merge(table, {{"version", nothing}}), "\"version\" is defined twice");
}

TEST(KestrowBridgeDispatchTest, UnknownNamesAreNamedInTheFailure) {
  testing::useCheckoutCatalogue();
  const Progress none = [](double, const std::optional<std::string>&) { return false; };
  // "VERSION" differs from the base command "version" in case alone, so this pair pins that names
  // are matched by exact case and repeated in the message as they were sent.
  for (const auto& [request, name] : std::vector<std::pair<std::string, std::string>>{
           {R"({"op":"nope"})", "nope"}, {R"({"op":"VERSION"})", "VERSION"}}) {
    try {
      Bridge::handle(Json::parse(request), none);
      ADD_FAILURE() << request;
    } catch (const Bridge::Failure& f) {
      EXPECT_EQ(f.message().id(), "kestrowbridge.bridge.unknown_request.d329d7");
      EXPECT_EQ(f.message().en(), "The request names no known command: “" + name + "”.");
    }
  }
}

TEST(KestrowBridgeDispatchTest, ActionIdsCountFromOneAfterEveryEmptying) {
  UIActions actions;
  std::vector<int> fired;
  for (int i = 1; i <= 10; ++i) {
    EXPECT_EQ(actions.add([&fired, i](const auto&) { fired.push_back(i); }), "a" + std::to_string(i));
  }
  // "a10" must be matched whole: a lookup that stopped at "a1" would push 1 instead of 10.
  EXPECT_TRUE(actions.fire("a10", std::nullopt));
  actions.removeAll();
  // Emptying makes the earlier ids unknown: firing one returns false and runs nothing.
  EXPECT_FALSE(actions.fire("a3", std::nullopt));
  // The numbers start over, so "a3" now names another action than before. Bridge::answer empties
  // the actions for every reply, so an id kept from an earlier reply can run whatever stands third
  // now. The 100 added tells the two batches apart.
  for (int i = 1; i <= 3; ++i) actions.add([&fired, i](const auto&) { fired.push_back(100 + i); });
  EXPECT_TRUE(actions.fire("a3", std::nullopt));
  EXPECT_FALSE(actions.fire("a4", std::nullopt));
  EXPECT_FALSE(actions.fire("", std::nullopt));
  EXPECT_EQ(fired, (std::vector<int>{10, 103}));
  // After three additions next() is 3: it gives the last number handed out, not the one to come.
  EXPECT_EQ(actions.next(), 3);
}

}  // namespace
}  // namespace kestrow::app
