// The window commands while a run computes inside the session: the cancel
// reaches the worker and every window's command is served.
#include <atomic>
#include <chrono>
#include <thread>

#include "app/testing_windows.h"

namespace kestrow::app::testing {
namespace {

toolkit::ToolManifest sleepTool() {
  return toolkit::ToolManifest::decode(
      R"({"schema":"kestrow.tool/1","id":"sleeper","name":"sleeper","title":{"en":"S"},"version":"1",)"
      R"("engine":{"kind":"morvexcore","entry":"__sleep"},)"
      R"("params":[{"id":"seconds","type":"number","label":{"en":"s"}}]})");
}

std::atomic<bool>& computing() {
  static std::atomic<bool> flag{false};
  return flag;
}

void installSleepRun() {
  static std::once_flag once;
  std::call_once(once, [] {
    Bridge::addForTesting("test.window_sleep_run", [](const Json& request, const Progress&) -> Json {
      App& app = Bridge::session().app();
      app.runner.workerPath = MORVEXWORKER_PATH;
      app.runner.cancelFlag = std::make_shared<GenerationBox>(0);
      toolkit::ParamValues values{{"seconds", toolkit::JSONValue(request.value("seconds", 10.0))}};
      const auto outcome = app.runner.run(sleepTool(), values, {}, 1,
                                          [](double, const std::optional<std::string>&) { computing() = true; });
      return Json{{"status", std::string(project::RunRecord::rawValue(outcome.record.status))}};
    });
  });
}

class ConcurrencyWindowTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    installSleepRun();
    // The flag outlives the run that raised it: each case waits for its own.
    computing() = false;
  }
};

TEST_F(ConcurrencyWindowTest, TheCancelStopsTheRunWhileReadingWindowsAreServed) {
  EXPECT_EQ(reply(R"({"op":"start"})")["ok"], true);
  Json runReply;
  std::thread run([&] { runReply = reply(R"({"op":"test.window_sleep_run","seconds":30})"); });
  while (!computing()) std::this_thread::sleep_for(std::chrono::milliseconds(5));

  // The window commands never fail: those that write settings are served
  // too, as the run took its thread count when it started.
  EXPECT_EQ(reply(R"({"op":"start"})")["ok"], true);
  EXPECT_EQ(reply(R"({"op":"settings_set","thread":2})"), (Json{{"ok", true}}));
  EXPECT_TRUE(settingsOnDiskHas("threads"));
  const Json relaunch = reply(R"({"op":"welcome_language","index":2})");
  EXPECT_EQ(relaunch, (Json{{"ok", true}, {"relaunch", false}}));
  for (const char* served : {R"({"op":"welcome"})", R"({"op":"about"})", R"({"op":"menu_words"})"}) {
    EXPECT_EQ(reply(served)["ok"], true) << served;
  }
  const Json change = reply(R"({"op":"language_change","index":2})");
  EXPECT_TRUE(change.contains("running")) << change.dump();

  const Json cancel = reply(R"({"op":"run_cancel"})");
  EXPECT_EQ(cancel, (Json{{"ok", true}, {"running", true}}));
  run.join();
  EXPECT_EQ(runReply["status"], "cancelled") << runReply.dump();

  EXPECT_EQ(reply(R"({"op":"run_cancel"})"), (Json{{"ok", true}, {"running", false}}));
}

}  // namespace
}  // namespace kestrow::app::testing
