// A host that only sends commands: meuse on the map through the CSV-points
// data tool, the opgd form filled and run through the real worker, runs
// cancelled, crashed and seeded at random. Each test is a process of its own
// with fresh XDG folders and a tools folder of its own.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/host/testing_host.h"

// GDAL's driver registration, reached through the library's first request,
// takes its own mutexes in both orders on one thread; ThreadSanitizer reports
// that as a possible deadlock inside GDAL.
extern "C" const char* __tsan_default_suppressions() {
  return "deadlock:CPLAcquireMutex\ndeadlock:CPLCreateOrAcquireMutexEx\n";
}

namespace kestrow::host_testing {
namespace {

// The library with its own tools and XDG folders, set before it loads.
class Host {
 public:
  static Host& shared() {
    static Host* host = new Host();
    return *host;
  }
  Reply send(const Reply& request, kestrow_progress progress = nullptr, void* context = nullptr) {
    char* reply = call_(request.dump().c_str(), progress, context);
    EXPECT_NE(reply, nullptr);
    std::string text = reply ? reply : "";
    free_(reply);
    return parsedReply(text);
  }
  fs::path root;

 private:
  using CallFn = char* (*)(const char*, kestrow_progress, void*);
  using FreeFn = void (*)(char*);
  Host() {
    std::string pattern = (fs::temp_directory_path() / "kestrow-inspector-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    root = pattern;
    const fs::path tools = root / "Tools";
    fs::create_directories(tools / "opgd");
    fs::copy_file(fs::path(KESTROW_SOURCE_DIR) / "tools/opgd/tool.json", tools / "opgd/tool.json");
    writeFile(tools / "sleeper/tool.json",
              R"({"schema":"kestrow.tool/1","id":"sleeper","name":"sleeper","title":{"en":"Sleeper"},)"
              R"("engine":{"kind":"morvexcore","entry":"__sleep"},"params":[)"
              R"({"id":"seconds","type":"number","label":{"en":"Seconds"},"default":0},)"
              R"({"id":"seed","type":"seed","label":{"en":"Seed"},"default":42,"randomizable":true}]})");
    writeFile(tools / "crasher/tool.json",
              R"({"schema":"kestrow.tool/1","id":"crasher","name":"crasher","title":{"en":"Crasher"},)"
              R"("engine":{"kind":"morvexcore","entry":"__crash"},"params":[)"
              R"({"id":"mode","type":"choice","label":{"en":"Mode"},"choices":[{"value":"abort","label":{"en":"abort"}}],"default":"abort"}]})");
    // A toolset of two tools and one whose list runs nothing.
    const std::string member = R"("engine":{"kind":"morvexcore","entry":"__sleep"},"params":[)"
                               R"({"id":"seconds","type":"number","label":{"en":"Seconds"},"default":0}]})";
    writeFile(tools / "kit/tool.json",
              R"({"schema":"kestrow.tool/1","id":"kit","name":"kit","title":{"en":"Kit"},)"
              R"("engine":{"kind":"morvexcore","entry":"__sleep"},"tools":[)"
              R"({"id":"kit.one","name":"one","title":{"en":"One"},)" + member + "," +
              R"({"id":"kit.two","name":"two","title":{"en":"Two"},)" + member + "]}");
    writeFile(tools / "empty/tool.json",
              R"({"schema":"kestrow.tool/1","id":"empty","name":"empty","title":{"en":"Empty"},)"
              R"("engine":{"kind":"morvexcore","entry":"__sleep"},"tools":[]})");
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    setenv("MORVEX_I18N", KESTROW_SOURCE_DIR "/Resources/i18n", 1);
    setenv("MORVEX_TOOLS", tools.c_str(), 1);
    setenv("MORVEX_WORKER", MORVEXWORKER_PATH, 1);
    void* handle = dlopen(KESTROW_BRIDGE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!handle) throw std::runtime_error(dlerror());
    call_ = reinterpret_cast<CallFn>(dlsym(handle, "kestrow_call"));
    free_ = reinterpret_cast<FreeFn>(dlsym(handle, "kestrow_free"));
    if (!call_ || !free_) throw std::runtime_error("missing exports");
  }
  CallFn call_ = nullptr;
  FreeFn free_ = nullptr;
};

Reply send(const Reply& request) { return Host::shared().send(request); }

// The first node, depth first, that the test accepts.
const Reply* find(const Reply& nodes, const std::function<bool(const Reply&)>& test) {
  if (nodes.is_array()) {
    for (const Reply& n : nodes) {
      if (const Reply* hit = find(n, test)) return hit;
    }
    return nullptr;
  }
  if (!nodes.is_object()) return nullptr;
  if (test(nodes)) return &nodes;
  if (nodes.value("k", "") != "popup" && nodes.contains("items")) return find(nodes["items"], test);
  return nullptr;
}
const Reply* withID(const Reply& nodes, const std::string& id) {
  return find(nodes, [&](const Reply& n) { return n.value("id", "") == id; });
}
const Reply* withText(const Reply& nodes, const std::string& kind, const std::string& text) {
  return find(nodes, [&](const Reply& n) { return n.value("k", "") == kind && n.value("text", "") == text; });
}
const Reply* containing(const Reply& nodes, const std::string& kind, const std::string& part) {
  return find(nodes, [&](const Reply& n) {
    return n.value("k", "") == kind && n.value("text", "").find(part) != std::string::npos;
  });
}
// The form column under a field label.
const Reply* field(const Reply& nodes, const std::string& label) {
  return find(nodes, [&](const Reply& n) {
    return n.value("k", "") == "column" && n.contains("items") && !n["items"].empty() &&
           n["items"][0].value("text", "") == label;
  });
}
std::string action(const Reply* node) {
  EXPECT_NE(node, nullptr);
  return node ? node->value("action", "") : "";
}
Reply act(const std::string& id, const Reply& value = Reply()) {
  Reply request{{"op", "act"}, {"action", id}};
  if (!value.is_null()) request["value"] = value;
  return send(request);
}
std::int64_t indexOf(const Reply* popup, const std::string& item) {
  EXPECT_NE(popup, nullptr);
  if (!popup) return -1;
  const Reply& items = (*popup)["items"];
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i] == item) return static_cast<std::int64_t>(i);
  }
  ADD_FAILURE() << item << " not in " << items.dump();
  return -1;
}
const Reply& nodes(const Reply& state) { return state["inspector"]["nodes"]; }

// meuse on the map through the CSV-points tool; answers the state after it.
Reply meuseOnMap() {
  Reply s = send({{"op", "tool"}, {"tool", "data.csv-points"}});
  EXPECT_EQ(s["inspector"]["kind"], "tool");
  s = act(action(find(nodes(s), [](const Reply& n) { return n.value("k", "") == "popup"; })),
          std::string(KESTROW_SOURCE_DIR "/examples/data/meuse.csv"));
  s = act(action(withID(nodes(s), "data:crs")), "EPSG:28992");
  return act(action(withID(nodes(s), "run")));
}

void tick(const Reply& s, const std::string& label, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    const Reply now = send({{"op", "state"}});
    const Reply* column = field(nodes(now), label);
    ASSERT_NE(column, nullptr) << label;
    act(action(withText(*column, "checkbox", name)), true);
  }
  static_cast<void>(s);
}

// The opgd form filled for zinc; answers the state.
Reply opgdFilled() {
  Reply s = send({{"op", "tool"}, {"tool", "opgd"}});
  const Reply* layer = withID(nodes(s), "param:layer");
  s = act(action(layer), indexOf(layer, "meuse_points"));
  const Reply* y = withID(nodes(s), "param:y");
  s = act(action(y), indexOf(y, "zinc"));
  tick(s, "Continuous factors", {"dist", "elev", "om (2 missing)"});
  tick(s, "Categorical factors", {"ffreq", "soil", "landuse"});
  return send({{"op", "state"}});
}

fs::path onlyRun(const std::string& tool) {
  std::vector<fs::path> found;
  for (const auto& e : fs::recursive_directory_iterator(Host::shared().root)) {
    if (e.path().filename() != "run.json") continue;
    std::ifstream in(e.path());
    const auto j = nlohmann::json::parse(in);
    if (j["tool"]["id"] == tool) found.push_back(e.path());
  }
  std::sort(found.begin(), found.end());
  EXPECT_FALSE(found.empty());
  return found.empty() ? fs::path() : found.back();
}
nlohmann::json readJSON(const fs::path& file) {
  std::ifstream in(file);
  return nlohmann::json::parse(in);
}

struct Reports {
  std::vector<double> fractions;
  std::vector<std::string> messages;
};
int record(void* context, double fraction, const char* message) {
  auto* r = static_cast<Reports*>(context);
  r->fractions.push_back(fraction);
  if (message) r->messages.emplace_back(message);
  return 0;
}

TEST(KestrowInspectorHostTest, FirstStateShowsNothingWithItsHint) {
  const Reply s = send({{"op", "state"}});
  EXPECT_EQ(s["inspector"]["kind"], "nothing");
  EXPECT_EQ(s["inspector"]["title"], english("morvex.inspector.inspector.05af38", "", ""));
  ASSERT_EQ(nodes(s).size(), 1u);
  EXPECT_EQ(nodes(s)[0]["text"], english("morvex.inspector.select_a_layer_to_see.386b6d", "", ""));
  EXPECT_EQ(s["running"], false);
  EXPECT_EQ(s["page"], 0);
}

TEST(KestrowInspectorHostTest, MeuseRunsThroughOpgdWithProgressNotesAndOutputLinks) {
  Reply s = meuseOnMap();
  EXPECT_EQ(s["inspector"]["kind"], "tool");
  EXPECT_EQ(s["page"], 4);
  s = opgdFilled();
  EXPECT_EQ(withID(nodes(s), "param:layer")->value("selected", 0), 1);

  const Reply ran = act(action(withID(nodes(s), "run")));
  EXPECT_EQ(ran.value("run", false), true);
  EXPECT_EQ(ran["running"], true);
  EXPECT_NE(withID(nodes(ran), "progress"), nullptr);
  EXPECT_NE(withID(nodes(ran), "cancel"), nullptr);
  EXPECT_EQ(withID(nodes(ran), "run")->value("enabled", true), false);
  const Reply busy = send({{"op", "state"}});
  EXPECT_EQ(busy["running"], true);
  EXPECT_NE(withID(nodes(busy), "progress"), nullptr);

  Reports reports;
  const Reply done = Host::shared().send({{"op", "panel_run"}}, record, &reports);
  EXPECT_EQ(done["running"], false);
  ASSERT_FALSE(reports.fractions.empty());
  for (double f : reports.fractions) {
    EXPECT_GE(f, 0.0);
    EXPECT_LE(f, 1.0);
  }
  for (const std::string& m : reports.messages) EXPECT_EQ(m.find(Host::shared().root.string()), std::string::npos) << m;

  const Reply& n = nodes(done);
  const Reply* status = withID(n, "status");
  ASSERT_NE(status, nullptr);
  EXPECT_EQ((*status)["style"], "note");
  EXPECT_EQ((*status)["text"].get<std::string>().rfind("Done in ", 0), 0u) << *status;
  EXPECT_NE(containing(n, "label", "Rows used"), nullptr);
  EXPECT_NE(withText(n, "label", english("morvex.toolpanel.warnings_and_notes.341295", "", "")), nullptr);
  const Reply* table = containing(n, "label", "Table: ");
  ASSERT_NE(table, nullptr);
  EXPECT_EQ((*table)["style"], "link");
  EXPECT_EQ((*table)["md"], true);
  // One grouped row per repeated chart output.
  std::map<std::string, int> links;
  find(n, [&](const Reply& node) {
    if (node.value("style", "") == "link") ++links[node.value("text", "")];
    return false;
  });
  for (const auto& [text, count] : links) EXPECT_EQ(count, 1) << text;
  EXPECT_NE(find(n, [](const Reply& node) {
              return node.value("style", "") == "link" && node.value("text", "").find(" (") != std::string::npos &&
                     node.value("text", "").rfind("Figure: ", 0) == 0;
            }),
            nullptr);
  // The field output "strata" links by its title alone.
  EXPECT_TRUE(links.contains(english("tools.opgd.strata.0b63e1", "", ""))) << nlohmann::json(links).dump();

  const Reply again = Host::shared().send({{"op", "panel_run"}}, record, &reports);
  EXPECT_EQ(withID(nodes(again), "status")->value("text", ""), (*status)["text"]);

  const nlohmann::json recorded = readJSON(onlyRun("opgd"));
  EXPECT_EQ(recorded["status"], "ok");
  EXPECT_EQ(recorded["params"]["y"], "zinc");
  EXPECT_EQ(recorded["params"]["cont"], nlohmann::json({"elev", "dist", "om"}));
  EXPECT_EQ(recorded["params"]["cat"], nlohmann::json({"ffreq", "soil", "landuse"}));
}

TEST(KestrowInspectorHostTest, BothPanelsKeepTheirValuesAcrossToolSwitches) {
  meuseOnMap();
  opgdFilled();
  Reply s = send({{"op", "tool"}, {"tool", "data.csv-points"}});
  const Reply* csv = find(nodes(s), [](const Reply& n) { return n.value("k", "") == "popup"; });
  ASSERT_NE(csv, nullptr);
  EXPECT_EQ((*csv)["items"][(*csv)["selected"].get<std::size_t>()], "meuse.csv");
  EXPECT_EQ(withID(nodes(s), "data:crs")->value("text", ""), "EPSG:28992");
  s = send({{"op", "tool"}, {"tool", "opgd"}});
  const Reply* y = withID(nodes(s), "param:y");
  EXPECT_EQ((*y)["items"][(*y)["selected"].get<std::size_t>()], "zinc");
  EXPECT_EQ(withText(*field(nodes(s), "Categorical factors"), "checkbox", "landuse")->value("on", false), true);
}

TEST(KestrowInspectorHostTest, CancelBetweenActAndPanelRunEndsCancelled) {
  meuseOnMap();
  const Reply s = opgdFilled();
  const Reply ran = act(action(withID(nodes(s), "run")));
  ASSERT_EQ(ran.value("run", false), true);
  act(action(withID(nodes(ran), "cancel")));
  const Reply done = send({{"op", "panel_run"}});
  EXPECT_EQ(withID(nodes(done), "status")->value("text", ""), english("morvex.toolpanel.cancelled.f13437", "", ""));
  EXPECT_EQ(done["running"], false);
  EXPECT_EQ(readJSON(onlyRun("opgd"))["status"], "cancelled");
}

TEST(KestrowInspectorHostTest, ACrashedWorkerGivesARedStatusWithoutPathsOrExport) {
  Reply s = send({{"op", "tool"}, {"tool", "crasher"}});
  s = act(action(withID(nodes(s), "run")));
  ASSERT_EQ(s.value("run", false), true);
  const Reply done = send({{"op", "panel_run"}});
  const Reply* status = withID(nodes(done), "status");
  ASSERT_NE(status, nullptr);
  EXPECT_EQ((*status)["style"], "red");
  const std::string text = (*status)["text"];
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(text.find(Host::shared().root.string()), std::string::npos) << text;
  EXPECT_EQ(text.find(MORVEXWORKER_PATH), std::string::npos) << text;
  EXPECT_EQ(readJSON(onlyRun("crasher"))["status"], "failed");
}

TEST(KestrowInspectorHostTest, RandomSeedsAreDrawnPerRunAndRecorded) {
  Reply s = send({{"op", "tool"}, {"tool", "sleeper"}});
  const Reply* mode = find(nodes(s), [](const Reply& n) {
    return n.value("k", "") == "popup" && n["items"].size() == 2 && n["items"][1] == "Random";
  });
  s = act(action(mode), 1);
  std::vector<double> drawn;
  for (int run = 0; run < 2; ++run) {
    s = act(action(withID(nodes(s), "run")));
    ASSERT_EQ(s.value("run", false), true);
    s = send({{"op", "panel_run"}});
    const nlohmann::json recorded = readJSON(onlyRun("sleeper"));
    EXPECT_EQ(recorded["randomSeeds"], nlohmann::json({"seed"}));
    const double seed = recorded["params"]["seed"];
    EXPECT_GE(seed, 1);
    EXPECT_LE(seed, 2147483647);
    EXPECT_EQ(seed, std::floor(seed));
    EXPECT_NE(containing(nodes(s), "label", "(drawn at random)"), nullptr);
    drawn.push_back(seed);
    // The form keeps the user's setting: random, not the drawn number.
    const Reply* shown = find(nodes(s), [](const Reply& n) {
      return n.value("k", "") == "popup" && n["items"].size() == 2 && n["items"][1] == "Random";
    });
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ((*shown)["selected"], 1);
  }
  ASSERT_EQ(drawn.size(), 2u);
}

TEST(KestrowInspectorHostTest, TheStepPopupOfAToolsetKeepsEachStepsPanel) {
  Reply s = send({{"op", "tool"}, {"tool", "kit"}});
  EXPECT_EQ(s["inspector"]["title"], "Kit (kit)");
  const auto stepPopup = [](const Reply& state) {
    return find(nodes(state), [](const Reply& n) { return n.value("k", "") == "popup" && n["items"].size() == 2 && n["items"][0] == "One"; });
  };
  ASSERT_NE(stepPopup(s), nullptr);
  EXPECT_EQ((*stepPopup(s))["selected"], 0);
  s = act(action(withID(nodes(s), "param:seconds")), "5");
  s = act(action(stepPopup(s)), 1);
  EXPECT_EQ((*stepPopup(s))["selected"], 1);
  EXPECT_EQ(withID(nodes(s), "param:seconds")->value("text", ""), "0");
  // An index outside the items changes nothing.
  s = act(action(stepPopup(s)), 2);
  EXPECT_EQ((*stepPopup(s))["selected"], 1);
  // The method id shows the step chosen last; the first step kept its value.
  s = send({{"op", "tool"}, {"tool", "kit"}});
  EXPECT_EQ((*stepPopup(s))["selected"], 1);
  s = send({{"op", "tool"}, {"tool", "kit.one"}});
  EXPECT_EQ((*stepPopup(s))["selected"], 0);
  EXPECT_EQ(withID(nodes(s), "param:seconds")->value("text", ""), "5");
  // A list that runs nothing shows like a missing tool.
  s = send({{"op", "tool"}, {"tool", "empty"}});
  EXPECT_EQ(s["inspector"]["title"], "empty");
  EXPECT_TRUE(nodes(s).empty());
}

TEST(ConcurrencyInspectorHostTest, RunCancelFromAnotherThreadStopsASleepingRunQuickly) {
  Reply s = send({{"op", "tool"}, {"tool", "sleeper"}});
  s = act(action(withID(nodes(s), "param:seconds")), "30");
  s = act(action(withID(nodes(s), "run")));
  ASSERT_EQ(s.value("run", false), true);
  const std::string runAction = action(withID(nodes(s), "run"));
  Reply done;
  std::atomic<bool> started{false};
  std::thread host([&] {
    struct Start {
      std::atomic<bool>* started;
    } start{&started};
    done = Host::shared().send(
        {{"op", "panel_run"}},
        [](void* context, double, const char*) {
          static_cast<Start*>(context)->started->store(true);
          return 0;
        },
        &start);
  });
  // The worker reports progress once it computes.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  Reply state;
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    state = send({{"op", "state"}});
  } while (!(started.load() && state.value("running", false)) && std::chrono::steady_clock::now() < deadline);
  EXPECT_EQ(state["running"], true);
  const Reply refused = send({{"op", "act"}, {"action", runAction}});
  EXPECT_EQ(refused.value("ok", true), false);
  EXPECT_NE(refused.dump().find(english("morvex.mainwindow.a_tool_is_running.0aceb8", "", "")), std::string::npos)
      << refused.dump();
  const auto asked = std::chrono::steady_clock::now();
  send({{"op", "run_cancel"}});
  host.join();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(200));
  EXPECT_EQ(withID(nodes(done), "status")->value("text", ""), english("morvex.toolpanel.cancelled.f13437", "", ""));
  EXPECT_EQ(readJSON(onlyRun("sleeper"))["status"], "cancelled");
}

}  // namespace
}  // namespace kestrow::host_testing
