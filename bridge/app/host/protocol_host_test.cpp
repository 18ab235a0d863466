// The host's protocol under whatever it sends: a run whose worker wrote its
// outputs is recorded with them whatever the host answers to progress, and
// the window commands answer during a run. Each case is a process of its own
// with fresh XDG folders and the real worker.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/host/testing_run_host.h"

namespace kestrow::host_testing {

void writeHostTools(const fs::path& tools) {
  copyProjectTool(tools, "gc");
  writeSleeperTool(tools);
}

namespace {

// The form label of a parameter of a shipped tool, in English.
std::string shippedLabel(const std::string& tool, const std::string& id) {
  const nlohmann::json manifest = readJSON(fs::path(KESTROW_SOURCE_DIR) / "tools" / tool / "tool.json");
  for (const auto& p : manifest["params"]) {
    if (p["id"] == id) return wording(p["label"]["id"]);
  }
  ADD_FAILURE() << tool << " has no parameter " << id;
  return "";
}

// A host that asks to stop at every progress report from the first one of
// the computation on (the reading of the inputs before it asks with no
// message and no fraction).
int stopOnceComputing(void* computing, double fraction, const char* message) {
  auto& seen = *static_cast<std::atomic<bool>*>(computing);
  if (fraction > 0 || *message != '\0') seen.store(true);
  return seen.load() ? 1 : 0;
}

// `rows` points on a square of 10 m cells in EPSG:28992, a value, a
// continuous factor and one of five strata: enough rows that reading the run's outputs back
// makes SQLite poll for a stop.
fs::path manyPoints(int rows) {
  std::string csv = "x,y,value,c,f\n";
  std::uint32_t state = 12345;
  const int side = 400;
  for (int i = 0; i < rows; ++i) {
    state = state * 1103515245u + 12345u;
    csv += std::to_string(180000 + 10 * (i % side)) + "," + std::to_string(330000 + 10 * (i / side)) + "," +
           std::to_string((state >> 16) % 1000) + "," + std::to_string(i % 97) + ",s" + std::to_string(i % 5) + "\n";
  }
  const fs::path file = testFolder("data") / "many.csv";
  writeFile(file, csv);
  return file;
}

// The run's record and the state after "panel_run" sent by a host that
// answers 1 to every progress report once the worker computes.
struct StoppedHostRun {
  Reply state;
  nlohmann::json record;
};
StoppedHostRun runAskingToStop(const std::string& tool, const Reply& form) {
  const Reply prepared = act(action(withID(nodes(form), "run")));
  EXPECT_EQ(prepared.value("run", false), true) << nodes(prepared).dump().substr(0, 600);
  StoppedHostRun out;
  std::atomic<bool> computing{false};
  out.state = RunHost::shared().send({{"op", "panel_run"}}, &stopOnceComputing, &computing);
  EXPECT_TRUE(computing.load());
  const std::vector<fs::path> runs = runFolders(tool);
  EXPECT_EQ(runs.size(), 1u) << out.state.dump().substr(0, 600);
  if (!runs.empty()) out.record = readJSON(runs.back() / "run.json");
  return out;
}

// The stop a host asks for is the computation's: once the worker wrote its
// outputs, the run is done, and its outputs are on the map.
void expectFinishedWithItsLayer(const StoppedHostRun& run, const std::string& output, std::size_t layersBefore) {
  EXPECT_EQ(run.record.value("status", ""), "ok") << run.record.dump().substr(0, 800);
  EXPECT_FALSE(run.record.contains("error")) << run.record["error"].dump();
  EXPECT_EQ(run.state["layers"].size(), layersBefore + 1) << nlohmann::json(layerNames(run.state)).dump();
  bool recorded = false;
  for (const auto& o : run.record["outputs"]) recorded = recorded || o.value("id", "") == output;
  EXPECT_TRUE(recorded) << run.record["outputs"].dump();
  EXPECT_TRUE(alerts(run.state).empty()) << run.state["effects"].dump();
}

TEST(KestrowProtocolHostTest, AnOpgdRunWhoseWorkerFinishedIsRecordedWithItsOutputsWhenTheHostAsksToStop) {
  const Reply m = pointsOnMap(manyPoints(100000), "EPSG:28992");
  ASSERT_EQ(layerNames(m), std::vector<std::string>{"many_points"}) << m.dump().substr(0, 3000);
  toolFormOn("opgd", "many_points", "value");
  tick("Continuous factors", {"c"});
  const Reply form = send({{"op", "state"}});
  const StoppedHostRun run = runAskingToStop("opgd", form);
  expectFinishedWithItsLayer(run, "strata", form["layers"].size());
}

TEST(KestrowProtocolHostTest, AGcRunWhoseWorkerFinishedIsRecordedWithItsOutputsWhenTheHostAsksToStop) {
  pointsOnMap(manyPoints(100000), "EPSG:28992");
  Reply s = send({{"op", "tool"}, {"tool", "gc"}});
  const Reply* layer = withID(nodes(s), "param:layer");
  act(action(layer), indexOf(layer, "many_points"));
  tick(shippedLabel("gc", "vars"), {"value"});
  const Reply filled = send({{"op", "state"}});
  const StoppedHostRun run = runAskingToStop("gc", filled);
  expectFinishedWithItsLayer(run, "gc", filled["layers"].size());
}

// The sleeper's run prepared for "panel_run": it computes until cancelled.
void prepareSleeper() {
  Reply s = send({{"op", "tool"}, {"tool", "sleeper"}});
  s = act(action(withID(nodes(s), "param:seconds")), "600");
  s = act(action(withID(nodes(s), "run")));
  ASSERT_EQ(s.value("run", false), true);
}

// The windows of the host answer while a run computes, in the language of
// the session: the language change waits for the run, with the busy alert.
TEST(KestrowProtocolHostTest, TheWindowCommandsAnswerWhileARunComputes) {
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    prepareSleeper();
    ComputingRun computing;
    ASSERT_EQ(computing.state()["running"], true);
    const Reply apply = send({{"op", "language_apply"}, {"index", 1}, {"save", true}});
    EXPECT_EQ(apply.value("ok", false), true) << apply.dump().substr(0, 300);
    EXPECT_EQ(apply["relaunch"], false);
    const std::vector<Reply> shown = alerts(apply);
    ASSERT_EQ(shown.size(), 1u) << apply["effects"].dump();
    EXPECT_EQ(shown[0]["title"], wording("morvex.mainwindow.a_tool_is_running.0aceb8", {}, language));
    EXPECT_EQ(apply["running"], true);

    const Reply chosen = send({{"op", "welcome_language"}, {"index", 2}});
    EXPECT_EQ(chosen.value("ok", false), true) << chosen.dump();
    EXPECT_EQ(chosen["relaunch"], false);
    const Reply threads = send({{"op", "settings_set"}, {"thread", 1}});
    EXPECT_EQ(threads, Reply({{"ok", true}}));
    const Reply started = send({{"op", "start"}, {"lang", language}});
    EXPECT_EQ(started.value("ok", false), true) << started.dump();
    EXPECT_EQ(started["lang"], language);
    const Reply set = send({{"op", "set_language"}, {"lang", language}});
    EXPECT_EQ(set, Reply({{"lang", language}, {"ok", true}}));
    // Still computing: none of them touched the run.
    EXPECT_EQ(send({{"op", "state"}})["running"], true);
  }
}

// A path of a million characters is refused as too long by every command
// that takes one, and no reply quotes it whole: each stays the size it has
// for a path of ordinary length.
TEST(KestrowProtocolHostTest, AHugePathComesBackCutInEveryReply) {
  const std::string huge = "/tmp/" + std::string(1000000, 'a') + ".kestrow";
  const std::string plain = "/tmp/" + std::string(100, 'a') + ".kestrow";
  for (const char* op : {"add_data", "open_project", "save_project_as", "chart_svg"}) {
    for (const std::string language : {"en", "zh-Hans"}) {
      send({{"op", "set_language"}, {"lang", language}});
      Reply request = {{"op", op}, {"path", huge}, {"paths", {huge}}};
      const std::string reply = RunHost::shared().send(request).dump();
      request["path"] = plain;
      request["paths"] = {plain};
      const std::string ordinary = RunHost::shared().send(request).dump();
      EXPECT_LT(reply.size(), ordinary.size() + 3 * 4096 * 2) << op << ": " << reply.size();
      EXPECT_LT(reply.size(), 200000u) << op;
      EXPECT_NE(reply.find("aaaa…"), std::string::npos) << op << ": " << reply.substr(0, 400);
    }
  }
}

}  // namespace
}  // namespace kestrow::host_testing
