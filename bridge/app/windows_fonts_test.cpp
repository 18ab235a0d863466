#include "app/windows_fonts.h"

#include <gtest/gtest.h>

namespace kestrow::app {
namespace {

TEST(WindowsFontsTest, TheFontJoinsEveryListOnce) {
  const std::string svg =
      R"(<svg><text font-family="Helvetica, Arial, sans-serif">a</text><g font-family="Arial, sans-serif"/></svg>)";
  const std::string ja = WindowsFonts::named(svg, toolkit::Language("ja"));
  EXPECT_EQ(ja, R"(<svg><text font-family="Helvetica, Arial, &quot;Yu Gothic&quot;, sans-serif">a</text>)"
                R"(<g font-family="Arial, &quot;Yu Gothic&quot;, sans-serif"/></svg>)");
  EXPECT_EQ(WindowsFonts::named(ja, toolkit::Language("ja")), ja);
  const std::pair<const char*, const char*> fonts[] = {{"zh-Hant", "Microsoft JhengHei"},
                                                       {"ko", "Malgun Gothic"},
                                                       {"zh-Hans", "Microsoft YaHei"},
                                                       {"en", "Microsoft YaHei"}};
  for (const auto& [code, font] : fonts) {
    EXPECT_NE(
        WindowsFonts::named(svg, toolkit::Language(code)).find(std::string("&quot;") + font + "&quot;, sans-serif\""),
        std::string::npos)
        << code;
  }
  const std::string plain = R"(<svg><text font-family="serif">a</text></svg>)";
  EXPECT_EQ(WindowsFonts::named(plain, toolkit::Language("ja")), plain);
}

}  // namespace
}  // namespace kestrow::app
