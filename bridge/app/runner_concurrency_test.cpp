// A run inside the session, as a command holds it, while a second host thread
// calls in.
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/bridge.h"
#include "app/testing_app.h"
#include "project/testing_project.h"

// GDAL's driver registration takes its own mutexes in both orders on one
// thread; ThreadSanitizer reports that as a possible deadlock inside GDAL.
extern "C" const char* __tsan_default_suppressions() {
  return "deadlock:CPLAcquireMutex\ndeadlock:CPLCreateOrAcquireMutexEx\n";
}

namespace kestrow::app {
namespace {

namespace fs = std::filesystem;
using project::RunRecord;

toolkit::ToolManifest sleepTool() {
  return toolkit::ToolManifest::decode(
      R"({"schema":"kestrow.tool/1","id":"sleeper","name":"sleeper","title":{"en":"S"},"version":"1",)"
      R"("engine":{"kind":"morvexcore","entry":"__sleep"},)"
      R"("params":[{"id":"seconds","type":"number","label":{"en":"s"}}]})");
}

// What the run command shares with the test thread, behind its own lock.
struct Shared {
  std::mutex lock;
  std::shared_ptr<GenerationBox> box;
  std::optional<RunRecord::Status> status;
  std::atomic<bool> computing{false};
  std::atomic<int> writes{0};
};
Shared& shared() {
  static Shared* s = new Shared;
  return *s;
}

void installCommands() {
  static std::once_flag once;
  std::call_once(once, [] {
    testing::useCheckoutCatalogue();
    Bridge::addForTesting("test.sleep_run", [](const Json& request, const Progress&) -> Json {
      App& app = Bridge::session().app();
      app.runner.workerPath = MORVEXWORKER_PATH;
      auto box = std::make_shared<GenerationBox>(0);
      if (request.value("cancelFirst", false)) box->cancel();
      app.runner.cancelFlag = box;
      {
        std::lock_guard<std::mutex> guard(shared().lock);
        shared().box = box;
      }
      toolkit::ParamValues values{{"seconds", toolkit::JSONValue(request.value("seconds", 10.0))}};
      const auto outcome = app.runner.run(sleepTool(), values, {}, 1, [](double, const std::optional<std::string>&) {
        shared().computing = true;
      });
      std::lock_guard<std::mutex> guard(shared().lock);
      shared().status = outcome.record.status;
      return Json{{"status", std::string(RunRecord::rawValue(outcome.record.status))}};
    });
    Bridge::addForTesting("test.write", [](const Json&, const Progress&) -> Json {
      ++shared().writes;
      return Json::object();
    });
  });
}

class ConcurrencyRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_CACHE_HOME", (home_.path() / "cache").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home_.path() / "config").c_str(), 1);
    installCommands();
    // What an earlier case's run left behind is none of this case's.
    std::lock_guard<std::mutex> guard(shared().lock);
    shared().box.reset();
    shared().status.reset();
    shared().computing = false;
    shared().writes = 0;
  }
  project::testing::TempFolder home_;
};

Json reply(const std::string& request) { return Json::parse(testing::call(request)); }

TEST_F(ConcurrencyRunnerTest, ReadsAreServedAndWritesRefusedWhileTheWorkerComputesAndTheBoxStopsIt) {
  Json runReply;
  std::thread runThread([&] { runReply = reply(R"({"op":"test.sleep_run","seconds":30})"); });
  while (!shared().computing) std::this_thread::sleep_for(std::chrono::milliseconds(5));

  const Json version = reply(R"({"op":"version"})");
  EXPECT_EQ(version["ok"], true) << version.dump();
  const Json refused = reply(R"({"op":"test.write"})");
  EXPECT_EQ(refused["ok"], true) << refused.dump();
  ASSERT_EQ(refused["effects"].size(), 1u) << refused.dump();
  EXPECT_EQ(refused["effects"][0]["alert"]["title"], "A tool is running") << refused.dump();
  EXPECT_EQ(refused["running"], true) << refused.dump();
  EXPECT_EQ(shared().writes, 0);
  const Json unknown = reply(R"({"op":"no.such.command"})");
  EXPECT_EQ(unknown["ok"], false) << unknown.dump();

  // The worker would sleep for 30 s; the box ends it at its next report.
  const auto asked = std::chrono::steady_clock::now();
  {
    std::lock_guard<std::mutex> guard(shared().lock);
    shared().box->cancel();
  }
  runThread.join();
  const auto took = std::chrono::steady_clock::now() - asked;
  EXPECT_LT(took, std::chrono::seconds(10)) << "the cancel did not reach the worker";
  EXPECT_EQ(runReply["status"], "cancelled") << runReply.dump();

  const Json after = reply(R"({"op":"test.write"})");
  EXPECT_EQ(after["ok"], true) << after.dump();
  EXPECT_EQ(shared().writes, 1);
}

TEST_F(ConcurrencyRunnerTest, ABoxCancelledBeforeTheComputationStopsAtTheFirstReport) {
  const Json r = reply(R"({"op":"test.sleep_run","seconds":30,"cancelFirst":true})");
  EXPECT_EQ(r["status"], "cancelled") << r.dump();
  EXPECT_EQ(reply(R"({"op":"test.write"})")["ok"], true);
}

TEST(BridgeServedWhileComputing, ReadsTheWindowCommandsAndTheCancelArePassed) {
  for (const char* name : {"version", "tools", "chart_svg", "welcome", "about", "licences", "settings", "menu_words",
                           "language_change", "state", "layer_draw", "layer_export_choices", "pointer", "crs_search",
                           "save_as_name", "chart_hover", "chart_outlines", "table_rows", "run_cancel"}) {
    EXPECT_TRUE(Bridge::servedWhileComputing(name)) << name;
  }
  // The window commands never fail: they answer a run in progress themselves.
  for (const char* name : {"start", "welcome_language", "settings_set", "language_apply", "set_language"}) {
    EXPECT_TRUE(Bridge::servedWhileComputing(name)) << name;
  }
  for (const char* name : {"act", "panel_run", "quit", "project_save", "layer_remove", ""}) {
    EXPECT_FALSE(Bridge::servedWhileComputing(name)) << name;
  }
}

// Each would change the project the run writes into ("quit" would delete
// its bundle): the dispatch refuses them with the one busy reply.
TEST(BridgeServedWhileComputing, TheProjectCommandsAreRefusedLikeEveryCommandThatChangesTheProject) {
  for (const char* name : {"leave_question", "new_project", "open_project", "save_project", "save_project_as", "quit"}) {
    EXPECT_FALSE(Bridge::servedWhileComputing(name)) << name;
  }
  EXPECT_TRUE(Bridge::servedWhileComputing("save_as_name"));
}

}  // namespace
}  // namespace kestrow::app
