// The host's protocol under whatever it sends: a run whose worker wrote its
// outputs is recorded with them whatever the host answers to progress, and
// the window commands answer during a run. Each case is a process of its own
// with fresh XDG folders and the real worker.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/host/testing_full_disk.h"
#include "app/host/testing_run_host.h"
#include "property.h"

namespace kestrow::host_testing {

void writeHostTools(const fs::path& tools) {
  for (const char* tool : {"gc", "dsi", "lisp", "sie", "gcf", "sda", "sdo"}) copyProjectTool(tools, tool);
  writeSleeperTool(tools);
  // A tool whose description was damaged after it was installed.
  writeFile(tools / "broken/tool.json", R"({"schema":"kestrow.tool/1","id":"broken",)");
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

// Two million characters: a reply that quoted one whole would show it.
constexpr std::size_t kHuge = 2000000;

// A host that asks to stop at every call that only listens for the stop (no
// share, no words) once the computation has told something: the calls of
// the outputs' reading, after the worker wrote them. The computation's own
// reports it lets go on.
int stopOnceComputing(void* computing, double fraction, const char* message) {
  auto& seen = *static_cast<std::atomic<bool>*>(computing);
  const bool listening = std::isnan(fraction) && *message == '\0';
  if (!listening) seen.store(true);
  return seen.load() && listening ? 1 : 0;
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

// gc's form on the layer of `manyPoints`, its value ticked.
void gcFormOnManyPoints() {
  Reply s = send({{"op", "tool"}, {"tool", "gc"}});
  const Reply* layer = withID(nodes(s), "param:layer");
  act(action(layer), indexOf(layer, "many_points"));
  tick(shippedLabel("gc", "vars"), {"value"});
}

// The run's record and the state after "panel_run" sent by a host that
// answers 1 to every progress report once the worker computes.
struct StoppedHostRun {
  Reply state;
  nlohmann::json record;
};
// A host that asks to stop at every call, the first poll of the inputs'
// reading included.
int stopThroughout(void* asked, double, const char*) {
  static_cast<std::atomic<bool>*>(asked)->store(true);
  return 1;
}
StoppedHostRun runAskingToStop(const std::string& tool, const Reply& form,
                               int (*answer)(void*, double, const char*) = &stopOnceComputing) {
  const Reply prepared = act(action(withID(nodes(form), "run")));
  EXPECT_EQ(prepared.value("run", false), true) << nodes(prepared).dump().substr(0, 600);
  StoppedHostRun out;
  std::atomic<bool> computing{false};
  out.state = RunHost::shared().send({{"op", "panel_run"}}, answer, &computing);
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
  gcFormOnManyPoints();
  const Reply filled = send({{"op", "state"}});
  const StoppedHostRun run = runAskingToStop("gc", filled);
  expectFinishedWithItsLayer(run, "gc", filled["layers"].size());
}

// Any answer but 0 asks the command to stop, as the library's header says: a
// host answering 1 at every call of an opgd run on 60,000 points got the run
// done. It is cancelled as "run_cancel" cancels it, whether the answer came
// while the inputs were read (gc on 100,000 points, whose reading asks) or
// while the worker computed: nothing is recorded and nothing added.
TEST(KestrowProtocolHostTest, AHostAnsweringStopAtEveryCallCancelsTheRun) {
  struct Case {
    std::string tool;
    int rows;
  };
  for (const Case& c : {Case{"opgd", 60000}, Case{"gc", 100000}}) {
    SCOPED_TRACE(c.tool);
    send({{"op", "new_project"}});
    pointsOnMap(manyPoints(c.rows), "EPSG:28992");
    if (c.tool == "opgd") {
      toolFormOn("opgd", "many_points", "value");
      tick("Continuous factors", {"c"});
    } else {
      gcFormOnManyPoints();
    }
    const Reply filled = send({{"op", "state"}});
    ASSERT_EQ(act(action(withID(nodes(filled), "run"))).value("run", false), true);
    std::atomic<bool> asked{false};
    const Reply done = RunHost::shared().send({{"op", "panel_run"}}, &stopThroughout, &asked);
    ASSERT_TRUE(asked.load());
    const Reply* status = withID(nodes(done), "status");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ((*status)["text"], wording("morvex.toolpanel.cancelled.f13437"));
    EXPECT_EQ((*status)["style"], "note");
    EXPECT_EQ(done["running"], false);
    for (const fs::path& run : runFolders(c.tool)) {
      EXPECT_NE(readJSON(run / "run.json").value("status", ""), "ok");
    }
    EXPECT_EQ(done["layers"].size(), filled["layers"].size());
    EXPECT_TRUE(alerts(done).empty()) << done["effects"].dump();
  }
}

// A host that sends "run_cancel" from a thread of its own at the first call
// of "panel_run", while the run's large input is read, and waits for the
// answer at most `deadline`.
struct CancelDuringTheRead {
  std::chrono::seconds deadline{60};
  bool sent = false;
  bool answered = false;
  Reply reply;
  std::mutex lock;
  std::condition_variable replied;
  std::optional<Reply> received;
  std::thread sender;
  static int call(void* self, double, const char*) {
    auto& host = *static_cast<CancelDuringTheRead*>(self);
    if (host.sent) return 0;
    host.sent = true;
    host.sender = std::thread([&host] {
      Reply r = parsedReply(RunHost::shared().sendText(R"({"op":"run_cancel"})"));
      const std::lock_guard<std::mutex> guard(host.lock);
      host.received = std::move(r);
      host.replied.notify_all();
    });
    std::unique_lock<std::mutex> guard(host.lock);
    // Not answered: the sender waits for the session, which this call holds
    // until it returns; it is joined once the run is over.
    host.answered = host.replied.wait_for(guard, host.deadline, [&] { return host.received.has_value(); });
    if (host.answered) host.reply = *host.received;
    return 0;
  }
};

// "run_cancel" is answered while a run's inputs are read, and the read
// stops: the run is cancelled with nothing recorded and nothing on the map.
// Before, the cancel waited for the read, and the run went on to compute.
TEST(KestrowProtocolHostTest, ACancelWhileTheInputsAreReadIsAnsweredAndStopsTheRead) {
  const fs::path csv = manyPoints(100000);
  // Past the size whose reading asks for the stop before hashing it again.
  ASSERT_GT(fs::file_size(csv), 1048576u);
  pointsOnMap(csv, "EPSG:28992");
  gcFormOnManyPoints();
  const Reply filled = send({{"op", "state"}});
  ASSERT_EQ(act(action(withID(nodes(filled), "run"))).value("run", false), true);

  CancelDuringTheRead host;
  const Reply done = RunHost::shared().send({{"op", "panel_run"}}, &CancelDuringTheRead::call, &host);
  if (host.sender.joinable()) host.sender.join();
  ASSERT_TRUE(host.sent);
  EXPECT_TRUE(host.answered) << "run_cancel waited for the reading of the inputs";
  EXPECT_EQ(host.reply, Reply({{"ok", true}, {"running", true}}));

  const Reply* status = withID(nodes(done), "status");
  ASSERT_NE(status, nullptr);
  EXPECT_EQ((*status)["text"], wording("morvex.toolpanel.cancelled.f13437"));
  EXPECT_EQ((*status)["style"], "note");
  EXPECT_EQ(done["running"], false);
  EXPECT_TRUE(runFolders("gc").empty());
  EXPECT_EQ(done["layers"].size(), filled["layers"].size());
  EXPECT_TRUE(alerts(done).empty()) << done["effects"].dump();

  // Nothing of the cancel stays: the next run computes and is done.
  ASSERT_EQ(act(action(withID(nodes(send({{"op", "state"}})), "run"))).value("run", false), true);
  const Reply again = send({{"op", "panel_run"}});
  const std::vector<fs::path> runs = runFolders("gc");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(readJSON(runs[0] / "run.json")["status"], "ok");
  EXPECT_EQ(again["layers"].size(), filled["layers"].size() + 1);
}

// A reply costs what changed, not what the data holds: after a gc run on
// tens of thousands of points the chart page's drawing is megabytes, and it
// travels once to the host, which then holds it under its key; a drawing
// that changes, or a page shown again, travels again.
TEST(KestrowProtocolHostTest, TheChartsDrawingTravelsOnlyWhenTheHostDoesNotHoldIt) {
  pointsOnMap(manyPoints(40000), "EPSG:28992");
  gcFormOnManyPoints();
  ASSERT_EQ(act(action(withID(nodes(send({{"op", "state"}})), "run"))).value("run", false), true);
  const Reply done = parsedReplyAsSent(RunHost::shared().sendText(R"({"op":"panel_run"})"));
  ASSERT_EQ(done["page"], 3);
  ASSERT_TRUE(done["chart"].contains("svg")) << done["chart"].dump().substr(0, 300);
  const std::string drawn = done["chart"]["svg"];
  const std::string key = done["chart"].value("drawing", "");
  ASSERT_GT(drawn.size(), 1000000u);

  constexpr std::size_t kSmall = 100000;
  for (int i = 0; i < 3; ++i) {
    const std::string text = RunHost::shared().sendText(R"({"op":"state"})");
    EXPECT_LT(text.size(), kSmall) << i;
    const Reply again = parsedReplyAsSent(text);
    EXPECT_FALSE(again["chart"].contains("svg")) << i;
    EXPECT_EQ(again["chart"].value("drawing", ""), key) << i;
  }
  // A host that lost the drawing says it holds none, and gets it again.
  const Reply lost = parsedReplyAsSent(RunHost::shared().sendText(R"({"op":"state","drawing":null})"));
  EXPECT_EQ(lost["chart"].value("svg", ""), drawn);
  EXPECT_EQ(lost["chart"].value("drawing", ""), key);
  EXPECT_FALSE(parsedReplyAsSent(RunHost::shared().sendText(R"({"op":"state"})"))["chart"].contains("svg"));

  // The drawing in another language is another drawing.
  send({{"op", "set_language"}, {"lang", "zh-Hans"}});
  Reply chinese = parsedReplyAsSent(RunHost::shared().sendText(R"({"op":"state"})"));
  ASSERT_TRUE(chinese["chart"].contains("svg"));
  EXPECT_NE(chinese["chart"]["drawing"], key);
  EXPECT_NE(chinese["chart"]["svg"], drawn);
  EXPECT_FALSE(parsedReplyAsSent(RunHost::shared().sendText(R"({"op":"state"})"))["chart"].contains("svg"));

  // Back in English it is the first drawing, which the host no longer shows.
  send({{"op", "set_language"}, {"lang", "en"}});
  Reply english = parsedReplyAsSent(RunHost::shared().sendText(R"({"op":"state"})"));
  EXPECT_EQ(english["chart"].value("drawing", ""), key);
  EXPECT_EQ(english["chart"].value("svg", ""), drawn);

  // Another page in between: the page comes back whole.
  send({{"op", "page"}, {"page", 0}});
  const Reply shown = parsedReplyAsSent(RunHost::shared().sendText(R"({"op":"page","page":3})"));
  EXPECT_EQ(shown["chart"].value("svg", ""), drawn);
  EXPECT_EQ(shown["chart"].value("drawing", ""), key);

  // The map in another coordinate system is another drawing, sent at once:
  // the page kept the first one, which the host already held. Europe's
  // equal-area system shows the Dutch points, so no note comes with it.
  const Reply moved = parsedReplyAsSent(RunHost::shared().sendText(R"({"op":"display_crs","crs":"EPSG:3035"})"));
  ASSERT_TRUE(alerts(moved).empty()) << moved["effects"].dump().substr(0, 300);
  ASSERT_TRUE(moved["chart"].contains("svg")) << moved["chart"].dump().substr(0, 300);
  EXPECT_NE(moved["chart"]["drawing"], key);
  EXPECT_NE(moved["chart"]["svg"], drawn);
  const std::string movedKey = moved["chart"]["drawing"];
  EXPECT_FALSE(parsedReplyAsSent(RunHost::shared().sendText(R"({"op":"state"})"))["chart"].contains("svg"));
  // Away and back, the page draws what the host was sent.
  send({{"op", "page"}, {"page", 0}});
  EXPECT_EQ(parsedReplyAsSent(RunHost::shared().sendText(R"({"op":"page","page":3})"))["chart"].value("drawing", ""),
            movedKey);
  send({{"op", "display_crs"}, {"crs", "EPSG:28992"}});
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
    EXPECT_EQ(apply.value("blocked", false), true);
    const std::vector<Reply> shown = alerts(apply);
    ASSERT_EQ(shown.size(), 1u) << apply["effects"].dump();
    EXPECT_EQ(shown[0]["title"], wording("morvex.mainwindow.a_tool_is_running.0aceb8", {}, language));
    EXPECT_EQ(apply["running"], true);
    // The question of a language change names the run as the alert does.
    const Reply change = send({{"op", "language_change"}, {"index", 1}});
    EXPECT_EQ(change["running"]["title"], shown[0]["title"]) << change.dump();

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

// Every command that takes a path, sent `path` with what else it needs: the
// layer is meuse's, for the export.
std::vector<std::pair<std::string, Reply>> pathRequests(const std::string& path, const std::string& layer) {
  return {{"open_project", {{"op", "open_project"}, {"path", path}}},
          {"save_project_as", {{"op", "save_project_as"}, {"path", path}}},
          {"add_data", {{"op", "add_data"}, {"paths", {path}}}},
          {"add_items", {{"op", "add_items"}, {"path", path}, {"chosen", {0}}}},
          {"add_csv", {{"op", "add_csv"}, {"path", path}, {"x", "x"}, {"y", "y"}}},
          {"chart_svg", {{"op", "chart_svg"}, {"path", path}}},
          {"history_select", {{"op", "history_select"}, {"folder", path}}},
          {"history_check", {{"op", "history_check"}, {"folder", path}}},
          {"layer_export", {{"op", "layer_export"}, {"layer", layer}, {"format", "geopackage"}, {"path", path}}},
          {"table_export", {{"op", "table_export"}, {"path", path}}},
          {"report_pdf_failed", {{"op", "report_pdf_failed"}, {"path", path}}}};
}

// The commands of `pathRequests` that write where their path names.
bool writesItsPath(const std::string& op) {
  static const std::set<std::string> writing = {"save_project_as", "layer_export", "table_export", "report_pdf_failed"};
  return writing.count(op) > 0;
}

// The commands of `pathRequests` that read what their path names (the
// history's commands look a folder up among the session's runs, and one
// deleted since names none).
bool readsItsPath(const std::string& op) {
  static const std::set<std::string> reading = {"open_project", "add_data", "add_items", "add_csv", "chart_svg"};
  return reading.count(op) > 0;
}

std::string meuseLayer() {
  const std::vector<std::string> names = layerNames(send({{"op", "state"}}));
  if (std::find(names.begin(), names.end(), "meuse_points") == names.end()) meuseOnMap();
  return layerID(send({{"op", "state"}}), "meuse_points");
}

// A path that does not begin at the root is refused by every command that
// takes one, in one wording that quotes it with its marks, whether it would
// be read or written: the library's working folder is nothing the user
// chose, and a save there was refused while a read was resolved against it.
TEST(KestrowProtocolHostTest, APathThatIsNotFullIsRefusedAlikeByEveryCommandThatTakesOne) {
  const std::string layer = meuseLayer();
  const fs::path here = fs::current_path();
  for (const std::string path : {"x.kestrow", "./x.kestrow", "../data/meuse.csv", "runs/r1", ".", "~/x.gpkg"}) {
    for (const std::string language : {"en", "zh-Hans"}) {
      SCOPED_TRACE(path + ", " + language);
      send({{"op", "set_language"}, {"lang", language}});
      for (const auto& [name, request] : pathRequests(path, layer)) {
        const Reply r = send(request);
        EXPECT_EQ(r.value("ok", true), false) << name << ": " << r.dump().substr(0, 300);
        EXPECT_EQ(r["error"]["en"], wording("toolkit.savepath.not_a_full_path.c5e2a0", {{"path", path}}, "en")) << name;
        EXPECT_EQ(r["error"]["zh"], wording("toolkit.savepath.not_a_full_path.c5e2a0", {{"path", path}}, "zh")) << name;
        EXPECT_EQ(r["error"]["text"], r["error"][language == "en" ? "en" : "zh"]) << name;
      }
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  for (const char* name : {"x.kestrow", "x.kestrow.gpkg", "x.gpkg", "~"}) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(here / name))) << name;
  }
}

// Why a path a request names is refused, each with its one wording.
enum class PathCause { notFull, address, control, empty, missing };

// Which of the commands taking a path are sent one.
enum class PathUse { any, reading, writing };

// The one error every command taking `path` answers it with, the commands
// that write being left out of a missing file's (they would make it).
Reply refusedAlike(const std::string& path, PathCause cause, const std::string& layer, PathUse use = PathUse::any) {
  std::optional<Reply> first;
  for (const auto& [name, request] : pathRequests(path, layer)) {
    if (cause == PathCause::missing && !readsItsPath(name)) continue;
    if (use == PathUse::reading && writesItsPath(name)) continue;
    if (use == PathUse::writing && !writesItsPath(name)) continue;
    const Reply r = send(request);
    RC_LOG() << name << " " << Reply(path).dump() << " -> " << r.dump().substr(0, 300) << "\n";
    RC_ASSERT(r.value("ok", true) == false);
    if (!first) first = r["error"];
    RC_ASSERT(r["error"] == *first);
  }
  return *first;
}

// Generated paths wrong for each cause (not beginning at the root, of plain,
// dotted and unseen characters, an address or GDAL's virtual file, one
// unseen character before the root; a control character in any name;
// nothing; a full path to no file): each command that takes a path refuses
// each alike, in the cause's one wording, which quotes the whole path and
// shows an unseen character by its sign.
KESTROW_PROPERTY(KestrowProtocolHostProperty, EveryCommandTakingAPathAnswersAPathThatIsNotFullAlike, 12, ()) {
  // Blanks at an end of a name are said as such first, by each command's
  // own words for reading or writing: the paths hold them inside only.
  static const std::vector<std::string> heads = {"", "./", "../", "~/", "\u200b/", "\u00a0/", "\u3000/", "C:\\"};
  static const std::vector<std::string> schemes = {"http://",  "https://h/", "file:",     "ftp://",
                                                   "s3://",    "/vsimem/",   "/vsizip//", "/VSIMEM/",
                                                   "/vsicurl/https://h/", "/vsitar/", "/vsis3/"};
  static const std::vector<std::string> pieces = {"a", "b.kestrow", "/", ".", "..", "\u200b", " ",
                                                  "\u202e", "数据", "\u00a0", "c.csv", "/x", "\u3000"};
  // C0, DEL, C1 and the line separator; the NUL among them.
  static const std::vector<std::string> controls = {std::string(1, '\0'), "\n", "\t", "\r", "\x1b", "\x7f",
                                                    "\u0085", "\u2028"};
  const std::string language = *rc::gen::element<std::string>("en", "zh-Hans");
  const PathCause cause =
      *rc::gen::element(PathCause::notFull, PathCause::address, PathCause::control, PathCause::empty, PathCause::missing);
  std::string body = "a";
  const int count = *rc::gen::inRange(0, 12);
  for (const std::string& piece : *rc::gen::container<std::vector<std::string>>(count, rc::gen::elementOf(pieces)))
    body += piece + "x";
  std::string path;
  switch (cause) {
    case PathCause::notFull: path = *rc::gen::elementOf(heads) + body; break;
    case PathCause::address: path = *rc::gen::elementOf(schemes) + body; break;
    case PathCause::control: {
      // A NUL before the root, in a folder's name or the file's, in an
      // address; another in a full path, to be written.
      const std::string character = *rc::gen::elementOf(controls);
      const std::string lead =
          character[0] == '\0' ? *rc::gen::element<std::string>("", "/", "./", "/vsimem/", "http://") : std::string("/");
      // A mark that turns the text's direction is a save's other refusal.
      std::string plain = body;
      for (std::size_t at = plain.find("\u202e"); at != std::string::npos; at = plain.find("\u202e")) plain.replace(at, 3, "r");
      const std::string whole = lead + plain + *rc::gen::element<std::string>("", "/c.csv", "/d/e.gpkg");
      // At a character's start: the request is UTF-8. Inside a name: one at
      // a name's end is a blank at its end, said as such.
      // A character other than a NUL stands after the root.
      const std::size_t first = character[0] == '\0' ? 0 : lead.size();
      std::size_t at = *rc::gen::inRange<std::size_t>(first, whole.size() + 1);
      while (at > first && at < whole.size() && (static_cast<unsigned char>(whole[at]) & 0xC0) == 0x80) --at;
      path = whole.substr(0, at) + "q" + character + "q" + whole.substr(at);
      break;
    }
    case PathCause::empty: break;
    case PathCause::missing: path = (testFolder("paths-to-nothing") / "gone" / body).string(); break;
  }
  const std::string layer = meuseLayer();
  send({{"op", "set_language"}, {"lang", language}});
  // Each use's one error, with the key of its wording: a NUL names no file,
  // to read or to write, in one wording; a save says nothing is saved under
  // another control character.
  std::vector<std::pair<Reply, std::string>> said;
  if (cause == PathCause::control) {
    const bool nul = path.find('\0') != std::string::npos;
    said.emplace_back(refusedAlike(path, cause, layer, PathUse::writing),
                      nul ? "toolkit.filefailure.path_holds_a_nul.3f8a61"
                          : "toolkit.savepath.holds_a_control_character.8c14d2");
    if (nul)
      said.emplace_back(refusedAlike(path, cause, layer, PathUse::reading), "toolkit.filefailure.path_holds_a_nul.3f8a61");
  } else {
    const std::string key = cause == PathCause::missing   ? "runkit.runengine.file_not_found.e3f12e"
                            : cause == PathCause::address ? "kestrowbridge.bridge.an_address_is_no_file.2e7b94"
                            : cause == PathCause::empty   ? "kestrowbridge.bridge.the_path_is_empty.8c1f20"
                                                          : "toolkit.savepath.not_a_full_path.c5e2a0";
    said.emplace_back(refusedAlike(path, cause, layer), key);
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  for (const auto& [error, key] : said) {
    RC_ASSERT(error["text"] == error[language == "en" ? "en" : "zh"]);
    const std::string en = error["en"];
    if (cause == PathCause::empty) {
      RC_ASSERT(error["en"] == wording(key, {}, "en"));
      RC_ASSERT(error["zh"] == wording(key, {}, "zh"));
      continue;
    }
    // The wording is its cause's, around the path as it is shown, where no
    // unseen character stands raw.
    const std::string open = "\u201c";
    // The text after the path is the wording's own, which may quote a mark.
    const std::string bare = wording(key, {{"path", ""}}, "en");
    const std::string after = bare.substr(bare.find(open) + open.size());
    const std::size_t from = en.find(open);
    const std::size_t end = en.size() >= after.size() ? en.size() - after.size() : std::string::npos;
    RC_ASSERT(end != std::string::npos && en.compare(end, after.size(), after) == 0);
    RC_ASSERT(from != std::string::npos && end != std::string::npos && end > from);
    const std::string shown = en.substr(from + open.size(), end - from - open.size());
    RC_ASSERT(error["en"] == wording(key, {{"path", shown}}, "en"));
    RC_ASSERT(error["zh"] == wording(key, {{"path", shown}}, "zh"));
    for (const char* raw : {"\u200b", "\u202e", "\u00a0", "\u3000", "\u0085", "\u2028"})
      RC_ASSERT(shown.find(raw) == std::string::npos);
    RC_ASSERT(std::none_of(shown.begin(), shown.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }));
    // Quoted whole, a virtual file's prefix and all: one of plain characters
    // comes back as sent.
    if (path.find(' ') == std::string::npos && path.find("\u200b") == std::string::npos &&
        path.find("\u202e") == std::string::npos && path.find("\u00a0") == std::string::npos &&
        path.find("\u3000") == std::string::npos && cause != PathCause::control && path.size() < 80)
      RC_ASSERT(shown == path);
    // A control character's path is quoted whole too: as long as the path,
    // less each character's sign.
    if (cause == PathCause::control && path.size() < 80) RC_ASSERT(shown.find("q") != std::string::npos && shown.size() >= path.size());
  }
}

// The trial's paths: something unseen before the root, an address, a NUL,
// nothing, a full path to no file, each refused by every command taking a
// path in one wording, where each command had its own answer of its own
// kind (an alert beside ok, a note, silence, a "File not found").
TEST(KestrowProtocolHostTest, APathWrongForOneCauseIsRefusedAlikeByEveryCommand) {
  const std::string layer = meuseLayer();
  const std::string missing = (testFolder("paths-to-nothing") / "missing.csv").string();
  struct Case {
    std::string path, key, shown;
    bool readsOnly;
    PathUse use = PathUse::any;
  };
  const std::string nul = "toolkit.filefailure.path_holds_a_nul.3f8a61";
  const std::string control = "toolkit.savepath.holds_a_control_character.8c14d2";
  const std::vector<Case> cases = {
      {"\t/x.csv", "toolkit.savepath.not_a_full_path.c5e2a0", "\u21E5/x.csv", false},
      {"\u200b/x.csv", "toolkit.savepath.not_a_full_path.c5e2a0", "", false},
      {"\u00a0/x.csv", "toolkit.savepath.not_a_full_path.c5e2a0", "", false},
      {"\u3000/x.csv", "toolkit.savepath.not_a_full_path.c5e2a0", "", false},
      {"http://a/x.csv", "kestrowbridge.bridge.an_address_is_no_file.2e7b94", "http://a/x.csv", false},
      // A NUL or a line break anywhere, to read or to write, the whole path
      // quoted: "File not found: “sdo␀”." quoted only the name holding it.
      // A NUL is one cause in one wording whether the path is read or
      // written: a save said it as a name no one could type again.
      {std::string("x\0.csv", 6), nul, "x\\u0000.csv", false, PathUse::reading},
      {std::string("x\0.csv", 6), nul, "x\\u0000.csv", false, PathUse::writing},
      {std::string("/work/sdo\0/grid.csv", 19), nul, "/work/sdo\\u0000/grid.csv", false, PathUse::reading},
      {std::string("/work/sdo\0/grid.csv", 19), nul, "/work/sdo\\u0000/grid.csv", false, PathUse::writing},
      {std::string("/work/a\0b.kestrow", 17), nul, "/work/a\\u0000b.kestrow", false, PathUse::any},
      {"/work/a\nb/c.kestrow", control, "/work/a\\u000Ab/c.kestrow", false, PathUse::writing},
      // GDAL's virtual files quoted as sent, prefix and all.
      {"/vsimem/a.kestrow", "kestrowbridge.bridge.an_address_is_no_file.2e7b94", "/vsimem/a.kestrow", false},
      {"/vsizip//work/a.zip/b.csv", "kestrowbridge.bridge.an_address_is_no_file.2e7b94", "/vsizip//work/a.zip/b.csv",
       false},
      {"", "kestrowbridge.bridge.the_path_is_empty.8c1f20", "", false},
      {missing, "runkit.runengine.file_not_found.e3f12e", missing, true}};
  for (const std::string language : {"en", "zh-Hans"}) {
    send({{"op", "set_language"}, {"lang", language}});
    for (const Case& c : cases) {
      SCOPED_TRACE(Reply(c.path).dump() + ", " + language);
      std::optional<Reply> first;
      for (const auto& [name, request] : pathRequests(c.path, layer)) {
        if (c.readsOnly && !readsItsPath(name)) continue;
        if (c.use == PathUse::reading && writesItsPath(name)) continue;
        if (c.use == PathUse::writing && !writesItsPath(name)) continue;
        const Reply r = send(request);
        ASSERT_EQ(r.value("ok", true), false) << name << ": " << r.dump().substr(0, 300);
        if (!first) first = r["error"];
        EXPECT_EQ(r["error"], *first) << name;
      }
      if (!c.shown.empty()) {
        EXPECT_EQ((*first)["en"], wording(c.key, {{"path", c.shown}}, "en"));
        EXPECT_EQ((*first)["zh"], wording(c.key, {{"path", c.shown}}, "zh"));
      } else if (c.key == "kestrowbridge.bridge.the_path_is_empty.8c1f20") {
        EXPECT_EQ((*first)["en"], wording(c.key, {}, "en"));
      } else {
        const std::string en = (*first)["en"];
        EXPECT_EQ(en.rfind(c.key == "runkit.runengine.file_not_found.e3f12e" ? "File not found: " : "\u201c", 0), 0u) << en;
      }
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// A format id, a coordinate column or a coordinate system of 100,000
// characters is refused in an alert that quotes it cut, as a path is: the
// export's format, the CSV's x and its system came back whole (an alert of
// 100,080 characters).
TEST(KestrowProtocolHostTest, AHugeTextARequestNamesComesBackCutInItsAlert) {
  const std::string huge(100000, 'q');
  const std::string meuse = KESTROW_SOURCE_DIR "/examples/data/meuse.csv";
  const fs::path out = testFolder("huge-names") / "meuse.gpkg";
  const std::string layer = layerID(meuseOnMap(), "meuse_points");
  struct Case {
    Reply request;
    bool answeredAtTheEnd;  // a dialog's answer, which the import's end shows too
  };
  const std::vector<Case> cases = {
      {{{"op", "layer_export"}, {"layer", layer}, {"format", huge}, {"path", out.string()}}, false},
      {{{"op", "add_csv"}, {"path", meuse}, {"x", huge}, {"y", "y"}, {"crs", "EPSG:28992"}}, true},
      {{{"op", "add_csv"}, {"path", meuse}, {"x", "x"}, {"y", huge}, {"crs", "EPSG:28992"}}, true},
      {{{"op", "add_csv"}, {"path", meuse}, {"x", "x"}, {"y", "y"}, {"crs", huge}}, true},
      {{{"op", "display_crs"}, {"crs", huge}}, false}};
  for (const std::string language : {"en", "zh-Hans"}) {
    send({{"op", "set_language"}, {"lang", language}});
    for (const Case& c : cases) {
      Reply reply = RunHost::shared().send(c.request);
      if (c.answeredAtTheEnd) {
        // Its own reply tells it, cut, and the import's end says it no more.
        EXPECT_EQ(reply["ok"], true) << reply.dump().substr(0, 400);
        EXPECT_LT(reply.dump().size(), 8000u) << c.request["op"] << " " << language;
        const Reply done = send({{"op", "add_done"}});
        EXPECT_TRUE(alerts(done).empty()) << done["effects"].dump().substr(0, 600);
      }
      const std::vector<Reply> said = alerts(reply);
      ASSERT_EQ(said.size(), 1u) << c.request["op"] << ": " << reply.dump().substr(0, 600);
      const std::string text = said[0].value("text", "");
      // A quoted name keeps its first 80 characters.
      EXPECT_NE(text.find(std::string(80, 'q') + "…"), std::string::npos)
          << c.request["op"] << ": " << text.substr(0, 400);
      EXPECT_LT(reply.dump().size(), 8000u) << c.request["op"] << " " << language;
    }
  }
  EXPECT_FALSE(fs::exists(out));
  send({{"op", "set_language"}, {"lang", "en"}});
}

// What a text says after the last name it quotes: its reason.
std::string reasonOf(const std::string& text) {
  const std::size_t close = text.rfind("”");
  return close == std::string::npos ? text : text.substr(close);
}

// The one text a reply gives of its failure: the error's, or its one alert's.
std::string failureText(const Reply& reply) {
  if (reply.value("ok", true) == false) return reply["error"].value("text", "");
  const std::vector<Reply> said = alerts(reply);
  EXPECT_EQ(said.size(), 1u) << reply.dump().substr(0, 600);
  return said.empty() ? std::string() : said[0].value("text", "");
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// A path that leads nowhere reachable (links round in a circle, a million
// characters) gets one reason from every command that opens it, quoted once
// in an alert and cut to a readable length. A loop was "does not exist" to
// open_project, "missing, damaged or not in a format that can be read" to
// add_data, add_items and add_csv, and the circle to chart_svg.
TEST(KestrowProtocolHostTest, APathThatCannotBeReachedHasOneReasonForEveryCommand) {
  const fs::path folder = testFolder("unreachable");
  fs::create_directories(folder);
  fs::create_symlink(folder / "loop-b", folder / "loop-a");
  fs::create_symlink(folder / "loop-a", folder / "loop-b");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {(folder / "loop-a").string(), "toolkit.filefailure.reason_links_in_a_circle.4c1d7e"},
      {(folder / "loop-a" / "chart.json").string(), "toolkit.filefailure.reason_links_in_a_circle.4c1d7e"},
      {"/tmp/" + std::string(1000000, 'a') + ".kestrow", "toolkit.filefailure.reason_name_too_long.a81f63"}};
  for (const std::string language : {"en", "zh-Hans"}) {
    send({{"op", "set_language"}, {"lang", language}});
    for (const auto& [path, reason] : cases) {
      // Alerts show a path by its file name, as the panels do.
      const std::string expected = reasonOf(wording("toolkit.filefailure.cannot_be_read_because.7d3b90",
                                                    {{"file", "x"}, {"reason", wording(reason, {}, language)}}, language));
      for (const Reply& request : {Reply{{"op", "open_project"}, {"path", path}}, Reply{{"op", "add_data"}, {"paths", {path}}},
                                   Reply{{"op", "chart_svg"}, {"path", path}}, Reply{{"op", "add_items"}, {"path", path}, {"chosen", {0}}},
                                   Reply{{"op", "add_csv"}, {"path", path}, {"x", "x"}, {"y", "y"}}}) {
        Reply reply = RunHost::shared().send(request);
        // A dialog's answer tells in its own reply what it could not add,
        // once: the import's end says it no more.
        if (request["op"] == "add_items" || request["op"] == "add_csv") {
          EXPECT_EQ(reply["ok"], true) << reply.dump().substr(0, 400);
          ASSERT_EQ(reply["alerts"].size(), 1u) << reply.dump().substr(0, 400);
          EXPECT_TRUE(alerts(send({{"op", "add_done"}})).empty());
        }
        const std::string text = failureText(reply);
        EXPECT_EQ(reasonOf(text), expected) << request["op"] << " " << language;
        EXPECT_LT(text.size(), 1000u) << request["op"];
        const std::string name = fs::path(path).filename().string();
        const std::string tail = name.substr(name.size() - std::min<std::size_t>(name.size(), 60));
        const std::size_t times = occurrences(reply.dump(), tail);
        // An error gives its text in the session's language and in both.
        EXPECT_EQ(times, reply.value("ok", true) ? 1u : 3u) << request["op"] << ": " << reply.dump().substr(0, 800);
      }
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// A path holding a NUL names no file: the system reads such a path as
// ending at the NUL, so "inf.geojson\0junk" added the layer of inf.geojson
// (saved under the name with the NUL, and said to have changed on reopening),
// a CSV so named came in as a table with no coordinates, "\0" read the
// working folder as a project, and a path of a million NULs was quoted raw
// and whole. Every reader refuses it for its control character, the path
// quoted visibly and cut.
TEST(KestrowProtocolHostTest, APathHoldingANulNamesNoFile) {
  const fs::path folder = testFolder("nul-paths");
  fs::create_directories(folder);
  writeFile(folder / "inf.geojson",
            R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{"v":1},)"
            R"("geometry":{"type":"Point","coordinates":[1,2]}}]})");
  writeFile(folder / "z.csv", "x,y,v\n1,2,3\n4,5,6\n");
  writeFile(folder / "chart.json", "{}");
  using namespace std::string_literals;
  const std::string junk = "\0junk"s;
  struct Case {
    std::string path;
    std::string shown;  // the quoted name's start, as the reply shows it
  };
  const std::vector<Case> cases = {
      {(folder / "inf.geojson").string() + junk, "inf.geojson\\u0000junk"},
      {(folder / "z.csv").string() + junk, "z.csv\\u0000junk"},
      {(folder / "inf.geojson").string() + "\0"s + std::string(100000, 'j'), "inf.geojson\\u0000jjj"},
      {folder.string() + "/\0"s, "\\u0000"},
      {"\0\0"s, "\\u0000\\u0000"},
      {"/\0junk/inf.geojson"s, "/\\u0000junk"},
      // A NUL before a name that does not begin at the root: said as the
      // NUL, not as a path that is not full (the unread-file property's
      // shrunk case).
      {"\0junk"s + (folder / "inf.geojson").string(), "\\u0000junk"},
      {std::string(1000000, '\0'), "\\u0000\\u0000\\u0000\\u0000"}};
  for (const std::string language : {"en", "zh-Hans"}) {
    send({{"op", "set_language"}, {"lang", language}});
    const std::size_t layers = send({{"op", "state"}})["layers"].size();
    std::string notFound = wording("toolkit.filefailure.path_holds_a_nul.3f8a61", {{"path", ""}}, language);
    notFound = notFound.substr(0, notFound.find("\u201c") + 3);  // up to the path's opening mark
    const std::string control = wording("toolkit.filefailure.path_holds_a_nul.3f8a61", {{"path", ""}}, language);
    const std::string after = control.substr(control.find("\u201d"));  // from the path's closing mark
    for (const Case& c : cases) {
      for (const Reply& request : {Reply{{"op", "add_data"}, {"paths", {c.path}}}, Reply{{"op", "open_project"}, {"path", c.path}},
                                   Reply{{"op", "chart_svg"}, {"path", c.path}}}) {
        SCOPED_TRACE(request["op"].get<std::string>() + " " + c.shown + " " + language);
        Reply reply = RunHost::shared().send(request);
        const std::string text = failureText(reply);
        EXPECT_EQ(text.rfind(notFound, 0), 0u) << text.substr(0, 300);
        EXPECT_TRUE(text.ends_with(after)) << text.substr(0, 300);
        EXPECT_NE(text.find(c.shown), std::string::npos) << text.substr(0, 300);
        EXPECT_EQ(text.find('\0'), std::string::npos);
        EXPECT_LT(reply.dump().size(), 8000u);
        if (request["op"] == "add_data") {
          EXPECT_EQ(reply["plan"].size(), 0u) << reply.dump().substr(0, 300);
          EXPECT_EQ(send({{"op", "add_done"}})["layers"].size(), layers);
        }
      }
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// The points-from-CSV data tool quoted its input by the file's name where a
// folder of the path held the NUL ("File not found: 土0.csv" for
// "\0/…/土0.csv"): it says what the import says of the same path, the
// whole path quoted.
TEST(KestrowProtocolHostTest, ADataToolQuotesAPathHoldingANulAsTheImportDoes) {
  const fs::path folder = testFolder("nul-tool");
  fs::create_directories(folder / "in");
  writeFile(folder / "in" / "土0.csv", "x,y,v\n1,2,3\n");
  using namespace std::string_literals;
  const std::string file = (folder / "in" / "土0.csv").string();
  const std::string inFolder = (folder / "in").string() + "\0junk/土0.csv"s;
  // Each quoted whole, the NUL by its escape; the panel shows a path by its
  // last name, as it shows every path, but whole where a folder of it holds
  // an escape (the NUL's folder would go unsaid), a path that is not full
  // made full against the working folder.
  const std::string here = fs::current_path().string() + "/";
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"\0"s + file, "\\u0000" + file, here + "\\u0000" + file},
      {inFolder, (folder / "in").string() + "\\u0000junk/土0.csv", (folder / "in").string() + "\\u0000junk/土0.csv"},
      {file + "\0"s, file + "\\u0000", "土0.csv\\u0000"}};
  for (const std::string language : {"en", "zh-Hans"}) {
    send({{"op", "set_language"}, {"lang", language}});
    for (const auto& [path, shown, inPanel] : cases) {
      SCOPED_TRACE(shown + " " + language);
      const std::string said = wording("toolkit.filefailure.path_holds_a_nul.3f8a61", {{"path", shown}}, language);
      EXPECT_EQ(failureText(RunHost::shared().send({{"op", "add_data"}, {"paths", {path}}})), said);
      send({{"op", "add_done"}});
      EXPECT_EQ(failureText(RunHost::shared().send({{"op", "chart_svg"}, {"path", path}})), said);
      Reply s = send({{"op", "tool"}, {"tool", "data.csv-points"}});
      s = act(action(find(nodes(s), [](const Reply& n) { return n.value("k", "") == "popup"; })), path);
      const Reply* status = withID(nodes(s), "status");
      ASSERT_NE(status, nullptr);
      EXPECT_EQ((*status)["text"], wording("toolkit.filefailure.path_holds_a_nul.3f8a61", {{"path", inPanel}}, language));
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// The data tools' file pop-up kept a name of blanks as its choice (an item
// "   " shown selected), took "" without a word, and listed a chosen name's
// NUL raw; a blank output name became the default without a word. A blank or
// empty choice is said as a read says it and the choice before stays; the
// chosen file is listed by its name as it is quoted; a blank output name is
// refused as a save refuses it.
TEST(KestrowProtocolHostTest, TheDataToolsFilePopUpSaysABlankChoiceAndKeepsTheOneBefore) {
  const fs::path folder = testFolder("popup");
  writeFile(folder / "pts.csv", "x,y,v\n181000,333000,1\n181100,333100,2\n");
  const auto popup = [](const Reply& s) {
    const Reply* found = find(nodes(s), [](const Reply& n) { return n.value("k", "") == "popup"; });
    EXPECT_NE(found, nullptr);
    return found ? *found : Reply::object();
  };
  const auto shownChoice = [](const Reply& p) { return Reply{p["items"], p["selected"]}; };
  for (const std::string language : {"en", "zh-Hans"}) {
    send({{"op", "set_language"}, {"lang", language}});
    Reply s = send({{"op", "tool"}, {"tool", "data.csv-points"}});
    Reply control = popup(s);
    s = act(action(&control), (folder / "pts.csv").string());
    const Reply chosen = popup(s);
    ASSERT_EQ(chosen["items"][chosen["selected"].get<std::size_t>()], "pts.csv") << chosen.dump();
    for (const auto& [name, shown] : std::vector<std::pair<std::string, std::string>>{
             {"   ", "␣␣␣"}, {"", ""}, {"\u3000", "\\u3000"}, {(folder / "\u00a0").string(), "\\u00A0"}}) {
      SCOPED_TRACE(shown + " " + language);
      control = popup(s);
      s = act(action(&control), name);
      const Reply* status = withID(nodes(s), "status");
      ASSERT_NE(status, nullptr) << "said nothing";
      EXPECT_EQ((*status)["text"], shown.empty() ? wording("toolkit.filefailure.file_name_is_empty.0b7d3f", {}, language)
                                                 : wording("toolkit.filefailure.file_name_is_blank.5c8e21",
                                                           {{"name", shown}}, language));
      EXPECT_EQ(shownChoice(popup(s)), shownChoice(chosen)) << "the choice before stays";
    }
    // A name of blanks for the output is no name: nothing is written.
    s = act(action(withID(nodes(s), "data:crs")), "EPSG:28992");
    s = act(action(withID(nodes(s), "data:name")), "   ");
    const std::size_t layers = s["layers"].size();
    s = act(action(withID(nodes(s), "run")));
    const Reply* status = withID(nodes(s), "status");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ((*status)["text"], wording("toolkit.savepath.the_name_is_only_blank.9e52c3", {{"name", "␣␣␣"}}, language));
    EXPECT_EQ(s["layers"].size(), layers);
    // A NUL in the chosen name is listed as its sign.
    using namespace std::string_literals;
    control = popup(s);
    s = act(action(&control), (folder / "pts.csv").string() + "\0"s);
    const Reply listed = popup(s);
    EXPECT_EQ(listed["items"][listed["selected"].get<std::size_t>()], "pts.csv\\u0000") << listed.dump();
    for (const Reply& item : listed["items"]) EXPECT_EQ(item.get<std::string>().find('\0'), std::string::npos);
    // The form outlives the test: the next one to use the tool gets the default name.
    act(action(withID(nodes(s), "data:name")), "");
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// Meuse on the map and in the attribute table, for the saves of every kind:
// the layer's id.
std::string meuseInTheTable() {
  const Reply onMap = meuseOnMap();
  std::string layer;
  for (const Reply& l : onMap["layers"]) layer = l["id"].get<std::string>();
  send({{"op", "page"}, {"page", 2}});
  send({{"op", "table_layer"}, {"index", 0}});
  return layer;
}

// The unread-file property's shrunk cases: a name of blanks before its
// extension is said so, whether the path is full or the name alone, and cut
// as every quoted name is, its extension's characters counted: 78 blanks
// before ".kestrow" are 78 signs, ".k" and "…".
TEST(KestrowProtocolHostTest, ABlankNameBeforeItsExtensionIsSaidSoFullOrAloneAndCut) {
  const fs::path folder = testFolder("blank-stem");
  const std::string blanks(78, ' ');
  const std::string signs = [&] {
    std::string out;
    for (std::size_t i = 0; i < blanks.size(); ++i) out += "\u2423";
    return out;
  }();
  const struct {
    std::string path, shown, extension;
  } cases[] = {{(folder / (blanks + ".kestrow")).string(), signs + ".k\u2026", ".kestrow"},
               {blanks + ".kestrow", signs + ".k\u2026", ".kestrow"},
               {"   .kestrow", "\u2423\u2423\u2423.kestrow", ".kestrow"},
               {"\u3000.kestrow", "\\u3000.kestrow", ".kestrow"}};
  for (const std::string language : {"en", "zh-Hans"}) {
    send({{"op", "set_language"}, {"lang", language}});
    for (const auto& c : cases) {
      SCOPED_TRACE(c.path + " " + language);
      const Reply r = send({{"op", "open_project"}, {"path", c.path}});
      EXPECT_EQ(failureText(r), wording("toolkit.filefailure.file_name_is_blank_before_its_extension.3a9f58",
                                        {{"name", c.shown}, {"extension", c.extension}}, language));
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// A name of blanks alone showed as nothing ("File not found: " for
// open_project of "   ") or as the folder before it ("File not found: out   "
// for add_data of "out/   ", a panel trimming the name away). Every reader
// says the name is blank and shows its blanks, or says it is empty; every
// save ("   " to save_project_as, layer_export and table_export was "not a
// full path") says in its own words that nothing is saved under it. The
// ideographic and the no-break space are blanks too, and a name that begins
// with a blank is quoted as it was sent, without the working folder.
TEST(KestrowProtocolHostTest, ANameOfBlanksAloneIsSaidToBeBlank) {
  const fs::path folder = testFolder("out");
  fs::create_directories(folder);
  struct Case {
    std::string path;
    std::string shown;  // the name as the reply shows it
  };
  const std::vector<Case> cases = {{(folder / "   ").string(), "␣␣␣"},
                                   {(folder / " ").string(), "␣"},
                                   {(folder / "\t ").string(), "⇥␣"},
                                   {(folder / "   ").string() + "/", "␣␣␣"},
                                   {(folder / "\u3000").string(), "\\u3000"},
                                   {(folder / "\u00a0 ").string(), "\\u00A0␣"},
                                   {"   ", "␣␣␣"},
                                   {" \t", "␣⇥"},
                                   {"\u3000\u3000", "\\u3000\\u3000"},
                                   {(folder / "\u200b").string(), "\\u200B"},
                                   {"\uffa0\u2800", "\\uFFA0\\u2800"}};
  const std::string layer = meuseInTheTable();
  ASSERT_FALSE(layer.empty());
  for (const std::string language : {"en", "zh-Hans"}) {
    send({{"op", "set_language"}, {"lang", language}});
    for (const Case& c : cases) {
      const std::string read = wording("toolkit.filefailure.file_name_is_blank.5c8e21", {{"name", c.shown}}, language);
      const std::string saved = wording("toolkit.savepath.the_name_is_only_blank.9e52c3", {{"name", c.shown}}, language);
      const std::vector<std::pair<Reply, std::string>> requests = {
          {Reply{{"op", "open_project"}, {"path", c.path}}, read},
          {Reply{{"op", "chart_svg"}, {"path", c.path}}, read},
          {Reply{{"op", "add_data"}, {"paths", {c.path}}}, read},
          {Reply{{"op", "save_project_as"}, {"path", c.path}}, saved},
          {Reply{{"op", "layer_export"}, {"layer", layer}, {"format", "geopackage"}, {"path", c.path}}, saved},
          {Reply{{"op", "table_export"}, {"path", c.path}}, saved}};
      for (const auto& [request, said] : requests) {
        SCOPED_TRACE(request.dump() + " " + language);
        Reply reply = RunHost::shared().send(request);
        const std::string text = failureText(reply);
        EXPECT_NE(text.find(said), std::string::npos) << text;
        EXPECT_EQ(text.find(folder.filename().string() + " "), std::string::npos) << text;
        EXPECT_EQ(text.find(fs::current_path().filename().string()), std::string::npos) << text;
        if (request["op"] == "add_data") send({{"op", "add_done"}});
      }
    }
    // A path that begins with a blank is no full path to save to, and no file
    // to read: both quote it as it was sent, its blank shown, and a name that
    // begins with one is refused. Cut to its file
    // name it read "File not found: x.csv" beside the x.csv that is there,
    // and a relative name showed its blank as a second space.
    writeFile(folder / "x.csv", "x,y\n1,2\n");
    const std::string leading = " " + (folder / "x.csv").string();
    const std::string told = failureText(RunHost::shared().send({{"op", "add_data"}, {"paths", {leading}}}));
    send({{"op", "add_done"}});
    EXPECT_EQ(told.find(fs::current_path().string()), std::string::npos) << told;
    EXPECT_EQ(told, wording("toolkit.savepath.not_a_full_path.c5e2a0", {{"path", "␣" + (folder / "x.csv").string()}}, language));
    const std::string opened = failureText(RunHost::shared().send({{"op", "open_project"}, {"path", " x.kestrow"}}));
    EXPECT_EQ(opened, wording("toolkit.filefailure.file_name_has_blank_at_an_end.c07e93", {{"name", "␣x.kestrow"}}, language));
    fs::remove(folder / "x.csv");
    const std::string refused = failureText(RunHost::shared().send({{"op", "table_export"}, {"path", leading}}));
    EXPECT_EQ(refused.find(fs::current_path().string()), std::string::npos) << refused;
  }
  send({{"op", "page"}, {"page", 0}});
  send({{"op", "set_language"}, {"lang", "en"}});
}

// What each reader of a path (the opening of a project, the import, the
// chart reader) says of it, by its command.
std::vector<std::pair<std::string, std::string>> readersSay(const std::string& path) {
  std::vector<std::pair<std::string, std::string>> said;
  for (const Reply& request : {Reply{{"op", "open_project"}, {"path", path}}, Reply{{"op", "add_data"}, {"paths", {path}}},
                               Reply{{"op", "chart_svg"}, {"path", path}}}) {
    said.emplace_back(request["op"], failureText(RunHost::shared().send(request)));
    if (request["op"] == "add_data") send({{"op", "add_done"}});
  }
  return said;
}

// A name of blanks before an extension ("   .gpkg") shows in a file list as
// the extension alone, a hidden file's name, yet layer_export,
// table_export and save_project_as wrote it ("saved": true), as they did
// "\u200b.kestrow" and "\u3164.kestrow", shown as ".kestrow", a no-break
// space before ".shp" was refused for the extension of another format and
// quoted raw, and " \t.csv" was quoted with the folder glued on
// ("out ⇥.csv"). Each is a blank name, nothing is written, and every reader
// says so too.
TEST(KestrowProtocolHostTest, ANameOfBlanksBeforeItsExtensionIsABlankName) {
  const fs::path folder = testFolder("out-stem");
  fs::create_directories(folder);
  struct Case {
    std::string op;
    std::string format;  // layer_export's
    std::string name;
    std::string shown;      // the name as the reply shows it
    std::string extension;  // as the reply shows it
  };
  const std::vector<Case> cases = {{"layer_export", "geopackage", "   .gpkg", "␣␣␣.gpkg", ".gpkg"},
                                   {"layer_export", "geopackage", "\u3000.gpkg", "\\u3000.gpkg", ".gpkg"},
                                   {"layer_export", "geopackage", "\u00a0.shp", "\\u00A0.shp", ".shp"},
                                   {"table_export", "", "   .csv", "␣␣␣.csv", ".csv"},
                                   {"table_export", "", " \t.csv", "␣⇥.csv", ".csv"},
                                   {"save_project_as", "", "   .kestrow", "␣␣␣.kestrow", ".kestrow"},
                                   {"save_project_as", "", "\u3000.kestrow/", "\\u3000.kestrow", ".kestrow"},
                                   // Shown as nothing, though no white space.
                                   {"save_project_as", "", "\u200b.kestrow", "\\u200B.kestrow", ".kestrow"},
                                   {"save_project_as", "", "\u2800.kestrow", "\\u2800.kestrow", ".kestrow"},
                                   {"save_project_as", "", "\u3164.kestrow", "\\u3164.kestrow", ".kestrow"},
                                   {"save_project_as", "", "\u115f\u1160.kestrow", "\\u115F\\u1160.kestrow", ".kestrow"},
                                   {"layer_export", "geopackage", "\u200b.gpkg", "\\u200B.gpkg", ".gpkg"},
                                   {"table_export", "", "\u2060\ufeff.csv", "\\u2060\\uFEFF.csv", ".csv"}};
  const std::string layer = meuseInTheTable();
  ASSERT_FALSE(layer.empty());
  for (const std::string language : {"en", "zh-Hans"}) {
    send({{"op", "set_language"}, {"lang", language}});
    for (const Case& c : cases) {
      const std::string path = (folder / c.name).string();
      Reply request{{"op", c.op}, {"path", path}};
      if (c.op == "layer_export") {
        request["layer"] = layer;
        request["format"] = c.format;
      }
      SCOPED_TRACE(request.dump() + " " + language);
      const Reply reply = RunHost::shared().send(request);
      EXPECT_TRUE(fs::is_empty(folder)) << "a file was written";
      EXPECT_FALSE(reply.value("saved", false));
      const std::string said =
          wording("toolkit.savepath.the_name_is_blank_before_its_extension.7e40c6",
                  {{"name", c.shown}, {"extension", c.extension}}, language);
      EXPECT_EQ(failureText(reply), said);
      for (const auto& e : fs::directory_iterator(folder)) fs::remove_all(e.path());
    }
    // A space before an escaped blank once read as a Windows folder's end
    // ("␣\u3000.csv" was quoted "u3000.csv").
    const std::string blankCsv = (folder / " \u3000.csv").string();
    const std::string read = wording("toolkit.filefailure.file_name_is_blank_before_its_extension.3a9f58",
                                     {{"name", "␣\\u3000.csv"}, {"extension", ".csv"}}, language);
    writeFile(blankCsv, "x,y\n1,2\n");
    for (const auto& [op, said] : readersSay(blankCsv)) EXPECT_NE(said.find(read), std::string::npos) << op << " " << language;
    fs::remove(blankCsv);
  }
  send({{"op", "page"}, {"page", 0}});
  send({{"op", "set_language"}, {"lang", "en"}});
}

// With a file named "\u200b.csv" there, every reader said "… and no file is
// named so" ("…没有文件以此命名。"), which the folder belies: the name is
// refused, and the reply says that, not that nothing is there.
TEST(KestrowProtocolHostTest, ABlankNameIsSaidRefusedNotMissingWhenAFileHasIt) {
  const fs::path folder = testFolder("blank-there");
  fs::create_directories(folder);
  struct Said {
    std::string language, missing, refused;
  };
  for (const Said& words : {Said{"en", "no file is named so", "refused"}, Said{"zh-Hans", "没有文件以此命名", "拒绝"}}) {
    send({{"op", "set_language"}, {"lang", words.language}});
    for (const std::string name : {"\u200b.csv", "   .csv", "\u3000"}) {
      const std::string path = (folder / name).string();
      writeFile(path, "x,y\n1,2\n");
      for (const auto& [op, said] : readersSay(path)) {
        SCOPED_TRACE(op + " " + words.language);
        EXPECT_EQ(said.find(words.missing), std::string::npos) << said;
        EXPECT_NE(said.find(words.refused), std::string::npos) << said;
      }
      fs::remove(path);
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// Saves and reads took one name two ways: save_project_as of "p.kestrow "
// wrote p.kestrow while open_project of the same name found no file,
// "x.kestrow\u200b" was saved as x.kestrow, layer_export of "e.csv " wrote
// "e.csv .csv" beside "e.csv .prj" without a word, and a data tool's output
// name " lead" became lead.gpkg. A name that begins or ends with a blank, or
// a character drawn as nothing, is refused by every read and save, its ends
// shown by their signs: nothing is written, trimmed or given an extension.
TEST(KestrowProtocolHostTest, ANameWithABlankAtAnEndIsRefusedByEveryReadAndSave) {
  const fs::path folder = testFolder("blank-ends");
  fs::create_directories(folder);
  struct Case {
    std::string name;
    std::string shown;  // as the reply shows it
  };
  const std::vector<Case> cases = {{"p.kestrow ", "p.kestrow␣"},
                                   {"x.kestrow\u200b", "x.kestrow\\u200B"},
                                   {" lead.kestrow", "␣lead.kestrow"},
                                   {"e.csv ", "e.csv␣"},
                                   {"f.csv\u200b", "f.csv\\u200B"},
                                   {"\u3000土.gpkg", "\\u3000土.gpkg"},
                                   {"g.gpkg\t", "g.gpkg⇥"},
                                   {"h.geojson\u3164\u00a0", "h.geojson\\u3164\\u00A0"},
                                   {"k\u2800", "k\\u2800"}};
  const std::string layer = meuseInTheTable();
  ASSERT_FALSE(layer.empty());
  for (const std::string language : {"en", "zh-Hans"}) {
    send({{"op", "set_language"}, {"lang", language}});
    for (const Case& c : cases) {
      const std::string path = (folder / c.name).string();
      const std::string saved = wording("toolkit.savepath.the_name_has_blank_at_an_end.5d21a8", {{"name", c.shown}}, language);
      const std::string read = wording("toolkit.filefailure.file_name_has_blank_at_an_end.c07e93", {{"name", c.shown}}, language);
      for (const Reply& request : {Reply{{"op", "save_project_as"}, {"path", path}},
                                   Reply{{"op", "layer_export"}, {"layer", layer}, {"format", "csv"}, {"path", path}},
                                   Reply{{"op", "layer_export"}, {"layer", layer}, {"format", "geopackage"}, {"path", path}},
                                   Reply{{"op", "table_export"}, {"path", path}}}) {
        SCOPED_TRACE(request.dump() + " " + language);
        const Reply reply = RunHost::shared().send(request);
        EXPECT_TRUE(fs::is_empty(folder)) << "a file was written";
        EXPECT_FALSE(reply.value("saved", false));
        EXPECT_EQ(failureText(reply), saved);
        for (const auto& e : fs::directory_iterator(folder)) fs::remove_all(e.path());
      }
      // The file is there under that very name: the name is still refused,
      // as the save refused it, not read as another.
      writeFile(path, "x,y\n1,2\n");
      for (const auto& [op, said] : readersSay(path)) EXPECT_EQ(said, read) << op << " " << c.name << " " << language;
      fs::remove(path);
    }
  }
  send({{"op", "page"}, {"page", 0}});
  send({{"op", "set_language"}, {"lang", "en"}});
}

// A data tool's output name is a save's name: " lead" was written as
// lead.gpkg, "trail\u200b" as it was typed.
TEST(KestrowProtocolHostTest, ADataToolsOutputNameWithABlankAtAnEndIsRefused) {
  const fs::path folder = testFolder("blank-ends-tool");
  writeFile(folder / "pts.csv", "x,y,v\n181000,333000,1\n181100,333100,2\n");
  for (const std::string language : {"en", "zh-Hans"}) {
    send({{"op", "set_language"}, {"lang", language}});
    for (const auto& [name, shown] : std::vector<std::pair<std::string, std::string>>{
             {" lead", "␣lead"}, {"trail\u200b", "trail\\u200B"}, {"lead ", "lead␣"}}) {
      SCOPED_TRACE(shown + " " + language);
      Reply s = send({{"op", "tool"}, {"tool", "data.csv-points"}});
      s = act(action(find(nodes(s), [](const Reply& n) { return n.value("k", "") == "popup"; })), (folder / "pts.csv").string());
      s = act(action(withID(nodes(s), "data:crs")), "EPSG:28992");
      s = act(action(withID(nodes(s), "data:name")), name);
      const std::size_t layers = s["layers"].size();
      s = act(action(withID(nodes(s), "run")));
      const Reply* status = withID(nodes(s), "status");
      ASSERT_NE(status, nullptr);
      EXPECT_EQ((*status)["text"], wording("toolkit.savepath.the_name_has_blank_at_an_end.5d21a8", {{"name", shown}}, language));
      EXPECT_EQ(s["layers"].size(), layers) << "a layer was made";
    }
    // The form outlives the test: the next one to use the tool gets the default name.
    act(action(withID(nodes(send({{"op", "tool"}, {"tool", "data.csv-points"}})), "data:name")), "");
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// Blank names came back whole however many blanks they held:
// save_project_as of 500,000 spaces gave a 504 KB reply, open_project of
// 300,000 no-break spaces 2.1 MB, the data tool's file and output name of
// 300,000 spaces 909 KB; add_data of 20,000 missing files gave 20,000 alerts
// (1.2 MB). Blanks are cut as any quoted name is, and alerts past the first
// few are counted.
TEST(KestrowProtocolHostTest, NoReplyGrowsWithTheBlanksOrTheFilesARequestNames) {
  constexpr std::size_t kBound = 40000;
  const fs::path folder = testFolder("many-blanks");
  fs::create_directories(folder);
  std::string nbsp;
  for (int i = 0; i < 300000; ++i) nbsp += "\u00a0";
  // Files that are there but no data: each is its own alert. A missing one
  // is the request's fault, refused at the first.
  std::vector<std::string> broken;
  for (int i = 0; i < 20000; ++i) {
    broken.push_back((folder / ("bad" + std::to_string(i) + ".gpkg")).string());
    if (i < 22) writeFile(broken.back(), "no GeoPackage");
  }
  for (const std::string language : {"en", "zh-Hans"}) {
    send({{"op", "set_language"}, {"lang", language}});
    const std::vector<Reply> requests = {
        {{"op", "save_project_as"}, {"path", (folder / std::string(500000, ' ')).string()}},
        {{"op", "open_project"}, {"path", (folder / nbsp).string()}},
        {{"op", "add_data"}, {"paths", broken}}};
    for (const Reply& request : requests) {
      SCOPED_TRACE(request["op"].get<std::string>() + " " + language);
      const std::string reply = RunHost::shared().sendText(request.dump());
      EXPECT_LT(reply.size(), kBound);
      if (request["op"] == "add_data") {
        // The first missing file refuses the request, in one error.
        EXPECT_EQ(failureText(Reply::parse(reply)),
                  wording("runkit.runengine.file_not_found.e3f12e", {{"path", broken[22]}}, language));
        // One past the twenty is shown itself, not counted as "1 more";
        // two past them are counted.
        for (const std::size_t n : {std::size_t{21}, std::size_t{22}}) {
          const std::vector<std::string> few(broken.begin(), broken.begin() + static_cast<std::ptrdiff_t>(n));
          const std::vector<Reply> told = alerts(send({{"op", "add_data"}, {"paths", few}}));
          send({{"op", "add_done"}});
          if (n == 21) {
            ASSERT_EQ(told.size(), 21u);
            EXPECT_NE(told.back()["text"].get<std::string>().find("bad20.gpkg"), std::string::npos) << told.back();
          } else {
            ASSERT_EQ(told.size(), 21u);
            EXPECT_EQ(told.back()["text"],
                      wording("kestrowbridge.bridgeanswer.more_alerts_not_shown.4e8a21", {{"n", "2"}}, language));
          }
        }
      } else {
        EXPECT_NE(failureText(Reply::parse(reply)).find("\u2026"), std::string::npos) << "the blanks are cut";
      }
    }
    // The data tool's file and output name.
    writeFile(folder / "pts.csv", "x,y,v\n181000,333000,1\n181100,333100,2\n");
    Reply s = send({{"op", "tool"}, {"tool", "data.csv-points"}});
    const auto popup = [](const Reply& state) {
      return action(find(nodes(state), [](const Reply& n) { return n.value("k", "") == "popup"; }));
    };
    const std::string chosen = RunHost::shared().sendText(
        Reply{{"op", "act"}, {"action", popup(s)}, {"value", std::string(300000, ' ')}}.dump());
    EXPECT_LT(chosen.size(), kBound);
    s = act(popup(parsedReply(chosen)), (folder / "pts.csv").string());
    s = act(action(withID(nodes(s), "data:crs")), "EPSG:28992");
    s = act(action(withID(nodes(s), "data:name")), std::string(300000, ' '));
    s = act(action(withID(nodes(s), "run")));
    const Reply* status = withID(nodes(s), "status");
    ASSERT_NE(status, nullptr);
    EXPECT_LT((*status)["text"].get<std::string>().size(), kBound);
    EXPECT_NE((*status)["text"].get<std::string>().find("\u2026"), std::string::npos) << "the blanks are cut";
    act(action(withID(nodes(s), "data:name")), "");
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// Runs `work` on a thread of its own that may not read past a file's
// permission: tests run as root, who reads a file of mode 000 through
// CAP_DAC_OVERRIDE; without it and CAP_DAC_READ_SEARCH (a thread's own
// capabilities) the owner's mode bits hold, as they do for any other user.
template <class Work>
void withoutReadOverride(Work&& work) {
  std::thread thread([&] {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    ASSERT_EQ(::syscall(SYS_capget, &header, data), 0);
    for (const int power : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) data[power / 32].effective &= ~(1u << (power % 32));
    ASSERT_EQ(::syscall(SYS_capset, &header, data), 0);
    work();
  });
  thread.join();
}

// A project that cannot be opened is worded by its cause as every reader
// words it: a missing one (or a link to nothing, or a file where a folder of
// its path should be) was "“nothere.kestrow” does not exist." where add_data
// says "File not found: …", and a project.json the user may not read was
// called damaged.
TEST(KestrowProtocolHostTest, AProjectThatCannotBeOpenedIsWordedByItsCauseAsAnyFileIs) {
  const fs::path folder = testFolder("unopened");
  writeFile(folder / "plain", "x");
  fs::create_symlink(folder / "gone.kestrow", folder / "link.kestrow");
  meuseOnMap();
  const fs::path saved = folder / "pk.kestrow";
  ASSERT_EQ(alerts(send({{"op", "save_project_as"}, {"path", saved.string()}})).size(), 0u);
  fs::permissions(saved / "project.json", fs::perms::none);
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    for (const fs::path& missing : {folder / "nothere.kestrow", folder / "link.kestrow", folder / "plain" / "in.kestrow"}) {
      const std::string told = failureText(RunHost::shared().send({{"op", "open_project"}, {"path", missing.string()}}));
      EXPECT_EQ(told, wording("runkit.runengine.file_not_found.e3f12e", {{"path", missing.string()}}, language));
    }
    Reply opened;
    withoutReadOverride([&] { opened = send({{"op", "open_project"}, {"path", saved.string()}}); });
    const std::vector<Reply> told = alerts(opened);
    ASSERT_EQ(told.size(), 1u) << opened.dump().substr(0, 600);
    EXPECT_EQ(told[0]["text"],
              wording("toolkit.filefailure.cannot_be_read_permission.244eb9", {{"file", "project.json"}}, language));
  }
  fs::permissions(saved / "project.json", fs::perms::owner_read | fs::perms::owner_write);
  send({{"op", "set_language"}, {"lang", "en"}});
}

// "add_csv" given a coordinate system no one knows answered {"ok":true} and
// said nothing: its failure came with whatever the host sent next, under the
// title "Add Data". The answer's own reply tells it, once: the import's end
// said it again, and a host that sent no "add_done" got it with its next
// request, whatever that was.
TEST(KestrowProtocolHostTest, ACSVAnswerThatAddsNothingSaysWhyInItsOwnReply) {
  const std::string csv = KESTROW_SOURCE_DIR "/examples/data/meuse.csv";
  for (const std::string language : {"en", "zh-Hans"}) {
    send({{"op", "set_language"}, {"lang", language}});
    for (const std::string& crs : {std::string("EPSG:nosuch"), std::string(100000, 'x')}) {
      SCOPED_TRACE(language + " " + crs.substr(0, 20));
      const std::size_t layers = send({{"op", "state"}})["layers"].size();
      ASSERT_EQ(send({{"op", "add_data"}, {"paths", {csv}}})["plan"].size(), 1u);
      const Reply answered = send({{"op", "add_csv"}, {"path", csv}, {"x", "x"}, {"y", "y"}, {"crs", crs}});
      const Reply told = answered.value("alerts", Reply::array());
      ASSERT_EQ(told.size(), 1u) << answered.dump().substr(0, 600);
      const std::string quoted = crs.size() > 80 ? crs.substr(0, 80) + "…" : crs;
      EXPECT_NE(told[0].value("text", "").find(
                    wording("morvex.importer.unknown_coordinate_system.1a9886", {{"text", quoted}}, language)),
                std::string::npos)
          << told[0].dump();
      EXPECT_EQ(told[0]["title"], wording("morvex.importer.add_data.46fa35", {}, language));
      EXPECT_EQ(answered["ok"], true);
      EXPECT_LT(answered.dump().size(), 8000u);
      const Reply done = send({{"op", "add_done"}});
      EXPECT_TRUE(alerts(done).empty()) << done["effects"].dump().substr(0, 600);
      EXPECT_EQ(done["layers"].size(), layers);
      // Without the import's end, the next request says nothing of it either.
      ASSERT_EQ(send({{"op", "add_data"}, {"paths", {csv}}})["plan"].size(), 1u);
      EXPECT_EQ(send({{"op", "add_csv"}, {"path", csv}, {"x", "x"}, {"y", "y"}, {"crs", crs}})["alerts"].size(), 1u);
      const Reply next = send({{"op", "state"}});
      EXPECT_TRUE(alerts(next).empty()) << next["effects"].dump().substr(0, 600);
      send({{"op", "add_done"}});
    }
    // An answer that adds its layer says nothing, and the layer comes with
    // the import's end.
    ASSERT_EQ(send({{"op", "add_data"}, {"paths", {csv}}})["plan"].size(), 1u);
    EXPECT_EQ(send({{"op", "add_csv"}, {"path", csv}, {"x", "x"}, {"y", "y"}, {"crs", "EPSG:28992"}}), Reply({{"ok", true}}));
    const std::vector<std::string> names = layerNames(send({{"op", "add_done"}}));
    EXPECT_NE(std::find(names.begin(), names.end(), "meuse"), names.end()) << nlohmann::json(names).dump();
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// Found by the property below: "start" took any text as the language code
// and every later reply quoted it.
TEST(KestrowProtocolHostTest, AStartWithATextForALanguageTakesTheLanguageItWouldWithout) {
  const std::string ordinary = send({{"op", "start"}}).dump();
  for (const Reply& lang : {Reply(std::string(kHuge, 'q')), Reply("en US"), Reply("zh\nHans")}) {
    const Reply started = send({{"op", "start"}, {"lang", lang}});
    EXPECT_EQ(started["ok"], true);
    EXPECT_EQ(started["lang"], "en") << started.dump().substr(0, 200);
    // The note quotes the text cut.
    EXPECT_TRUE(started.contains("note"));
    EXPECT_LT(started.dump().size(), ordinary.size() + 400);
  }
  EXPECT_EQ(send({{"op", "start"}, {"lang", "zh"}})["lang"], "zh-Hans");
  send({{"op", "set_language"}, {"lang", "en"}});
}

// "set_language" with a text that is no language code failed; "start" with
// "qq" switched a Chinese session to a language with no texts, so its next
// replies were English; "welcome_language" with the index -5 stored no
// language and asked for a relaunch; "set_language" with no "lang" switched
// a Chinese session to English silently. Each answers, changes nothing and
// says why in the session's language.
TEST(KestrowProtocolHostTest, AWindowCommandNamingNoLanguageChangesNothingAndSaysWhy) {
  struct Case {
    Reply request;
    std::string key;
    std::string argument;
  };
  const std::string noCode = "kestrowbridge.bridge.is_not_a_language_code.7c2e14";
  const std::string noTexts = "kestrowbridge.bridge.no_texts_in_language.4d1b7e";
  const std::string noPosition = "kestrowbridge.requestmembers.outside_its_range.6c14d3";
  // As every command says a member missing or of another kind.
  const std::string noLang = "kestrowbridge.bridge.the_request_has_no.95bc22";
  const std::vector<Case> cases = {
      {{{"op", "set_language"}}, noLang, "lang"},
      {{{"op", "set_language"}, {"lang", "fr-XX-bad!"}}, noCode, "fr-XX-bad!"},
      {{{"op", "set_language"}, {"lang", "en US"}}, noCode, "en US"},
      {{{"op", "set_language"}, {"lang", ""}}, noCode, ""},
      {{{"op", "set_language"}, {"lang", std::string(kHuge, 'x')}}, noCode, std::string(80, 'x') + "\u2026"},
      {{{"op", "set_language"}, {"lang", "qq"}}, noTexts, "qq"},
      {{{"op", "start"}, {"lang", "qq"}}, noTexts, "qq"},
      {{{"op", "start"}, {"lang", "zh\nHans"}}, noCode, "zh\\u000AHans"},
      {{{"op", "welcome_language"}, {"index", -5}}, noPosition, "-5"},
      {{{"op", "welcome_language"}, {"index", 99}}, noPosition, "99"},
      {{{"op", "language_apply"}, {"index", -5}}, noPosition, "-5"},
      {{{"op", "language_change"}, {"index", 7}}, noPosition, "7"},
      {{{"op", "language_change"}, {"index", -1}}, noPosition, "-1"},
  };
  const std::string storedBefore = send({{"op", "settings"}})["language"].dump();
  for (const std::string language : {"en", "zh-Hans"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(language + " " + c.request.dump().substr(0, 60));
      send({{"op", "set_language"}, {"lang", language}});
      const Reply reply = send(c.request);
      const std::string op = c.request["op"];
      const std::string name = c.key == noPosition ? "index" : c.key == noLang ? "key" : "lang";
      const std::string kind = wording("kestrowbridge.bridge.must_be.5e1a7c",
                                       {{"key", "lang"}, {"kind", wording("kestrowbridge.bridge.kind_text.3a91c2", {}, language)}}, language);
      EXPECT_EQ(reply["ok"], true) << reply.dump().substr(0, 400);
      const std::string last = std::to_string(send({{"op", "settings"}})["languages"].size() - 1);
      const std::string note =
          c.key == noPosition
              ? wording(c.key, {{"member", "index"}, {"value", c.argument}, {"low", "0"}, {"high", last}}, language)
              : wording(c.key, {{name, c.argument}, {"problem", kind}}, language);
      EXPECT_EQ(reply.value("note", ""), note) << reply.dump().substr(0, 400);
      EXPECT_LT(reply.dump().size(), 64000u);
      if (reply.contains("relaunch")) {
        EXPECT_EQ(reply["relaunch"], false);
      }
      EXPECT_FALSE(reply.contains("ask")) << reply.dump().substr(0, 400);
      if (op != "welcome_language" && op != "language_apply" && op != "language_change") {
        EXPECT_EQ(reply["lang"], language);
      }
      // The next reply is in the language as it was, and nothing was stored.
      EXPECT_EQ(send({{"op", "about"}})["title"], wording("morvex.appwindows.about_kestrow.a27a09", {}, language));
      EXPECT_EQ(send({{"op", "settings"}})["language"].dump(), storedBefore);
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// "zh-Hans-CN" and "en-GB" were taken as sent and the texts then fell back to
// English, as they did for "zh-Hant", a script the catalogue has no texts
// in; the session showed the code. A code that narrows a catalogue language
// to a region selects it; another script is no language of the catalogue.
TEST(KestrowProtocolHostTest, ALanguageCodeWithARegionSelectsItsCatalogueLanguage) {
  struct Case {
    std::string code;
    std::string selected;  // empty: none, and the language stays as it was
  };
  // Case is no part of a tag, and a Chinese region without a script writes
  // its region's script: the usual "zh-CN" is Simplified Chinese, "zh-TW" not.
  const std::vector<Case> cases = {{"zh-Hans-CN", "zh-Hans"}, {"en-GB", "en"},      {"zh-Hans", "zh-Hans"},
                                   {"zh", "zh-Hans"},         {"zh-CN", "zh-Hans"}, {"zh-SG", "zh-Hans"},
                                   {"zh-hans-cn", "zh-Hans"}, {"ZH-HANS", "zh-Hans"}, {"ZH", "zh-Hans"},
                                   {"EN", "en"},
                                   {"zh-Hant", ""},           {"zh-Hant-TW", ""},   {"zh-TW", ""},
                                   {"zh-HK", ""},             {"zh-yue", ""},       {"en-", ""},
                                   {"enx", ""}};
  const std::string noTexts = "kestrowbridge.bridge.no_texts_in_language.4d1b7e";
  for (const std::string language : {"en", "zh-Hans"}) {
    for (const Case& c : cases) {
      for (const char* op : {"set_language", "start"}) {
        SCOPED_TRACE(language + " " + op + " " + c.code);
        send({{"op", "set_language"}, {"lang", language}});
        const Reply reply = send({{"op", op}, {"lang", c.code}});
        const std::string now = c.selected.empty() ? language : c.selected;
        EXPECT_EQ(reply["ok"], true);
        EXPECT_EQ(reply["lang"], now) << reply.dump().substr(0, 300);
        if (c.selected.empty()) {
          EXPECT_EQ(reply.value("note", ""), wording(noTexts, {{"lang", c.code}}, language));
        } else {
          EXPECT_FALSE(reply.contains("note")) << reply.dump().substr(0, 300);
        }
        EXPECT_EQ(send({{"op", "about"}})["title"], wording("morvex.appwindows.about_kestrow.a27a09", {}, now));
        EXPECT_EQ(send({{"op", "state"}})["language"], now);
      }
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// A GeoJSON point at 1e400 (infinite once read) was added without a word
// and drawn as nothing. It stays in the table without a place, and the add
// counts it with the rows without a shape; the others are drawn.
TEST(KestrowProtocolHostTest, AFeatureWhoseCoordinatesAreNotFiniteIsCountedWhenItsLayerIsAdded) {
  const fs::path folder = testFolder("unplaced");
  // Two rows without a place, and one, said as one.
  for (const int placeless : {2, 1}) {
    for (const std::string language : {"en", "zh-Hans"}) {
      SCOPED_TRACE(language + " " + std::to_string(placeless));
      send({{"op", "set_language"}, {"lang", language}});
      const std::string stem = "inf-" + language + "-" + std::to_string(placeless);
      const fs::path file = folder / (stem + ".geojson");
      writeFile(file, std::string(R"({"type":"FeatureCollection","features":[)"
                                  R"({"type":"Feature","properties":{"v":1},"geometry":{"type":"Point","coordinates":[181000,333000]}},)"
                                  R"({"type":"Feature","properties":{"v":2},"geometry":{"type":"Point","coordinates":[1e400,2]}},)"
                                  R"({"type":"Feature","properties":{"v":3},"geometry":{"type":"Point","coordinates":[181100,)") +
                          (placeless == 2 ? "-1e400" : "333050") +
                          R"(]}},)"
                          R"({"type":"Feature","properties":{"v":4},"geometry":{"type":"Point","coordinates":[181200,333100]}}]})");
      std::vector<Reply> told = alerts(send({{"op", "add_data"}, {"paths", {file.string()}}}));
      const std::vector<Reply> done = alerts(send({{"op", "add_done"}}));
      told.insert(told.end(), done.begin(), done.end());
      ASSERT_FALSE(told.empty());
      EXPECT_EQ(told[0].value("text", ""),
                wording(placeless == 1 ? "datakit.datasource.row_has_no_shape_it.d52534"
                                       : "datakit.datasource.rows_have_no_shape_they.f392be",
                        {{"file", stem + ".geojson"}, {"layer", stem}, {"count", std::to_string(placeless)}, {"total", "4"}},
                        language));
      const std::string id = layerID(send({{"op", "state"}}), stem);
      const Reply table = send({{"op", "layer_table"}, {"layer", id}});
      EXPECT_EQ(table["table"]["rowCount"], 4);
      const Reply drawn = send({{"op", "layer_draw"}, {"layer", id}});
      EXPECT_EQ(drawn["ok"], true);
      EXPECT_FALSE(drawn["extent"].is_null()) << drawn.dump().substr(0, 400);
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// chart_svg read its "lang" apart from set_language: "ZH" and "zh-CN" drew
// the chart in English without a word. Every tag is read one way, whatever
// its case or region; one the catalogues lack is said in a note.
TEST(KestrowProtocolHostTest, AChartsLanguageIsReadAsEveryOpReadsATag) {
  const fs::path chart = testFolder("chart-lang") / "zinc.chart.json";
  writeFile(chart, R"({"schema":"kestrow.chart/1","kind":"histogram","title":{"en":"Zinc","zh-Hans":"锌"},)"
                   R"("size":{"width":120,"height":90},"data":{"columns":[{"name":"zinc","numbers":)"
                   R"([113,150,198,210,250,320,406,553,640,832,1022,1839]}]},"series":[{"x":"zinc"}]})");
  const auto drawn = [&](const std::string& lang) {
    return send({{"op", "chart_svg"}, {"path", chart.string()}, {"lang", lang}});
  };
  const Reply chinese = drawn("zh-Hans"), english = drawn("en");
  ASSERT_EQ(chinese["ok"], true) << chinese.dump().substr(0, 400);
  ASSERT_NE(chinese["svg"], english["svg"]);
  EXPECT_FALSE(chinese.contains("note"));
  for (const std::string tag : {"ZH", "zh-CN", "Zh-Hans-CN"}) {
    SCOPED_TRACE(tag);
    const Reply r = drawn(tag);
    EXPECT_EQ(r["svg"], chinese["svg"]);
    EXPECT_FALSE(r.contains("note")) << r.value("note", "");
  }
  EXPECT_EQ(drawn("EN-gb")["svg"], english["svg"]);
  // A language without texts is said, in the session's language.
  const Reply french = drawn("fr");
  EXPECT_EQ(french["ok"], true);
  EXPECT_EQ(french.value("note", ""), wording("kestrowbridge.bridge.no_texts_in_language.4d1b7e", {{"lang", "fr"}}));
}

// Characters one cannot see came back as they were sent: "act"'s note for
// the action " a1", chart_svg's notes for the languages "zh\u200b" and " zh"
// and its "File not found" for a name beginning with U+200B, where the host's
// user saw "a1", "zh" and a name like another's. Each is shown by its sign,
// a scalar above U+FFFF by one that reads one way ("\U000E0020").
TEST(KestrowProtocolHostTest, AnEchoShowsEveryCharacterOneCannotSeeByItsSign) {
  const fs::path folder = testFolder("unseen-echo");
  const fs::path chart = folder / "zinc.chart.json";
  writeFile(chart, R"({"schema":"kestrow.chart/1","kind":"histogram","title":{"en":"Zinc","zh-Hans":"锌"},)"
                   R"("size":{"width":120,"height":90},"data":{"columns":[{"name":"zinc","numbers":)"
                   R"([113,150,198,210,250,320,406,553,640,832,1022,1839]}]},"series":[{"x":"zinc"}]})");
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    for (const auto& [action, shown] : std::vector<std::pair<std::string, std::string>>{
             {" a1", "\u2423a1"}, {"a1\u200b", "a1\\u200B"}, {"a\u3164" "1", "a\\u31641"}, {"a1\U000E0020", "a1\\U000E0020"}}) {
      const Reply reply = send({{"op", "act"}, {"action", action}});
      EXPECT_EQ(reply["unknownAction"]["action"], shown) << reply.dump().substr(0, 400);
      EXPECT_EQ(reply["unknownAction"]["text"],
                wording("kestrowbridge.appcommands.no_control_has_the_action.6e0d2f", {{"action", shown}}, language));
    }
    for (const auto& [lang, shown] : std::vector<std::pair<std::string, std::string>>{
             {"zh\u200b", "zh\\u200B"}, {" zh", "\u2423zh"}, {"en\U000E0020", "en\\U000E0020"}}) {
      const Reply reply = send({{"op", "chart_svg"}, {"path", chart.string()}, {"lang", lang}});
      ASSERT_EQ(reply["ok"], true) << reply.dump().substr(0, 400);
      const std::string note = reply.value("note", "");
      EXPECT_NE(note.find(shown), std::string::npos) << note;
      EXPECT_EQ(note.find(lang), std::string::npos) << note;
    }
    // A folder of the path, or a name, holding one within.
    for (const auto& [name, shown] : std::vector<std::pair<std::string, std::string>>{
             {"\u200b/c.chart.json", "\\u200B/c.chart.json"}, {"c\u200b.chart.json", "c\\u200B.chart.json"}}) {
      const Reply missing = send({{"op", "chart_svg"}, {"path", (folder / name).string()}});
      EXPECT_EQ(missing["error"]["text"],
                wording("runkit.runengine.file_not_found.e3f12e", {{"path", (folder / shown).string()}}, language));
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// A missing file whose name holds a character shown by its sign was said
// twice by the import ("Could not open “c\u200Bd.csv”.\nFile not found:
// c\u200Bd.csv") where the opening of a project said it once: every reader
// says a missing file in one wording.
TEST(KestrowProtocolHostTest, AMissingFileIsSaidOnceByEveryReaderWhateverItsNameHolds) {
  const fs::path folder = testFolder("missing-signed");
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    for (const auto& [name, shown] : std::vector<std::pair<std::string, std::string>>{
             {"c\u200bd", "c\\u200Bd"}, {"c\u0085d", "c\\u0085d"}, {"c\x01" "d", "c\\u0001d"}, {"plain", "plain"}}) {
      for (const std::string ext : {".csv", ".gpkg", ".kestrow"}) {
        const std::string file = (folder / (name + ext)).string();
        const Reply reply = ext == ".kestrow" ? send({{"op", "open_project"}, {"path", file}})
                                              : send({{"op", "add_data"}, {"paths", {file}}});
        EXPECT_EQ(failureText(reply),
                  wording("runkit.runengine.file_not_found.e3f12e", {{"path", (folder / (shown + ext)).string()}}, language))
            << reply.dump().substr(0, 400);
      }
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// "act" with an action id no control holds (one of an older state, or
// mistyped) answered a silent ok. It still answers, changes nothing, and
// says so in the session's language.
TEST(KestrowProtocolHostTest, AnActionNoControlHoldsIsSaidToChangeNothing) {
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    const std::string gone = "a" + std::string(200, '9');
    const Reply reply = send({{"op", "act"}, {"action", gone}});
    EXPECT_EQ(reply["ok"], true);
    ASSERT_TRUE(reply.contains("unknownAction")) << reply.dump().substr(0, 400);
    const std::string shown = gone.substr(0, 80) + "…";
    EXPECT_EQ(reply["unknownAction"]["action"], shown);
    EXPECT_EQ(reply["unknownAction"]["text"],
              wording("kestrowbridge.appcommands.no_control_has_the_action.6e0d2f", {{"action", shown}}, language));
    // No action named is none unknown.
    EXPECT_FALSE(send({{"op", "act"}}).contains("unknownAction"));
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// A window command sent a member it does not read ("lang" for the index of
// a language, "threads" for the settings' "thread") still answers, never
// fails and does what it does without the member (the first entry of the
// language list, no thread change), but the reply names the member in the
// session's language. Both were ignored without a word.
TEST(KestrowProtocolHostTest, AMemberAWindowCommandDoesNotReadIsNamedInItsReply) {
  for (const std::string language : {"en", "zh-Hans"}) {
    send({{"op", "set_language"}, {"lang", language}});
    const Reply settings = send({{"op", "settings"}});
    for (const auto& [op, name] : std::vector<std::pair<std::string, std::string>>{
             {"language_apply", "lang"}, {"welcome_language", "lang"}, {"settings_set", "threads"}}) {
      const Reply reply = send({{"op", op}, {name, 2}});
      EXPECT_EQ(reply["unknown"]["members"], Reply::array({name})) << reply.dump().substr(0, 400);
      EXPECT_EQ(reply["unknown"]["text"],
                wording("kestrowbridge.bridge.member_not_read.7c13e5",
                        {{"command", op}, {"names", wording("kestrowbridge.bridge.quoted_member.1d7c42", {{"name", name}}, language)}},
                        language));
      EXPECT_EQ(reply["ok"], true);
    }
    // Nothing changed: the stored thread count is as it was.
    EXPECT_EQ(send({{"op", "settings"}})["thread"], settings["thread"]);
    // A request of members the command reads has no note.
    EXPECT_FALSE(send({{"op", "settings_set"}, {"thread", settings["thread"]}}).contains("unknown"));
    EXPECT_FALSE(send({{"op", "start"}, {"lang", language}}).contains("unknown"));
    // Applying a language answers with the state, which reads the map's view.
    EXPECT_FALSE(send({{"op", "language_apply"}, {"view", Reply()}}).contains("unknown"));
  }
  // One member is said of as one ("they changed nothing" was said of it), two
  // as two.
  for (const std::string language : {"en", "zh-Hans"}) {
    send({{"op", "set_language"}, {"lang", language}});
    const Reply two = send({{"op", "about"}, {"a", 1}, {"b", 2}});
    const std::string names = wording("kestrowbridge.bridge.quoted_member.1d7c42", {{"name", "a"}}, language) +
                              wording("kestrowbridge.bridge.member_separator.60a8d3", {}, language) +
                              wording("kestrowbridge.bridge.quoted_member.1d7c42", {{"name", "b"}}, language);
    EXPECT_EQ(two["unknown"]["text"],
              wording("kestrowbridge.bridge.members_not_read.9e4b21", {{"command", "about"}, {"names", names}}, language));
  }
  // Thousands of members are named by their first few.
  Reply many{{"op", "about"}};
  for (int i = 0; i < 5000; ++i) many["m" + std::to_string(i)] = i;
  const Reply reply = send(many);
  EXPECT_EQ(reply["unknown"]["members"].size(), 8u);
  EXPECT_LT(reply["unknown"].dump().size(), 1000u);
  send({{"op", "set_language"}, {"lang", "en"}});
}

// A member of the wrong type ("thread": "x", "paths": "x.csv", an
// index null or a text, a language 123) was read as absent and the reply said
// ok with no word: the host never learnt why its member did nothing. The
// reply, ok or the command's own failure, names the member in the session's
// language, and a member of its type carries no such note.
TEST(KestrowProtocolHostTest, AMemberOfTheWrongTypeIsNamedInItsReply) {
  struct Case {
    Reply request;
    std::string member;
    std::string kind;  // what it must be, as a catalogue key
  };
  const std::string integer = "kestrowbridge.bridge.kind_integer.7d20e4";
  const std::string text = "kestrowbridge.bridge.kind_text.3a91c2";
  const std::string paths = "kestrowbridge.bridge.kind_paths.9f3e66";
  const std::vector<Case> cases = {
      {{{"op", "add_data"}, {"paths", "x.csv"}}, "paths", paths},
      {{{"op", "add_data"}, {"paths", Reply::array({1, nullptr})}}, "paths", paths},
      {{{"op", "start"}, {"lang", 123}}, "lang", text},
      {{{"op", "set_language"}, {"lang", {{"a", 1}}}}, "lang", text},
      {{{"op", "set_language"}, {"lang", 5}}, "lang", text},
      {{{"op", "set_language"}, {"lang", nullptr}}, "lang", text},
      {{{"op", "act"}, {"action", 5}}, "action", text},
      {{{"op", "act"}, {"action", nullptr}}, "action", text},
      {{{"op", "act"}, {"action", Reply::array({"a1"})}}, "action", text},
      {{{"op", "chart_svg"}, {"path", "/nonexist/a.chart.json"}, {"lang", 5}}, "lang", text},
  };
  // A position or a count of another kind is refused, not read as absent:
  // as the first position it chose the first language. Its note says so,
  // and nothing changes.
  const std::vector<Case> positions = {
      {{{"op", "settings_set"}, {"thread", "x"}}, "thread", integer},
      {{{"op", "table_rows"}, {"from", "a"}}, "from", integer},
      {{{"op", "welcome_language"}, {"index", nullptr}}, "index", integer},
      {{{"op", "language_apply"}, {"index", "1"}}, "index", integer},
  };
  for (const std::string language : {"en", "zh-Hans"}) {
    send({{"op", "set_language"}, {"lang", language}});
    const Reply settings = send({{"op", "settings"}});
    for (const Case& c : cases) {
      SCOPED_TRACE(language + " " + c.request.dump());
      send({{"op", "set_language"}, {"lang", language}});
      const Reply reply = send(c.request);
      ASSERT_TRUE(reply.contains("mistyped")) << reply.dump().substr(0, 600);
      EXPECT_EQ(reply["mistyped"]["members"], Reply::array({c.member}));
      const std::string op = c.request["op"];
      // "start" and "set_language" without a language of theirs take their
      // default one, and the note is in it.
      const std::string said = op == "start" || op == "set_language" ? reply["lang"].get<std::string>() : language;
      EXPECT_EQ(reply["mistyped"]["text"],
                wording("kestrowbridge.bridge.member_mistyped.2a6f90",
                        {{"command", op},
                         {"names", wording("kestrowbridge.bridge.quoted_member.1d7c42", {{"name", c.member}}, said)},
                         {"kinds", wording("kestrowbridge.bridge.must_be.5e1a7c",
                                           {{"key", c.member}, {"kind", wording(c.kind, {}, said)}}, said)}},
                        said));
      // A known member of the wrong type is no misspelt one.
      EXPECT_FALSE(reply.contains("unknown")) << reply.dump().substr(0, 600);
      // Said in one form whatever the command: "mistyped" alone, and ok
      // unless the command fails for a cause of its own (a chart not there).
      EXPECT_EQ(reply["ok"], op != "chart_svg") << reply.dump().substr(0, 600);
      EXPECT_FALSE(reply.contains("note")) << reply.dump().substr(0, 600);
    }
    for (const Case& c : positions) {
      SCOPED_TRACE(language + " " + c.request.dump());
      const Reply reply = send(c.request);
      EXPECT_EQ(reply["ok"], true) << reply.dump().substr(0, 600);
      EXPECT_FALSE(reply.contains("mistyped")) << reply.dump().substr(0, 600);
      const Reply& sent = c.request[c.member];
      const std::string quoted = sent.is_string() ? "“" + sent.get<std::string>() + "”" : sent.dump();
      EXPECT_EQ(reply.value("note", ""), anotherKindWording(c.member, quoted, c.kind, language));
      EXPECT_EQ(reply.value("relaunch", false), false);
    }
    EXPECT_EQ(send({{"op", "settings"}})["thread"], settings["thread"]);
    for (const Reply& typed : {Reply{{"op", "settings_set"}, {"thread", settings["thread"]}}, Reply{{"op", "start"}, {"lang", language}},
                               Reply{{"op", "table_rows"}, {"from", 0}}, Reply{{"op", "add_data"}, {"paths", Reply::array()}}})
      EXPECT_FALSE(send(typed).contains("mistyped")) << typed.dump();
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// An application command sent a misspelt member ("path" for add_data's
// "paths", "column" for table_sort's "key") does what it does without it, and
// its reply, ok or the command's own failure, names the member in the
// session's language. Both passed without a word. Members a command reads on
// the path it took (a view with a state reply, a page number) are never named.
TEST(KestrowProtocolHostTest, AMemberAnApplicationCommandDidNotUseIsNamedInItsReply) {
  const Reply view{{"cx", 0}, {"cy", 0}, {"upp", 1}, {"width", 100}, {"height", 100}};
  struct Case {
    Reply request;
    std::string unused;
    bool ok;
  };
  const std::vector<Case> cases = {
      {{{"op", "add_data"}, {"path", Reply::array({"/nonexistent/a.gpkg"})}}, "path", true},
      {{{"op", "table_sort"}, {"column", "x"}}, "column", false},
      {{{"op", "state"}, {"veiw", view}}, "veiw", true},
      {{{"op", "page"}, {"pages", 1}}, "pages", true},
      {{{"op", "sidebar_mode"}, {"mode", 0}, {"modes", 1}}, "modes", true},
      {{{"op", "layer_visible"}, {"layerId", "x"}}, "layerId", false},
      {{{"op", "history_select"}, {"run", "/nonexistent"}}, "run", false},
  };
  for (const std::string language : {"en", "zh-Hans"}) {
    send({{"op", "set_language"}, {"lang", language}});
    for (const Case& c : cases) {
      const Reply reply = send(c.request);
      const std::string op = c.request["op"];
      EXPECT_EQ(reply["unknown"]["members"], Reply::array({c.unused})) << op << " " << reply.dump().substr(0, 400);
      EXPECT_EQ(reply["unknown"]["text"],
                wording("kestrowbridge.bridge.member_not_read.7c13e5",
                        {{"command", op}, {"names", wording("kestrowbridge.bridge.quoted_member.1d7c42", {{"name", c.unused}}, language)}},
                        language))
          << op;
      EXPECT_EQ(reply["ok"], c.ok) << op << " " << reply.dump().substr(0, 400);
      if (!c.ok) {
        // The failure keeps its own members: the note is beside them.
        for (const char* member : {"text", "en", "zh"}) EXPECT_TRUE(reply["error"][member].is_string()) << op;
        Reply without = c.request;
        without.erase(c.unused);
        const Reply plain = send(without);
        EXPECT_EQ(plain["error"], reply["error"]) << op;
        EXPECT_FALSE(plain.contains("unknown")) << op;
      }
    }
    for (const Reply& request : {Reply{{"op", "state"}, {"view", view}}, Reply{{"op", "page"}, {"page", 0}},
                                 Reply{{"op", "sidebar_mode"}, {"mode", 0}}, Reply{{"op", "set_language"}, {"lang", language}}}) {
      const Reply reply = send(request);
      EXPECT_FALSE(reply.contains("unknown")) << reply.dump().substr(0, 400);
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// A tool whose folder holds a damaged tool.json is said to be damaged, with
// the mend, not to be missing, wherever it is named or listed. The list of
// tools dropped it without a word and its tutorial answered ok.
TEST(KestrowProtocolHostTest, ADamagedToolIsNotAMissingOne) {
  for (const std::string language : {"en", "zh-Hans"}) {
    send({{"op", "set_language"}, {"lang", language}});
    const Reply damaged = send({{"op", "tool"}, {"tool", "broken"}});
    EXPECT_EQ(damaged["ok"], false);
    EXPECT_EQ(damaged["error"]["text"], wording("kestrowbridge.bridge.the_tool_is_damaged.4e81c3", {{"tool", "broken"}}, language));
    const Reply missing = send({{"op", "tool"}, {"tool", "nosuch"}});
    EXPECT_EQ(missing["error"]["text"], wording("kestrowbridge.bridge.there_is_no_tool.5d0c1e", {{"tool", "nosuch"}}, language));
    // Its tutorial says the same, and the list of tools, which leaves it out, says why.
    const Reply tutorial = send({{"op", "tutorial"}, {"tool", "broken"}});
    EXPECT_EQ(tutorial["ok"], false) << tutorial.dump().substr(0, 400);
    EXPECT_EQ(tutorial["error"]["text"], damaged["error"]["text"]);
    const Reply tools = send({{"op", "tools"}});
    for (const Reply& t : tools["tools"]) EXPECT_NE(t["id"], "broken");
    EXPECT_EQ(tools["damaged"], Reply::array({Reply{{"id", "broken"}, {"text", damaged["error"]["text"]}}})) << tools["damaged"].dump();
  }
}

// The files under a folder, each with its size and a digest of its bytes.
std::map<std::string, std::string> filesUnder(const fs::path& folder) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  if (!fs::exists(folder, ec)) return files;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(e.path(), folder).string();
    if (!e.is_regular_file()) {
      files[name] = "/";
      continue;
    }
    const std::string bytes = readText(e.path());
    files[name] = std::to_string(bytes.size()) + ":" + std::to_string(std::hash<std::string>{}(bytes));
  }
  return files;
}

// A project saved onto a full disk is either whole where the user chose or
// not there: a Save As under a new name leaves nothing in the folder, one
// over another project leaves that project as it was, and a save in place
// keeps the project as it was last saved. Save As left a new project folder
// behind whose project.json named nothing of what was open.
// Each on a project whose data is copied into it (meuse's points) and on one
// whose data stays outside (the counties), under a limit that the copy meets
// and under one that only the new project.json meets.
TEST(KestrowProtocolHostTest, AProjectSavedOntoAFullDiskIsWholeOrAsItWas) {
  const fs::path folder = testFolder("full-save");
  const std::vector<std::pair<std::string, std::size_t>> cases = {
      {"en", 64}, {"zh-Hans", 64}, {"en", 600}, {"zh-Hans", 600}};
  for (const auto& [language, room] : cases) {
    send({{"op", "new_project"}});
    if (room == 64) {
      meuseOnMap();
    } else {
      const Reply added = send({{"op", "add_data"}, {"paths", {KESTROW_SOURCE_DIR "/bridge/data/testdata/nc.gpkg"}}});
      // The display system may still be the Dutch one of the case before, which
      // shows none of the counties and says so: a note, not a failed add.
      for (const Reply& alert : alerts(added)) ASSERT_TRUE(alert.value("info", false)) << added.dump();
      ASSERT_EQ(added["layers"].size(), 1u) << added.dump();
    }
    send({{"op", "set_language"}, {"lang", language}});
    const std::string tooLarge = wording("toolkit.filefailure.reason_too_large_for_the_disk.c5d2e7", {}, language);
    // The folder holds what it held before, and the alert says why.
    const auto expectRefused = [&](const Reply& request) {
      const std::map<std::string, std::string> before = filesUnder(folder);
      Reply s;
      {
        const FullDisk full(room);
        s = send(request);
      }
      EXPECT_EQ(filesUnder(folder), before) << request.dump() << nlohmann::json(filesUnder(folder)).dump();
      EXPECT_EQ(s["saved"], false) << request.dump() << s.dump();
      const std::vector<Reply> said = alerts(s);
      ASSERT_EQ(said.size(), 1u) << request.dump() << s.dump();
      EXPECT_EQ(said[0]["title"], wording("kestrowbridge.appproject.the_project_could_not_be.a89135", {}, language));
      EXPECT_NE(said[0]["text"].get<std::string>().find(tooLarge), std::string::npos) << request.dump() << said[0].dump();
    };
    const fs::path fresh = folder / ("fresh-" + language + ".kestrow");
    expectRefused({{"op", "save_project_as"}, {"path", fresh.string()}});

    // Over another project, with the user's word to replace it, and in place.
    const fs::path other = folder / ("other-" + language + ".kestrow");
    const fs::path open = folder / ("open-" + language + ".kestrow");
    for (const fs::path& to : {other, open}) {
      const Reply s = send({{"op", "save_project_as"}, {"path", to.string()}});
      ASSERT_EQ(s["saved"], true) << s.dump();
    }
    // A layer more makes the open project another.
    if (room == 64) {
      pointsOnMap(strataCSV(), "EPSG:28992");
    } else {
      send({{"op", "add_data"}, {"paths", {KESTROW_SOURCE_DIR "/bridge/data/testdata/columbus.gpkg"}}});
    }
    ASSERT_TRUE(filesUnder(folder).contains(other.filename().string() + "/project.json"));
    expectRefused({{"op", "save_project_as"}, {"path", other.string()}, {"replace", true}});
    expectRefused({{"op", "save_project"}});
    // Room again: the save is whole.
    const Reply s = send({{"op", "save_project_as"}, {"path", other.string()}, {"replace", true}});
    EXPECT_EQ(s["saved"], true) << s.dump();
    EXPECT_NE(readText(other / "project.json").find(room == 64 ? "strata_points" : "columbus"), std::string::npos);
    send({{"op", "new_project"}});
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// A run onto a full disk fails with the disk's cause, in the session's
// language, whichever of its files meets the limit first: the request the
// library writes for the worker, the result the worker writes, or the run's
// record. It said "(writing the request, error 27)", "(exception SIGXFSZ)"
// or "File too large [run.json]", none a cause a user can mend.
TEST(KestrowProtocolHostTest, ARunOntoAFullDiskSaysTheDiskIsFull) {
  meuseOnMap();
  // The request of this run is some 8 KB and its result some 30 KB.
  struct Case {
    std::size_t room;
    std::string key;
  };
  const std::string record = "toolkit.filefailure.cannot_be_written_because.e24c1f";
  const std::vector<Case> cases = {{1000, record},
                                   {4000, "morvexbridgecore.workerclient.the_computation_could_not_start.e5a1c4"},
                                   {16000, "morvexbridgecore.workerclient.the_computation_could_not_write.00deea"},
                                   {40000, "morvexbridgecore.workerclient.the_computation_could_not_write.00deea"}};
  for (const std::string language : {"en", "zh-Hans"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(language + " " + std::to_string(c.room));
      send({{"op", "set_language"}, {"lang", "en"}});
      const Reply form = opgdFilled({"dist"}, {});
      const Reply prepared = act(action(withID(nodes(form), "run")));
      ASSERT_EQ(prepared.value("run", false), true);
      send({{"op", "set_language"}, {"lang", language}});
      const std::size_t before = runFolders("opgd").size();
      Reply done;
      {
        const FullDisk full(c.room);
        done = send({{"op", "panel_run"}});
      }
      const Reply* status = withID(nodes(done), "status");
      ASSERT_NE(status, nullptr);
      const std::string told = (*status)["text"];
      const std::string reason =
          c.key == record
              ? wording(record, {{"file", "run.json"}, {"reason", wording("toolkit.filefailure.reason_too_large_for_the_disk.c5d2e7", {}, language)}},
                        language)
              : wording(c.key, {}, language);
      EXPECT_NE(told.find(reason), std::string::npos) << told;
      EXPECT_EQ((*status)["style"], "red");
      for (const char* number : {"27", "SIGXFSZ", "error", "错误", "File too large"}) EXPECT_EQ(told.find(number), std::string::npos) << told;
      // The failure is in the run's history, when its record fits.
      EXPECT_EQ(runFolders("opgd").size(), before + (c.key == record ? 0 : 1));
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// The files under a run folder's outputs, by name.
std::vector<std::string> outputFiles(const fs::path& run) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(run / "outputs", ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Every folder under the test's runs folders whose name holds `tool`, with a
// record or without.
std::vector<fs::path> runFoldersOnDisk(const std::string& tool) {
  std::vector<fs::path> found;
  for (const auto& e : fs::recursive_directory_iterator(RunHost::shared().root)) {
    if (!e.is_directory() || e.path().parent_path().filename() != "runs") continue;
    if (e.path().filename().string().find(tool) != std::string::npos) found.push_back(e.path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

// A run whose worker finished but whose results met a full disk while they
// were stored has failed, and what it had stored would keep the disk full
// for its record and the user's next save: it removes them, loads none, and
// says so. At every limit the run ends done with all its outputs, or failed
// with none; one whose record cannot be written leaves no folder behind,
// and no empty folder: below the room for its record it left one.
TEST(KestrowProtocolHostTest, ARunWhoseResultsMeetAFullDiskRemovesWhatItWrote) {
  meuseOnMap();
  // The worker's result fits each limit above 40 KB; strata.gpkg needs more
  // than 100 KB, the record more than 1 KB.
  struct Case {
    std::size_t room;
    bool stored;
    bool recorded;
  };
  const std::vector<Case> cases = {
      {0, false, false}, {1000, false, false}, {60000, false, true}, {100000, false, true}, {400000, true, true}};
  for (const std::string language : {"en", "zh-Hans"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(language + " " + std::to_string(c.room));
      send({{"op", "set_language"}, {"lang", "en"}});
      const Reply form = opgdFilled({"dist"}, {});
      ASSERT_EQ(act(action(withID(nodes(form), "run"))).value("run", false), true);
      send({{"op", "set_language"}, {"lang", language}});
      const std::size_t before = runFolders("opgd").size();
      const std::size_t beforeOnDisk = runFoldersOnDisk("opgd").size();
      Reply done;
      {
        const FullDisk full(c.room);
        done = send({{"op", "panel_run"}});
      }
      const Reply* status = withID(nodes(done), "status");
      ASSERT_NE(status, nullptr);
      const std::string told = (*status)["text"];
      const std::string removed = wording("runkit.runengine.its_results_were_removed_to.7b2e94", {}, language);
      const std::string disk = wording("toolkit.filefailure.reason_too_large_for_the_disk.c5d2e7", {}, language);
      if (!c.recorded) {
        EXPECT_EQ(runFoldersOnDisk("opgd").size(), beforeOnDisk);
        EXPECT_EQ(runFolders("opgd").size(), before);
        EXPECT_NE(told.find(disk), std::string::npos) << told;
        EXPECT_EQ((*status)["style"], "red");
        EXPECT_EQ(done["layers"].size(), form["layers"].size());
        continue;
      }
      const std::vector<fs::path> runs = runFolders("opgd");
      ASSERT_EQ(runs.size(), before + 1);
      EXPECT_EQ(runFoldersOnDisk("opgd").size(), beforeOnDisk + 1);
      const nlohmann::json record = readJSON(runs.back() / "run.json");
      const std::vector<std::string> files = outputFiles(runs.back());
      if (c.stored) {
        EXPECT_EQ(record.value("status", ""), "ok") << told;
        EXPECT_EQ(files.size(), record["outputs"].size());
        EXPECT_EQ(told.find(removed), std::string::npos) << told;
        continue;
      }
      // The log says the removal as it says its other entries: a line in
      // English, the next in Chinese, and not as an output's error.
      const std::string log = readText(runs.back() / "log.txt");
      const std::string enRemoved = wording("runkit.runengine.its_results_were_removed_to.7b2e94", {}, "en");
      const std::string zhRemoved = wording("runkit.runengine.its_results_were_removed_to.7b2e94", {}, "zh-Hans");
      EXPECT_NE(log.find("ERROR " + enRemoved + "\n" + zhRemoved + "\n"), std::string::npos) << log;
      EXPECT_EQ(log.find("writing output " + enRemoved), std::string::npos) << log;
      EXPECT_EQ(log.find("writing output " + zhRemoved), std::string::npos) << log;
      EXPECT_NE(log.find("ERROR writing output strata: "), std::string::npos) << log;
      EXPECT_NE(log.find("\nstrata: " + wording("toolkit.filefailure.cannot_be_written_because.e24c1f",
                                                 {{"file", "strata.gpkg"},
                                                  {"reason", wording("toolkit.filefailure.reason_too_large_for_the_disk.c5d2e7", {}, "zh-Hans")}},
                                                 "zh-Hans")),
                std::string::npos)
          << log;
      EXPECT_TRUE(files.empty()) << nlohmann::json(files).dump();
      EXPECT_EQ(record.value("status", ""), "failed");
      EXPECT_TRUE(record["outputs"].empty()) << record["outputs"].dump();
      EXPECT_NE(told.find(wording("toolkit.filefailure.reason_too_large_for_the_disk.c5d2e7", {}, language)),
                std::string::npos)
          << told;
      EXPECT_NE(told.find(removed), std::string::npos) << told;
      EXPECT_EQ((*status)["style"], "red");
      EXPECT_EQ(done["layers"].size(), form["layers"].size());
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// A GeoPackage exported onto a full disk gives the disk's one reason at
// every limit, whichever part of the writing met it (SQLite's commit,
// GDAL's close, the read-back): it gave three by limit, "larger than the
// disk allows for one file", "the system refused it" and "the disk reported
// an error while reading or writing". The old file stays.
TEST(KestrowProtocolHostTest, AGeoPackageExportedOntoAFullDiskHasOneReasonAtEveryLimit) {
  const Reply shown = pointsOnMap(manyPoints(20000), "EPSG:28992");
  const std::string id = layerID(shown, "many_points");
  const fs::path folder = testFolder("full-export");
  fs::create_directories(folder);
  const fs::path out = folder / "w.gpkg";
  for (const std::string language : {"en", "zh-Hans"}) {
    send({{"op", "set_language"}, {"lang", language}});
    const std::string expected =
        wording("toolkit.filefailure.cannot_be_written_because.e24c1f",
                {{"file", "w.gpkg"}, {"reason", wording("toolkit.filefailure.reason_too_large_for_the_disk.c5d2e7", {}, language)}},
                language);
    for (const std::size_t room : {100000, 170000, 250000, 300000, 400000}) {
      SCOPED_TRACE(language + " " + std::to_string(room));
      writeFile(out, "old");
      Reply s;
      {
        const FullDisk full(room);
        s = send({{"op", "layer_export"}, {"layer", id}, {"format", "geopackage"}, {"path", out.string()}});
      }
      const std::vector<Reply> said = alerts(s);
      ASSERT_EQ(said.size(), 1u) << s.dump().substr(0, 600);
      EXPECT_EQ(said[0]["text"], expected);
      EXPECT_EQ(readText(out), "old");
      std::vector<std::string> left;
      for (const auto& e : fs::directory_iterator(folder)) left.push_back(e.path().filename().string());
      EXPECT_EQ(left, std::vector<std::string>{"w.gpkg"});
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// SQLite refuses a GeoPackage's growth past a number of pages as it refuses
// a full disk ("database or disk is full"), while the disk itself has room:
// the failing write's path on a real small disk, where the room check after
// it finds the room SQLite gave back. The disk's words came out at some
// limits only: "Cannot write feature 1." at others, where GDAL's last words
// were a table the refused write left unmade.
struct PageLimit {
  explicit PageLimit(int pages) { ::setenv("OGR_SQLITE_PRAGMA", ("max_page_count=" + std::to_string(pages)).c_str(), 1); }
  ~PageLimit() { ::unsetenv("OGR_SQLITE_PRAGMA"); }
  PageLimit(const PageLimit&) = delete;
  PageLimit& operator=(const PageLimit&) = delete;
};

// The field calculator run on meuse into `name`.gpkg with `room` bytes a
// file, or `pages` pages a GeoPackage (none: no limit): the status it ends
// with.
Reply calculatedOnto(const std::string& name, std::size_t room, int pages = 0) {
  Reply s = send({{"op", "tool"}, {"tool", "data.calculate"}});
  const Reply* input = find(nodes(s), [](const Reply& n) { return n.value("k", "") == "popup"; });
  s = act(action(input), indexOf(input, "meuse_points"));
  s = act(action(withID(nodes(s), "data:field")), "k");
  s = act(action(withID(nodes(s), "data:expr")), "1");
  s = act(action(withID(nodes(s), "data:name")), name);
  std::optional<FullDisk> full;
  if (room) full.emplace(room);
  std::optional<PageLimit> paged;
  if (pages) paged.emplace(pages);
  s = act(action(withID(nodes(s), "run")));
  if (s.value("run", false)) s = send({{"op", "panel_run"}});
  full.reset();
  paged.reset();
  const Reply* status = withID(nodes(s), "status");
  return status ? *status : Reply();
}

// A data tool that meets a full disk names the disk at every limit, as an
// export does, wherever the writing met it: below the room for its rows it
// said "Cannot write feature 1." and no cause, and below the room for the
// file and its layer "Cannot create …" with none.
TEST(KestrowProtocolHostTest, ADataToolOntoAFullDiskNamesTheDiskAtEveryLimit) {
  meuseOnMap();
  for (const std::string language : {"en", "zh-Hans"}) {
    send({{"op", "set_language"}, {"lang", language}});
    for (const std::size_t room : {1, 100, 600, 1200, 2000, 20000, 50000, 100000}) {
      SCOPED_TRACE(language + " " + std::to_string(room));
      const std::string name = "fs" + std::to_string(room) + "-" + language;
      const Reply status = calculatedOnto(name, room);
      const std::string expected = wording(
          "toolkit.filefailure.cannot_be_written_because.e24c1f",
          {{"file", name + ".gpkg"}, {"reason", wording("toolkit.filefailure.reason_too_large_for_the_disk.c5d2e7", {}, language)}},
          language);
      EXPECT_EQ(status.value("text", ""), expected);
      EXPECT_EQ(status.value("style", ""), "red");
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// A write SQLite refuses as a full disk names the disk at every limit of the
// GeoPackage's pages: the creation, the first row, a later row, the commit.
TEST(KestrowProtocolHostTest, ADataToolWhoseWriteTheDiskRefusesNamesTheDiskWhateverTheLibrarySaidLast) {
  meuseOnMap();
  for (const std::string language : {"en", "zh-Hans"}) {
    send({{"op", "set_language"}, {"lang", language}});
    for (const int pages : {1, 4, 12, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29}) {
      SCOPED_TRACE(language + " " + std::to_string(pages));
      const std::string name = "pl" + std::to_string(pages) + "-" + language;
      const Reply status = calculatedOnto(name, 0, pages);
      EXPECT_EQ(status.value("text", ""),
                wording("toolkit.filefailure.cannot_be_written_disk_full.a52c08", {{"file", name + ".gpkg"}}, language));
      EXPECT_EQ(status.value("style", ""), "red");
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// A GeoPackage export whose write SQLite refuses as a full disk said "the
// system refused it" where every other export and the data tools name the
// disk, at every limit of its pages; nothing is left where it was written.
TEST(KestrowProtocolHostTest, AGeoPackageExportWhoseWriteTheDiskRefusesNamesTheDisk) {
  meuseOnMap();
  const std::string id = layerID(send({{"op", "state"}}), "meuse_points");
  const fs::path folder = testFolder("paged-export");
  for (const std::string language : {"en", "zh-Hans"}) {
    send({{"op", "set_language"}, {"lang", language}});
    for (const int pages : {1, 4, 8, 12, 16, 20, 24, 28}) {
      SCOPED_TRACE(language + " " + std::to_string(pages));
      const std::string name = "pe" + std::to_string(pages) + "-" + language + ".gpkg";
      Reply s;
      {
        const PageLimit paged(pages);
        s = send({{"op", "layer_export"}, {"layer", id}, {"format", "geopackage"}, {"path", (folder / name).string()}});
      }
      const std::vector<Reply> told = alerts(s);
      ASSERT_EQ(told.size(), 1u) << s["effects"].dump().substr(0, 600);
      EXPECT_EQ(told[0].value("text", ""), wording("toolkit.filefailure.cannot_be_written_disk_full.a52c08", {{"file", name}}, language));
      EXPECT_FALSE(fs::exists(folder / name));
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// The replies to a data tool's form on meuse, its fields filled by a host
// with the texts `typed` (by id), up to its run: the last one shows its
// status.
std::vector<Reply> toolReplies(const std::string& tool, const std::vector<std::pair<std::string, std::string>>& typed) {
  std::vector<Reply> replies;
  Reply s = send({{"op", "tool"}, {"tool", tool}});
  const Reply* input = find(nodes(s), [](const Reply& n) { return n.value("k", "") == "popup"; });
  replies.push_back(s = act(action(input), indexOf(input, "meuse_points")));
  for (const auto& [id, text] : typed) replies.push_back(s = act(action(withID(nodes(s), id)), text));
  replies.push_back(s = act(action(withID(nodes(s), "run"))));
  if (s.value("run", false)) replies.push_back(send({{"op", "panel_run"}}));
  return replies;
}

std::vector<Reply> calculatorReplies(const std::string& name, const std::string& expr) {
  return toolReplies("data.calculate", {{"data:field", "k"}, {"data:expr", expr}, {"data:name", name}});
}

// An output name of 200,000 characters typed into a data tool: its field
// quoted it whole, a reply of 207 KB. The refusal says the name is too long;
// no reply on the way holds more than a bounded cut of it.
TEST(KestrowProtocolHostTest, ALongOutputNameIsRefusedAsTooLongAndNeverEchoedWhole) {
  meuseOnMap();
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    const std::vector<Reply> replies = calculatorReplies(std::string(200000, 'n'), "1");
    for (const Reply& r : replies) EXPECT_LT(r.dump().size(), 64000u);
    const Reply* status = withID(nodes(replies.back()), "status");
    ASSERT_NE(status, nullptr);
    const std::string told = (*status)["text"];
    EXPECT_NE(told.find(wording("toolkit.filefailure.reason_name_too_long.a81f63", {}, language)), std::string::npos)
        << told.substr(0, 400);
    EXPECT_EQ((*status)["style"], "red");
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// The replies about a layer a host has after a tool wrote it: its table,
// a sort by each of its columns and by `key`, its export as a shapefile (whose
// field names are cut to ten characters and told) and a data tool's form on it.
std::vector<Reply> repliesAboutLayer(const std::string& layerName, const std::string& key, const fs::path& out) {
  const std::string id = layerID(send({{"op", "state"}}), layerName);
  std::vector<Reply> replies;
  replies.push_back(send({{"op", "layer_table"}, {"layer", id}}));
  for (const auto& column : replies.back()["table"]["columns"]) replies.push_back(send({{"op", "table_sort"}, {"key", column["key"]}}));
  replies.push_back(send({{"op", "table_sort"}, {"key", key}}));
  replies.push_back(send({{"op", "layer_export_choices"}, {"layer", id}}));
  // An analysis tool's form on it, whose field lists tip a cut name.
  for (const char* tool : {"gc", "dsi"}) {
    const Reply form = send({{"op", "tool"}, {"tool", tool}});
    const Reply* layer = withID(nodes(form), "param:layer");
    if (layer) replies.push_back(act(action(layer), indexOf(layer, layerName)));
  }
  replies.push_back(send({{"op", "layer_export"}, {"layer", id}, {"format", "shapefile"}, {"path", out.string()}}));
  Reply s = send({{"op", "tool"}, {"tool", "data.calculate"}});
  const Reply* input = find(nodes(s), [](const Reply& n) { return n.value("k", "") == "popup"; });
  replies.push_back(act(action(input), indexOf(input, layerName)));
  return replies;
}

// The replies after a host filters meuse's table by `text`: the filter's
// own, a sort, the state and a language choice, each of which shows the
// table page with its filter.
std::vector<Reply> filteredTableReplies(const std::string& text) {
  std::vector<Reply> replies;
  replies.push_back(send({{"op", "layer_table"}, {"layer", layerID(send({{"op", "state"}}), "meuse_points")}}));
  replies.push_back(send({{"op", "table_filter"}, {"text", text}}));
  replies.push_back(send({{"op", "table_sort"}, {"key", "zinc"}}));
  replies.push_back(send({{"op", "state"}}));
  replies.push_back(send({{"op", "language_apply"}, {"index", 0}}));
  return replies;
}

// Texts of any length typed into a form's fields, a name, an expression, a
// coordinate system (the reprojection's "To", quoted whole when unknown) or
// a new field's name (the output name's placeholder is made from it, and
// once written the layer's table, a sort, an export and a form show it):
// no reply grows with them beyond a bound, and a name longer than a file's
// may be is refused as too long.
KESTROW_PROPERTY(KestrowProtocolHostProperty, NoReplyToALongTypedTextGrowsWithIt, 30, ()) {
  const std::string language = *rc::gen::element<std::string>("en", "zh-Hans");
  const std::size_t length = *rc::gen::inRange<std::size_t>(1, 400000);
  // A new field's name is drawn twice as often: its layer's commands follow.
  // A table's filter (4) is no form's field: its page shows it back.
  const int field = *rc::gen::weightedElement<int>({{1, 0}, {1, 1}, {1, 2}, {2, 3}, {1, 4}});
  const bool name = field == 0;
  const char letter = *rc::gen::element('n', ' ', '1', '+');
  const std::string typed = std::string(1, 'v') + std::string(length - 1, letter);
  const std::vector<std::string> names = layerNames(send({{"op", "state"}}));
  if (std::find(names.begin(), names.end(), "meuse_points") == names.end()) meuseOnMap();
  send({{"op", "set_language"}, {"lang", language}});
  static int runs = 0;
  const std::string named = name ? typed : "typed-" + std::to_string(++runs);
  if (field == 4) {
    for (const Reply& r : filteredTableReplies(typed)) {
      if (r.dump().size() >= 64000u) RC_LOG() << r.dump().substr(0, 2000) << "\n";
      RC_ASSERT(r.dump().size() < 64000u);
    }
    send({{"op", "table_filter"}, {"text", ""}});
    send({{"op", "set_language"}, {"lang", "en"}});
    return;
  }
  std::vector<Reply> replies =
      field == 2   ? toolReplies("data.reproject", {{"data:crs", typed}, {"data:name", named}})
      : field == 3 ? toolReplies("data.calculate", {{"data:field", typed}, {"data:expr", "1"}, {"data:name", named}})
                   : calculatorReplies(named, name ? "1" : typed);
  // A new field's name, once written, is shown by every command about its
  // layer: its table, sorts, an export and a form on it.
  const Reply told = replies.back();
  const std::vector<std::string> made = layerNames(told);
  if (field == 3 && std::find(made.begin(), made.end(), named) != made.end()) {
    const std::vector<Reply> later = repliesAboutLayer(named, typed, testFolder("typed-export") / (named + ".shp"));
    replies.insert(replies.end(), later.begin(), later.end());
  }
  for (const Reply& r : replies) {
    if (r.dump().size() >= 64000u) RC_LOG() << r.dump() << "\n";
    RC_ASSERT(r.dump().size() < 64000u);
  }
  const Reply* status = withID(nodes(told), "status");
  RC_ASSERT(status != nullptr);
  RC_LOG() << length << " " << name << ": " << status->dump().substr(0, 300) << "\n";
  // Spaces at the end are no part of a name; "-", ten digits and ".gpkg" may follow it.
  const std::size_t kept = letter == ' ' ? 1 : length;
  if (name && kept + 11 + 5 > 255) {
    RC_ASSERT((*status)["text"].get<std::string>().find(wording("toolkit.filefailure.reason_name_too_long.a81f63", {}, language)) !=
              std::string::npos);
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// A field name of 200,000 characters in the data was sent whole in every
// tool form's tips (dsi's state 1 MB, opgd's 600 KB) and in the export
// choices' note on shortened shapefile names; the layer's table cut it.
TEST(KestrowProtocolHostTest, ALongFieldNameFromTheDataIsShownCutInToolFormsAndExportChoices) {
  const fs::path csv = testFolder("long-column") / "hugecol.csv";
  std::string text = readText(KESTROW_SOURCE_DIR "/examples/data/meuse.csv");
  const std::string huge(200000, 't');
  text.replace(text.find("\"zinc\""), 6, "\"" + huge + "\"");
  writeFile(csv, text);
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    ASSERT_EQ(send({{"op", "add_data"}, {"paths", {csv.string()}}})["plan"].size(), 1u);
    send({{"op", "add_csv"}, {"path", csv.string()}, {"x", "x"}, {"y", "y"}, {"crs", "EPSG:28992"}});
    const Reply added = send({{"op", "add_done"}});
    const std::string id = layerID(added, "hugecol");
    const Reply choices = send({{"op", "layer_export_choices"}, {"layer", id}});
    EXPECT_LT(choices.dump().size(), 64000u);
    EXPECT_NE(choices.dump().find(std::string(80, 't') + "…"), std::string::npos) << choices.dump().substr(0, 600);
    for (const std::string tool : {"gc", "dsi", "lisp", "sie", "opgd"}) {
      Reply s = send({{"op", "tool"}, {"tool", tool}});
      const Reply* layer = withID(nodes(s), "param:layer");
      ASSERT_NE(layer, nullptr) << tool;
      s = act(action(layer), indexOf(layer, "hugecol"));
      EXPECT_LT(s.dump().size(), 64000u) << tool;
      EXPECT_LT(send({{"op", "state"}}).dump().size(), 64000u) << tool;
    }
    send({{"op", "layer_remove"}, {"layer", id}});
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// The CSV dialog showed a file "line\nbreak.csv" in a title with a real line
// feed, and a column "te\x1bmp\x07" raw, where the layer's table shows
// "te␛mp␇". Its title and lists show them visibly; the names the host
// answers with stay exact, and add the layer.
TEST(KestrowProtocolHostTest, AControlCharacterInACSVsNameOrColumnIsShownVisiblyInItsDialog) {
  const fs::path csv = testFolder("csv-controls") / "line\nbreak.csv";
  writeFile(csv, "x,y,te\x1bmp\x07\n181072,333611,1\n181025,333558,2\n181165,333537,3\n");
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    const Reply plan = send({{"op", "add_data"}, {"paths", {csv.string()}}});
    ASSERT_EQ(plan["plan"].size(), 1u) << plan.dump().substr(0, 400);
    const Reply dialog = plan["plan"][0]["csv"];
    EXPECT_EQ(dialog["title"], wording("morvex.importer.coordinates_of.bab323", {{"lastPathComponent", "line\\u000Abreak.csv"}}, language));
    EXPECT_EQ(dialog["columns"], Reply({"x", "y", "te\x1bmp\x07"}));
    EXPECT_EQ(dialog["columnTitles"], Reply({"x", "y", "te\\u001Bmp\\u0007"}));
    EXPECT_EQ(send({{"op", "add_csv"}, {"path", csv.string()}, {"x", "x"}, {"y", "te\x1bmp\x07"}, {"crs", "EPSG:28992"}}), Reply({{"ok", true}}));
    const Reply done = send({{"op", "add_done"}});
    const std::string id = layerID(done, "line break");
    ASSERT_FALSE(id.empty()) << nlohmann::json(layerNames(done)).dump();
    send({{"op", "layer_remove"}, {"layer", id}});
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// The words of a member of another kind than `kind` (a catalogue key of
// what it must be), `value` as the note quotes it.
std::string ofAnotherKind(const std::string& key, const std::string& value, const char* kind, const std::string& language) {
  return anotherKindWording(key, value, kind, language);
}

// The CSV dialog listed every numeric column whole in "columns" (a column
// of 200,000 characters came back whole, and so into the host's answer):
// they are cut there as in "columnTitles". The host answers with the name
// it was given, exact where short, the cut one where it stands for one
// column, or with the column's position; a cut name that stands for two is
// refused with why.
TEST(KestrowProtocolHostTest, ALongCSVColumnNameIsListedCutAndChosenByItsCutNameOrPosition) {
  const std::string common(100000, 'e');
  const std::string east = common + "ast", easting = common + "asting", north(200000, 'n');
  const fs::path csv = testFolder("csv-long") / "longnames.csv";
  writeFile(csv, "x," + north + "," + east + "," + easting + "\n181072,333611,1,4\n181025,333558,2,5\n181165,333537,3,6\n");
  int count = 0;
  // The y column the project, saved anew, records for the layer of that name.
  const auto recordedY = [&](const std::string& layerName) {
    const fs::path saved = testFolder("csv-long") / ("chosen-" + std::to_string(++count) + ".kestrow");
    send({{"op", "save_project_as"}, {"path", saved.string()}});
    const nlohmann::json project = readJSON(saved / "project.json");
    std::string y;
    for (const auto& layer : project["layers"]) {
      if (layer.value("name", "") == layerName) y = layer["source"]["csv"].value("y", "");
    }
    return y;
  };
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    const std::string planned = RunHost::shared().sendText(Reply{{"op", "add_data"}, {"paths", {csv.string()}}}.dump());
    EXPECT_LT(planned.size(), 16000u);
    const Reply plan = Reply::parse(planned);
    ASSERT_EQ(plan["plan"].size(), 1u) << planned.substr(0, 400);
    const Reply dialog = plan["plan"][0]["csv"];
    const std::string cutNorth = std::string(80, 'n') + "…", cutE = std::string(80, 'e') + "…";
    // The two that would show alike carry their places.
    EXPECT_EQ(dialog["columns"], Reply({"x", cutNorth, cutE + " #3", cutE + " #4"}));
    EXPECT_EQ(dialog["columnTitles"], dialog["columns"]);
    struct Answer {
      Reply x, y;
      std::string column;  // the y column the points take; empty: refused
      std::string said;    // the refusal, when refused
    };
    const std::vector<Answer> answers = {
        {"x", cutNorth, north, ""},
        {"x", north, north, ""},
        {0, 1, north, ""},
        {"x", 3, easting, ""},
        {"x", easting, easting, ""},
        {"x", cutE, "", wording("morvex.importer.cut_column_name_fits_several.b83e07", {{"name", cutE}}, language)},
        {"x", cutE + " #3", east, ""},
        {"x", cutE + " #4", easting, ""}};
    for (const Answer& a : answers) {
      SCOPED_TRACE(a.y.dump().substr(0, 40));
      send({{"op", "add_data"}, {"paths", {csv.string()}}});
      const std::string answered = RunHost::shared().sendText(
          Reply{{"op", "add_csv"}, {"path", csv.string()}, {"x", a.x}, {"y", a.y}, {"crs", "EPSG:28992"}}.dump());
      EXPECT_LT(answered.size(), 16000u);
      const Reply reply = Reply::parse(answered);
      const Reply done = send({{"op", "add_done"}});
      const std::vector<std::string> names = layerNames(done);
      if (a.column.empty()) {
        EXPECT_EQ(std::find(names.begin(), names.end(), "longnames"), names.end());
        ASSERT_EQ(reply["alerts"].size(), 1u) << answered.substr(0, 400);
        EXPECT_NE(reply["alerts"][0].value("text", "").find(a.said), std::string::npos) << answered.substr(0, 400);
        continue;
      }
      EXPECT_EQ(reply, Reply({{"ok", true}})) << answered.substr(0, 400);
      const std::string id = layerID(done, "longnames");
      ASSERT_FALSE(id.empty());
      // The project records the column the points were read from.
      const std::string y = recordedY("longnames");
      EXPECT_EQ(y.size(), a.column.size());
      EXPECT_TRUE(y == a.column);
      send({{"op", "layer_remove"}, {"layer", id}});
    }
    // A member that is neither a name nor a position ("y": 1.5 was "has no
    // text for "y"") is said to be neither; a number that names no place of
    // the dialog's columns is refused as every position is, before the file
    // is read (a place past them was the import's alert in words of its own).
    const auto neither = [&language](const std::string& value) {
      return ofAnotherKind("y", value, "kestrowbridge.bridge.kind_column.5a0e93", language);
    };
    const auto past = [&language](const std::string& value) {
      return wording("kestrowbridge.requestmembers.outside_its_range.6c14d3",
                     {{"member", "y"}, {"value", value}, {"low", "0"}, {"high", "3"}}, language);
    };
    for (const auto& [y, said] : std::vector<std::pair<Reply, std::string>>{
             {1.5, wording("kestrowbridge.requestmembers.not_a_whole_position.4d2f61", {{"member", "y"}, {"value", "1.5"}}, language)},
             {-1, past("-1")},
             {4, past("4")},
             // As the request's text writes it.
             {1e300, past("1e+300")},
             {true, neither("true")},
             {Reply::array({0}), neither("[0]")},
             {Reply{{"a", 1}}, neither("{…}")}}) {
      send({{"op", "add_data"}, {"paths", {csv.string()}}});
      const Reply reply = send({{"op", "add_csv"}, {"path", csv.string()}, {"x", "x"}, {"y", y}, {"crs", "EPSG:28992"}});
      const std::vector<std::string> names = layerNames(send({{"op", "add_done"}}));
      EXPECT_EQ(std::find(names.begin(), names.end(), "longnames"), names.end()) << y.dump();
      EXPECT_EQ(reply["ok"], false) << y.dump();
      EXPECT_EQ(reply["error"].value("text", ""), said) << y.dump();
    }
    // A column whose very name is the cut of another's: either is chosen by
    // its place or its listed name, and the text they share is refused.
    const std::string cutC = std::string(80, 'C') + "…";
    const fs::path rival = testFolder("csv-long") / "rival.csv";
    writeFile(rival, "x,y," + cutC + "," + std::string(100, 'C') + "\n181072,333611,3,4\n181025,333558,7,8\n");
    const Reply rivalPlan = send({{"op", "add_data"}, {"paths", {rival.string()}}});
    ASSERT_EQ(rivalPlan["plan"].size(), 1u) << rivalPlan.dump().substr(0, 400);
    EXPECT_EQ(rivalPlan["plan"][0]["csv"]["columns"], Reply({"x", "y", cutC + " #3", cutC + " #4"}));
    const std::string fitsBoth = wording("morvex.importer.cut_column_name_fits_several.b83e07", {{"name", cutC}}, language);
    for (const auto& [y, column] : std::vector<std::pair<Reply, std::string>>{
             {cutC, ""}, {2, cutC}, {3, std::string(100, 'C')}, {cutC + " #3", cutC}, {cutC + " #4", std::string(100, 'C')}}) {
      SCOPED_TRACE(y.dump());
      send({{"op", "add_data"}, {"paths", {rival.string()}}});
      const Reply reply = send({{"op", "add_csv"}, {"path", rival.string()}, {"x", "x"}, {"y", y}, {"crs", "EPSG:28992"}});
      const Reply done = send({{"op", "add_done"}});
      const std::vector<std::string> names = layerNames(done);
      if (column.empty()) {
        EXPECT_EQ(std::find(names.begin(), names.end(), "rival"), names.end());
        ASSERT_EQ(reply["alerts"].size(), 1u) << reply.dump().substr(0, 400);
        EXPECT_NE(reply["alerts"][0].value("text", "").find(fitsBoth), std::string::npos) << reply.dump().substr(0, 400);
        continue;
      }
      const std::string id = layerID(done, "rival");
      ASSERT_FALSE(id.empty());
      const std::string chosen = recordedY("rival");
      EXPECT_TRUE(chosen == column) << chosen;
      send({{"op", "layer_remove"}, {"layer", id}});
    }
    // The data tools' forms list the file's columns cut as the dialog does;
    // each is chosen there by its place in the list.
    for (const std::string tool : {"data.csv-points", "data.join"}) {
      SCOPED_TRACE(tool);
      const Reply opened = send({{"op", "tool"}, {"tool", tool}});
      const Reply* file = find(nodes(opened), [](const Reply& n) { return n.contains("fileItem"); });
      const std::string shown = RunHost::shared().sendText(
          Reply{{"op", "act"}, {"action", action(file)}, {"value", csv.string()}}.dump());
      EXPECT_LT(shown.size(), 16000u);
      const Reply form = Reply::parse(shown);
      const auto columns = [](const Reply& n) {
        return n.value("k", "") == "popup" && n.contains("items") && !n["items"].empty() && n["items"][0] == "x";
      };
      const Reply* popup = find(nodes(form), columns);
      ASSERT_NE(popup, nullptr) << shown.substr(0, 400);
      EXPECT_EQ(indexOf(popup, cutNorth), 1);
      EXPECT_EQ(selected(find(nodes(act(action(popup), 1)), columns)), cutNorth);
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// An export into a folder whose name holds a control character said the
// file's name held it ("Nothing is saved as “x.geojson”…"), and a NUL was
// "File not found" for a file to be written: each is refused for the
// control character, the whole path quoted with its sign, a NUL in the one
// wording a read of it gives.
TEST(KestrowProtocolHostTest, ASaveRefusedForAControlCharacterQuotesTheWholePathWithItsSign) {
  const std::string layer = layerID(meuseOnMap(), "meuse_points");
  const fs::path folder = testFolder("control-folder");
  using namespace std::string_literals;
  for (const std::string language : {"en", "zh-Hans"}) {
    send({{"op", "set_language"}, {"lang", language}});
    for (const auto& [path, shown] : std::vector<std::pair<std::string, std::string>>{
             {(folder / "e3en\0"s / "x.geojson").string(), (folder / "e3en\\u0000" / "x.geojson").string()},
             {(folder / "a\nb" / "c" / "x.geojson").string(), (folder / "a\\u000Ab" / "c" / "x.geojson").string()},
             {(folder / "x\x1b.geojson").string(), (folder / "x\\u001B.geojson").string()}}) {
      SCOPED_TRACE(language + " " + shown);
      const Reply reply = send({{"op", "layer_export"}, {"layer", layer}, {"format", "geojson"}, {"path", path}});
      EXPECT_EQ(reply.value("ok", true), false) << reply.dump().substr(0, 300);
      const bool nul = path.find('\0') != std::string::npos;
      EXPECT_EQ(failureText(reply), wording(nul ? "toolkit.filefailure.path_holds_a_nul.3f8a61"
                                                : "toolkit.savepath.holds_a_control_character.8c14d2",
                                            {{"path", shown}}, language));
    }
  }
  EXPECT_FALSE(fs::exists(folder / "x.geojson"));
  // A name whose links lead round in a circle is refused so: the export's
  // file, moved over the name, replaced the link.
  send({{"op", "set_language"}, {"lang", "en"}});
  fs::create_directories(folder);
  fs::create_symlink(folder / "b.geojson", folder / "a.geojson");
  fs::create_symlink(folder / "a.geojson", folder / "b.geojson");
  const Reply reply = send({{"op", "layer_export"}, {"layer", layer}, {"format", "geojson"}, {"path", (folder / "a.geojson").string()}});
  EXPECT_EQ(reasonOf(failureText(reply)),
            reasonOf(wording("toolkit.filefailure.cannot_be_written_because.e24c1f",
                             {{"file", "x"}, {"reason", wording("toolkit.filefailure.reason_links_in_a_circle.4c1d7e")}})));
  EXPECT_TRUE(fs::is_symlink(folder / "a.geojson"));
  send({{"op", "set_language"}, {"lang", "en"}});
}

// A filter of a million characters came back whole in the table page of its
// own reply and of every later one (a sort, the state, a language choice):
// replies of 1 MB each. The page shows it cut as a text field shows what was
// typed; the filter applied is the whole text.
TEST(KestrowProtocolHostTest, ALongTableFilterIsShownCutAndAppliedWhole) {
  meuseOnMap();
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    const std::vector<Reply> replies = filteredTableReplies(std::string(1000000, 'h'));
    for (std::size_t i = 1; i < replies.size(); ++i) {
      const Reply& r = replies[i];
      SCOPED_TRACE(i);
      EXPECT_LT(r.dump().size(), 64000u) << r.dump().substr(0, 400);
      ASSERT_TRUE(r.contains("table")) << r.dump().substr(0, 400);
      EXPECT_TRUE(r["table"]["filter"] == std::string(4096, 'h') + "\u2026") << r["table"]["filter"].dump().size();
      EXPECT_EQ(r["table"]["rowCount"], 0);
    }
    // Spaces inside an expression make it long; only the whole of it reads
    // as the expression its short form is.
    const std::string longForm = "zinc >= 0" + std::string(5000, ' ') + "&& zinc < 200";
    const Reply whole = filteredTableReplies(longForm)[1];
    const Reply short_ = filteredTableReplies("zinc >= 0 && zinc < 200")[1];
    EXPECT_EQ(whole["table"]["filterError"], "");
    EXPECT_GT(short_["table"]["rowCount"].get<int>(), 0);
    EXPECT_EQ(whole["table"]["rowCount"], short_["table"]["rowCount"]);
    send({{"op", "table_filter"}, {"text", ""}});
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// A field name of 200,000 characters the field calculator wrote: the table
// quoted it whole in its column's title and tip (408 KB), a sort by it in
// the key it echoed (608 KB), a shapefile export in the alert naming its
// new name (808 KB). The GeoPackage keeps the name whole.
TEST(KestrowProtocolHostTest, ALongFieldNameAToolWroteIsShownCutInEveryLaterReply) {
  meuseOnMap();
  const std::string longName = "f" + std::string(199999, 'g');
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    const std::string out = "lf-" + language;
    const std::vector<Reply> made = toolReplies("data.calculate", {{"data:field", longName}, {"data:expr", "1"}, {"data:name", out}});
    ASSERT_TRUE(std::find(layerNames(made.back()).begin(), layerNames(made.back()).end(), out) != layerNames(made.back()).end())
        << nodes(made.back()).dump().substr(0, 800);
    const std::vector<Reply> replies = repliesAboutLayer(out, longName, testFolder("long-field") / (out + ".shp"));
    for (const Reply& r : replies) EXPECT_LT(r.dump().size(), 64000u) << r.dump().substr(0, 400);
    // The export names what it renamed, and the table shows the column.
    ASSERT_EQ(effects(replies[replies.size() - 2], "alert").size() + effects(replies[replies.size() - 2], "tell").size(), 1u)
        << replies[replies.size() - 2].dump().substr(0, 600);
    EXPECT_GT(replies[0]["table"]["columns"].size(), 1u);
  }
  // The data is never cut: the layer's file holds the field whole.
  bool whole = false;
  for (const auto& entry : fs::recursive_directory_iterator(RunHost::shared().root)) {
    if (entry.path().filename() != "lf-en.gpkg") continue;
    GDALDatasetH data = GDALOpenEx(entry.path().c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    ASSERT_NE(data, nullptr);
    OGRFeatureDefnH definition = OGR_L_GetLayerDefn(GDALDatasetGetLayer(data, 0));
    for (int f = 0; f < OGR_FD_GetFieldCount(definition); ++f) whole = whole || OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(definition, f)) == longName;
    GDALClose(data);
  }
  EXPECT_TRUE(whole);
  send({{"op", "set_language"}, {"lang", "en"}});
}

// A Chinese message sets no space between its own words and a value in
// Chinese: the reprojection onto a system of another planet said "无法将
// “meuse_points”转换到 地理坐标系（自定义）。" (a space is kept before Latin text).
TEST(KestrowProtocolHostTest, AChineseMessageSetsNoSpaceBeforeAChineseName) {
  meuseOnMap();
  send({{"op", "set_language"}, {"lang", "zh-Hans"}});
  const std::vector<Reply> replies =
      toolReplies("data.reproject", {{"data:crs", "+proj=longlat +a=3396190 +b=3376200 +no_defs"}, {"data:name", "mars"}});
  const Reply* status = withID(nodes(replies.back()), "status");
  ASSERT_NE(status, nullptr);
  const std::string told = (*status)["text"];
  EXPECT_EQ((*status)["style"], "red") << told;
  EXPECT_NE(told.find("\u201cmeuse_points\u201d\u8f6c\u6362\u5230"), std::string::npos) << told;
  EXPECT_EQ(told.find("\u5230 "), std::string::npos) << told;
  send({{"op", "set_language"}, {"lang", "en"}});
}

// A raster of 4 x 3 cells of `cell` metres, its corner at (`x`, `y`) in the
// system `epsg`, saved as `name`.tif.
fs::path gridOf(int epsg, double x, double y, double cell, const std::string& name) {
  const fs::path file = testFolder("grids") / (name + ".tif");
  GDALAllRegister();
  GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), file.c_str(), 4, 3, 1, GDT_Float32, nullptr);
  EXPECT_NE(ds, nullptr);
  double transform[6] = {x, cell, 0, y, 0, -cell};
  GDALSetGeoTransform(ds, transform);
  OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(srs, epsg);
  GDALSetSpatialRef(ds, srs);
  OSRDestroySpatialReference(srs);
  float cells[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  EXPECT_EQ(GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, 0, 4, 3, cells, 4, 3, GDT_Float32, 0, 0), CE_None);
  GDALClose(ds);
  return file;
}

// A raster with no place in the map's system was drawn as "image": null
// without a word. Its drawing says why, in the words the import said it.
TEST(KestrowProtocolHostTest, ARasterOutsideTheMapsAreaIsDrawnWithWhyItIsNot) {
  pointsOnMap(KESTROW_SOURCE_DIR "/examples/data/meuse.csv", "EPSG:32650");
  // Around the South Pole in the Antarctic polar stereographic system: 50 km
  // cells, and cells of 1,500 km that hold all Antarctica.
  for (const fs::path& grid : {gridOf(3031, -100000, 75000, 50000, "pole"), gridOf(3031, -3000000, 3000000, 1500000, "antarctica")}) {
    for (const std::string language : {"en", "zh-Hans"}) {
      SCOPED_TRACE(language + " " + grid.stem().string());
      send({{"op", "set_language"}, {"lang", language}});
      const Reply added = send({{"op", "add_data"}, {"paths", {grid.string()}}});
      const std::string id = layerID(added, grid.stem().string());
      const Reply drawn = send({{"op", "layer_draw"}, {"layer", id}});
      EXPECT_TRUE(drawn["image"].is_null());
      const std::vector<Reply> told = alerts(added);
      ASSERT_EQ(told.size(), 1u) << added["effects"].dump();
      EXPECT_EQ(drawn.value("outside", ""), told[0]["text"]) << drawn.dump().substr(0, 600);
      EXPECT_NE(drawn.value("outside", "").find(grid.stem().string()), std::string::npos);
      send({{"op", "layer_remove"}, {"layer", id}});
    }
  }
  // A raster the map shows has no such word.
  const fs::path shown = gridOf(32650, 180000, 331000, 10, "shown");
  const Reply added = send({{"op", "add_data"}, {"paths", {shown.string()}}});
  const Reply drawn = send({{"op", "layer_draw"}, {"layer", layerID(added, "shown")}});
  EXPECT_TRUE(drawn["image"].is_string()) << drawn.dump().substr(0, 400);
  EXPECT_FALSE(drawn.contains("outside"));
  send({{"op", "set_language"}, {"lang", "en"}});
}

// A command that fails before it comes to a member it knows does not name
// that member as one it did not use: "layer_export" of a layer not on the
// map named "path" (and "format"), of a layer without a format "path", as
// if misspelt. A member it does not know is still named, failing or not.
TEST(KestrowProtocolHostTest, AMemberACommandKnowsIsNotNamedWhenItFailsBeforeReadingIt) {
  const std::string id = layerID(meuseOnMap(), "meuse_points");
  const std::string out = (testFolder("known") / "x.gpkg").string();
  const std::string chart = (testFolder("known") / "missing.json").string();
  const std::vector<Reply> requests = {
      {{"op", "layer_export"}, {"layer", "nosuch"}, {"format", "geopackage"}, {"path", out}},
      {{"op", "layer_export"}, {"layer", id}, {"path", out}},
      {{"op", "layer_export"}, {"layer", id}, {"format", 3}, {"path", out}},
      {{"op", "chart_svg"}, {"path", chart}, {"lang", "en"}},
      {{"op", "open_project"}, {"path", chart}},
      {{"op", "history_check"}, {"folder", chart}, {"on", true}},
  };
  for (const std::string language : {"en", "zh-Hans"}) {
    send({{"op", "set_language"}, {"lang", language}});
    for (const Reply& request : requests) {
      const Reply reply = send(request);
      EXPECT_FALSE(reply.contains("unknown")) << request.dump() << " -> " << reply.dump().substr(0, 400);
      Reply misnamed = request;
      misnamed["layerz"] = 1;
      const Reply noted = send(misnamed);
      EXPECT_EQ(noted["unknown"]["members"], Reply::array({"layerz"})) << noted.dump().substr(0, 400);
      EXPECT_EQ(noted["ok"], reply["ok"]);
      EXPECT_EQ(noted.value("error", Reply()), reply.value("error", Reply()));
      EXPECT_EQ(alerts(noted), alerts(reply));
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// act without an action, with one of another kind or an empty one, identify
// without its view and add_data without paths answered a bare ok: each says
// what is missing or of the wrong kind, as an unknown action id does, in the
// words every command says a member missing or of another kind (act, add_data
// and set_language each had wordings of their own).
TEST(KestrowProtocolHostTest, ARequestLackingWhatItActsOnSaysSo) {
  // A member of another kind is said in the reply's "mistyped", by what it
  // must be, in every command (AMemberOfTheWrongTypeIsNamedInItsReply): act
  // and set_language said it in a note of their own beside it.
  const std::string lacking = "kestrowbridge.bridge.the_request_has_no.95bc22";
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {R"({"op":"act"})", lacking, "action"},
      {R"({"op":"act","action":""})", lacking, "action"},
      {R"({"op":"act","action":"  "})", lacking, "action"},
      {R"({"op":"identify","at":[1,1]})", "kestrowbridge.mapcommands.identify_has_no_view.e51a93", ""},
      {R"({"op":"add_data"})", lacking, "paths"},
      {R"({"op":"set_language"})", lacking, "lang"}};
  for (const std::string language : {"en", "zh-Hans"}) {
    send({{"op", "set_language"}, {"lang", language}});
    for (const auto& [request, key, member] : cases) {
      SCOPED_TRACE(request + " " + language);
      const std::string kind = wording("kestrowbridge.bridge.must_be.5e1a7c",
                                       {{"key", member}, {"kind", wording("kestrowbridge.bridge.kind_text.3a91c2", {}, language)}}, language);
      const Reply reply = Reply::parse(RunHost::shared().sendText(request));
      EXPECT_EQ(reply.value("note", Reply()), wording(key, {{"problem", kind}, {"key", member}}, language)) << reply.dump().substr(0, 400);
      if (request.find("add_data") != std::string::npos) send({{"op", "add_done"}});
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// A command's name holding a NUL was quoted with the NUL, which shows as a
// space: "no known command: \" version\"". Every quoted name writes a
// control character as its picture.
TEST(KestrowProtocolHostTest, AControlCharacterInAQuotedNameIsWrittenVisibly) {
  for (const std::string language : {"en", "zh-Hans"}) {
    send({{"op", "set_language"}, {"lang", language}});
    const Reply unknown = Reply::parse(RunHost::shared().sendText(R"({"op":"\u0000version"})"));
    EXPECT_EQ(unknown["error"]["text"], wording("kestrowbridge.bridge.unknown_request.d329d7", {{"name", "\\u0000version"}}, language));
    const Reply tool = send({{"op", "tool"}, {"tool", "\x1b[31mgc\x7f"}});
    EXPECT_EQ(tool["error"]["text"], wording("kestrowbridge.bridge.there_is_no_tool.5d0c1e", {{"tool", "\\u001B[31mgc\\u007F"}}, language));
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// A command's name that is no text is said to be none: it was refused as
// naming the command "", a text the host never sent.
TEST(KestrowProtocolHostTest, AnOpThatIsNoTextIsSaidToBeNone) {
  for (const std::string language : {"en", "zh-Hans"}) {
    send({{"op", "set_language"}, {"lang", language}});
    for (const char* request : {R"({"op":12})", R"({"op":["version"]})", R"({"op":null})", R"({"op":{"op":"version"}})"}) {
      const Reply reply = Reply::parse(RunHost::shared().sendText(request));
      EXPECT_EQ(reply["ok"], false) << request;
      EXPECT_EQ(reply["error"]["text"], wording("kestrowbridge.bridge.op_is_not_a_text.7b3e52", {}, language)) << request;
    }
    // No "op", or one of blanks, is said so: it was said to name the command
    // "", a text the host never sent.
    EXPECT_EQ(Reply::parse(RunHost::shared().sendText(R"({})"))["error"]["text"],
              wording("kestrowbridge.bridge.request_has_no_op.61d2a8", {}, language));
    for (const char* blank : {R"({"op":""})", R"({"op":"   "})", R"({"op":"\u00a0"})"}) {
      EXPECT_EQ(Reply::parse(RunHost::shared().sendText(blank))["error"]["text"],
                wording("kestrowbridge.bridge.op_is_blank.3c94e7", {}, language))
          << blank;
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// A file that cannot be read is worded by its cause alone, whichever command
// reads it (the import, the chart reader, a data tool's input, the opening
// of a project) and whatever its kind: a file that is not there was "File not found" for one reader and
// "cannot be read: there is no such file" for the CSV reader, and a folder
// named as a raster "has no vector layer".
// A NUL anywhere in the path names no file, whatever the part before it
// names (here the file itself, a folder of its path or the working folder).
// A name of blanks (spaces, tabs, the ideographic and the no-break space,
// and the characters shown as nothing: zero-width, Hangul fillers, the blank
// Braille pattern), alone or last in a path, or before an extension, is said
// to be blank, its blanks shown and cut as any quoted name is.
// A path that begins with a blank names a folder of blanks, not the file
// after it, which is there: every reader quotes it whole, its blank shown.
// Characters one cannot see, each with its sign in a reply.
const std::vector<std::pair<std::string, std::string>>& unseenCharacters() {
  static const std::vector<std::pair<std::string, std::string>> all = {
      {" ", "␣"},           {"\t", "⇥"},           {"\u3000", "\\u3000"}, {"\u00a0", "\\u00A0"},
      {"\u200b", "\\u200B"}, {"\u2060", "\\u2060"}, {"\ufeff", "\\uFEFF"}, {"\u2800", "\\u2800"},
      {"\u3164", "\\u3164"}, {"\uffa0", "\\uFFA0"}};
  return all;
}

// Blanks after the extension ("土1.csv ", "土1.csv\u200b") are refused, the
// file there or not, by every reader as by a save of the same name.
enum class Unread { missing, fileInThePath, linkToNothing, folder, nulInThePath, blankName, leadingBlank, trailingBlank, count };

KESTROW_PROPERTY(KestrowProtocolHostProperty, EachCauseOfAnUnreadFileHasOneWordingEverywhere, 40, ()) {
  const auto cause = static_cast<Unread>(*rc::gen::inRange(0, static_cast<int>(Unread::count)));
  // The folder is a cause for the kinds that are one file; GDAL reads a
  // folder of vector files as a source of layers.
  const std::string ext = cause == Unread::folder ? *rc::gen::element<std::string>("csv", "tif", "tiff")
                                                  : *rc::gen::element<std::string>("gpkg", "csv", "tif", "shp", "geojson", "json", "kestrow");
  const std::string language = *rc::gen::element<std::string>("en", "zh-Hans");
  const bool chart = ext == "json";
  const fs::path folder = testFolder("unread");
  std::error_code ec;
  fs::remove_all(folder, ec);
  fs::create_directories(folder);
  const std::string stem = "\xe5\x9c\x9f" + std::to_string(*rc::gen::inRange(0, 1000)) + "." + ext;
  fs::path file = folder / stem;
  switch (cause) {
    case Unread::missing: break;
    case Unread::fileInThePath:
      writeFile(folder / "plain", "x");
      file = folder / "plain" / stem;
      break;
    case Unread::linkToNothing: fs::create_symlink(folder / "gone", file); break;
    case Unread::folder: fs::create_directories(file); break;
    case Unread::nulInThePath:
    case Unread::leadingBlank: writeFile(file, "x"); break;
    case Unread::trailingBlank:
      if (*rc::gen::arbitrary<bool>()) writeFile(file, "x");
      break;
    case Unread::blankName:
    case Unread::count: break;
  }
  std::string sent = file.string();
  std::string blanksShown;
  std::string blankExtension;
  if (cause == Unread::blankName) {
    const auto& blanks = unseenCharacters();
    std::string name;
    // Blanks by the hundred are cut as any quoted name is, to its first 80.
    constexpr int kQuoted = 80;
    const int count = *rc::gen::weightedOneOf<int>({{3, rc::gen::inRange(1, 4)}, {1, rc::gen::inRange(78, 300)}});
    for (int n = 0; n < count; ++n) {
      const auto& [blank, shown] = blanks[*rc::gen::inRange<std::size_t>(0, blanks.size())];
      name += blank;
      if (n < kQuoted) blanksShown += shown;
    }
    // Blanks before an extension are a blank name too: a file list shows it
    // as the extension alone. The cut counts the extension's characters too:
    // 78 blanks before ".kestrow" are shown as 78 signs, ".k" and "…".
    int shownCount = std::min(count, kQuoted);
    if (*rc::gen::arbitrary<bool>()) {
      blankExtension = "." + ext;
      name += blankExtension;
      for (const char c : blankExtension) {
        if (shownCount++ < kQuoted) blanksShown += c;
      }
    }
    if (count + static_cast<int>(blankExtension.size()) > kQuoted) blanksShown += "…";
    sent = *rc::gen::arbitrary<bool>() ? name : (folder / name).string();
  }
  std::string leadingShown;
  if (cause == Unread::leadingBlank) {
    static const std::vector<std::pair<std::string, std::string>> leads = {
        {" ", "␣"}, {"\u3000", "\\u3000"}, {"\u00a0 ", "\\u00A0␣"}};
    const auto& [blank, shown] = leads[*rc::gen::inRange<std::size_t>(0, leads.size())];
    sent = blank + sent;
    leadingShown = shown + file.string();
  }
  std::string trailingShown;
  if (cause == Unread::trailingBlank) {
    const auto& trails = unseenCharacters();
    std::string trail;
    trailingShown = stem;
    for (int n = *rc::gen::inRange(1, 4); n > 0; --n) {
      const auto& [blank, shown] = trails[*rc::gen::inRange<std::size_t>(0, trails.size())];
      trail += blank;
      trailingShown += shown;
    }
    sent = (*rc::gen::arbitrary<bool>() ? stem : file.string()) + trail;
    // The same name is no name to save to.
    const std::string saveAs = (folder / stem).string() + trail;
    send({{"op", "set_language"}, {"lang", language}});
    const Reply saved = send({{"op", "save_project_as"}, {"path", saveAs}});
    RC_ASSERT(!saved.value("saved", false));
    RC_ASSERT(!fs::exists(saveAs));
    RC_ASSERT(failureText(saved) ==
              wording("toolkit.savepath.the_name_has_blank_at_an_end.5d21a8", {{"name", trailingShown}}, language));
  }
  if (cause == Unread::nulInThePath) {
    // At a character's start: the request is UTF-8.
    auto at = static_cast<std::size_t>(*rc::gen::inRange<int>(0, static_cast<int>(sent.size()) + 1));
    while (at < sent.size() && (static_cast<unsigned char>(sent[at]) & 0xC0) == 0x80) --at;
    sent.insert(at, *rc::gen::element<std::string>(std::string(1, '\0'), std::string(3, '\0'), std::string(1, '\0') + "junk"));
  }
  send({{"op", "set_language"}, {"lang", language}});
  // A CSV is read by the import and, as its input, by the data tool that
  // makes points of it.
  const bool tool = ext == "csv" && *rc::gen::arbitrary<bool>();
  // Every command quotes the path as sent, refused before any reader meets
  // it; the data tool's field its file's name, as a panel shows a file, and
  // so does the import of a folder it meets (the chart reader its path).
  const std::string quoted = tool || (cause == Unread::folder && !chart) ? stem : file.string();
  const std::string expected =
      cause == Unread::folder      ? wording("toolkit.filefailure.cannot_be_read_a_folder.a19832", {{"file", quoted}}, language)
      : cause == Unread::blankName && !blankExtension.empty()
          ? wording("toolkit.filefailure.file_name_is_blank_before_its_extension.3a9f58",
                    {{"name", blanksShown}, {"extension", blankExtension}}, language)
      : cause == Unread::blankName ? wording("toolkit.filefailure.file_name_is_blank.5c8e21", {{"name", blanksShown}}, language)
      : cause == Unread::leadingBlank && tool
          ? wording("runkit.runengine.file_not_found.e3f12e", {{"path", leadingShown}}, language)
      : cause == Unread::leadingBlank ? wording("toolkit.savepath.not_a_full_path.c5e2a0", {{"path", leadingShown}}, language)
      : cause == Unread::trailingBlank
          ? wording("toolkit.filefailure.file_name_has_blank_at_an_end.c07e93", {{"name", trailingShown}}, language)
                                   : wording("runkit.runengine.file_not_found.e3f12e", {{"path", quoted}}, language);
  file = sent;
  std::string said;
  if (tool) {
    Reply s = send({{"op", "tool"}, {"tool", "data.csv-points"}});
    s = act(action(find(nodes(s), [](const Reply& n) { return n.value("k", "") == "popup"; })), file.string());
    const Reply* status = withID(nodes(s), "status");
    RC_ASSERT(status != nullptr);
    said = (*status)["text"];
  } else if (chart) {
    const Reply reply = send({{"op", "chart_svg"}, {"path", file.string()}});
    RC_ASSERT(reply["ok"] == false);
    said = reply["error"]["text"];
  } else {
    // A project is opened, any other file added.
    const Reply reply = ext == "kestrow" ? send({{"op", "open_project"}, {"path", file.string()}})
                                         : send({{"op", "add_data"}, {"paths", {file.string()}}});
    // A folder is a file that is there, which the reader refuses in an
    // alert; every other cause is the request's path, refused.
    RC_ASSERT(reply["ok"] == (cause == Unread::folder));
    said = failureText(reply);
  }
  RC_LOG() << file << ": " << said << "\n";
  if (cause == Unread::nulInThePath) {
    // The path is said to hold a NUL, quoted whole as sent with the NUL by
    // its escape (the name holding it was said not found); the data tool's
    // field shows the path's last name, as a panel shows a path, but whole
    // (made full) where a folder of it holds the escape.
    std::string shown = sent;
    for (std::size_t at; (at = shown.find('\0')) != std::string::npos;) shown.replace(at, 1, "\\u0000");
    if (tool) {
      const std::size_t cut = shown.rfind('/');
      if (shown.substr(0, cut).find("\\u0000") == std::string::npos) {
        shown = shown.substr(cut + 1);
      } else if (!shown.starts_with('/')) {
        shown = fs::current_path().string() + "/" + shown;
      }
    }
    RC_ASSERT(said == wording("toolkit.filefailure.path_holds_a_nul.3f8a61", {{"path", shown}}, language));
  } else {
    RC_ASSERT(said == expected);
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// ---- positions and counts ----

// The wording of a whole number outside its member's range, both ends
// stated.
std::string outsideRange(const std::string& member, const std::string& value, std::int64_t low, std::int64_t high,
                         const std::string& language) {
  return wording("kestrowbridge.requestmembers.outside_its_range.6c14d3",
                 {{"member", member}, {"value", value}, {"low", std::to_string(low)}, {"high", std::to_string(high)}},
                 language);
}

// The note of a whole number below a range open upwards: its low end only.
std::string atLeast(const std::string& member, const std::string& value, const std::string& language) {
  return wording("kestrowbridge.requestmembers.at_least.5e2c90", {{"member", member}, {"value", value}, {"low", "0"}},
                 language);
}

// The note of a place to move a layer to below 0: any place past the end is
// the end.
std::string placePastTheEnd(const std::string& member, const std::string& value, const std::string& language) {
  return wording("kestrowbridge.mapcommands.a_place_past_the_end_is_last.3f81a6", {{"member", member}, {"value", value}},
                 language);
}

// Every pop-up of the inspector's nodes, depth first.
void popupsOf(const Reply& nodes, std::vector<Reply>& out) {
  if (nodes.is_array()) {
    for (const Reply& n : nodes) popupsOf(n, out);
    return;
  }
  if (!nodes.is_object()) return;
  if (nodes.value("k", "") == "popup") {
    if (nodes.contains("action") && nodes.contains("items") && !nodes.contains("fileItem")) out.push_back(nodes);
    return;
  }
  if (nodes.contains("items")) popupsOf(nodes["items"], out);
}

// A member naming a position or a count, with what else its command needs.
// Its range ends where `high` says; past it the command says so in its own
// words, or in the words every command shares, both ends stated.
// Below a range open upwards (`any`) a note states the low end only, as does
// a layer's place to move to (`places`), where any whole number past the end
// puts the layer last.
// A row to start from or a count of rows (`toTheEnd`) takes any number past
// the end as the end, as a place does, and states its low end alike.
enum class High { own, any, pages, lastLayer, places, toTheEnd, layers, threads, items, tableLayers, tableRows, fileLayers, csvColumns };
struct PositionMember {
  const char* op;
  const char* member;
  Reply extra;
  bool list = false;  // the member is a list of positions
  High high = High::own;
  // The command cannot go on without the member: one that names none fails
  // it, with the note's words.
  bool required = false;
};

const std::string kPositionsCSV = KESTROW_SOURCE_DIR "/examples/data/meuse.csv";

const std::vector<PositionMember>& positionMembers() {
  static const std::vector<PositionMember> all = {
      {"page", "page", Reply::object(), false, High::pages},
      {"sidebar_mode", "mode", Reply::object(), false, High::any},
      {"map_tool", "tool", Reply::object(), false, High::any},
      {"table_layer", "index", Reply::object(), false, High::tableLayers},
      {"layer_move", "from", Reply{{"to", 0}}, false, High::lastLayer},
      {"layer_move", "to", Reply{{"from", 0}}, false, High::places},
      {"table_rows", "from", Reply{{"count", 3}}, false, High::toTheEnd},
      {"table_rows", "count", Reply{{"from", 0}}, false, High::toTheEnd},
      {"layout_panel", "panel", Reply::object()},
      {"layout_zoom", "panel", Reply{{"steps", 1}}},
      {"welcome_language", "index", Reply::object()},
      {"language_change", "index", Reply::object()},
      {"language_apply", "index", Reply::object()},
      {"settings_set", "thread", Reply::object(), false, High::threads},
      {"table_select", "rows", Reply::object(), true, High::tableRows},
      {"add_items", "chosen", Reply{{"path", KESTROW_SOURCE_DIR "/bridge/data/testdata/nc.gpkg"}}, true, High::fileLayers},
      {"add_csv", "x", Reply{{"path", kPositionsCSV}, {"y", "y"}}, false, High::csvColumns, true},
      {"add_csv", "y", Reply{{"path", kPositionsCSV}, {"x", 0}}, false, High::csvColumns, true},
      // A pop-up of a tool's form, chosen when the request is sent.
      {"act", "value", Reply::object(), false, High::items},
  };
  return all;
}

// What the session shows that a refused position could have changed.
Reply positionsShown() {
  const Reply s = send({{"op", "state"}});
  const Reply settings = send({{"op", "settings"}});
  Reply selections = Reply::array();
  for (const Reply& layer : s.value("layers", Reply::array())) selections.push_back(layer.value("selection", Reply::array()));
  return Reply{{"page", s["page"]},          {"sidebarMode", s["sidebarMode"]}, {"mapTool", s["mapTool"]},
               {"layers", layerNames(s)},    {"thread", settings["thread"]},     {"language", settings["language"]},
               {"selections", selections}};
}

// Generated values of every kind a host may send for a position (a number
// not whole, as written or with trailing zeros, a whole number below 0 or
// past any 64-bit value or a double's exact integers, a text that reads as a
// number or not, null, true, another JSON kind) to every command that takes
// one: each kind is answered one way by all of them, ok with the reply's one
// note and no "mistyped", in one wording (a number not whole and another
// kind in the words every command shares, a whole number out of range in the
// command's own), quoting the value as sent, and nothing the session shows
// changes. "page 1e300" moved to the map, "layer_move" of "x" moved the
// first layer, "table_rows from:1.5" gave rows; "1" and null were not
// quoted, 2.50 was quoted as 2.5 and 18446744073709551616 as 1.8446744073709552e19.
KESTROW_PROPERTY(KestrowProtocolHostProperty, APositionThatIsNoneIsRefusedAlikeByEveryCommand, 12, ()) {
  enum class Kind { fraction, negative, huge, past, text, other };
  const PositionMember& m = *rc::gen::elementOf(positionMembers());
  // A whole number within 64 bits past the range is generated only for
  // members with a range below that, and that refuse it; a place to move to
  // past the end of any size is taken as the end.
  // A column is named by a text too, so a text or other kind is no place
  // of it to refuse alike.
  const Kind kind = m.required ? *rc::gen::element(Kind::fraction, Kind::negative, Kind::huge, Kind::past)
                    : m.high == High::any || m.high == High::places || m.high == High::toTheEnd
                        ? *rc::gen::element(Kind::fraction, Kind::negative, Kind::huge, Kind::text, Kind::other)
                        : *rc::gen::element(Kind::fraction, Kind::negative, Kind::huge, Kind::past, Kind::text, Kind::other);
  // The value's text as the request holds it, and as the note quotes it.
  std::string sent, shown;
  switch (kind) {
    case Kind::fraction: {
      const double v = *rc::gen::inRange(-50, 50) + *rc::gen::element(0.5, 0.25, 0.125, 0.001);
      char text[32];
      shown.assign(text, std::to_chars(text, text + sizeof text, v).ptr);
      // Trailing zeros are the host's writing of the number, quoted so.
      shown += std::string(*rc::gen::inRange<std::size_t>(0, 3), '0');
      sent = shown;
      break;
    }
    case Kind::negative: {
      const std::int64_t v = -*rc::gen::inRange<std::int64_t>(1, 1000000);
      shown = sent = std::to_string(v);
      break;
    }
    case Kind::huge: {
      // A place to move to, a row to start from and a count are refused
      // only below 0.
      const std::vector<std::string> all = {"1e300", "-1e19", "18446744073709551615", "9223372036854775808",
                                            "18446744073709551616", "123456789012345678901234567890",
                                            "-123456789012345678901234567890", "1.0e19", "-9223372036854775809"};
      std::vector<std::string> of;
      for (const std::string& v : all) {
        if ((m.high != High::places && m.high != High::toTheEnd) || v.front() == '-') of.push_back(v);
      }
      shown = sent = *rc::gen::elementOf(of);
      break;
    }
    case Kind::past: {
      const std::int64_t v = *rc::gen::element<std::int64_t>(1000000, std::int64_t{1} << 31, std::int64_t{1} << 40,
                                                              std::numeric_limits<std::int64_t>::max()) -
                             *rc::gen::inRange<std::int64_t>(0, 100);
      shown = sent = std::to_string(v);
      break;
    }
    case Kind::text: {
      // Each text as a note quotes it: one that starts with a blank shows
      // it by its sign.
      static const std::vector<std::pair<std::string, std::string>> texts = {
          {"1", "“1”"}, {"NaN", "“NaN”"}, {"Infinity", "“Infinity”"}, {"-0", "“-0”"}, {"1e3", "“1e3”"}, {"", "“”"},
          {" 2", "“\u2423" "2”"}, {"x", "“x”"}};
      const auto [text, quoted] = *rc::gen::elementOf(texts);
      sent = Reply(text).dump();
      shown = quoted;
      break;
    }
    case Kind::other: shown = sent = *rc::gen::element<std::string>("null", "true", "false", "[]", "{}"); break;
  }
  const std::string language = *rc::gen::element<std::string>("en", "zh-Hans");
  if (layerNames(send({{"op", "state"}})).size() < 2) meuseOnMap();
  send({{"op", "page"}, {"page", 2}});
  send({{"op", "table_layer"}, {"index", 0}});
  Reply request = m.extra;
  std::vector<Reply> popups;
  std::size_t popup = 0;
  if (m.high == High::items) {
    send({{"op", "tool"}, {"tool", *rc::gen::element<std::string>("opgd", "gc", "lisp")}});
    popupsOf(nodes(send({{"op", "state"}})), popups);
    RC_PRE(!popups.empty());
    popup = *rc::gen::inRange<std::size_t>(0, popups.size());
    request["action"] = popups[popup]["action"];
  }
  // The rows and vector layers the table page lists, the layers a
  // chooser of the file lists, the columns of its CSV dialog.
  const Reply table = send({{"op", "state"}}).value("table", Reply::object());
  std::int64_t listed = 0;
  if (m.high == High::tableLayers) listed = static_cast<std::int64_t>(table.value("layers", Reply::array()).size());
  if (m.high == High::tableRows) listed = table.value("rowCount", std::int64_t{0});
  // One layer, as ogrinfo lists it.
  if (m.high == High::fileLayers) listed = 1;
  if (m.high == High::csvColumns) {
    listed = static_cast<std::int64_t>(send({{"op", "add_data"}, {"paths", {kPositionsCSV}}})["plan"][0]["csv"]["columns"].size());
  }
  send({{"op", "set_language"}, {"lang", language}});
  const Reply before = positionsShown();
  request["op"] = m.op;
  // A list holds a position it names beside the one that names none: the
  // whole list is refused, not the rest taken, and quoted whole.
  const bool after0 = m.list && *rc::gen::arbitrary<bool>();
  const std::string placeholder = "\u0001value\u0001";
  request[m.member] = after0 ? Reply::array({0, placeholder}) : m.list ? Reply::array({placeholder}) : Reply(placeholder);
  std::string text = request.dump();
  text.replace(text.find(Reply(placeholder).dump()), Reply(placeholder).dump().size(), sent);
  const Reply reply = Reply::parse(RunHost::shared().sendText(text));
  RC_LOG() << text << " -> " << reply.dump().substr(0, 400) << "\n";
  if (m.high == High::csvColumns) send({{"op", "add_done"}});
  send({{"op", "set_language"}, {"lang", "en"}});
  RC_ASSERT(reply.value("ok", false) == !m.required);
  RC_ASSERT(!reply.contains("mistyped"));
  RC_ASSERT(reply.value("relaunch", false) == false);
  const bool outside = kind == Kind::negative || kind == Kind::huge || kind == Kind::past;
  const std::string note = m.required ? reply["error"].value("text", "") : reply.value("note", "");
  RC_ASSERT(!note.empty());
  if (kind == Kind::fraction) {
    RC_ASSERT(note == wording("kestrowbridge.requestmembers.not_a_whole_position.4d2f61",
                              {{"member", m.member}, {"value", shown}}, language));
  } else if (!outside) {
    const char* must = m.list ? "kestrowbridge.bridge.kind_integers.c62a09" : "kestrowbridge.bridge.kind_integer.7d20e4";
    // A list is quoted whole; a text alone has its wording without a blank
    // before its quotes in Chinese.
    const std::string quoted = !m.list ? shown : after0 ? "[0, " + shown + "]" : "[" + shown + "]";
    RC_ASSERT(note == anotherKindWording(m.member, quoted, must, language));
  } else if (m.high == High::own) {
    RC_ASSERT(note.find(shown) != std::string::npos);
  } else {
    // Both ends of the range, whatever the number's size or sign.
    std::int64_t high = std::numeric_limits<std::int64_t>::max();
    if (m.high == High::pages) high = 4;
    if (m.high == High::lastLayer || m.high == High::places) high = static_cast<std::int64_t>(before["layers"].size()) - 1;
    if (m.high == High::layers) high = static_cast<std::int64_t>(before["layers"].size());
    if (m.high == High::threads) high = static_cast<std::int64_t>(send({{"op", "settings"}})["threads"].size()) - 1;
    if (m.high == High::items) high = static_cast<std::int64_t>(popups[popup]["items"].size()) - 1;
    if (m.high == High::tableLayers || m.high == High::tableRows || m.high == High::fileLayers ||
        m.high == High::csvColumns)
      high = listed - 1;
    // A table shown past its list of layers shows none.
    if (m.high == High::places) {
      RC_ASSERT(note == placePastTheEnd(m.member, shown, language));
    } else if ((m.high == High::any || m.high == High::toTheEnd) && shown.front() == '-') {
      RC_ASSERT(note == atLeast(m.member, shown, language));
    } else if (m.high == High::tableLayers) {
      RC_ASSERT(note == wording("kestrowbridge.requestmembers.outside_its_range_none.3b9d47",
                                {{"member", m.member}, {"value", shown}, {"low", "0"}, {"high", std::to_string(high)}},
                                language));
    } else {
      RC_ASSERT(note == outsideRange(m.member, shown, 0, high, language));
    }
  }
  // Nothing the session shows changes (the table's own layer past its list
  // is none, as the host asked), a pop-up's choice among it.
  const Reply after = positionsShown();
  RC_ASSERT(after == before);
  if (m.high == High::items) {
    std::vector<Reply> now;
    popupsOf(nodes(send({{"op", "state"}})), now);
    RC_ASSERT(now.size() == popups.size());
    for (std::size_t i = 0; i < now.size(); ++i) {
      RC_ASSERT(now[i]["items"] == popups[i]["items"]);
      RC_ASSERT(now[i]["selected"] == popups[i]["selected"]);
    }
  }
}

// A trial's repros, as a host sent them: "layer_move to" 99 moved the layer
// last while 2^63 and 1e300 were refused "outside its range"; every whole
// number at or past the end moves it last alike, and only a place below 0 or
// not whole is refused.
TEST(KestrowProtocolHostTest, APlacePastTheEndOfAnySizeIsTheEnd) {
  while (layerNames(send({{"op", "state"}})).size() < 3) meuseOnMap();
  const std::vector<std::string> names = layerNames(send({{"op", "state"}}));
  const auto last = static_cast<std::int64_t>(names.size()) - 1;
  // The names after moving the first last, as the Part's place 99 does.
  std::vector<std::string> moved(names.begin() + 1, names.end());
  moved.push_back(names.front());
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    for (const std::string& to : {std::to_string(last + 1), std::string("99"), std::string("9223372036854775807"),
                                 std::string("9223372036854775808"), std::string("18446744073709551616"),
                                 std::string("1e300"), std::string("1.5e19"), std::string("99.0")}) {
      SCOPED_TRACE(to);
      const Reply r = Reply::parse(RunHost::shared().sendText(R"({"op":"layer_move","from":0,"to":)" + to + "}"));
      EXPECT_EQ(r.value("ok", false), true);
      EXPECT_FALSE(r.contains("note")) << r.dump().substr(0, 400);
      EXPECT_EQ(layerNames(send({{"op", "state"}})), moved);
      // Back as it was: the last layer before the first.
      send({{"op", "layer_move"}, {"from", last}, {"to", 0}});
      ASSERT_EQ(layerNames(send({{"op", "state"}})), names);
    }
    for (const auto& [to, note] : std::vector<std::pair<std::string, std::string>>{
             {"-1", placePastTheEnd("to", "-1", language)},
             {"-1e300", placePastTheEnd("to", "-1e300", language)},
             {"-9223372036854775809", placePastTheEnd("to", "-9223372036854775809", language)},
             {"1.50", wording("kestrowbridge.requestmembers.not_a_whole_position.4d2f61",
                              {{"member", "to"}, {"value", "1.50"}}, language)}}) {
      SCOPED_TRACE(to);
      const Reply r = Reply::parse(RunHost::shared().sendText(R"({"op":"layer_move","from":0,"to":)" + to + "}"));
      EXPECT_EQ(r.value("note", ""), note);
      EXPECT_EQ(layerNames(send({{"op", "state"}})), names);
    }
    // The table's rows: a count past the end of any size reads to the end,
    // a row to start from past it reads none, neither with a note, where
    // 1e300 and 2^63 were refused "outside its range of 0 to
    // 9223372036854775807".
    send({{"op", "page"}, {"page", 2}});
    send({{"op", "table_layer"}, {"index", 0}});
    const std::int64_t rowCount = send({{"op", "state"}})["table"].value("rowCount", std::int64_t{0});
    ASSERT_GT(rowCount, 0);
    const Reply all = send({{"op", "table_rows"}, {"from", 0}, {"count", rowCount}});
    ASSERT_EQ(all["rows"].size(), static_cast<std::size_t>(rowCount));
    const Reply last = send({{"op", "table_rows"}, {"from", rowCount - 1}, {"count", rowCount}});
    ASSERT_EQ(last["rows"].size(), 1u);
    const Reply none = send({{"op", "table_rows"}, {"from", rowCount}, {"count", 3}});
    ASSERT_EQ(none["rows"], Reply::array());
    ASSERT_FALSE(none.contains("note"));
    for (const std::string& past : {std::to_string(rowCount), std::string("99999"), std::string("9223372036854775807"),
                                    std::string("9223372036854775808"), std::string("18446744073709551616"),
                                    std::string("1e300"), std::string("1.5e19"), std::string("99999.0")}) {
      SCOPED_TRACE(past);
      const auto rows = [&](const std::string& members) {
        return Reply::parse(RunHost::shared().sendText(R"({"op":"table_rows",)" + members + "}"));
      };
      EXPECT_EQ(rows(R"("from":0,"count":)" + past), all);
      EXPECT_EQ(rows(R"("from":)" + std::to_string(rowCount - 1) + R"(,"count":)" + past), last);
      EXPECT_EQ(rows(R"("from":)" + past + R"(,"count":3)"), none);
      EXPECT_EQ(rows(R"("from":)" + past + R"(,"count":)" + past), none);
    }
    send({{"op", "page"}, {"page", 0}});
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// Any whole number at or past the end, in any form a host writes it
// (within 64 bits, past them, as an exponent, with a point), names the end
// where a member is a place or a count that runs to the end: the reply and
// what the session shows are those of the end itself, written plainly.
KESTROW_PROPERTY(KestrowProtocolHostProperty, APlaceOrCountPastTheEndOfAnySizeIsTheEnd, 12, ()) {
  while (layerNames(send({{"op", "state"}})).size() < 3) meuseOnMap();
  send({{"op", "page"}, {"page", 2}});
  send({{"op", "table_layer"}, {"index", 0}});
  const std::int64_t rowCount = send({{"op", "state"}})["table"].value("rowCount", std::int64_t{0});
  RC_PRE(rowCount > 0);
  const std::vector<std::string> names = layerNames(send({{"op", "state"}}));
  const auto layers = static_cast<std::int64_t>(names.size());
  struct Member {
    const char* op;
    const char* member;
    std::int64_t end;
  };
  const Member m = *rc::gen::element(Member{"layer_move", "to", layers}, Member{"table_rows", "from", rowCount},
                                     Member{"table_rows", "count", rowCount});
  // The other member of the command: the first layer to move, or a row to
  // start from and a count, either in the table or at its end.
  const std::int64_t other = std::string(m.op) == "layer_move" ? 0 : *rc::gen::inRange<std::int64_t>(0, rowCount + 2);
  // How far past the end, and in which form the number is written.
  enum class Form { plain, point, exponent, digits };
  const Form form = *rc::gen::element(Form::plain, Form::point, Form::exponent, Form::digits);
  std::string sent;
  switch (form) {
    case Form::plain: {
      const std::int64_t by = *rc::gen::weightedOneOf<std::int64_t>(
          {{3, rc::gen::inRange<std::int64_t>(0, 1000)},
           {1, rc::gen::map(rc::gen::inRange<std::int64_t>(0, 1000),
                            [](std::int64_t k) { return std::numeric_limits<std::int64_t>::max() - 2000 + k; })}});
      sent = std::to_string(m.end + std::min(by, std::numeric_limits<std::int64_t>::max() - m.end));
      break;
    }
    case Form::point: sent = std::to_string(m.end + *rc::gen::inRange<std::int64_t>(0, 1000)) + ".0"; break;
    case Form::exponent:
      sent = std::to_string(*rc::gen::inRange(1, 10)) + "e" + std::to_string(*rc::gen::inRange(19, 309));
      break;
    case Form::digits:
      // Past 64 bits, written out in full.
      sent = std::to_string(*rc::gen::inRange(1, 10)) + std::string(static_cast<std::size_t>(*rc::gen::inRange(19, 60)), '0');
      break;
  }
  const std::string language = *rc::gen::element<std::string>("en", "zh-Hans");
  send({{"op", "set_language"}, {"lang", language}});
  const auto request = [&](const std::string& value) {
    if (std::string(m.op) == "layer_move") return R"({"op":"layer_move","from":0,"to":)" + value + "}";
    const std::string o = std::to_string(other);
    return std::string(m.member) == "from" ? R"({"op":"table_rows","count":)" + o + R"(,"from":)" + value + "}"
                                           : R"({"op":"table_rows","from":)" + o + R"(,"count":)" + value + "}";
  };
  const auto answered = [&](const std::string& value) {
    const Reply reply = Reply::parse(RunHost::shared().sendText(request(value)));
    const std::vector<std::string> shown = layerNames(send({{"op", "state"}}));
    // Back as it was: the layer moved last goes first again.
    if (std::string(m.op) == "layer_move" && shown != names) send({{"op", "layer_move"}, {"from", layers - 1}, {"to", 0}});
    return std::pair{reply, shown};
  };
  const auto [reply, shown] = answered(sent);
  const auto [atTheEnd, shownAtTheEnd] = answered(std::to_string(m.end));
  send({{"op", "set_language"}, {"lang", "en"}});
  RC_LOG() << request(sent) << " -> " << reply.dump().substr(0, 300) << "\n";
  RC_ASSERT(!reply.contains("note"));
  RC_ASSERT(reply == atTheEnd);
  RC_ASSERT(shown == shownAtTheEnd);
  RC_ASSERT(layerNames(send({{"op", "state"}})) == names);
}

// A value of another kind or written otherwise than the JSON writes it, as a
// trial sent it to "table_layer": the note named the member alone for "1",
// null and true, and quoted 18446744073709551616 as 1.8446744073709552e19
// and 2.50 as 2.5; each is quoted as sent, in both languages.
TEST(KestrowProtocolHostTest, AValueNoteQuotesTheValueAsSent) {
  if (layerNames(send({{"op", "state"}})).size() < 2) meuseOnMap();
  if (layerNames(send({{"op", "state"}})).size() < 2) meuseOnMap();
  send({{"op", "page"}, {"page", 2}});
  const Reply table = send({{"op", "state"}}).value("table", Reply::object());
  ASSERT_GE(table.value("layers", Reply::array()).size(), 1u) << table.dump().substr(0, 300);
  const std::int64_t last = static_cast<std::int64_t>(table["layers"].size()) - 1;
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    const auto must = [&](const std::string& value, const char* kind) {
      return anotherKindWording("index", value, kind, language);
    };
    const char* whole = "kestrowbridge.bridge.kind_integer.7d20e4";
    const auto past = [&](const std::string& value) {
      return wording("kestrowbridge.requestmembers.outside_its_range_none.3b9d47",
                     {{"member", "index"}, {"value", value}, {"low", "0"}, {"high", std::to_string(last)}}, language);
    };
    const auto notWhole = [&](const std::string& value) {
      return wording("kestrowbridge.requestmembers.not_a_whole_position.4d2f61", {{"member", "index"}, {"value", value}},
                     language);
    };
    for (const auto& [value, note] : std::vector<std::pair<std::string, std::string>>{
             {R"("1")", must("“1”", whole)},
             {"null", must("null", whole)},
             {"true", must("true", whole)},
             {"false", must("false", whole)},
             {"[]", must("[]", whole)},
             {"[1, [2], {\"a\": 3}, 4]", must("[1, […], {…}, …]", whole)},
             {"{}", must("{}", whole)},
             {R"({"a":1})", must("{…}", whole)},
             {"18446744073709551616", past("18446744073709551616")},
             {"123456789012345678901234567890", past("123456789012345678901234567890")},
             {"2.50", notWhole("2.50")},
             {"1E2", past("1E2")}}) {
      SCOPED_TRACE(value);
      const Reply r = Reply::parse(RunHost::shared().sendText(R"({"op":"table_layer","index":)" + value + "}"));
      EXPECT_EQ(r.value("ok", false), true);
      EXPECT_EQ(r.value("note", ""), note);
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// The trial's positions, each given three wordings or none before: a panel
// 1.5 said "must be a whole number", "table_rows from:1.5" gave rows,
// "page 1e300" moved to the map and "page 99" was stored, "layout_drag dx:"a""
// gave two notes. A zoom's steps are a number, so 1.5 steps zoom.
TEST(KestrowProtocolHostTest, ThePositionsATrialSentAreEachRefusedOnceInTheirOneWording) {
  if (layerNames(send({{"op", "state"}})).empty()) meuseOnMap();
  const auto notWhole = [](const std::string& member, const std::string& value, const std::string& language) {
    return wording("kestrowbridge.requestmembers.not_a_whole_position.4d2f61", {{"member", member}, {"value", value}}, language);
  };
  const auto anotherKind = [](const std::string& member, const std::string& value, const char* kind,
                               const std::string& language) { return ofAnotherKind(member, value, kind, language); };
  const char* integer = "kestrowbridge.bridge.kind_integer.7d20e4";
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "page"}, {"page", 1}});
    send({{"op", "set_language"}, {"lang", language}});
    const std::vector<std::pair<Reply, std::string>> cases = {
        {{{"op", "layout_panel"}, {"panel", 1.5}}, notWhole("panel", "1.5", language)},
        {{{"op", "layer_move"}, {"from", "x"}, {"to", 1}}, anotherKind("from", "“x”", integer, language)},
        {{{"op", "layer_move"}, {"from", 0.5}, {"to", 1}}, notWhole("from", "0.5", language)},
        {{{"op", "table_rows"}, {"from", 1.5}, {"count", 2}}, notWhole("from", "1.5", language)},
        {{{"op", "table_rows"}, {"from", 0}, {"count", -2}},
         wording("kestrowbridge.requestmembers.at_least.5e2c90", {{"member", "count"}, {"value", "-2"}, {"low", "0"}}, language)},
        {{{"op", "table_select"}, {"rows", {1.5}}}, notWhole("rows", "1.5", language)},
        {{{"op", "page"}, {"page", 1e300}}, outsideRange("page", "1e+300", 0, 4, language)},
        {{{"op", "page"}, {"page", 99}}, outsideRange("page", "99", 0, 4, language)},
        {{{"op", "layout_drag"}, {"dx", "a"}, {"dy", 0}},
         anotherKind("dx", "“a”", "kestrowbridge.bridge.kind_number.b4c615", language)},
    };
    expectEachAnsweredWithItsNote(cases, [](const Reply& r) {
      EXPECT_FALSE(r.contains("mistyped")) << r.dump().substr(0, 300);
      if (r.contains("rows")) {
        EXPECT_EQ(r["rows"], Reply::array());
      }
      if (r.contains("page")) {
        EXPECT_EQ(r["page"], 1);
      }
    });
    const Reply zoomed = send({{"op", "layout_zoom"}, {"panel", 0}, {"steps", 1.5}});
    EXPECT_FALSE(zoomed.contains("note")) << zoomed.dump().substr(0, 300);
    EXPECT_EQ(zoomed.value("ok", false), true);
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// The trial's values past a member's range or of another kind: opgd's
// layer pop-up took 1.5 as item 1 and dropped -1, 99, 1e300, "a" and true
// without a word; "thread" 100 and 2147483647 were stored beside a list of
// fewer entries, and 2147483648 was said not to be a whole number from 0;
// "layer_move to" 99 and 2^63 - 1 moved the layer to the end, 1e300 was said
// to be below 0; "table_rows count" 1e300 the same.
TEST(KestrowProtocolHostTest, AValuePastItsMembersRangeIsRefusedWithTheRangeStated) {
  while (layerNames(send({{"op", "state"}})).size() < 2) meuseOnMap();
  const std::int64_t threads = static_cast<std::int64_t>(send({{"op", "settings"}})["threads"].size());
  const Reply thread = send({{"op", "settings"}})["thread"];
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "tool"}, {"tool", "opgd"}});
    send({{"op", "set_language"}, {"lang", language}});
    const Reply shown = send({{"op", "state"}});
    const Reply* layer = withID(nodes(shown), "param:layer");
    ASSERT_NE(layer, nullptr);
    const Reply popup = *layer;
    const std::int64_t last = static_cast<std::int64_t>(popup["items"].size()) - 1;
    const auto integer = [&language](const std::string& value) {
      return ofAnotherKind("value", value, "kestrowbridge.bridge.kind_integer.7d20e4", language);
    };
    const std::vector<std::pair<Reply, std::string>> acts = {
        {1.5, wording("kestrowbridge.requestmembers.not_a_whole_position.4d2f61", {{"member", "value"}, {"value", "1.5"}},
                      language)},
        {-1, outsideRange("value", "-1", 0, last, language)},
        {99, outsideRange("value", "99", 0, last, language)},
        {1e300, outsideRange("value", "1e+300", 0, last, language)},
        {"a", integer("“a”")},
        {true, integer("true")},
    };
    for (const auto& [value, note] : acts) {
      SCOPED_TRACE(value.dump());
      const Reply r = send({{"op", "act"}, {"action", popup["action"]}, {"value", value}});
      EXPECT_EQ(r.value("ok", false), true);
      EXPECT_EQ(r.value("note", ""), note);
      const Reply* now = withID(nodes(r), "param:layer");
      ASSERT_NE(now, nullptr);
      EXPECT_EQ((*now)["selected"], popup["selected"]);
    }
    const std::vector<std::pair<Reply, std::string>> cases = {
        {{{"op", "settings_set"}, {"thread", 2147483648LL}},
         outsideRange("thread", "2147483648", 0, threads - 1, language)},
        {{{"op", "settings_set"}, {"thread", 2147483647}}, outsideRange("thread", "2147483647", 0, threads - 1, language)},
        {{{"op", "settings_set"}, {"thread", 100}}, outsideRange("thread", "100", 0, threads - 1, language)},
        // A layer's places from 0, any past the end being the end.
        {{{"op", "layer_move"}, {"from", 0}, {"to", -1e300}}, placePastTheEnd("to", "-1e+300", language)},
    };
    const Reply before = positionsShown();
    for (const auto& [request, note] : cases) {
      SCOPED_TRACE(request.dump());
      const Reply r = send(request);
      EXPECT_EQ(r.value("ok", false), true);
      EXPECT_EQ(r.value("note", ""), note);
      if (r.contains("rows")) {
        EXPECT_EQ(r["rows"], Reply::array());
      }
    }
    EXPECT_EQ(positionsShown(), before);
    EXPECT_EQ(send({{"op", "settings"}})["thread"], thread);
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// Numbers quoted as the request text wrote them, where the JSON keeps them:
// 1e300 came back "1e+300", and -9223372036854775809, past 64 bits, came
// back as -9223372036854775808, another number that fits. A zoom's and a
// drag's members quoted as every other note quotes its member ("steps is
// 99" did not).
TEST(KestrowProtocolHostTest, ANumberANoteQuotesReadsAsSent) {
  while (layerNames(send({{"op", "state"}})).size() < 2) meuseOnMap();
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"op":"page","page":1e300})", outsideRange("page", "1e300", 0, 4, language)},
        {R"({"op":"layer_move","from":0,"to":-9223372036854775809})",
         placePastTheEnd("to", "-9223372036854775809", language)},
        {R"({"op":"page","page":9223372036854775808})", outsideRange("page", "9223372036854775808", 0, 4, language)},
        {R"({"op":"page","page":5.0})", outsideRange("page", "5.0", 0, 4, language)},
        // A count past the end of any size reads to the end; below 0 it is
        // none, quoted as sent.
        {R"({"op":"table_rows","from":0,"count":-1e300})", atLeast("count", "-1e300", language)},
        {R"({"op":"table_rows","from":1e-7,"count":1})",
         wording("kestrowbridge.requestmembers.not_a_whole_position.4d2f61", {{"member", "from"}, {"value", "1e-7"}},
                 language)},
        {R"({"op":"layout_zoom","panel":0,"steps":99})",
         wording("kestrowbridge.layoutcommands.beyond_the_page.7c31d8", {{"key", "steps"}, {"value", "99"}, {"bound", "50"}},
                 language)},
        {R"({"op":"layout_zoom","panel":0,"steps":99.50})",
         wording("kestrowbridge.layoutcommands.beyond_the_page.7c31d8", {{"key", "steps"}, {"value", "99.50"}, {"bound", "50"}},
                 language)},
    };
    for (const auto& [request, note] : cases) {
      SCOPED_TRACE(request);
      const Reply r = parsedReply(RunHost::shared().sendText(request));
      EXPECT_EQ(r.value("ok", false), true);
      EXPECT_EQ(r.value("note", ""), note);
    }
    // The member's name is quoted in the wording itself.
    EXPECT_EQ(wording("kestrowbridge.layoutcommands.beyond_the_page.7c31d8",
                      {{"key", "steps"}, {"value", "99"}, {"bound", "50"}}, language)
                  .find("\u201csteps\u201d"),
              0u);
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// A number too large for a double (1e400, a 400-digit integer) is still a
// number the host sent: it was refused as a request too large to be read,
// while 1e300 in its place read as a count past the end or a value out of
// its member's range. It now reads as the same number of its sign does,
// quoted as sent.
TEST(KestrowProtocolHostTest, ANumberTooLargeForADoubleReadsAsAHugeNumberOfItsSign) {
  while (layerNames(send({{"op", "state"}})).size() < 2) meuseOnMap();
  const std::string digits400 = "1" + std::string(400, '0');
  const auto quotedAs = [](std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
    return text;
  };
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    // Each request with a huge number, and the number sent in its place by
    // the overflowing one.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {R"({"op":"table_rows","from":0,"count":1e300})", "1e300", "1e400"},
        {R"({"op":"table_rows","from":0,"count":1e300})", "1e300", digits400},
        {R"({"op":"table_rows","from":1e300,"count":1})", "1e300", "9e999"},
        {R"({"op":"layer_move","from":0,"to":-1e300})", "-1e300", "-1e999"},
        {R"({"op":"page","page":1e300})", "1e300", "1e400"},
        {R"({"op":"page","page":-1e300})", "-1e300", "-" + digits400},
        {R"({"op":"settings_set","thread":1e300})", "1e300", "2e308"},
    };
    for (const auto& [huge, sent, overflowing] : cases) {
      const std::string request = quotedAs(huge, sent, overflowing);
      SCOPED_TRACE(request.substr(0, 120));
      const Reply r = parsedReply(RunHost::shared().sendText(request));
      EXPECT_EQ(r.value("ok", false), true) << r.dump();
      const Reply expected = parsedReply(RunHost::shared().sendText(huge));
      // A reply quotes the first 80 characters of a longer text.
      const std::string shown = overflowing.size() > 80 ? overflowing.substr(0, 80) + "\u2026" : overflowing;
      EXPECT_EQ(r.dump(), quotedAs(expected.dump(), sent, shown)) << r.dump();
    }
    // Where no member reads it, the request is read all the same, and the
    // bytes after it keep their places in a fault's position.
    EXPECT_EQ(parsedReply(RunHost::shared().sendText(R"({"op":"version","n":[-1e999,1e400]})")).value("ok", false),
              true);
    const Reply fault = parsedReply(RunHost::shared().sendText(R"({"op":"version","n":1e400 x})"));
    EXPECT_EQ(fault.value("ok", true), false);
    EXPECT_EQ(failureText(fault),
              wording("kestrowbridge.bridge.request_byte_not_json.5e21c4", {{"byte", "27"}}, language));
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// A member a command cannot go on without is a failure when it is of
// another kind, as when it is missing; one it can do without, or a position
// with its default, is read as none and said beside ok. The trial's sort
// keys 1.5, -1 and 1e300 name no column at all: the sort fails, as a tool's
// or a category's name of another kind does.
TEST(KestrowProtocolHostTest, ARequiredMemberOfAnotherKindFailsTheCommandAsAMissingOneDoes) {
  if (layerNames(send({{"op", "state"}})).empty()) meuseOnMap();
  send({{"op", "page"}, {"page", 2}});
  send({{"op", "table_layer"}, {"index", 0}});
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    for (const auto& [key, quoted] : std::vector<std::pair<Reply, std::string>>{
             {1.5, "1.5"}, {-1, "-1"}, {1e300, "1e+300"}, {true, "true"}}) {
      SCOPED_TRACE(key.dump());
      const Reply r = send({{"op", "table_sort"}, {"key", key}});
      EXPECT_EQ(r.value("ok", true), false);
      EXPECT_EQ(failureText(r), ofAnotherKind("key", quoted, "kestrowbridge.bridge.kind_text.3a91c2", language));
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// ---- generated request sequences ----

// Every command of the table but "quit" (a host sends nothing after it: it
// takes the untitled project's folder away), and names that are none.
const std::vector<std::string> kOps = {
    "version", "tools", "chart_svg", "set_language", "state", "act", "panel_run", "page", "select_layer",
    "layer_visible", "layer_move", "layer_remove", "layer_zoom", "layer_table", "layer_draw", "layer_export_choices",
    "layer_export", "category", "tool", "tutorial", "sidebar_mode", "history_select", "history_check", "map_tool",
    "legend", "identify", "select", "zoom_selection", "clear_selection", "pointer", "display_crs", "crs_search",
    "leave_question", "new_project", "open_project", "save_project", "save_project_as", "save_as_name",
    "add_data", "add_items", "add_csv", "add_done", "chart_click", "chart_hover", "chart_outlines", "report_finish",
    "report_pdf_failed", "table_rows", "table_layer", "table_filter", "table_selected_only", "table_sort",
    "table_select", "table_zoom", "table_clear", "table_export", "layout_panel", "layout_drag", "layout_zoom",
    "start", "welcome", "welcome_language", "about", "licences", "settings", "settings_set", "language_change",
    "language_apply", "run_cancel", "menu_words", "nope", "VERSION", ""};
// The commands of the host's own windows, which never fail.
const std::set<std::string> kWindowOps = {"start",    "welcome",        "welcome_language", "about",
                                          "licences", "settings",       "settings_set",     "language_change",
                                          "language_apply", "run_cancel", "menu_words"};
const std::vector<std::string> kKeys = {"path",  "paths", "lang",  "index", "tool",   "layer", "action", "value",
                                        "page",  "thread", "save", "replace", "askLanguage", "view", "at", "folder",
                                        "category", "mode", "text", "name", "format", "id", "op", "threads"};

// The member values: of every JSON type, texts short, huge, with a NUL,
// Chinese and paths inside the test's folder (nothing is written elsewhere).
// Paths that lead nowhere reachable, with the reason every reply that quotes
// one gives: links round in a circle, and a name too long.
struct PathFault {
  std::string path;
  std::string reasonKey;
};
const std::vector<PathFault>& pathFaults() {
  static const std::vector<PathFault> faults = [] {
    const fs::path folder = testFolder("generated") / "loops";
    return std::vector<PathFault>{
        {(folder / "a.kestrow").string(), "toolkit.filefailure.reason_links_in_a_circle.4c1d7e"},
        {(folder / "a.kestrow" / "inside.csv").string(), "toolkit.filefailure.reason_links_in_a_circle.4c1d7e"},
        {testFolder("generated").string() + "/" + std::string(kHuge, 'p') + ".kestrow",
         "toolkit.filefailure.reason_name_too_long.a81f63"}};
  }();
  return faults;
}

// The links of the loop, made again for each sequence: a request may have
// taken them away.
void makeLoops() {
  const fs::path folder = fs::path(pathFaults()[0].path).parent_path();
  std::error_code ec;
  fs::remove_all(folder, ec);
  fs::create_directories(folder);
  fs::create_symlink(folder / "b.kestrow", folder / "a.kestrow");
  fs::create_symlink(folder / "a.kestrow", folder / "b.kestrow");
}

std::vector<Reply> memberValues() {
  const std::string folder = testFolder("generated").string();
  using namespace std::string_literals;
  std::vector<Reply> values = {Reply(nullptr), Reply(true), Reply(false), Reply(0), Reply(1), Reply(-1), Reply(2), Reply(7),
          Reply(std::int64_t{1} << 40), Reply(0.5), Reply(-3.25), Reply(1e300), Reply(""), Reply("x"), Reply("en"),
          Reply("zh-Hans"), Reply("zh"), Reply("a1"), Reply("a3"), Reply("opgd"), Reply("sleeper"), Reply("土壤 样点"),
          Reply("a\0b"s), Reply("\0version"s), Reply("\x1b[31mopgd\x7f\xc2\x85\n"), Reply(std::string(kHuge, 'q')), Reply(folder + "/" + std::string(kHuge, 'p') + ".kestrow"),
          Reply(folder + "/p.kestrow"), Reply(folder + "/missing.gpkg"), Reply(folder + "/out.csv"),
          Reply(folder + "/\xe5\x9c\x9f.kestrow"), Reply(folder + "/out.csv\0junk"s), Reply("\0"s + folder + "/p.kestrow"),
          Reply(Reply::array({folder + "/\0"s + std::string(kHuge, 'n')})), Reply(Reply::array()), Reply(Reply::array({1, "x", nullptr})),
          Reply(Reply::array({std::string(kHuge, 'r')})), Reply(Reply::object()),
          Reply({{"cx", 0}, {"cy", 0}, {"upp", 1}, {"width", 100}, {"height", 50}}),
          Reply(Reply::array({Reply::array({Reply::array({1})})})),
          // Blanks by the megabyte, alone, as a name in the folder or before an
          // extension, and a list of many names.
          Reply(std::string(kHuge / 4, ' ')), Reply(folder + "/" + std::string(kHuge / 4, ' ')),
          Reply(folder + "/   .gpkg"), Reply(folder + "/\u3000.kestrow"), Reply(folder + "/\u00a0.csv"),
          Reply(Reply::array({std::string(kHuge / 4, ' ')}))};
  {
    Reply many = Reply::array();
    for (int i = 0; i < 2000; ++i) many.push_back(folder + "/gone" + std::to_string(i) + ".csv");
    values.push_back(std::move(many));
  }
  for (const PathFault& fault : pathFaults()) {
    values.emplace_back(fault.path);
    values.push_back(Reply::array({fault.path}));
  }
  return values;
}

// Each text of a reply with the language it is written in: an error's texts
// under their own language's key, every other text in the session's.
void textsWithTheirLanguage(const Reply& value, const std::string& session, const std::string& key,
                            std::vector<std::pair<std::string, std::string>>& out) {
  if (value.is_string()) {
    out.emplace_back(value.get<std::string>(), key == "zh" || key == "zh-Hans" ? "zh-Hans" : key == "en" ? "en" : session);
  } else if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) textsWithTheirLanguage(it.value(), session, it.key(), out);
  } else if (value.is_array()) {
    for (const Reply& item : value) textsWithTheirLanguage(item, session, key, out);
  }
}

// An error gives its texts in both languages, each with a path fault's
// reason in its own (a chart of a name too long was checked against the
// session's English reason in its Chinese text too).
TEST(KestrowProtocolHostTest, AnErrorsTextsGiveAPathFaultsReasonEachInItsLanguage) {
  send({{"op", "set_language"}, {"lang", "en"}});
  makeLoops();
  for (const PathFault& fault : pathFaults()) {
    const Reply reply = send({{"op", "chart_svg"}, {"path", fault.path}});
    EXPECT_EQ(reply["ok"], false) << fault.path.substr(0, 200);
    for (const auto& [key, lang] : std::vector<std::pair<std::string, std::string>>{{"en", "en"}, {"zh", "zh-Hans"}}) {
      const std::string text = reply["error"].value(key, "");
      const std::string reason = wording(fault.reasonKey, {}, lang) + (lang == "en" ? "." : "。");
      EXPECT_TRUE(text.ends_with(reason)) << text.substr(text.size() - std::min<std::size_t>(text.size(), 200));
    }
  }
}

// A layer exported onto a disk with `room` bytes a file (none: no limit):
// an export that answers without an alert wrote the whole layer, and one
// that alerts left the file it would have replaced as it was.
void expectAnExportWholeOrNone(const std::string& id, std::size_t features, const std::string& language) {
  static const std::vector<std::pair<std::string, std::string>> formats = {
      {"geojson", "geojson"}, {"shapefile", "shp"}, {"csv", "csv"}, {"geopackage", "gpkg"}};
  const auto& [format, ext] = *rc::gen::elementOf(formats);
  // A GeoPackage may also meet the limit as SQLite does on a full disk, at a
  // page of its file.
  const bool paged = format == "geopackage" && *rc::gen::arbitrary<bool>();
  const std::size_t room =
      paged ? 0 : *rc::gen::element<std::size_t>(0, 512, 4096, 20000, 65536, 100000, 170000, 250000, 400000, 1 << 20);
  const int pages = paged ? *rc::gen::inRange(1, 40) : 0;
  // The target: a file of text, a GeoPackage of several layers, or a name
  // whose extension is another format's.
  const int target = *rc::gen::inRange(0, 3);
  const std::string otherExt = ext == "csv" ? "gpkg" : "csv";
  const fs::path out = testFolder("generated") / ("export." + (target == 2 ? otherExt : ext));
  fs::remove(testFolder("generated") / ("export." + otherExt + "." + ext));
  if (target == 1) {
    fs::remove(out);
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GPKG"), out.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
    RC_ASSERT(static_cast<bool>(ds));
    for (const char* name : {"kept", "also kept"}) RC_ASSERT(static_cast<bool>(GDALDatasetCreateLayer(ds, name, nullptr, wkbPoint, nullptr)));
    GDALClose(ds);
  } else {
    writeFile(out, "old");
  }
  const std::string before = readText(out);
  Reply reply;
  {
    std::optional<FullDisk> full;
    if (room) full.emplace(room);
    std::optional<PageLimit> limited;
    if (pages) limited.emplace(pages);
    reply = send({{"op", "layer_export"}, {"layer", id}, {"format", format}, {"path", out.string()}});
  }
  RC_ASSERT(reply["ok"] == true);
  // No export is written under a name the user did not give.
  RC_ASSERT(!fs::exists(testFolder("generated") / ("export." + otherExt + "." + ext)));
  if (target == 2 || (target == 1 && format == "geopackage")) {
    // Refused before anything is written, whatever the room.
    RC_ASSERT(alerts(reply).size() == 1u);
    RC_ASSERT(readText(out) == before);
    const std::string text = alerts(reply)[0]["text"];
    RC_ASSERT(text.find(target == 2 ? otherExt : "\u201calso kept\u201d") != std::string::npos);
    return;
  }
  if (!alerts(reply).empty()) {
    RC_ASSERT(readText(out) == before);
    // Only the limit fails an export here, and it has one reason wherever
    // the writing met it.
    RC_ASSERT(room != 0u || pages != 0);
    const std::string text = alerts(reply)[0]["text"];
    RC_LOG() << format << " " << room << " " << pages << ": " << text << "\n";
    const char* reason = pages ? "toolkit.filefailure.reason_disk_full.0b8e52" : "toolkit.filefailure.reason_too_large_for_the_disk.c5d2e7";
    RC_ASSERT(text.find(wording(reason, {}, language)) != std::string::npos);
    return;
  }
  GDALDatasetH back = GDALOpenEx(out.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
  RC_ASSERT(static_cast<bool>(back));
  OGRLayerH layer = GDALDatasetGetLayer(back, 0);
  std::size_t count = 0;
  if (layer) {
    while (OGRFeatureH f = OGR_L_GetNextFeature(layer)) {
      OGR_F_Destroy(f);
      ++count;
    }
  }
  GDALClose(back);
  RC_ASSERT(count == features);
}

// The field calculator onto a disk with `room` bytes a file (none: no
// limit), or into a GeoPackage SQLite lets grow to `pages` pages only, as a
// disk full mid-write does: a run it fails names the disk in the session's
// language, wherever the writing met the limit.
void expectADataToolDoneOrTheDiskNamed(const std::string& language) {
  const bool paged = *rc::gen::arbitrary<bool>();
  const std::size_t room = paged ? 0 : *rc::gen::element<std::size_t>(0, 600, 4000, 20000, 60000, 100000);
  const int pages = paged ? *rc::gen::inRange(1, 40) : 0;
  static int runs = 0;
  const std::string name = "generated-" + std::to_string(++runs);
  const Reply status = paged ? calculatedOnto(name, 0, pages) : calculatedOnto(name, room);
  RC_LOG() << room << " B, " << pages << " pages: " << status.dump().substr(0, 300) << "\n";
  if (status.value("style", "") != "red") return;
  RC_ASSERT(room != 0u || pages != 0);
  if (paged) {
    RC_ASSERT(status.value("text", "") ==
              wording("toolkit.filefailure.cannot_be_written_disk_full.a52c08", {{"file", name + ".gpkg"}}, language));
    return;
  }
  RC_ASSERT(status.value("text", "").find(wording("toolkit.filefailure.reason_too_large_for_the_disk.c5d2e7", {}, language)) !=
            std::string::npos);
}

// The open project saved as a new project or over one saved before, onto a
// disk with `room` bytes a file (none: no limit): a save that answers saved
// left a whole project there, which names every layer of the map; one that
// did not left the folder as it was.
void expectASaveWholeOrNone() {
  const std::size_t room = *rc::gen::element<std::size_t>(0, 64, 600, 4096, 65536, 1 << 20);
  const bool over = *rc::gen::arbitrary<bool>();
  const fs::path folder = testFolder("generated") / "saves";
  fs::create_directories(folder);
  // A fresh name each time: the open project may be the one saved last.
  static int saves = 0;
  const fs::path to = folder / (over ? "kept.kestrow" : "fresh-" + std::to_string(++saves) + ".kestrow");
  if (over && !fs::exists(to / "project.json")) {
    RC_ASSERT(send({{"op", "save_project_as"}, {"path", to.string()}, {"replace", true}})["saved"] == true);
  }
  const std::map<std::string, std::string> before = filesUnder(folder);
  Reply reply;
  {
    std::optional<FullDisk> full;
    if (room) full.emplace(room);
    reply = send({{"op", "save_project_as"}, {"path", to.string()}, {"replace", true}});
  }
  RC_ASSERT(reply["ok"] == true);
  if (reply["saved"] != true) {
    RC_ASSERT(alerts(reply).size() == 1u);
    RC_ASSERT(filesUnder(folder) == before);
    return;
  }
  const nlohmann::json project = readJSON(to / "project.json");
  std::set<std::string> saved, shown;
  for (const auto& layer : project["layers"]) saved.insert(layer.value("name", ""));
  for (const std::string& name : layerNames(reply)) shown.insert(name);
  RC_ASSERT(saved == shown);
}

// A request as sent, or one of the ways a line fails to be one.
enum class Form {
  object,
  notUTF8,
  notUTF8OutsideTexts,
  // A character whose last bytes are missing, in a text or outside any.
  cutShort,
  cutShortOutsideTexts,
  deep,
  notAnObject,
  loneSurrogate,
  controlCharacter,
  twoObjects,
  unclosed,
  truncated,
  bareString,
  null,
  count
};

struct Generated {
  int op;
  std::vector<std::pair<int, int>> members;
  Form form;
};

// A failing case names each request's command and members, not "<???>".
void showValue(const Generated& g, std::ostream& os) {
  os << kOps[static_cast<std::size_t>(g.op)] << " {";
  for (std::size_t i = 0; i < g.members.size(); ++i) {
    os << (i ? ", " : "") << kKeys[static_cast<std::size_t>(g.members[i].first)] << ": value " << g.members[i].second;
  }
  os << "} form " << static_cast<int>(g.form);
}

int windowOp(const std::string& name) {
  return static_cast<int>(std::find(kOps.begin(), kOps.end(), name) - kOps.begin());
}

rc::Gen<int> badForm() { return rc::gen::inRange(static_cast<int>(Form::notUTF8), static_cast<int>(Form::count)); }

rc::Gen<Generated> generatedRequest(int values) {
  return rc::gen::apply(
      [](int op, std::vector<std::pair<int, int>> members, int form) {
        return Generated{op, std::move(members), static_cast<Form>(form)};
      },
      // One request in three names a window's command, which must never fail.
      rc::gen::weightedOneOf<int>({{2, rc::gen::inRange(0, static_cast<int>(kOps.size()))},
                                   {1, rc::gen::inRange(windowOp("start"), windowOp("menu_words") + 1)}}),
      rc::gen::container<std::vector<std::pair<int, int>>>(
          rc::gen::pair(rc::gen::inRange(0, static_cast<int>(kKeys.size())), rc::gen::inRange(0, values))),
      rc::gen::weightedOneOf<int>({{24, rc::gen::just(0)}, {8, badForm()}}));
}

// The command a generated request names: a member "op" may stand in place
// of the first.
std::string commandOf(const Generated& g, const std::vector<Reply>& values) {
  std::string op = kOps[static_cast<std::size_t>(g.op)];
  for (const auto& [key, value] : g.members) {
    if (kKeys[static_cast<std::size_t>(key)] != "op") continue;
    const Reply& named = values[static_cast<std::size_t>(value)];
    op = named.is_string() ? named.get<std::string>() : "";
  }
  return op;
}

// Whether the request's "op" member, the last one sent under that name, is a text.
bool opIsText(const Generated& g, const std::vector<Reply>& values) {
  bool text = true;
  for (const auto& [key, value] : g.members) {
    if (kKeys[static_cast<std::size_t>(key)] == "op") text = values[static_cast<std::size_t>(value)].is_string();
  }
  return text;
}

std::string requestText(const Generated& g, const std::vector<Reply>& values) {
  Reply request = Reply::object();
  request["op"] = kOps[static_cast<std::size_t>(g.op)];
  for (const auto& [key, value] : g.members) {
    request[kKeys[static_cast<std::size_t>(key)]] = values[static_cast<std::size_t>(value)];
  }
  std::string text = request.dump();
  switch (g.form) {
    case Form::object: return text;
    // A byte no UTF-8 text holds, inside a text and outside any.
    case Form::notUTF8: return text.substr(0, text.size() - 1) + ",\"bad\":\"a\xff\"}";
    case Form::notUTF8OutsideTexts: return text.substr(0, text.size() - 1) + ",\"bad\":\xff}";
    case Form::cutShort: return text.substr(0, text.size() - 1) + ",\"cut\":\"a\xe6\xb2\"}";
    case Form::cutShortOutsideTexts: return text.substr(0, text.size() - 1) + ",\"cut\":\xf0\x9f}";
    case Form::deep: return text.substr(0, text.size() - 1) + ",\"deep\":" + std::string(5000, '[') + std::string(5000, ']') + "}";
    case Form::notAnObject: return "[" + text + "]";
    case Form::loneSurrogate: return text.substr(0, text.size() - 1) + R"(,"lone":"a\ud800b"})";
    // A carriage return written as it is, not as "\r".
    case Form::controlCharacter: return text.substr(0, text.size() - 1) + ",\"cr\":\"a\rb\"}";
    case Form::twoObjects: return text + text;
    case Form::unclosed: return std::string(200000, '[');
    case Form::truncated: return text.substr(0, text.size() - 1);
    case Form::bareString: return Reply(text).dump();
    case Form::null: return "null";
    case Form::count: break;
  }
  return text;
}

// The refusal of a line that is no request says its cause, with the byte
// where it stands, in both languages, "text" in the session's.
void expectRefusedForItsCause(const Reply& reply, Form form, const std::string& sent, const std::string& language) {
  RC_ASSERT(reply["ok"] == false);
  std::string key;
  std::vector<std::pair<std::string, std::string>> arguments;
  const auto at = [&](std::size_t index) { arguments = {{"byte", std::to_string(index + 1)}}; };
  switch (form) {
    // The request is valid UTF-8 but for the one byte 0xFF.
    case Form::notUTF8:
    case Form::notUTF8OutsideTexts:
      key = form == Form::notUTF8 ? "kestrowbridge.bridge.request_byte_not_utf8_in_a_text.6d20b4"
                                  : "kestrowbridge.bridge.request_byte_not_utf8_outside_texts.b93e17";
      at(sent.find('\xff'));
      break;
    // It was said to "begin no UTF-8 character", though its lead begins one.
    case Form::cutShort:
    case Form::cutShortOutsideTexts: {
      const bool text = form == Form::cutShort;
      key = text ? "kestrowbridge.bridge.request_character_cut_short_in_a_text.4b7e21"
                 : "kestrowbridge.bridge.request_character_cut_short_outside_texts.9d3c58";
      const std::size_t lead = sent.rfind(text ? '\xe6' : '\xf0');
      arguments = {{"byte", std::to_string(lead + 1)}, {"length", text ? "3" : "4"}, {"present", "2"}};
      break;
    }
    case Form::deep:
    case Form::unclosed:
      key = "kestrowbridge.bridge.request_too_deep.c03b9d";
      arguments = {{"levels", "512"}};
      break;
    case Form::loneSurrogate:
      key = "kestrowbridge.bridge.request_lone_surrogate.2f6b80";
      at(sent.rfind("\\ud800"));
      break;
    case Form::controlCharacter:
      key = "kestrowbridge.bridge.request_control_character.a4c913";
      at(sent.find('\r'));
      break;
    case Form::twoObjects:
      key = "kestrowbridge.bridge.request_two_values.71c5e2";
      at(sent.size() / 2);
      break;
    case Form::truncated: key = "kestrowbridge.bridge.request_ends_early.8d0f37"; break;
    case Form::bareString: key = "kestrowbridge.bridge.request_is_a_string.94d1a6"; break;
    case Form::null: key = "kestrowbridge.bridge.request_is_null.e6a2f8"; break;
    case Form::notAnObject:
    case Form::object:
    case Form::count: break;
  }
  const std::string en = key.empty() ? "The request is not a JSON object." : wording(key, arguments, "en");
  const std::string zh = key.empty() ? "请求不是 JSON 对象。" : wording(key, arguments, "zh-Hans");
  if (reply["error"]["en"] != en) RC_LOG() << sent.substr(0, 300) << " -> " << reply.dump().substr(0, 600) << "\n";
  RC_ASSERT(reply["error"]["en"] == en);
  RC_ASSERT(reply["error"]["zh"] == zh);
  RC_ASSERT(reply["error"]["text"] == (language == "en" ? en : zh));
}

// An error's or an alert's text quotes what a host sent with its control
// characters written visibly: none but a line's end is in it as it was.
void expectNoControlCharacterQuoted(const Reply& parsed) {
  std::vector<std::string> texts;
  if (parsed.contains("error") && parsed["error"].is_object()) {
    for (const auto& [key, value] : parsed["error"].items()) {
      if (value.is_string()) texts.push_back(value.get<std::string>());
    }
  }
  for (const Reply& alert : alerts(parsed)) texts.push_back(alert.value("text", ""));
  if (parsed.contains("unknown")) texts.push_back(parsed["unknown"].value("text", ""));
  for (const std::string& text : texts) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      const auto byte = static_cast<unsigned char>(text[i]);
      const bool control = (byte < 0x20 && byte != '\n') || byte == 0x7F ||
                           (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F);
      if (control) RC_LOG() << text.substr(0, 400) << "\n";
      RC_ASSERT(!control);
    }
  }
}

// Library words, error numbers and programming names a reply must never hold.
void expectTheProductsOwnWords(const std::string& reply) {
  for (const char* noise : {"(GDAL:", "sqlite3_", "std::", "filesystem error", "basic_string", "json.exception",
                            "No such file or directory", "Permission denied", "CREATE TABLE"}) {
    const std::size_t at = reply.find(noise);
    if (at != std::string::npos) RC_LOG() << reply.substr(at < 300 ? 0 : at - 300, 600) << "\n";
    RC_ASSERT(at == std::string::npos);
  }
  for (const std::string number : {"system error ", "系统错误 ", "系统错误"}) {
    for (std::size_t at = reply.find(number); at != std::string::npos; at = reply.find(number, at + 1)) {
      const std::size_t after = at + number.size();
      RC_ASSERT(!(after < reply.size() && reply[after] >= '0' && reply[after] <= '9'));
    }
  }
}

// Starts the sleeper from a host thread whose callback answers `answer`
// once the worker computes; the run goes on until "run_cancel".
class SleeperRun {
 public:
  explicit SleeperRun(int answer) : answer_(answer) {
    prepareSleeper();
    host_ = std::thread([this] {
      RunHost::shared().send({{"op", "panel_run"}}, &SleeperRun::progressed, this);
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!(reported_.load() && send({{"op", "state"}}).value("running", false)) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~SleeperRun() {
    send({{"op", "run_cancel"}});
    host_.join();
  }
  SleeperRun(const SleeperRun&) = delete;
  SleeperRun& operator=(const SleeperRun&) = delete;

 private:
  static int progressed(void* self, double, const char*) {
    auto* run = static_cast<SleeperRun*>(self);
    run->reported_.store(true);
    return run->answer_;
  }
  const int answer_;
  std::atomic<bool> reported_{false};
  std::thread host_;
};

// opgd on meuse with one continuous factor, from a host whose callback
// answers `answer`: cancelled where the answer stops it, else recorded with
// its outputs.
void expectAFinishedRunRecorded(int answer) {
  const std::vector<std::string> names = layerNames(send({{"op", "state"}}));
  if (std::find(names.begin(), names.end(), "meuse_points") == names.end()) meuseOnMap();
  const std::vector<fs::path> earlier = runFolders("opgd");
  const std::size_t before = earlier.size();
  const Reply form = opgdFilled({"dist"}, {});
  const Reply prepared = act(action(withID(nodes(form), "run")));
  RC_ASSERT(prepared.value("run", false));
  // The answer is given from the first call on (the inputs' reading
  // included), once the worker computes, or only to the calls that listen
  // for the stop after it told something (the outputs' reading): any
  // answer but 0 while the run reads or computes stops it, and the outputs'
  // reading hears none.
  enum class When { fromTheFirstCall, onceComputing, toTheOutputsReading };
  struct Answer {
    int value;
    When when;
    bool computing = false;
  } given{answer, *rc::gen::element(When::fromTheFirstCall, When::onceComputing, When::toTheOutputsReading)};
  // Now and then onto a disk with `room` bytes a file: a run it stops says
  // the disk is full, whichever of its files met the limit.
  const std::size_t room = *rc::gen::weightedElement<std::size_t>({{8, 0}, {1, 1000}, {1, 4000}, {1, 16000}, {1, 40000}});
  Reply done;
  {
    std::optional<FullDisk> full;
    if (room) full.emplace(room);
    done = RunHost::shared().send(
        {{"op", "panel_run"}},
        [](void* a, double fraction, const char* message) {
          auto& given = *static_cast<Answer*>(a);
          const bool listening = std::isnan(fraction) && *message == '\0';
          given.computing = given.computing || !listening;
          switch (given.when) {
            case When::fromTheFirstCall: return given.value;
            case When::onceComputing: return given.computing ? given.value : 0;
            case When::toTheOutputsReading: return given.computing && listening ? given.value : 0;
          }
          return 0;
        },
        &given);
  }
  const std::vector<fs::path> runs = runFolders("opgd");
  const Reply* status = withID(nodes(done), "status");
  RC_ASSERT(status != nullptr);
  if ((*status)["style"] == "red") {
    RC_ASSERT(room != 0u);
    const std::string told = (*status)["text"];
    RC_LOG() << room << ": " << told << "\n";
    bool named = false;
    for (const char* key : {"morvexbridgecore.workerclient.the_computation_could_not_start.e5a1c4",
                            "morvexbridgecore.workerclient.the_computation_could_not_write.00deea",
                            "toolkit.filefailure.reason_too_large_for_the_disk.c5d2e7"}) {
      named = named || told.find(wording(key, {}, "en")) != std::string::npos;
    }
    RC_ASSERT(named);
    return;
  }
  if (answer != 0 && given.when != When::toTheOutputsReading) {
    RC_ASSERT((*status)["text"] == wording("morvex.toolpanel.cancelled.f13437"));
    for (const fs::path& run : runs) {
      if (!std::binary_search(earlier.begin(), earlier.end(), run)) RC_ASSERT(readJSON(run / "run.json").value("status", "") != "ok");
    }
    return;
  }
  RC_ASSERT(runs.size() == before + 1);
  // Runs of one second are told apart by a suffix, not in the order of their names.
  std::vector<fs::path> added;
  std::set_difference(runs.begin(), runs.end(), earlier.begin(), earlier.end(), std::back_inserter(added));
  RC_ASSERT(added.size() == 1u);
  const nlohmann::json record = readJSON(added.front() / "run.json");
  RC_ASSERT(record.value("status", "") == std::string("ok"));
  RC_ASSERT(!record["outputs"].empty());
}

// Whatever a host sends, idle or while a run computes, in either language:
// one reply per request, of a size that does not grow with the request's,
// the window commands never failing, every text in the session's language
// and the product's own words, no control character quoted as it was, one reason for a path that leads nowhere
// reachable wherever a command reads it as a path, each path quoted once; a run whose worker
// finished is recorded with its outputs whatever the host answers to
// progress; and an export or a saved project onto a full disk is whole or
// nothing.
bool isApplicationCommand(const std::string& op) {
  static const std::set<std::string> others = {"version", "nope", "VERSION", ""};
  return std::find(kOps.begin(), kOps.end(), op) != kOps.end() && !kWindowOps.contains(op) && !others.contains(op);
}

// The members of the generated requests each command reads, as the host's
// protocol lists them ("view" with every reply of the state): a command
// never names one of them as one it did not use, whether or not it failed
// before it came to it. The windows' commands read theirs whether or not a
// run computes.
const std::set<std::string>& knownMembers(const std::string& op) {
  static const std::map<std::string, std::set<std::string>> known = {
      {"start", {"lang"}},                 {"welcome", {"askLanguage"}},          {"welcome_language", {"index"}},
      {"settings_set", {"thread"}},        {"language_change", {"index"}},
      {"language_apply", {"index", "save", "path", "replace", "view"}},
      {"chart_svg", {"path", "lang"}},     {"select_layer", {"layer", "view"}},   {"layer_visible", {"layer", "view"}},
      {"layer_move", {"view"}},            {"layer_remove", {"layer", "view"}},   {"layer_zoom", {"layer", "view"}},
      {"layer_table", {"layer", "view"}},  {"layer_draw", {"layer", "view"}},     {"layer_export_choices", {"layer"}},
      {"layer_export", {"layer", "format", "path", "view"}},                      {"map_tool", {"tool", "view"}},
      {"legend", {"view"}},                {"identify", {"view", "at"}},          {"select", {"view"}},
      {"zoom_selection", {"view"}},        {"clear_selection", {"view"}},         {"pointer", {"view", "at"}},
      {"display_crs", {"view"}},           {"set_language", {"lang"}},            {"state", {"view", "drawing"}},
      {"act", {"value", "action", "view"}}, {"panel_run", {"view"}},             {"page", {"page", "view"}},
      {"category", {"category", "view"}},  {"tool", {"tool", "view"}},            {"tutorial", {"tool", "view"}},
      {"sidebar_mode", {"mode", "view"}},  {"history_select", {"folder", "view"}}, {"history_check", {"folder", "view"}},
      {"leave_question", {"view"}},        {"new_project", {"view"}},             {"open_project", {"path", "view"}},
      {"save_project", {"view"}},          {"save_project_as", {"path", "replace", "view"}},
      {"add_data", {"paths", "view"}},     {"add_items", {"path"}},               {"add_done", {"view"}},
      {"add_csv", {"path"}},               {"chart_click", {"at", "view"}},       {"chart_hover", {"at"}},
      {"report_finish", {"view"}},         {"report_pdf_failed", {"path", "view"}}, {"table_layer", {"index", "view"}},
      {"table_filter", {"text", "view"}},  {"table_selected_only", {"view"}},     {"table_sort", {"view"}},
      {"table_select", {"view"}},          {"table_zoom", {"view"}},              {"table_clear", {"view"}},
      {"table_export", {"path", "view"}},  {"layout_panel", {"view"}},            {"layout_drag", {"view"}},
      {"layout_zoom", {"view"}}};
  static const std::set<std::string> none;
  const auto it = known.find(op);
  return it == known.end() ? none : it->second;
}

std::set<std::string> namedUnused(const Reply& reply) {
  std::set<std::string> named;
  for (const Reply& m : reply.value("unknown", Reply::object()).value("members", Reply::array())) named.insert(m.get<std::string>());
  return named;
}

// An application command sent a member no command reads names it, ok or
// failing, and the same request without the members it named carries no
// note: what a command did not use is what it names, whichever path it took.
void expectUnusedMembersNamed(const std::string& text, int suffix) {
  Reply request;
  try {
    request = Reply::parse(text);
  } catch (const std::exception&) {
    return;
  }
  if (!request.is_object()) return;
  const std::string extra = "unused" + std::to_string(suffix);
  request[extra] = suffix;
  const Reply noted = Reply::parse(RunHost::shared().sendText(request.dump()));
  const std::set<std::string> named = namedUnused(noted);
  RC_LOG() << request.dump().substr(0, 300) << " -> " << noted.dump().substr(0, 600) << "\n";
  // A command refused while a run computes was never started: it read nothing.
  if (named.empty()) {
    for (const Reply& shown : alerts(noted)) {
      for (const char* language : {"en", "zh"}) {
        if (shown["title"] == wording("morvex.mainwindow.a_tool_is_running.0aceb8", {}, language)) return;
      }
    }
  }
  // The first eight are named, the extra last of all.
  RC_ASSERT(named.contains(extra) || named.size() == 8);
  const std::string op = request.value("op", Reply()).is_string() ? request["op"].get<std::string>() : "";
  for (const std::string& name : named) RC_ASSERT(request.contains(name) && name != "op" && !knownMembers(op).contains(name));
  if (named.size() == 8) return;
  Reply used = request;
  for (const std::string& name : named) used.erase(name);
  const Reply plain = Reply::parse(RunHost::shared().sendText(used.dump()));
  RC_ASSERT(!plain.contains("unknown"));
}

// The members each command reads as a path to a file, to read, write or
// look for; every other member it reads is a name, a position or a value. A
// history's folder names one of the session's runs: it is matched against
// them, never looked for, so a loop there is no run and no reason of a file.
const std::set<std::string>& pathMembers(const std::string& op) {
  static const std::map<std::string, std::set<std::string>> paths = {
      {"chart_svg", {"path"}},       {"layer_export", {"path"}},      {"open_project", {"path"}},
      {"save_project_as", {"path"}}, {"add_data", {"paths"}},         {"add_items", {"path"}},
      {"add_csv", {"path"}},         {"report_pdf_failed", {"path"}}, {"table_export", {"path"}},
      {"language_apply", {"path"}}};
  static const std::set<std::string> none;
  const auto it = paths.find(op);
  return it == paths.end() ? none : it->second;
}

bool holdsText(const Reply& value, const std::string& text) {
  if (value.is_string()) return value.get_ref<const std::string&>() == text;
  if (value.is_array()) return std::any_of(value.begin(), value.end(), [&](const Reply& item) { return holdsText(item, text); });
  return false;
}

// The path faults (by their place in pathFaults()) the request sends in a
// member its command reads as other than a path ("op" among them): a reply
// rightly quotes such a one as it quotes a name, with no reason of a file's.
std::set<std::size_t> faultsSentAsNames(const Reply& request, const std::string& op) {
  std::set<std::size_t> named;
  if (!request.is_object()) return named;
  for (auto it = request.begin(); it != request.end(); ++it) {
    const bool asName = it.key() == "op" || (knownMembers(op).contains(it.key()) && !pathMembers(op).contains(it.key()));
    if (!asName) continue;
    for (std::size_t i = 0; i < pathFaults().size(); ++i) {
      if (holdsText(it.value(), pathFaults()[i].path)) named.insert(i);
    }
  }
  return named;
}

// The end of a path's file name that any quote of the path shows.
std::string nameTail(const std::string& path) {
  const std::string name = fs::path(path).filename().string();
  return name.substr(name.size() - std::min<std::size_t>(name.size(), 40));
}

// Whether a quote may stand for the fault's path: whole, cut before its file
// name (a path's cut keeps the name), or cut after its first characters (a
// name's cut).
bool mayQuote(const std::string& quoted, const std::string& path) {
  static const std::string ellipsis = "\u2026";
  if (quoted.ends_with(nameTail(path))) return true;
  return quoted.ends_with(ellipsis) && path.starts_with(quoted.substr(0, quoted.size() - ellipsis.size()));
}

// A reply that quotes a path fault's file where its command read it as a
// path gives the fault's reason there (whether the command reads or writes),
// in the language of the text that quotes it; a quote of one sent as a name
// need not. Each is quoted once, or in an error's three texts, and no path
// comes back longer than a few hundred characters. What is wrong, or "".
// A quote that may stand for a fault the request sent both as a path and as
// a name cannot be told apart by its text: it is taken for the name's.
std::string pathFaultMiswording(const Reply& reply, const Reply& request, const std::string& op, const std::string& language) {
  std::vector<std::pair<std::string, std::string>> texts;
  textsWithTheirLanguage(reply, language == "zh-Hans" ? "zh-Hans" : "en", "", texts);
  const std::set<std::size_t> named = faultsSentAsNames(request, op);
  static const std::string open = "\u201c", close = "\u201d";
  for (const PathFault& fault : pathFaults()) {
    const std::string tail = nameTail(fault.path);
    std::size_t times = 0;
    for (const auto& [text, lang] : texts) {
      for (std::size_t at = text.find(tail); at != std::string::npos; at = text.find(tail, at + tail.size())) {
        ++times;
        // The text from the quote's end to the sentence's end.
        const std::size_t closing = text.find(close, at);
        const std::size_t opening = text.rfind(open, at);
        const bool inQuotes = closing != std::string::npos && opening != std::string::npos;
        // A name may also be shown as it is, as a title.
        const std::string quoted = inQuotes ? text.substr(opening + open.size(), closing - opening - open.size()) : text;
        bool asName = false;
        for (std::size_t i : named) asName = asName || mayQuote(quoted, pathFaults()[i].path);
        if (asName) continue;
        if (!inQuotes) return "quoted nowhere: " + text.substr(0, 400);
        const std::string said = text.substr(closing);
        const std::string reason = wording(fault.reasonKey, {}, lang) + (lang == "en" ? "." : "\u3002");
        if (!said.ends_with(reason)) return "no reason \"" + reason + "\" after the path: " + said.substr(0, 400);
      }
    }
    if (times > 3u) return "quoted " + std::to_string(times) + " times: " + fault.path.substr(0, 200);
  }
  return "";
}

// Lines that are no request, sent through the command-line host as a host
// writes them: one reply a line, each saying its own line's cause.
KESTROW_PROPERTY(KestrowProtocolHostProperty, EachLineThatIsNoRequestGetsOneReplyWordedByItsCause, 12, ()) {
  static const std::vector<Reply> values = memberValues();
  const std::string language = *rc::gen::element<std::string>("en", "zh-Hans");
  auto bad = rc::gen::apply(
      [](Generated g, int form) {
        g.form = static_cast<Form>(form);
        return g;
      },
      generatedRequest(static_cast<int>(values.size())), badForm());
  const auto requests = *rc::gen::container<std::vector<Generated>>(*rc::gen::inRange<std::size_t>(1, 12), bad);
  std::string input = Reply{{"op", "set_language"}, {"lang", language}}.dump() + "\n";
  std::vector<std::string> sent;
  for (const Generated& g : requests) {
    sent.push_back(requestText(g, values));
    // A line ends at its line break, which no generated line holds.
    RC_ASSERT(sent.back().find('\n') == std::string::npos);
    input += sent.back() + "\n";
  }
  const ProgramRun run = runProgram({KESTROW_CLI, "--lib", KESTROW_BRIDGE_LIBRARY}, input);
  const std::vector<std::string> replies = lines(run.out);
  RC_ASSERT(replies.size() == sent.size() + 1);
  RC_ASSERT(run.status == 1);
  for (std::size_t i = 0; i < sent.size(); ++i) {
    RC_ASSERT(replies[i + 1].size() < 4000u);
    expectRefusedForItsCause(Reply::parse(replies[i + 1]), requests[i].form, sent[i], language);
  }
}

KESTROW_PROPERTY(KestrowProtocolHostProperty, AnySequenceOfRequestsGetsOneBoundedReplyEach, 12, ()) {
  static const std::vector<Reply> values = memberValues();
  std::string language = *rc::gen::element<std::string>("en", "zh-Hans");
  const int answer = *rc::gen::element(0, 1, -1);
  const bool computing = *rc::gen::arbitrary<bool>();
  const bool finishing = *rc::gen::weightedElement<bool>({{1, true}, {3, false}});
  const auto requests = *rc::gen::container<std::vector<Generated>>(
      *rc::gen::inRange<std::size_t>(1, 10), generatedRequest(static_cast<int>(values.size())));
  makeLoops();
  // The form is filled by its English labels.
  send({{"op", "set_language"}, {"lang", "en"}});
  if (finishing) expectAFinishedRunRecorded(answer);
  send({{"op", "set_language"}, {"lang", language}});
  const Reply state = send({{"op", "state"}});
  for (const Reply& layer : state["layers"]) {
    if (layer.value("name", "") != "meuse_points") continue;
    expectAnExportWholeOrNone(layer["id"].get<std::string>(), 155, language);
    if (*rc::gen::weightedElement<bool>({{1, true}, {2, false}})) expectADataToolDoneOrTheDiskNamed(language);
  }
  if (*rc::gen::weightedElement<bool>({{1, true}, {2, false}})) expectASaveWholeOrNone();
  std::optional<SleeperRun> run;
  // The sleeper answered anything but 0 would stop at its first report.
  if (computing) run.emplace(0);
  for (const Generated& g : requests) {
    const std::string text = requestText(g, values);
    RC_LOG() << "sent: " << text.substr(0, 400) << "\n";
    const std::string reply = RunHost::shared().sendText(text);
    // One reply: one JSON object on one line.
    RC_ASSERT(reply.find('\n') == std::string::npos);
    Reply parsed;
    try {
      parsed = Reply::parse(reply);
    } catch (const std::exception&) {
      RC_FAIL("a reply that is no JSON text");
    }
    RC_ASSERT(parsed.is_object());
    RC_ASSERT(parsed.contains("ok"));
    RC_ASSERT(reply.size() < kHuge / 2);
    if (g.form != Form::object && (language == "en" || language == "zh-Hans")) {
      expectRefusedForItsCause(parsed, g.form, text, language);
    }
    const std::string op = commandOf(g, values);
    // The licence window shows the libraries' own texts, as they are.
    if (op != "licences") expectTheProductsOwnWords(reply);
    expectNoControlCharacterQuoted(parsed);
    // A request that is no object is read for no member.
    const std::string miswording =
        pathFaultMiswording(parsed, g.form == Form::object ? Reply::parse(text) : Reply(), op, language);
    if (!miswording.empty()) RC_FAIL(miswording);
    // A language code that names no language is said, not failed.
    if (g.form == Form::object && op == "set_language") RC_ASSERT(parsed["ok"] == true);
    if (g.form == Form::object && kWindowOps.contains(op)) {
      RC_ASSERT(parsed["ok"] == true);
      // A member the command does not read is never passed over in silence.
      std::set<std::string> unread;
      for (const auto& [key, value] : g.members) {
        const std::string& name = kKeys[static_cast<std::size_t>(key)];
        if (name != "op" && !knownMembers(op).contains(name)) unread.insert(name);
      }
      std::set<std::string> named;
      for (const Reply& m : parsed.value("unknown", Reply::object()).value("members", Reply::array())) named.insert(m.get<std::string>());
      // A reply names the first eight.
      RC_ASSERT(named.size() == std::min<std::size_t>(unread.size(), 8));
      RC_ASSERT(std::includes(unread.begin(), unread.end(), named.begin(), named.end()));
      // A member the command reads, sent of another type than it takes, is
      // named as such; one of its type, or one it does not read, never is.
      static const std::map<std::pair<std::string, std::string>, bool (*)(const Reply&)> typed = {
          {{"start", "lang"}, [](const Reply& v) { return v.is_string(); }}};
      // A position or a count of another kind, or not whole, is refused in
      // the reply's note, not passed over as absent.
      static const std::set<std::pair<std::string, std::string>> positions = {
          {"welcome_language", "index"}, {"settings_set", "thread"}, {"language_change", "index"}, {"language_apply", "index"}};
      const Reply sent = Reply::parse(text);
      std::set<std::string> mistyped;
      for (const Reply& m : parsed.value("mistyped", Reply::object()).value("members", Reply::array()))
        mistyped.insert(m.get<std::string>());
      for (const std::string& name : mistyped) {
        RC_ASSERT(sent.contains(name));
        const auto rule = typed.find({op, name});
        if (rule != typed.end()) RC_ASSERT(!rule->second(sent[name]));
        RC_ASSERT(!unread.contains(name));
      }
      for (const auto& [member, holds] : typed) {
        if (member.first != op || !sent.contains(member.second)) continue;
        const Reply& value = sent[member.second];
        // An integer too large for 64 bits is no integer the command takes.
        const bool fits = !value.is_number_unsigned() || value.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX);
        RC_ASSERT(mistyped.contains(member.second) == !(holds(value) && fits));
      }
      for (const auto& [command, name] : positions) {
        if (command != op || !sent.contains(name)) continue;
        const Reply& value = sent[name];
        RC_ASSERT(!mistyped.contains(name));
        const bool whole = value.is_number_integer() || (value.is_number() && std::trunc(value.get<double>()) == value.get<double>());
        if (!whole) RC_ASSERT(parsed.contains("note"));
      }
    }
    if (g.form == Form::object && isApplicationCommand(op)) expectUnusedMembersNamed(text, *rc::gen::inRange(0, 1000));
    // "version" answers its three members and nothing else, whatever the request held.
    if (g.form == Form::object && op == "version" && opIsText(g, values)) {
      std::set<std::string> keys;
      for (const auto& [key, value] : parsed.items()) keys.insert(key);
      RC_ASSERT(keys == (std::set<std::string>{"app", "gdal", "ok", "platform"}));
    }
    // An "op" that is no text names no command, and the reply says so.
    if (g.form == Form::object && !opIsText(g, values) && (language == "en" || language == "zh-Hans")) {
      RC_ASSERT(parsed["ok"] == false);
      RC_ASSERT(parsed["error"]["text"] == wording("kestrowbridge.bridge.op_is_not_a_text.7b3e52", {}, language));
    }
    if (parsed["ok"] == true && (op == "start" || op == "set_language") && parsed["lang"].is_string()) {
      language = parsed["lang"].get<std::string>();
    }
    if (parsed["ok"] == false && parsed["error"].contains("text") && (language == "en" || language == "zh-Hans")) {
      RC_ASSERT(parsed["error"]["text"] == parsed["error"][language == "en" ? "en" : "zh"]);
    }
  }
  run.reset();
  send({{"op", "set_language"}, {"lang", "en"}});
}

// A path sent where its command reads a name, a position or a run's folder
// is quoted as what the command took it for, with no reason of a file's, as
// the generated sequences found; the check of those sequences lets such a
// quote pass, and would not have, had the path been sent where one is read.
TEST(KestrowProtocolHostTest, APathSentWhereANameIsReadIsQuotedAsAName) {
  makeLoops();
  const std::string loop = pathFaults()[0].path;
  const std::string quoted = "\u201c" + loop + "\u201d";
  // Each request, whether it is answered ok, and the text that quotes the path.
  struct Row {
    Reply request;
    bool ok;
    std::function<std::string(const std::string&)> told;
  };
  const std::vector<Row> rows = {
      {{{"op", "tool"}, {"tool", loop}},
       false,
       [&](const std::string& language) { return wording("kestrowbridge.bridge.there_is_no_tool.5d0c1e", {{"tool", loop}}, language); }},
      {{{"op", "map_tool"}, {"tool", loop}},
       true,
       [&](const std::string& language) { return ofAnotherKind("tool", quoted, "kestrowbridge.bridge.kind_integer.7d20e4", language); }},
      {{{"op", "tutorial"}, {"tool", loop}},
       true,
       [&](const std::string& language) { return wording("morvex.inspector.there_is_no_tool_tutorial.88adae", {{"tool", loop}}, language); }},
      {{{"op", "history_select"}, {"folder", loop}},
       true,
       [&](const std::string& language) {
         return wording("kestrowbridge.pagecommands.no_run_in_folder.7b3d92", {{"folder", loop}}, language);
       }},
      {{{"op", loop}},
       false,
       [&](const std::string& language) { return wording("kestrowbridge.bridge.unknown_request.d329d7", {{"name", loop}}, language); }},
  };
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    for (const Row& row : rows) {
      SCOPED_TRACE(row.request.dump());
      const Reply reply = send(row.request);
      ASSERT_EQ(reply.value("ok", !row.ok), row.ok) << reply.dump().substr(0, 2000);
      std::vector<std::pair<std::string, std::string>> texts;
      textsWithTheirLanguage(reply, language, "", texts);
      const std::string told = row.told(language);
      EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const auto& text) { return text.first == told; }))
          << told << "\n" << reply.dump().substr(0, 2000);
      const std::string op = row.request["op"];
      EXPECT_EQ(pathFaultMiswording(reply, row.request, op, language), "");
      EXPECT_NE(pathFaultMiswording(reply, {{"op", "open_project"}, {"path", loop}}, "open_project", language), "");
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// What a reply tells its user about a request: its error, its alerts, an
// unknown action's note and a form's status line.
std::vector<std::string> toldTexts(const Reply& reply) {
  std::vector<std::string> told;
  if (reply.contains("error") && reply["error"].contains("text")) told.push_back(reply["error"]["text"]);
  for (const Reply& alert : alerts(reply)) told.push_back(alert.value("text", ""));
  if (reply.contains("unknownAction")) told.push_back(reply["unknownAction"].value("text", ""));
  if (reply.contains("inspector") && reply["inspector"].contains("nodes")) {
    if (const Reply* status = withID(reply["inspector"]["nodes"], "status")) told.push_back(status->value("text", ""));
  }
  return told;
}

// A project whose one layer is named `name` and stored as "gone/<name>.gpkg",
// a file that is not there, opened in a new session's map: the reply.
Reply openedWithItsLayerMissing(const std::string& name, const fs::path& folder) {
  static int opened = 0;
  const fs::path bundle = folder / ("lost-" + std::to_string(++opened) + ".kestrow");
  const Reply layer{{"id", "A"}, {"name", name}, {"source", {{"path", "gone/" + name + ".gpkg"}}}, {"visible", true}, {"opacity", 1}};
  writeFile(bundle / "project.json", Reply{{"schema", "kestrow.project/1"},
                                           {"name", "lost"},
                                           {"created", "2026-01-02T03:04:05Z"},
                                           {"modified", "2026-01-02T03:04:05Z"},
                                           {"layers", Reply::array({layer})}}
                                         .dump(2));
  fs::create_directories(bundle / "runs");
  send({{"op", "new_project"}});
  const Reply reply = send({{"op", "open_project"}, {"path", bundle.string()}});
  send({{"op", "new_project"}});
  return reply;
}

// A layer named after its file, "m<typed>.csv" with no coordinate system,
// alone on a new map: the names the layer list, the reprojection's list of
// layers and the inspector's title show for it, and the replies of its
// reprojection, which a layer without a system cannot have.
// A map of no layer and no coordinate system: a new project keeps the
// system of the map before it, under which a CSV of projected coordinates
// asks for its system instead of coming in without one. A project that
// names none, opened, has none.
void mapWithoutASystem(const fs::path& folder) {
  const fs::path bundle = folder / "no-system.kestrow";
  if (!fs::exists(bundle / "project.json")) {
    writeFile(bundle / "project.json", Reply{{"schema", "kestrow.project/1"},
                                             {"name", "no-system"},
                                             {"created", "2026-01-02T03:04:05Z"},
                                             {"modified", "2026-01-02T03:04:05Z"},
                                             {"layers", Reply::array()}}
                                           .dump(2));
    fs::create_directories(bundle / "runs");
  }
  send({{"op", "new_project"}});
  send({{"op", "open_project"}, {"path", bundle.string()}});
}

std::vector<Reply> layerNamedFromItsFile(const std::string& typed, const fs::path& folder, std::string& shown) {
  mapWithoutASystem(folder);
  const fs::path csv = folder / ("m" + typed + ".csv");
  fs::copy_file(KESTROW_SOURCE_DIR "/examples/data/meuse.csv", csv, fs::copy_options::overwrite_existing);
  // A file GDAL cannot read (a backslash before ".csv") is said in the
  // import's alerts, which quote its name.
  std::vector<Reply> replies{send({{"op", "add_data"}, {"paths", {csv.string()}}})};
  const Reply answered = send({{"op", "add_csv"}, {"path", csv.string()}, {"x", "x"}, {"y", "y"}});
  for (const Reply& alert : answered.value("alerts", Reply::array())) shown += alert.value("text", "") + "\n";
  replies.push_back(send({{"op", "add_done"}}));
  const Reply layers = replies.back()["layers"];
  for (const Reply& layer : layers) {
    shown += layer.value("name", "") + "\n";
    replies.push_back(send({{"op", "select_layer"}, {"layer", layer.value("id", "")}}));
    shown += replies.back()["inspector"].value("title", "") + "\n";
  }
  Reply s = send({{"op", "tool"}, {"tool", "data.reproject"}});
  const Reply* input = find(nodes(s), [](const Reply& n) { return n.value("k", "") == "popup"; });
  if (input) {
    for (const Reply& item : (*input)["items"]) shown += item.get<std::string>() + "\n";
    replies.push_back(s = act(action(input), 1));
    replies.push_back(s = act(action(withID(nodes(s), "data:crs")), "EPSG:4326"));
    replies.push_back(s = act(action(withID(nodes(s), "run"))));
    if (s.value("run", false)) replies.push_back(send({{"op", "panel_run"}}));
  }
  send({{"op", "new_project"}});
  fs::remove(csv);
  return replies;
}

// Every text the nodes of a reply show a user: labels, buttons, checkboxes,
// pop-up items, placeholders and tips. A text field's own text is left out:
// it is what the host typed, kept as typed so that it can be edited.
void shownTexts(const Reply& node, std::string& out) {
  if (node.is_array()) {
    for (const Reply& n : node) shownTexts(n, out);
    return;
  }
  if (!node.is_object()) return;
  const std::string kind = node.value("k", "");
  for (const char* key : {"text", "placeholder", "tip", "title"}) {
    if (key == std::string("text") && kind == "text") continue;
    if (node.contains(key) && node[key].is_string()) out += node[key].get<std::string>() + "\n";
  }
  for (const char* list : {"tips", "items"}) {
    if (!node.contains(list)) continue;
    for (const Reply& item : node[list]) {
      if (item.is_string()) out += item.get<std::string>() + "\n";
    }
    if (kind != "popup") shownTexts(node[list], out);
  }
}

// The tools whose forms offer a layer's fields or name an output after it.
const std::vector<std::string>& formTools() {
  static const std::vector<std::string> tools = {"opgd",           "gc",         "dsi",           "lisp",
                                                 "sie",            "gcf",        "sda",           "sdo",
                                                 "data.reproject", "data.join",  "data.calculate", "data.clip",
                                                 "data.raster-grid", "data.csv-points"};
  return tools;
}

// A layer of points whose field "m<typed>" stands beside a plain "v", alone
// on a new map, and the tool's form on it: the layer chosen, every pop-up of
// fields set to that field, every box of it ticked and Run pressed, so that
// the form's checks quote it; the layer's inspector with its style editor.
// What every reply on the way shows and tells.
std::vector<Reply> formsOfAFieldNamed(const std::string& typed, const std::string& tool, const fs::path& folder,
                                      std::string& shown) {
  static int made = 0;
  send({{"op", "new_project"}});
  // Named after the text too, so that the layer's name and every output
  // name made from it hold it.
  const fs::path csv = folder / ("f" + typed + "-" + std::to_string(++made) + ".csv");
  std::string rows = "x,y,v,\"m" + typed + "\"\n";
  for (int i = 0; i < 12; ++i)
    rows += std::to_string(181000 + 37 * i) + "," + std::to_string(333000 + 53 * (i * 5 % 12)) + "," +
            std::to_string(i % 4) + "," + std::to_string(i * 3 % 7) + "\n";
  writeFile(csv, rows);
  std::vector<Reply> replies{pointsOnMap(csv, "EPSG:28992")};
  const Reply state = send({{"op", "state"}});
  for (const Reply& layer : state.value("layers", Reply::array())) {
    replies.push_back(send({{"op", "select_layer"}, {"layer", layer.value("id", "")}}));
  }
  const std::vector<std::string> names = layerNames(state);
  Reply s = send({{"op", "tool"}, {"tool", tool}});
  replies.push_back(s);
  const Reply* layer = find(nodes(s), [](const Reply& n) { return n.value("k", "") == "popup"; });
  if (layer && !names.empty()) {
    const Reply& items = (*layer)["items"];
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (items[i] == names.front()) {
        replies.push_back(s = act(action(layer), static_cast<std::int64_t>(i)));
        break;
      }
    }
  }
  // The field is told by its first letter: the other fields are "v" and the
  // coordinates, and no label of a form begins with "m".
  const auto isTheField = [](const Reply& text) { return text.is_string() && text.get<std::string>().starts_with("m"); };
  for (int round = 0; round < 2; ++round) {
    std::vector<std::pair<std::string, std::int64_t>> chosen;
    std::vector<std::string> ticked;
    const std::function<void(const Reply&)> visit = [&](const Reply& n) {
      if (n.is_array()) {
        for (const Reply& each : n) visit(each);
        return;
      }
      if (!n.is_object()) return;
      const std::string kind = n.value("k", "");
      if (kind == "popup" && n.contains("items") && n.value("selected", std::int64_t{-1}) >= 0) {
        const Reply& items = n["items"];
        for (std::size_t i = 0; i < items.size(); ++i) {
          if (isTheField(items[i]) && n.value("selected", std::int64_t{-1}) != static_cast<std::int64_t>(i))
            chosen.emplace_back(n.value("action", ""), static_cast<std::int64_t>(i));
        }
      } else if (kind == "checkbox" && isTheField(n["text"]) && !n.value("on", false)) {
        ticked.push_back(n.value("action", ""));
      }
      if (kind != "popup" && n.contains("items")) visit(n["items"]);
    };
    visit(nodes(s));
    for (const auto& [id, at] : chosen) replies.push_back(s = act(id, at));
    for (const std::string& id : ticked) replies.push_back(s = act(id, true));
  }
  if (const Reply* run = withID(nodes(s), "run")) {
    replies.push_back(s = act(action(run)));
    if (s.value("run", false)) replies.push_back(send({{"op", "panel_run"}}));
  }
  for (const Reply& r : replies) {
    if (r.contains("inspector") && r["inspector"].contains("nodes")) shownTexts(r["inspector"]["nodes"], shown);
    if (r.contains("inspector") && r["inspector"].contains("title") && r["inspector"]["title"].is_string())
      shown += r["inspector"]["title"].get<std::string>() + "\n";
  }
  send({{"op", "new_project"}});
  return replies;
}

// Each request that quotes back a text its host typed: a tool's id, an
// action, a display coordinate system, a CSV's column, a calculator's
// expression, a reprojection's target, a chart's file name, a project's
// layer whose file is missing, a layer named after its file; what it tells
// and the names it shows.
std::string toldAbout(int request, const std::string& typed, const fs::path& folder) {
  std::vector<Reply> replies;
  std::string shown;
  switch (request) {
    case 0: replies.push_back(send({{"op", "tool"}, {"tool", "no" + typed}})); break;
    case 1: replies.push_back(send({{"op", "act"}, {"action", "a" + typed}})); break;
    case 2: replies.push_back(send({{"op", "display_crs"}, {"crs", "EPSG:99999" + typed}})); break;
    case 3:
      replies.push_back(send({{"op", "add_csv"}, {"path", KESTROW_SOURCE_DIR "/examples/data/meuse.csv"}, {"x", "x" + typed},
                              {"y", "y"}, {"crs", "EPSG:28992"}}));
      break;
    case 4: replies = calculatorReplies("calc", "f" + typed + "1"); break;
    case 5: replies = toolReplies("data.reproject", {{"data:crs", "EPSG:99999" + typed}, {"data:name", "rp"}}); break;
    case 6: replies.push_back(send({{"op", "chart_svg"}, {"path", (folder / ("c" + typed + ".chart.json")).string()}})); break;
    case 7: replies.push_back(openedWithItsLayerMissing("n" + typed, folder)); break;
    case 8: replies = layerNamedFromItsFile(typed, folder, shown); break;
    default:
      replies = formsOfAFieldNamed(typed, formTools()[static_cast<std::size_t>(request - 9) % formTools().size()], folder,
                                   shown);
      break;
  }
  std::string told = shown;
  for (const Reply& r : replies) {
    for (const std::string& text : toldTexts(r)) told += text + "\n";
  }
  return told;
}

// A layer named after its file came in only on a map without a coordinate
// system: after a case that left one (meuse's, kept by a new project), its
// CSV asked for the system, no name was told, and the typed text and its
// signs were answered alike. The shrunk case of the echo property.
TEST(KestrowProtocolHostTest, ALayerNamedAfterItsFileIsToldAfterAMapThatHadASystem) {
  const fs::path folder = testFolder("echo-kept-system");
  const struct {
    std::string typed, shown;
  } cases[] = {
      {"\U000E0020a\U000E0020a\\u200B\\u200B\\U000E0020\\u00a0a\U000E0020\ufe0f",
       "m\\U000E0020a\\U000E0020a\\u005Cu200B\\u005Cu200B\\u005CU000E0020\\u005Cu00a0a\\U000E0020\\uFE0F"},
      {"\u200b", "m\\u200B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    meuseOnMap();
    send({{"op", "new_project"}});
    const std::string told = toldAbout(8, c.typed, folder);
    EXPECT_NE(told.find(c.shown), std::string::npos) << told;
    EXPECT_EQ(told.find(c.typed), std::string::npos) << told;
  }
}

// The echo property's shrunk case: a variation selector after the
// calculator's "f" joins it into one character of a name, so the first
// character the calculator cannot read is the backslash of the signs typed
// after it, in both texts, and each is rightly answered by it.
TEST(KestrowProtocolHostTest, TheCalculatorNamesTheFirstCharacterItCannotReadPastAJoinedSelector) {
  meuseOnMap();
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    for (const std::string typed : {"\U000E0100\\U000E0020", "\\U000E0100\\U000E0020"}) {
      const std::string told = toldAbout(4, typed, testFolder("joined-selector"));
      EXPECT_NE(told.find(wording("toolkitcore.expression.unexpected_character.886d7c", {{"ch", "\\"}},
                                  language == "en" ? "en" : "zh")),
                std::string::npos)
          << told;
      EXPECT_EQ(told.find("\U000E0100"), std::string::npos) << told;
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// The instances a user met: a display coordinate system, a CSV's column,
// the field calculator and the reprojection quoted U+200B, U+E0020, U+00A0,
// U+3000 and a blank at the end as they were; a variation selector after a
// letter came back in "There is no tool"; and a sign typed as text
// ("op\u200Bgd", "␣opgd", "nope\u00A0") read as the character it stands for.
TEST(KestrowProtocolHostTest, EachEchoAUserMetShowsItsUnseenCharactersBySignsThatReadOneWay) {
  meuseOnMap();
  const fs::path folder = testFolder("echo-instances");
  const struct {
    int request;
    std::string typed, shown;
  } cases[] = {
      {0, "a\ufe0fb", "a\\uFE0Fb"},
      {0, "a\U000E0100b", "a\\U000E0100b"},
      {0, "op\\u200Bgd", "op\\u005Cu200Bgd"},
      {0, "\u2420opgd", "\\u2420opgd"},
      {0, "\u2423opgd", "\\u2423opgd"},
      {0, "a\u21E5b", "a\\u21E5b"},
      {0, "nope\\u00A0", "nope\\u005Cu00A0"},
      {2, "\u200b", "\\u200B"},
      {2, "\u00a0\u3000 ", "\\u00A0\\u3000\u2423"},
      {3, "\u200b", "\\u200B"},
      {4, "\u200b", "\\u200B"},
      {5, "\U000E0020", "\\U000E0020"},
      // A project's missing layer was listed "ms\u200Brc: …/ms\u200Brc.gpkg"
      // with the character unseen; a layer named after its file showed it so
      // in the lists and in "has no coordinate system".
      {7, "s\u200brc", "ns\\u200Brc"},
      {8, "\u200b", "m\\u200B"},
      // The analysis tools' pop-ups, boxes and checks and the data tools'
      // output names showed a field's or a layer's name as it was.
      {9, "\u200b1", "m\\u200B1"},
      {9, "\u202e2", "m\\u202E2"},
      {10, "\u200b1", "m\\u200B1"},
      {13, "\u202e2", "m\\u202E2"},
      {15, "\u200b1", "m\\u200B1"},
      {17, "\u200b1", "f\\u200B1-"},
      {18, "\u200b1", "m\\u200B1"},
      {19, "\u200b1", "f\\u200B1-"},
      {22, "\u200b1", "f\\u200B1-"},
  };
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    for (const auto& c : cases) {
      SCOPED_TRACE(c.shown);
      // The project cases leave a new map behind them.
      const std::vector<std::string> names = layerNames(send({{"op", "state"}}));
      if ((c.request == 4 || c.request == 5) && std::find(names.begin(), names.end(), "meuse_points") == names.end())
        meuseOnMap();
      const std::string told = toldAbout(c.request, c.typed, folder);
      EXPECT_NE(told.find(c.shown), std::string::npos) << told;
      if (c.typed != c.shown) {
        EXPECT_EQ(told.find(c.typed), std::string::npos) << told;
      }
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// The calculator's refusal quotes the one character where its reading
// stopped: a real character by its sign, a typed backslash as the backslash
// it is. Texts alike up to that character are told alike, whatever follows.
TEST(KestrowProtocolHostTest, TheCalculatorQuotesTheFirstCharacterItCannotReadByItsSign) {
  meuseOnMap();
  const struct {
    std::string typed, told;
  } cases[] = {
      {"\u200b\\u3000", "Column 2: Unexpected character \u201c\\u200B\u201d."},
      // A wide space is a blank between the parts of an expression.
      {"\u3000\\u200B", "Column 3: Unexpected character \u201c\\\u201d."},
      {"\\u00a0\ufe0f", "Column 2: Unexpected character \u201c\\\u201d."},
      {"\\u00a0\\uFE0F", "Column 2: Unexpected character \u201c\\\u201d."},
  };
  const fs::path folder = testFolder("calculator-signs");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.told);
    const std::string told = toldAbout(4, c.typed, folder);
    EXPECT_NE(told.find(c.told), std::string::npos) << told;
    for (const char* unseen : {"\u00a0", "\ufe0f", "\u200b", "\u3000"}) EXPECT_EQ(told.find(unseen), std::string::npos) << told;
  }
}

// A character one cannot see, or one that reads as another, typed into a
// request that quotes it back came back as it was in a run's missing file,
// a display coordinate system, the field calculator, the reprojection, a
// CSV's column and after a letter as a variation selector, and later in a
// project's list of missing layers, a reprojection's "has no coordinate
// system", the layer list, the form's list of layers and the inspector's
// title; and a text typed as a sign ("\u200B" or "␣" typed) came back as
// the sign of the character it stands for. Whatever is typed, no such
// character comes back as it is, and two texts that differ are told apart.
KESTROW_PROPERTY(KestrowProtocolHostProperty, EveryEchoShowsAnUnseenCharacterByASignThatReadsOneWay, 24, ()) {
  // Each with the sign a user reads for it, typed.
  static const std::vector<std::pair<std::string, std::string>> unseen = {
      {"\u200b", "\\u200B"}, {"\u00a0", "\\u00A0"}, {"\u3000", "\\u3000"}, {"\U000E0020", "\\U000E0020"},
      {"\u202e", "\\u202E"}, {"\ufe0f", "\\uFE0F"}, {"\U000E0100", "\\U000E0100"}, {" ", "\u2423"},
      {"\t", "\u21E5"}, {"\u2060", "\\u2060"}};
  static const std::vector<std::string> seen = {"a", "b", "\\", "\\u200B", "\u2423", "\\U000E0020", "\\u00a0"};
  const std::string language = *rc::gen::element<std::string>("en", "zh-Hans");
  const int request = *rc::gen::inRange(0, 9 + static_cast<int>(formTools().size()));
  const auto pieces = *rc::gen::nonEmpty(rc::gen::container<std::vector<std::pair<std::string, std::string>>>(
      rc::gen::oneOf(rc::gen::elementOf(unseen),
                     rc::gen::map(rc::gen::elementOf(seen), [](const std::string& c) { return std::make_pair(c, c); }))));
  std::string typed, read;
  for (const auto& [p, sign] : pieces) {
    typed += p;
    read += sign;
  }
  // A file named after the text must be one the system can make: a name
  // of at most 255 bytes, the signs typed back included.
  RC_PRE(request < 8 || ("m" + read + "-999.csv").size() <= 255);
  const std::vector<std::string> names = layerNames(send({{"op", "state"}}));
  if ((request == 4 || request == 5) && std::find(names.begin(), names.end(), "meuse_points") == names.end()) meuseOnMap();
  send({{"op", "set_language"}, {"lang", language}});
  const fs::path folder = testFolder("echo-signs");
  const std::string told = toldAbout(request, typed, folder);
  RC_LOG() << request << " " << told << "\n";
  RC_ASSERT(!told.empty());
  for (const auto& [c, sign] : unseen) {
    if (c != " " && c != "\t") RC_ASSERT(told.find(c) == std::string::npos);
  }
  // The signs a user reads, typed back, are another text, told otherwise. A
  // form's field (the calculator's, the reprojection's) takes a control
  // character as its sign already, before any echo, and a layer's name takes
  // it as a space, as the save dialogs would.
  const bool control = typed.find("\u202e") != std::string::npos || typed.find('\t') != std::string::npos;
  // The calculator names only the first character it cannot read, so two
  // expressions alike up to it (a typed "\u00a0" before either) are rightly
  // answered alike.
  // A variation selector joins the letter before it into one character
  // the calculator reads as part of a name: the first it cannot read is then
  // further on, where both texts may hold the same.
  bool lexedToTheFirstUnseen = true;
  for (const auto& [p, sign] : pieces) {
    if (p != sign) {
      if (p == "\ufe0f" || p == "\U000E0100") lexedToTheFirstUnseen = false;
      break;
    }
    if (p != "a" && p != "b") lexedToTheFirstUnseen = false;
  }
  // A tool's form shows the names of a file the text named, whose reading
  // GDAL may trim: only no raw character is asserted there.
  if (read != typed && request < 9 && !(control && (request == 4 || request == 5 || request == 8)) &&
      (request != 4 || lexedToTheFirstUnseen))
    RC_ASSERT(toldAbout(request, read, folder) != told);
  send({{"op", "set_language"}, {"lang", "en"}});
}

}  // namespace
}  // namespace kestrow::host_testing
