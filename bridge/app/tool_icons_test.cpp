#include "app/tool_icons.h"

#include <gtest/gtest.h>

#include "app/windows_fonts.h"

namespace kestrow::app {
namespace {

TEST(ToolIconsTest, ExactIdsAndTheWrench) {
  const std::pair<const char*, const char*> cases[] = {
      {"opgd", "strata"}, {"lisp", "scope"},     {"gc", "hexgrid"},        {"gos", "network"},
      {"gcf", "tree"},    {"sda", "rings"},      {"sdo", "outlier"},       {"sie", "pie"},
      {"dsi", "bulb"},    {"data.csv-points", "pin"}, {"data.reproject", "globe"}, {"data.raster-grid", "grid"},
      {"data.join", "link"}, {"data.calculate", "function"}, {"data.clip", "scissors"},
      {"GC", "wrench"},   {"gc ", "wrench"},     {"data", "wrench"},       {"", "wrench"},
  };
  for (const auto& [tool, icon] : cases) EXPECT_EQ(ToolIcons::symbol(tool), icon) << tool;
}

TEST(WindowsFontsTest, TheFontJoinsEveryListOnce) {
  const std::string svg =
      R"(<svg><text font-family="Helvetica, Arial, sans-serif">a</text><g font-family="Arial, sans-serif"/></svg>)";
  const std::string ja = WindowsFonts::named(svg, toolkit::Language("ja"));
  EXPECT_EQ(ja,
            R"(<svg><text font-family="Helvetica, Arial, &quot;Yu Gothic&quot;, sans-serif">a</text>)"
            R"(<g font-family="Arial, &quot;Yu Gothic&quot;, sans-serif"/></svg>)");
  EXPECT_EQ(WindowsFonts::named(ja, toolkit::Language("ja")), ja);
  const std::pair<const char*, const char*> fonts[] = {
      {"zh-Hant", "Microsoft JhengHei"}, {"ko", "Malgun Gothic"}, {"zh-Hans", "Microsoft YaHei"}, {"en", "Microsoft YaHei"}};
  for (const auto& [code, font] : fonts) {
    EXPECT_NE(WindowsFonts::named(svg, toolkit::Language(code)).find(std::string("&quot;") + font + "&quot;, sans-serif\""),
              std::string::npos)
        << code;
  }
  const std::string plain = R"(<svg><text font-family="serif">a</text></svg>)";
  EXPECT_EQ(WindowsFonts::named(plain, toolkit::Language("ja")), plain);
}

}  // namespace
}  // namespace kestrow::app
