#include "app/tool_icons.h"

#include <gtest/gtest.h>

namespace kestrow::app {
namespace {

TEST(ToolIconsTest, ExactIdsAndTheWrench) {
  const std::pair<const char*, const char*> cases[] = {
      {"opgd", "strata"},
      {"lisp", "scope"},
      {"gc", "hexgrid"},
      {"gos", "network"},
      {"gcf", "tree"},
      {"sda", "rings"},
      {"sdo", "outlier"},
      {"sie", "pie"},
      {"dsi", "bulb"},
      {"data.csv-points", "pin"},
      {"data.reproject", "globe"},
      {"data.raster-grid", "grid"},
      {"data.join", "link"},
      {"data.calculate", "function"},
      {"data.clip", "scissors"},
      {"GC", "wrench"},
      {"gc ", "wrench"},
      {"data", "wrench"},
      {"", "wrench"},
  };
  for (const auto& [tool, icon] : cases) EXPECT_EQ(ToolIcons::symbol(tool), icon) << tool;
}

}  // namespace
}  // namespace kestrow::app
