#include "app/app.h"

#include <gtest/gtest.h>

#include "app/testing_app.h"
#include "project/testing_project.h"

namespace kestrow::app {
namespace {

TEST(AppTest, AlertsQueueRenderedTextsAndARunIsPendingWhileTheRunnerHoldsABox) {
  testing::useCheckoutCatalogue();
  project::testing::TempFolder home;
  ::setenv("XDG_CACHE_HOME", (home.path() / "cache").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
  toolkit::Language::setCurrent(toolkit::Language::zhHans());
  std::mutex lock;
  bool computing = false;
  App app(lock, [&](bool c) { computing = c; });
  EXPECT_TRUE(app.document.layers().empty());
  EXPECT_TRUE(app.workspace.isUntitled());
  EXPECT_FALSE(app.isRunning());
  app.runner.cancelFlag = std::make_shared<GenerationBox>(0);
  EXPECT_TRUE(app.isRunning());

  app.alert("T", "x");
  app.busy();
  ASSERT_EQ(app.effects.size(), 2u);
  EXPECT_EQ(app.effects[0], (toolkit::Json{{"alert", {{"title", "T"}, {"text", "x"}}}}));
  EXPECT_EQ(app.effects[1]["alert"]["title"], "有工具正在运行。");
  EXPECT_EQ(app.effects[1]["alert"]["text"], "请等待其运行结束或将其取消，然后再试。");
  toolkit::Language::setCurrent(toolkit::Language::en());
  EXPECT_FALSE(computing);
}

}  // namespace
}  // namespace kestrow::app
