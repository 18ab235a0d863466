// The print layout's and the map's requests through kestrow_call in this
// process, on the session's own application: what a request redraws of a
// legend.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/bridge.h"
#include "app/layout_page.h"
#include "app/testing_app.h"

namespace kestrow::app {
namespace {

namespace fs = std::filesystem;
using toolkit::Json;

// The reply as a host shows it: a page that names the drawing it sent last
// without its text shows that drawing.
Json send(const Json& request) {
  static std::pair<Json, Json> kept;
  Json reply = Json::parse(testing::call(request.dump()));
  if (reply.contains("layout") && reply["layout"].contains("drawing")) {
    Json& page = reply["layout"];
    if (page.contains("svg")) {
      kept = {page["drawing"], page["svg"]};
    } else if (page["drawing"] == kept.first) {
      page["svg"] = kept.second;
    }
  }
  return reply;
}

// Legends the layout's renderer has laid out or drawn anew, rather than
// taken from the last it made.
std::int64_t legendLayouts() {
  const std::lock_guard hold(Bridge::session().lock());
  return Bridge::session().app().layout->renderer.map.legendLayouts();
}

// The first node at any depth of `nodes` that `take` accepts.
const Json* nodeWhere(const Json& nodes, const std::function<bool(const Json&)>& take) {
  for (const Json& n : nodes) {
    if (take(n)) return &n;
    if (n.contains("items") && n["items"].is_array() && !n["items"].empty() && n["items"][0].is_object()) {
      if (const Json* in = nodeWhere(n["items"], take)) return in;
    }
  }
  return nullptr;
}

// `item` chosen in the inspector's pop-up that offers it, as a user does.
Json choose(const Json& state, const std::string& item) {
  const Json* popup = nodeWhere(state["inspector"]["nodes"], [&](const Json& n) {
    if (n.value("k", "") != "popup") return false;
    const Json& items = n["items"];
    return std::find(items.begin(), items.end(), Json(item)) != items.end();
  });
  EXPECT_NE(popup, nullptr) << item;
  if (popup == nullptr) return state;
  const Json& items = (*popup)["items"];
  const auto at = std::find(items.begin(), items.end(), Json(item)) - items.begin();
  return send({{"op", "act"}, {"action", (*popup)["action"]}, {"value", at}});
}

// The legend of a page: the clipped group that holds its title.
std::string legendOf(const std::string& svg, const std::string& title) {
  const std::size_t at = svg.find("font-weight=\"bold\">" + title + "</text>");
  if (at == std::string::npos) return {};
  const std::size_t start = svg.rfind("<g clip-path=", at);
  const std::size_t end = svg.find("</g>", at);
  if (start == std::string::npos || end == std::string::npos) return {};
  return svg.substr(start, end - start);
}

class LayoutCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kestrow-layout-commands-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    testing::useTestHome(folder_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // Eight squares, each its own class of a long Chinese name that differs
  // from the others only in its middle, as a reader's station names did.
  fs::path longChineseNames() const {
    const fs::path file = folder_ / "stations.geojson";
    std::string run;
    for (int i = 0; i < 30; ++i) run += "黄河中下游流域各县市水资源监测站";
    std::ofstream out(file);
    out << R"({"type":"FeatureCollection","features":[)";
    for (int i = 0; i < 8; ++i) {
      const double x = 110 + i;
      out << (i ? "," : "") << R"({"type":"Feature","properties":{"name":")" << run << "第0" << i << "号" << run
          << R"("},"geometry":{"type":"Polygon","coordinates":[[[)" << x << ",34],[" << x + 0.8 << ",34],[" << x + 0.8
          << ",34.8],[" << x << ",34.8],[" << x << ",34]]]}}";
    }
    out << "]}";
    return file;
  }

  fs::path folder_;
};

// A reader dragged a map panel of a page whose legend listed long Chinese
// names, and waited more than a second and a half on every drag (a few
// milliseconds with the legend off): the legend was laid out and its rows
// cut again for a drag that changes nothing it is made of.
TEST_F(LayoutCommandsTest, ADragOfAMapPanelDrawsTheLegendAsItWasWithoutLayingItOutAgain) {
  for (const char* language : {"en", "zh"}) {
    SCOPED_TRACE(language);
    send({{"op", "new_project"}});
    send({{"op", "set_language"}, {"lang", language}});
    send({{"op", "add_data"}, {"paths", Json::array({longChineseNames().string()})}});
    send({{"op", "add_done"}});
    Json s = send({{"op", "page"}, {"page", 1}});
    s = choose(s, testing::text("morvex.styleeditor.categories.f137ec"));
    s = choose(s, "name");
    const std::string legend = legendOf(s["layout"].value("svg", ""), "name");
    ASSERT_NE(legend.find("第03号"), std::string::npos) << legend.substr(0, 400);

    const std::int64_t laidOut = legendLayouts();
    const Json commands[] = {{{"op", "layout_drag"}, {"dx", 3}, {"dy", 0}},
                             {{"op", "layout_drag"}, {"dx", -3}, {"dy", 2}},
                             {{"op", "layout_panel"}, {"panel", 0}},
                             {{"op", "state"}}};
    for (const Json& command : commands) {
      SCOPED_TRACE(command.dump());
      s = send(command);
      ASSERT_TRUE(s["layout"].contains("svg"));
      EXPECT_EQ(legendOf(s["layout"]["svg"], "name"), legend);
      EXPECT_EQ(legendLayouts(), laidOut);
    }
    // A new room does lay it out again.
    s = choose(s, "90 mm");
    EXPECT_GT(legendLayouts(), laidOut);
    EXPECT_NE(legendOf(s["layout"].value("svg", ""), "name"), legend);
  }
}

// The map view's legend, drawn for every request that carries the view: a
// pan of the map draws it as it was, without laying it out again; a view of
// another size lays it out anew.
TEST_F(LayoutCommandsTest, APanOfTheMapDrawsItsLegendAsItWasWithoutLayingItOutAgain) {
  send({{"op", "new_project"}});
  send({{"op", "add_data"}, {"paths", Json::array({longChineseNames().string()})}});
  Json s = send({{"op", "add_done"}});
  s = choose(s, testing::text("morvex.styleeditor.categories.f137ec"));
  const auto view = [](double cx, double width) {
    return Json{{"cx", cx}, {"cy", 34.4}, {"upp", 0.02}, {"width", width}, {"height", 300}};
  };
  s = send({{"op", "state"}, {"view", view(113, 500)}});
  s = choose(s, "name");
  s = send({{"op", "state"}, {"view", view(113, 500)}});
  const std::string legend = s.value("legend", "");
  ASSERT_NE(legend.find("第0"), std::string::npos) << legend.substr(0, 300);
  const auto laidOut = [] {
    const std::lock_guard hold(Bridge::session().lock());
    return Bridge::session().app().viewLegendLayouts();
  };
  const std::int64_t before = laidOut();
  for (const double cx : {113.5, 114.0, 112.0}) {
    s = send({{"op", "state"}, {"view", view(cx, 500)}});
    EXPECT_EQ(s.value("legend", ""), legend) << cx;
    EXPECT_EQ(laidOut(), before) << cx;
  }
  s = send({{"op", "state"}, {"view", view(113, 420)}});
  EXPECT_GT(laidOut(), before);
}

}  // namespace
}  // namespace kestrow::app
