// The dispatch table and the required-text reader.
#include "app/bridge.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/testing_app.h"
#include "charts/chart_palette.h"

namespace kestrow::app {
namespace {

TEST(KestrowBridgeDispatchTest, StringReadsANonEmptyTextOnly) {
  testing::useCheckoutCatalogue();
  const Json request = Json::parse(R"({"op":"x","space":" ","empty":"","number":4,"null":null})");
  EXPECT_EQ(Bridge::string(request, "space"), " ");
  EXPECT_EQ(Bridge::string(request, "op"), "x");
  for (const char* key : {"empty", "number", "null", "absent"}) {
    try {
      Bridge::string(request, key);
      ADD_FAILURE() << key;
    } catch (const Bridge::Failure& f) {
      EXPECT_EQ(f.message().id(), "kestrowbridge.bridge.the_request_has_no.95bc22");
      EXPECT_EQ(f.message().en(), std::string("The request has no text for \"") + key + "\".");
    }
  }
}

TEST(KestrowBridgeColourTest, HexStringClampsAndRoundsHalvesAway) {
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
  EXPECT_EQ(names, (std::vector<std::string>{"chart_svg", "tools", "version"}));
  std::vector<std::string> app;
  for (const auto& [name, command] : Bridge::appOps()) app.push_back(name);
  EXPECT_EQ(app, (std::vector<std::string>{"act", "add_csv", "add_data", "add_done", "add_items", "category",
                                           "chart_click", "chart_hover", "chart_outlines", "clear_selection",
                                           "crs_search", "display_crs", "history_check", "history_select", "identify",
                                           "layer_draw", "layer_move", "layer_remove", "layer_visible", "layer_zoom",
                                           "layout_drag", "layout_panel", "layout_zoom", "leave_question", "legend",
                                           "map_tool", "new_project", "open_project", "page", "panel_run", "pointer",
                                           "quit", "report_finish", "report_pdf_failed", "save_as_name", "save_project",
                                           "save_project_as", "select", "select_layer", "set_language", "sidebar_mode",
                                           "state", "tool", "tutorial", "zoom_selection"}));
}

TEST(KestrowBridgeDispatchDeathTest, ANameDefinedTwiceEndsTheProcess) {
  CommandTable table = Bridge::baseOps();
  const Command nothing = [](const Json&, const Progress&) { return Json::object(); };
  Bridge::merge(table, {{"new", nothing}});
  EXPECT_EQ(table.size(), 4u);
  EXPECT_DEATH(Bridge::merge(table, {{"version", nothing}}), "\"version\" is defined twice");
}

TEST(KestrowBridgeDispatchTest, UnknownNamesAreNamedInTheFailure) {
  testing::useCheckoutCatalogue();
  const Progress none = [](double, const std::optional<std::string>&) { return false; };
  for (const auto& [request, name] : std::vector<std::pair<std::string, std::string>>{
           {R"({"op":"nope"})", "nope"}, {"{}", ""}, {R"({"op":5})", ""}, {R"({"op":"VERSION"})", "VERSION"}}) {
    try {
      Bridge::handle(Json::parse(request), none);
      ADD_FAILURE() << request;
    } catch (const Bridge::Failure& f) {
      EXPECT_EQ(f.message().id(), "kestrowbridge.bridge.unknown_request.d329d7");
      EXPECT_EQ(f.message().en(), "The request names no known command: \"" + name + "\".");
    }
  }
}

TEST(KestrowBridgeDispatchTest, ActionIdsCountFromOneAfterEveryEmptying) {
  UIActions actions;
  std::vector<int> fired;
  for (int i = 1; i <= 10; ++i) {
    EXPECT_EQ(actions.add([&fired, i](const auto&) { fired.push_back(i); }), "a" + std::to_string(i));
  }
  EXPECT_TRUE(actions.fire("a10", std::nullopt));
  actions.removeAll();
  EXPECT_FALSE(actions.fire("a3", std::nullopt));
  for (int i = 1; i <= 3; ++i) actions.add([&fired, i](const auto&) { fired.push_back(100 + i); });
  EXPECT_TRUE(actions.fire("a3", std::nullopt));
  EXPECT_FALSE(actions.fire("a4", std::nullopt));
  EXPECT_FALSE(actions.fire("", std::nullopt));
  EXPECT_EQ(fired, (std::vector<int>{10, 103}));
  EXPECT_EQ(actions.next(), 3);
}

}  // namespace
}  // namespace kestrow::app
