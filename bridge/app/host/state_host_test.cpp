// The application state as a host receives it through `kestrow_call`: a
// fresh session's state, the two tool lists, the pages, the tool categories,
// the sidebar mode and the interface language. Each case is a process of its
// own with fresh XDG folders, UTC as the time zone and a tools folder of its
// own; cases that need another tools folder run again in a child process.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/host/testing_host.h"

extern "C" const char* __tsan_default_suppressions() {
  return "deadlock:CPLAcquireMutex\ndeadlock:CPLCreateOrAcquireMutexEx\n";
}

namespace kestrow::host_testing {
namespace {

// Which tools folder the child process loads the library with.
const char* const kToolsChoice = "KESTROW_STATE_TEST_TOOLS";

std::string manifest(const std::string& id, const std::string& category) {
  return R"({"schema":"kestrow.tool/1","id":")" + id + R"(","name":")" + id + R"(","title":{"en":"Tool )" + id +
         R"("},"category":")" + category + R"(","engine":{"kind":"morvexcore","entry":"opgd"},)" +
         R"("params":[{"id":"share","type":"number","label":{"en":"Share"},"default":0.25}]})";
}

class StateHost {
 public:
  static StateHost& shared() {
    StateHost& host = hostOfThisCase<StateHost>();
    static const struct Remover {
      ~Remover() { shared().leave(); }
    } remover;
    return host;
  }
  Reply send(const Reply& request) {
    return parsedReply(exports_.text(request.dump().c_str()));
  }
  fs::path root;
  void leave() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }

 private:
  friend StateHost& hostOfThisCase<StateHost>();
  StateHost() {
    std::string pattern = (fs::temp_directory_path() / "kestrow-statehost-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    root = pattern;
    const char* choice = std::getenv(kToolsChoice);
    const std::string which = choice ? choice : "";
    fs::path tools = fs::path(KESTROW_SOURCE_DIR) / "tools";
    if (which == "prediction") {
      tools = root / "Tools";
      writeFile(tools / "p1" / "tool.json", manifest("p1", "prediction"));
      writeFile(tools / "p2" / "tool.json", manifest("p2", "prediction"));
    } else if (which == "all") {
      // Folder order is not the declared order of the categories.
      tools = root / "Tools";
      writeFile(tools / "a_evaluation" / "tool.json", manifest("a_evaluation", "evaluation"));
      writeFile(tools / "b_pattern" / "tool.json", manifest("b_pattern", "pattern"));
      writeFile(tools / "c_prediction" / "tool.json", manifest("c_prediction", "prediction"));
      writeFile(tools / "d_heterogeneity" / "tool.json", manifest("d_heterogeneity", "heterogeneity"));
    }
    useHostHome(root, tools, MORVEXWORKER_PATH, "UTC");
    exports_ = BridgeExports::load();
  }
  ~StateHost() { exports_.unload(); }
  StateHost(const StateHost&) = delete;
  StateHost& operator=(const StateHost&) = delete;
  BridgeExports exports_;
};

Reply send(const Reply& request) { return StateHost::shared().send(request); }


// Runs the current case again in a child process whose library loads the
// named tools folder; true when this process is that child and should go on.
bool inChildWithTools(const std::string& which) {
  const char* choice = std::getenv(kToolsChoice);
  if (choice && which == choice) return true;
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  EXPECT_GT(n, 0);
  if (n <= 0) return false;
  self[n] = '\0';
  const ProgramRun run = runProgram({"/usr/bin/env", std::string(kToolsChoice) + "=" + which, self, filter});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("[  PASSED  ] 1 test"), std::string::npos) << run.out;
  return false;
}

// Every action id of a reply, at any depth.
void collectActions(const Reply& j, std::vector<std::string>& out) {
  if (j.is_object()) {
    for (auto it = j.begin(); it != j.end(); ++it) {
      if (it.key() == "action" && it->is_string()) out.push_back(*it);
      collectActions(*it, out);
    }
  } else if (j.is_array()) {
    for (const Reply& e : j) collectActions(e, out);
  }
}

// The ids are a1 … an, each once: the numbering restarted for this reply.
void expectFreshActions(const Reply& state) {
  std::vector<std::string> ids;
  collectActions(state, ids);
  ASSERT_FALSE(ids.empty()) << "the display menu has an action";
  std::set<std::string> seen(ids.begin(), ids.end());
  EXPECT_EQ(seen.size(), ids.size());
  for (std::size_t i = 1; i <= ids.size(); ++i) EXPECT_TRUE(seen.contains("a" + std::to_string(i))) << i;
}

std::vector<std::string> ids(const Reply& list) {
  std::vector<std::string> out;
  for (const Reply& c : list) out.push_back(c["id"]);
  return out;
}

TEST(KestrowStateHost, AFreshSessionHasNoLayersSelectionsOrHistory) {
  const Reply s = send({{"op", "state"}});
  EXPECT_EQ(s["title"], "Kestrow");
  EXPECT_EQ(s["page"], 0);
  EXPECT_EQ(s["running"], false);
  EXPECT_EQ(s["layers"], Reply::array());
  EXPECT_TRUE(s["selectedLayer"].is_null());
  EXPECT_TRUE(s["selectedTool"].is_null());
  EXPECT_FALSE(s.contains("identified"));
  EXPECT_FALSE(s.contains("legend")) << "no view, no legend";
  EXPECT_EQ(s["history"], Reply::array());
  EXPECT_EQ(s["effects"], Reply::array());
  EXPECT_EQ(s["language"], "en");
  EXPECT_EQ(s["emptyHint"], wording("morvex.sidebar.drop_shp_tif_csv_or.39251c"));
  EXPECT_EQ(s["historyTip"], wording("morvex.sidebar.list_this_run_s_charts.1f52bf"));
  EXPECT_EQ(s["gdal"].get<std::string>().rfind("GDAL 3.", 0), 0u) << s["gdal"];
  EXPECT_EQ(s["inspector"]["kind"], "nothing");
  // No display system: one disabled entry that is also the chooser.
  const Reply& crs = s["crs"];
  EXPECT_EQ(crs["k"], "crsmenu");
  EXPECT_EQ(crs["enabled"], false);
  EXPECT_EQ(crs["items"], Reply::array({wording("morvex.displaycrsmenu.no_coordinate_system.2a737b")}));
  EXPECT_EQ(crs["on"], -1);
  EXPECT_EQ(crs["chooser"], 0);
  expectFreshActions(s);
  expectFreshActions(send({{"op", "state"}}));
}

TEST(KestrowStateHost, AlertsQueuedInOneCommandReachItsReplyInOrderAndNoLaterOne) {
  const Reply s = send({{"op", "state"}});
  const std::string menu = s["crs"]["action"];
  const Reply reply =
      send({{"op", "act"}, {"before", Reply::array({Reply::array({menu, "no-such-1"})})}, {"action", menu},
            {"value", "no-such-2"}});
  const std::string title = wording("morvex.mainwindow.the_coordinate_system_was_not.e4b4e3");
  const auto unknown = [](const std::string& code) {
    std::string t = wording("morvex.importer.unknown_coordinate_system.1a9886");
    return t.replace(t.find("{text}"), 6, code);
  };
  EXPECT_EQ(reply["effects"],
            Reply::array({Reply{{"alert", {{"text", unknown("no-such-1")}, {"title", title}}}},
                          Reply{{"alert", {{"text", unknown("no-such-2")}, {"title", title}}}}}));
  expectFreshActions(reply);
  const Reply next = send({{"op", "state"}});
  EXPECT_EQ(next["effects"], Reply::array());
  expectFreshActions(next);
}

TEST(KestrowStateHost, TheToolListsAreTheShippedCategoriesThenData) {
  const Reply s = send({{"op", "state"}});
  EXPECT_EQ(s["toolbar"], s["toolbox"]);
  // The shipped manifests' tools by category, in the order of their folders;
  // the categories that have tools in the toolbox's order, then data.
  std::vector<fs::path> folders;
  for (const auto& e : fs::directory_iterator(fs::path(KESTROW_SOURCE_DIR) / "tools")) {
    if (fs::is_regular_file(e.path() / "tool.json")) folders.push_back(e.path());
  }
  std::sort(folders.begin(), folders.end());
  std::map<std::string, std::vector<std::string>> shipped;
  for (const fs::path& folder : folders) {
    const Reply m = Reply::parse(std::ifstream(folder / "tool.json"));
    shipped[m["category"]].push_back(m["id"]);
  }
  std::vector<std::string> categories;
  for (const char* c : {"heterogeneity", "pattern", "prediction", "evaluation"}) {
    if (shipped.contains(c)) categories.push_back(c);
  }
  categories.push_back("data");
  ASSERT_EQ(ids(s["toolbar"]), categories);
  for (std::size_t i = 0; i + 1 < categories.size(); ++i) EXPECT_EQ(ids(s["toolbar"][i]["tools"]), shipped[categories[i]]);
  const Reply& heterogeneity = s["toolbar"][0];
  EXPECT_EQ(heterogeneity["color"], "#ff7f00");
  EXPECT_EQ(heterogeneity["symbol"], "split");
  EXPECT_EQ(heterogeneity["open"], false);
  EXPECT_NE(std::find(shipped["heterogeneity"].begin(), shipped["heterogeneity"].end(), "opgd"),
            shipped["heterogeneity"].end());
  const Reply& data = s["toolbar"].back();
  EXPECT_EQ(data["color"], "#a65628");
  EXPECT_EQ(data["symbol"], "table");
  struct Row {
    const char* id;
    const char* symbol;
  };
  const Row rows[] = {{"data.csv-points", "pin"}, {"data.reproject", "globe"}, {"data.raster-grid", "grid"},
                      {"data.join", "link"},      {"data.calculate", "function"}, {"data.clip", "scissors"}};
  ASSERT_EQ(data["tools"].size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(data["tools"][i]["id"], rows[i].id);
    EXPECT_EQ(data["tools"][i]["symbol"], rows[i].symbol);
    EXPECT_FALSE(data["tools"][i]["title"].get<std::string>().empty());
  }
}

TEST(KestrowStateHost, EveryCategoryInDeclaredOrderWithItsColour) {
  if (!inChildWithTools("all")) return;
  const Reply s = send({{"op", "state"}});
  EXPECT_EQ(s["toolbar"], s["toolbox"]);
  EXPECT_EQ(ids(s["toolbar"]),
            (std::vector<std::string>{"heterogeneity", "pattern", "prediction", "evaluation", "data"}));
  const std::vector<std::string> colours = {"#ff7f00", "#377eb8", "#4daf4a", "#984ea3", "#a65628"};
  const std::vector<std::string> symbols = {"split", "dots", "trend", "seal", "table"};
  for (std::size_t i = 0; i < colours.size(); ++i) {
    EXPECT_EQ(s["toolbar"][i]["color"], colours[i]) << i;
    EXPECT_EQ(s["toolbar"][i]["symbol"], symbols[i]) << i;
  }
  EXPECT_EQ(s["toolbar"][1]["tools"],
            Reply::array({Reply{{"id", "b_pattern"}, {"symbol", "wrench"}, {"title", "Tool b_pattern (b_pattern)"}}}))
      << s["toolbar"][1]["tools"];
}

TEST(KestrowStateHost, AToolsFolderOfPredictionToolsGivesPredictionThenData) {
  if (!inChildWithTools("prediction")) return;
  const Reply s = send({{"op", "state"}});
  EXPECT_EQ(ids(s["toolbar"]), (std::vector<std::string>{"prediction", "data"}));
  EXPECT_EQ(ids(s["toolbox"]), (std::vector<std::string>{"prediction", "data"}));
  EXPECT_EQ(ids(s["toolbar"][0]["tools"]), (std::vector<std::string>{"p1", "p2"}));
  EXPECT_EQ(s["toolbar"][0]["color"], "#4daf4a");
}

// The layout file of the untitled project, found under the test's folders.

// Fires the layout settings' "use current map view"; answers the first
// panel's stored extent, null when the layout file has none.
Reply useCurrentView() {
  const Reply s = send({{"op", "state"}});
  std::string id;
  std::vector<const Reply*> stack = {&s["inspector"]["nodes"]};
  while (!stack.empty() && id.empty()) {
    const Reply& n = *stack.back();
    stack.pop_back();
    if (n.is_array()) {
      for (const Reply& e : n) stack.push_back(&e);
    } else if (n.is_object()) {
      if (n.value("k", "") == "button" &&
          n.value("text", "") == wording("morvex.layoutpage.use_current_map_view.3bf440"))
        id = n["action"];
      if (n.contains("items")) stack.push_back(&n["items"]);
    }
  }
  EXPECT_FALSE(id.empty());
  send({{"op", "act"}, {"action", id}});
  const fs::path file = layoutFile(StateHost::shared().root);
  if (file.empty()) return Reply();
  const Reply layout = Reply::parse(std::ifstream(file));
  return layout["panels"][0].value("extent", Reply());
}

TEST(KestrowStateHost, EachPageShowsItsInspectorAndOnlyItsOwnDescription) {
  struct Case {
    std::int64_t page;
    const char* kind;
    const char* member;  // the page's own member, if any
  };
  // Page 4 shows the tool slot, the tool list while no tool was chosen; 7
  // names no page and leaves the one shown (it was stored, and showed none).
  const Case cases[] = {{0, "nothing", nullptr}, {1, "layout", "layout"}, {2, "table", "table"},
                        {3, "chart", "chart"},   {4, "tools", nullptr},   {3, "chart", "chart"},
                        {7, "chart", "chart"},   {0, "nothing", nullptr}};
  for (const Case& c : cases) {
    const Reply s = send({{"op", "page"}, {"page", c.page}});
    EXPECT_EQ(s["page"], c.page == 7 ? 3 : c.page);
    EXPECT_EQ(s.contains("note"), c.page == 7);
    EXPECT_EQ(s["inspector"]["kind"], c.kind) << c.page;
    for (const char* member : {"layout", "table", "chart"}) {
      EXPECT_EQ(s.contains(member), c.member && std::string(c.member) == member) << c.page << " " << member;
    }
    if (s["page"] == 3) {
      EXPECT_TRUE(s["chart"]["bar"].is_array());
    }
    expectFreshActions(s);
  }
  // 2.0 is the page 2; a text is no page, and the page shown stays (it was
  // the map).
  EXPECT_EQ(send({{"op", "page"}, {"page", 2.0}})["page"], 2);
  const Reply text = send({{"op", "page"}, {"page", "1"}});
  EXPECT_EQ(text["page"], 2);
  EXPECT_TRUE(text.contains("note"));
}

TEST(KestrowStateHost, TheLayoutPageTakesTheMapExtentOnlyFromAView) {
  send({{"op", "page"}, {"page", 1}});
  EXPECT_TRUE(useCurrentView().is_null()) << "no view yet, nothing to take";
  // A view 300 × 100 points around (1000, 2000) at 2 units per point; the
  // corners mapped back by hand: 1000 ± 150·2 and 2000 ± 50·2.
  const Reply view{{"cx", 1000}, {"cy", 2000}, {"upp", 2}, {"width", 300}, {"height", 100}};
  const Reply s = send({{"op", "page"}, {"page", 1}, {"view", view}});
  EXPECT_TRUE(s.contains("legend"));
  EXPECT_TRUE(s["legend"].is_null()) << "nothing to list";
  EXPECT_EQ(useCurrentView(), Reply::array({700.0, 1900.0, 1300.0, 2100.0}));
  // A view on another page is not the layout's.
  send({{"op", "page"}, {"page", 0}, {"view", Reply{{"cx", 0}, {"cy", 0}, {"upp", 1}, {"width", 50}, {"height", 50}}}});
  send({{"op", "page"}, {"page", 1}});
  EXPECT_EQ(useCurrentView(), Reply::array({700.0, 1900.0, 1300.0, 2100.0}));
}

TEST(KestrowStateHost, CategoriesOpenAndCloseByTheirExactName) {
  if (!inChildWithTools("all")) return;
  const auto open = [](const Reply& s) {
    std::vector<bool> out;
    for (const Reply& c : s["toolbar"]) out.push_back(c["open"]);
    return out;
  };
  EXPECT_EQ(open(send({{"op", "category"}, {"category", "pattern"}})),
            (std::vector<bool>{false, true, false, false, false}));
  EXPECT_EQ(open(send({{"op", "category"}, {"category", "data"}})),
            (std::vector<bool>{false, true, false, false, true}));
  EXPECT_EQ(open(send({{"op", "category"}, {"category", "pattern"}})),
            (std::vector<bool>{false, false, false, false, true}));
  EXPECT_EQ(open(send({{"op", "category"}, {"category", "Pattern"}})),
            (std::vector<bool>{false, false, false, false, true}));
  for (const Reply& bad : {Reply(), Reply(3), Reply("")}) {
    Reply request{{"op", "category"}};
    if (!bad.is_null()) request["category"] = bad;
    const Reply failed = send(request);
    EXPECT_EQ(failed["ok"], false) << bad;
  }
}

// A number that is not whole names no view: the view shown stays, and the
// note says why (it was read as 0, the first view, silently).
TEST(KestrowStateHost, TheSidebarModeIsTheIntegerSentOrZero) {
  EXPECT_EQ(send({{"op", "sidebar_mode"}, {"mode", 3}})["sidebarMode"], 3);
  EXPECT_EQ(send({{"op", "state"}})["sidebarMode"], 3);
  // A text names no view either.
  EXPECT_EQ(send({{"op", "sidebar_mode"}, {"mode", "x"}})["sidebarMode"], 3);
  send({{"op", "sidebar_mode"}, {"mode", 2}});
  const Reply half = send({{"op", "sidebar_mode"}, {"mode", 2.5}});
  EXPECT_EQ(half["sidebarMode"], 2);
  EXPECT_EQ(half["note"], wording("kestrowbridge.requestmembers.not_a_whole_position.4d2f61",
                                  {{"member", "mode"}, {"value", "2.5"}}));
  EXPECT_EQ(send({{"op", "sidebar_mode"}})["sidebarMode"], 0);
}

TEST(KestrowStateHost, TheLanguageInForceIsOneTheCataloguesHave) {
  struct Case {
    Reply lang;  // null: no member
    const char* inForce;
  };
  // A language that is no text, like one the catalogues lack, changes nothing.
  const Case cases[] = {{Reply(), "en"},      {"zh", "zh-Hans"},         {"fr", "zh-Hans"}, {5, "zh-Hans"},
                        {"zh-Hant", "zh-Hans"}, {"zh-Hans-CN", "zh-Hans"}, {"en-GB", "en"}};
  send({{"op", "set_language"}, {"lang", "en"}});
  for (const Case& c : cases) {
    Reply request{{"op", "set_language"}};
    if (!c.lang.is_null()) request["lang"] = c.lang;
    const Reply reply = send(request);
    EXPECT_EQ(reply["ok"], true);
    EXPECT_EQ(reply["lang"], c.inForce) << c.lang;
    EXPECT_FALSE(reply.contains("effects")) << "an own reply";
    EXPECT_FALSE(reply.contains("title")) << "an own reply";
  }
  // A code of a catalogue language narrowed to a region selects it; one of
  // another script, or of a language the catalogues lack, changes nothing.
  EXPECT_EQ(send({{"op", "state"}})["emptyHint"], wording("morvex.sidebar.drop_shp_tif_csv_or.39251c", {}, "en"));
  send({{"op", "set_language"}, {"lang", "zh-Hans"}});
  const Reply s = send({{"op", "state"}});
  EXPECT_EQ(s["language"], "zh-Hans");
  EXPECT_EQ(s["emptyHint"], wording("morvex.sidebar.drop_shp_tif_csv_or.39251c", {}, "zh-Hans"));
  EXPECT_EQ(s["crs"]["text"], wording("morvex.displaycrsmenu.no_coordinate_system.2a737b", {}, "zh-Hans"));
  expectFreshActions(s);
}

}  // namespace
}  // namespace kestrow::host_testing
