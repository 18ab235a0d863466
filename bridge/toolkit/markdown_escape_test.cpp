#include "toolkit/markdown_escape.h"

#include <gtest/gtest.h>

namespace kestrow::toolkit {
namespace {

TEST(MarkdownEscape, EscapesTheNineCharactersAsWholeCharacters) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"\\`*_[]<>#", "\\\\\\`\\*\\_\\[\\]\\<\\>\\#"},
      {"a_b *c* [d](e) <f> #g", "a\\_b \\*c\\* \\[d\\](e) \\<f\\> \\#g"},
      // Not special in the places this text goes.
      {"()!-+.|~", "()!-+.|~"},
      {"\\\\", "\\\\\\\\"},
      // "#" with a combining acute accent is one character, and not "#".
      {"#\xCC\x81 #", "#\xCC\x81 \\#"},
      {"\xE5\x9C\xB0\xE7\x90\x86_", "\xE5\x9C\xB0\xE7\x90\x86\\_"},
  };
  for (const auto& c : cases) EXPECT_EQ(MarkdownEscape::text(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace kestrow::toolkit
